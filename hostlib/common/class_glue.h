// Operations many host classes share as they stand, so each class file holds only what is its
// own.
#pragma once

#include <initializer_list>
#include <string_view>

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

// onCall and onConstruct of singleton classes: calling or constructing gives the class value.
void YieldClassValue(nerva::CScriptEngine& engine, nerva::CScriptClass* cls, void* data, nerva::CScriptValue* result,
                     const nerva::CArgBlock& args);
void ConstructClassValue(nerva::CScriptEngine& engine, nerva::CScriptClass* cls, const nerva::CArgBlock& args,
                         nerva::CScriptValue* result);

// onRelease for native data that is one object of type T made with new.
template <typename T>
void ReleaseAs(nerva::CScriptClass*, void* data) {
    delete static_cast<T*>(data);
}

// The operations of a host class; those left null stay absent.
struct HostClassOps {
    nerva::OnMethodFn method = nullptr;
    nerva::OnPropertyFn property = nullptr;
    nerva::OnConstructFn construct = nullptr;
    nerva::OnCallFn call = nullptr;
    nerva::OnReleaseFn release = nullptr;
};

// Makes the class with its member atoms (in the order of its member enumeration) as class
// data and binds it to each of the global names.
nerva::CScriptClass* DefineHostClass(nerva::CScriptEngine& engine, std::initializer_list<const char*> members,
                                     const HostClassOps& ops, std::initializer_list<std::string_view> globalNames);

}  // namespace vantor::hostlib
