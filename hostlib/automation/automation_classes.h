// The automation family (Windows): ActiveXObject, late-bound calls on COM automation objects,
// and Enumerator over their collections.
#pragma once

#include "runtime/engine.h"

namespace vantor::hostlib {

void RegisterAutomationClasses(nerva::CScriptEngine& engine);

}  // namespace vantor::hostlib
