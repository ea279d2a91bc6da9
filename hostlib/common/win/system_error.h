// The system's text for an error code (system message table, default language) placed in
// the engine's message buffer, as the host classes report failed system calls.
#pragma once

#include <cstdint>

#include "runtime/engine.h"

namespace vantor::hostlib {

void ReportSystemError(nerva::CScriptEngine& engine, uint32_t code);

}  // namespace vantor::hostlib
