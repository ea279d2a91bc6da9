// Calling a script handler that a host object stored (an "on..." property) when its event
// happens. The call may run a collection, so the object, the handler and the arguments are
// held as roots for its duration; a script error inside the handler ends only the handler.
#pragma once

#include <initializer_list>

#include "runtime/value.h"

namespace vantor::hostlib {

// False when the handler is not a function or the call failed (the engine's message buffer
// then holds the error). The handler's result goes to *result when given.
bool CallHandler(nerva::CScriptEngine& engine, const nerva::CScriptValue& self, const nerva::CScriptValue& handler,
                 std::initializer_list<nerva::CScriptValue> args, nerva::CScriptValue* result = nullptr);

}  // namespace vantor::hostlib
