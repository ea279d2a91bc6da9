// The streams family: StringStream (the byte buffer), FileStream (also Stream) and DataFile.
#pragma once

#include "runtime/engine.h"

namespace vantor::hostlib {

void RegisterStreamClasses(nerva::CScriptEngine& engine);

// Each class's own registration, called by the one above.
void RegisterStringStream(nerva::CScriptEngine& engine);
void RegisterFileStream(nerva::CScriptEngine& engine);
void RegisterDataFile(nerva::CScriptEngine& engine);

}  // namespace vantor::hostlib
