// Helpers shared by the projector's script classes.
#include <algorithm>

#include <windows.h>

#include "app/byte_stream.h"
#include "hostlib/window/window_classes.h"
#include "player/win/script_classes.h"
#include "port/code_page.h"
#include "runtime/engine.h"
#include "runtime/heap.h"
#include "runtime/object.h"

namespace vantor::script {

// Asks the engine to turn the value into a script string with ToString, then narrows that string
// to 8-bit text.
std::string Text(nerva::CScriptEngine& engine, const nerva::CScriptValue& v) {
    return nerva::ToNarrow(nerva::ToString(engine, v));
}

// Both conversions go through UTF-16, which is the form the code-page helpers take and give.
std::string AnsiToUtf8(std::string_view ansi) { return Utf16ToUtf8(AnsiToWide(ansi)); }
std::string Utf8ToAnsi(std::string_view utf8) { return WideToAnsi(Utf8ToUtf16(utf8)); }

nerva::CScriptValue Utf8Value(nerva::CScriptEngine& engine, std::string_view utf8) {
    return nerva::MakeString(engine, Utf8ToUtf16(utf8));
}

// When ToString does not give a string, the result is an empty string rather than a failure.
std::u16string Wide(nerva::CScriptEngine& engine, const nerva::CScriptValue& v) {
    nerva::CScriptValue s = nerva::ToString(engine, v);
    return s.tag == nerva::TagString ? std::u16string(s.s->chars, s.s->length) : std::u16string();
}

bool IsFunction(const nerva::CScriptValue& v) { return v.tag == nerva::TagFunction; }
bool IsNumber(const nerva::CScriptValue& v) { return v.tag == nerva::TagInteger || v.tag == nerva::TagFloat; }

// A non-function handler gives no answer and is never called. The handler, the new object and the
// return slot are rooted for the whole call so that a collection during the script cannot free
// them. The handler gets this = null and the arguments (1, object). A failed call, a false return,
// a missing `value` or a non-string `value` each give nullopt.
std::optional<std::string> AskHandler(nerva::CScriptEngine& engine, const nerva::CScriptValue& handler) {
    if (!IsFunction(handler)) return std::nullopt;
    nerva::CScriptValue held[3] = {handler, nerva::MakeObjectValue(nerva::NewObject(engine)), nerva::MakeUndefined()};
    nerva::CValueRoot root(engine, held, 3);
    nerva::CScriptValue args[2] = {nerva::MakeInt(1), held[1]};
    if (!nerva::CallFromNative(engine, nerva::MakeNull(), held[0], args, held[2])) return std::nullopt;
    if (!nerva::ToBoolean(held[2])) return std::nullopt;
    nerva::CScriptValue answer;
    if (!nerva::GetProperty(engine, held[1].o, nerva::Intern(engine, "value"), answer) ||
        answer.tag != nerva::TagString)
        return std::nullopt;
    return AnsiToUtf8(nerva::ToNarrow(answer));
}

// The kept object is reused only when it is a window object for this same HWND. Anything else in
// the global is replaced by a new wrapper, so a later call with the same window finds it.
nerva::CScriptValue CachedWindowObject(nerva::CScriptEngine& engine, const char* global, HWND window) {
    if (!window) return nerva::MakeNull();
    nerva::CScriptValue& kept = nerva::GlobalSlot(engine, nerva::Intern(engine, global));
    if (hostlib::IsWindowObject(kept) && HWND(hostlib::WindowObjectHandle(kept)) == window) return kept;
    nerva::CScriptValue made = nerva::MakeNull();
    hostlib::MakeWindowObject(engine, &made, hostlib::WindowHandle(window));
    nerva::GlobalSlot(engine, nerva::Intern(engine, global)) = made;
    return made;
}

}  // namespace vantor::script

namespace vantor {

namespace {

// Adds the projector's seven script classes to one engine.
void RegisterProjectorClasses(nerva::CScriptEngine& engine) {
    script::RegisterApplication(engine);
    script::RegisterFlashPlayer(engine);
    script::RegisterSettingsClasses(engine);
    script::RegisterSysTray(engine);
    script::RegisterForm(engine);
    script::RegisterStatusBar(engine);
    script::RegisterSplashWnd(engine);
}

}  // namespace

// Hands the engine library a registrar rather than registering into one engine, so the classes
// reach each engine through that registrar.
void RegisterScriptClasses() { nerva::AddClassRegistrar(&RegisterProjectorClasses); }

}  // namespace vantor
