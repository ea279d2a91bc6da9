// SysTray: the projector's tray icon for scripts (icon, tip, balloon, the default handler and
// five mouse handlers). The handlers belong to the engine that registered the class last.
#include <windows.h>

#include <array>

#include "framework/guard.h"
#include "framework/window.h"
#include "player/text_util.h"
#include "hostlib/common/class_glue.h"
#include "player/win/main_frame.h"
#include "player/win/projector_app.h"
#include "player/win/script_classes.h"
#include "player/win/script_events.h"
#include "runtime/engine.h"
#include "runtime/heap.h"
#include "runtime/object.h"
#include "runtime/script_class.h"

namespace vantor {

namespace {

using nerva::CArgBlock;
using nerva::CScriptClass;
using nerva::CScriptEngine;
using nerva::CScriptValue;

// The order must match the name list in RegisterSysTray: three methods, seven properties, then
// five handlers in the order HandlerFor returns them.
enum Member {
    kAdd, kRemove, kShowBalloonTip,
    kTip, kIcon, kBalloonTip, kBalloonTitle, kBalloonTimeout, kBalloonIcon, kUseDefaultHandler,
    kOnMouseMove, kOnLClicked, kOnRClicked, kOnLDblClicked, kOnRDblClicked,
};
constexpr int kHandlerCount = 5;

// Per-registration state: the engine and class used to call handlers, the interned member names,
// and the script functions stored as handlers.
struct CTrayState {
    CScriptEngine* engine = nullptr;
    CScriptClass* cls = nullptr;
    std::vector<uint32_t> members;
    std::array<CScriptValue, kHandlerCount> handlers{};
};

// The state of the most recent registration; RaiseTrayEvent reads it, and FreeState clears it.
CTrayState* g_tray = nullptr;

CTrayIcon* Tray() {
    CMainFrame* frame = CProjectorApp::Instance().Frame();
    return frame ? &frame->Tray() : nullptr;
}

int MemberOf(const CTrayState& state, uint32_t atom) {
    for (size_t i = 0; i < state.members.size(); ++i)
        if (state.members[i] == atom) return int(i);
    return -1;
}

std::wstring WideText(CScriptEngine& engine, const CScriptValue& v) {
    std::u16string text = script::Wide(engine, v);
    return std::wstring(text.begin(), text.end());
}

CScriptValue TextValue(CScriptEngine& engine, const std::wstring& text) {
    return nerva::MakeString(engine, std::u16string(text.begin(), text.end()));
}

BalloonIcon BalloonIconOf(const std::string& name) {
    if (EqualsNoCase(name, "info")) return BalloonIcon::Info;
    if (EqualsNoCase(name, "warning")) return BalloonIcon::Warning;
    if (EqualsNoCase(name, "error")) return BalloonIcon::Error;
    return BalloonIcon::None;
}

int Property(CScriptEngine& engine, CScriptClass* cls, void*, uint32_t atom, int set, CScriptValue* value) {
    auto& state = *static_cast<CTrayState*>(cls->classData);
    int member = MemberOf(state, atom);
    // Handler properties work even without a frame. Writing a value that is not a function keeps
    // the previous handler.
    if (member >= kOnMouseMove && member < kOnMouseMove + kHandlerCount) {
        CScriptValue& handler = state.handlers[size_t(member - kOnMouseMove)];
        if (!set)
            *value = handler;
        else if (script::IsFunction(*value))
            handler = *value;
        return 1;
    }
    CTrayIcon* tray = Tray();
    // Names outside tip..useDefaultHandler at this point are unknown, so they are left unhandled.
    if (member < kTip || member > kUseDefaultHandler) return 0;
    if (!tray) {
        if (!set) *value = nerva::MakeUndefined();
        return 1;
    }
    switch (member) {
        case kTip:
            if (set) tray->SetTip(WideText(engine, *value));
            else *value = TextValue(engine, tray->Tip());
            return 1;
        case kIcon:
            // The path is converted from ANSI to UTF-8 and then to wide characters. A failed load
            // keeps the current icon.
            if (set && value->tag == nerva::TagString)
                tray->SetIconFromFile(fw::Widen(script::AnsiToUtf8(nerva::ToNarrow(*value))));
            return 1;
        case kBalloonTip:
            if (set) tray->balloonText = WideText(engine, *value);
            else *value = TextValue(engine, tray->balloonText);
            return 1;
        case kBalloonTitle:
            if (set) tray->balloonTitle = WideText(engine, *value);
            else *value = TextValue(engine, tray->balloonTitle);
            return 1;
        case kBalloonTimeout:
            if (!set) *value = nerva::MakeInt(tray->balloonTimeout);
            else if (script::IsNumber(*value)) tray->balloonTimeout = UINT(nerva::ToInt64(engine, *value));
            return 1;
        case kBalloonIcon:
            // Any other name, case aside, gives BalloonIcon::None.
            if (set) tray->balloonIcon = BalloonIconOf(script::Text(engine, *value));
            return 1;
        case kUseDefaultHandler:
            if (set) tray->useDefaultHandler = nerva::ToBoolean(*value);
            else *value = nerva::MakeBool(tray->useDefaultHandler);
            return 1;
        default: return 0;
    }
}

int Method(CScriptEngine& engine, CScriptClass* cls, void*, uint32_t atom, CScriptValue* result, const CArgBlock&) {
    auto& state = *static_cast<CTrayState*>(cls->classData);
    if (atom == nerva::AtomToString) {
        *result = nerva::StaticText(engine, "[object SysTray]");
        return 1;
    }
    int member = MemberOf(state, atom);
    if (member < kAdd || member > kShowBalloonTip) return 0;
    CTrayIcon* tray = Tray();
    bool done = false;
    if (tray) {
        // remove answers false without calling the shell when the icon is not shown.
        if (member == kAdd) done = tray->Add();
        else if (member == kRemove) done = tray->Added() && tray->Remove();
        else done = tray->ShowBalloon();
    }
    *result = nerva::MakeBool(done);
    return 1;
}

void Mark(CScriptEngine& engine, CScriptClass* cls, void* data) {
    // Only the class-level pass (null data) marks the handlers, so instances do not mark them
    // again.
    if (data) return;
    for (const CScriptValue& handler : static_cast<CTrayState*>(cls->classData)->handlers)
        nerva::MarkValue(engine, handler);
}

// The global is cleared only when it still points to this state, so a newer registration stays
// intact.
void FreeState(void* data) {
    auto* state = static_cast<CTrayState*>(data);
    if (g_tray == state) g_tray = nullptr;
    delete state;
}



// Clicks are reported on button release, and double clicks on the double-click message. Other
// messages map to -1.
int HandlerFor(UINT mouseMessage) {
    switch (mouseMessage) {
        case WM_MOUSEMOVE: return kOnMouseMove;
        case WM_LBUTTONUP: return kOnLClicked;
        case WM_RBUTTONUP: return kOnRClicked;
        case WM_LBUTTONDBLCLK: return kOnLDblClicked;
        case WM_RBUTTONDBLCLK: return kOnRDblClicked;
        default: return -1;
    }
}

}  // namespace

namespace script {

void RegisterSysTray(CScriptEngine& engine) {
    CScriptClass* cls = nerva::NewClass(engine);
    auto* state = new CTrayState;
    state->engine = &engine;
    state->cls = cls;
    for (const char* name : {"add", "remove", "showBalloonTip", "tip", "icon", "balloonTip", "balloonTitle",
                             "balloonTimeout", "balloonIcon", "useDefaultHandler", "onMouseMove", "onLClicked",
                             "onRClicked", "onLDblClicked", "onRDblClicked"})
        state->members.push_back(nerva::Intern(engine, name));
    for (CScriptValue& handler : state->handlers) handler = nerva::MakeUndefined();
    cls->classData = state;
    cls->freeClassData = &FreeState;
    cls->onMark = &Mark;
    cls->onCall = &hostlib::YieldClassValue;
    cls->onConstruct = &hostlib::ConstructClassValue;
    cls->onProperty = &Property;
    cls->onMethod = &Method;
    nerva::DefineGlobalClass(engine, "_Tray_", cls);
    g_tray = state;
}

}  // namespace script

// Does nothing without a registration, a frame, a mapped mouse message, or a function stored for
// it.
void RaiseTrayEvent(unsigned mouseMessage) {
    CTrayState* state = g_tray;
    CMainFrame* frame = CProjectorApp::Instance().Frame();
    int member = HandlerFor(mouseMessage);
    if (!state || !frame || member < 0) return;
    // The handler is copied, so the call uses this value even if a handler property is written
    // during it.
    CScriptValue handler = state->handlers[size_t(member - kOnMouseMove)];
    if (!script::IsFunction(handler)) return;
    CScriptEngine& engine = *state->engine;
    // The bridge scope is held for the length of the script call.
    CCommandBridge::CScope scope(frame->Bridge());
    // held[0] is the handler, held[1] the host object used as this, and held[2] the result. The
    // root keeps all three alive during the call.
    CScriptValue held[3] = {handler, nerva::MakeUndefined(), nerva::MakeUndefined()};
    nerva::DefineHostValue(engine, &held[1], state->cls, nullptr);
    nerva::CValueRoot root(engine, held, 3);
    // The handler always receives the single argument 0.
    CScriptValue args[1] = {nerva::MakeInt(0)};
    nerva::CallFromNative(engine, held[1], held[0], args, held[2]);
}

}  // namespace vantor
