// The desktop family (Windows): Dialogs (message box and common dialogs), FontObject,
// Clipboard, DragDrop and DesktopToy.
#pragma once

#include "runtime/engine.h"

namespace vantor::hostlib {

void RegisterDialogClasses(nerva::CScriptEngine& engine);

void RegisterClipboard(nerva::CScriptEngine& engine);
void RegisterFontObject(nerva::CScriptEngine& engine);
void RegisterDialogs(nerva::CScriptEngine& engine);
void RegisterDesktopToy(nerva::CScriptEngine& engine);
void RegisterDragDropClass(nerva::CScriptEngine& engine);

}  // namespace vantor::hostlib
