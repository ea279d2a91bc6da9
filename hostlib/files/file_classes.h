// The files family (Windows): Folder (also File) and Drive.
#pragma once

#include "runtime/engine.h"

namespace vantor::hostlib {

void RegisterFileClasses(nerva::CScriptEngine& engine);

void RegisterFolder(nerva::CScriptEngine& engine);
void RegisterDrive(nerva::CScriptEngine& engine);

}  // namespace vantor::hostlib
