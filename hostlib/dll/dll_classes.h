// The native-call family: Dll (registering exported functions as script globals, reading
// memory at native addresses) and DllParam (buffer types).
#pragma once

#include "runtime/engine.h"

namespace vantor::hostlib {

void RegisterDllClasses(nerva::CScriptEngine& engine);

}  // namespace vantor::hostlib
