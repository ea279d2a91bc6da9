// The projector's script classes: Application with the projector's global functions and
// constants, FlashPlayer and MovieClip. Registered for every engine the process creates.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace vantor {

void RegisterScriptClasses();

// Shared by the class files.
namespace script {

// A script value as 8-bit text (ToString; inside a run).
std::string Text(nerva::CScriptEngine& engine, const nerva::CScriptValue& v);
// 8-bit text to UTF-8 and back (paths from scripts to the title's file helpers).
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);
nerva::CScriptValue Utf8Value(nerva::CScriptEngine& engine, std::string_view utf8);
// The value's UTF-16 text, for the control's wide strings.
std::u16string Wide(nerva::CScriptEngine& engine, const nerva::CScriptValue& v);
bool IsFunction(const nerva::CScriptValue& v);
bool IsNumber(const nerva::CScriptValue& v);
// Asks an "onGet..." handler: called with a new empty object; the answer is the object's
// `value` text when the handler returned a true value and set it to a string.
std::optional<std::string> AskHandler(nerva::CScriptEngine& engine, const nerva::CScriptValue& handler);

// The Window object kept in the global of that name when it still wraps the window;
// otherwise a new one, stored there. Null without a window.
nerva::CScriptValue CachedWindowObject(nerva::CScriptEngine& engine, const char* global, HWND window);

void RegisterApplication(nerva::CScriptEngine& engine);
void RegisterGlobalFunctions(nerva::CScriptEngine& engine);
void RegisterFlashPlayer(nerva::CScriptEngine& engine);
void RegisterSettingsClasses(nerva::CScriptEngine& engine);
void RegisterSysTray(nerva::CScriptEngine& engine);
void RegisterForm(nerva::CScriptEngine& engine);
void RegisterStatusBar(nerva::CScriptEngine& engine);
void RegisterSplashWnd(nerva::CScriptEngine& engine);

}  // namespace script

}  // namespace vantor
