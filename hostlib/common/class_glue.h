// Operations many host classes share as they stand, so each class file holds only what is its
// own.
#pragma once

#include "runtime/script_class.h"

namespace vantor::hostlib {

// onCall for classes whose name called as a function does what `new` does; calling an
// instance is not an operation of the class and warns as a call of an undefined function.
void CallAsConstructor(nerva::CScriptEngine& engine, nerva::CScriptClass* cls, void* data, nerva::CScriptValue* result,
                       const nerva::CArgBlock& args);

// onConstruct for classes whose instances carry no data: every instance shares one marker,
// which only tells it apart from the class value (whose native data is null).
void ConstructDatalessInstance(nerva::CScriptEngine& engine, nerva::CScriptClass* cls, const nerva::CArgBlock& args,
                               nerva::CScriptValue* result);

}  // namespace vantor::hostlib
