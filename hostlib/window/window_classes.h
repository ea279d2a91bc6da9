// The window family (Windows): Window, which wraps any window of the system and turns its
// messages into script events, and Menu, menu bars and pop-ups built by scripts or from the
// title's menu resources. MakeWindowObject is how every other class hands out a window.
#pragma once

#include "hostlib/host_context.h"
#include "runtime/engine.h"

namespace vantor::hostlib {

void RegisterWindowClasses(nerva::CScriptEngine& engine);

// Writes a Window object for the handle to *result: all objects of one handle share one
// record of handlers (and one subclass of the window). A handle of 0 gives an object whose
// properties are absent and whose methods do nothing. Null when the class is not registered.
void MakeWindowObject(nerva::CScriptEngine& engine, nerva::CScriptValue* result, WindowHandle window);
bool IsWindowObject(const nerva::CScriptValue& value);
// The handle a Window object wraps; 0 for anything else.
WindowHandle WindowObjectHandle(const nerva::CScriptValue& value);

// What the main window does with script menus: commands in the script range go to the
// items' handlers (false for a command no script item has), and a pop-up about to open asks
// the update handler for each of its script items. `menu` is the pop-up's handle.
bool RouteMenuCommand(unsigned commandId);
void UpdateMenuItems(WindowHandle menu);

}  // namespace vantor::hostlib
