// SplashWnd: the one splash window of the process, as scripts see it. The window and the
// handlers live in a process-wide record; the engine that made it is the one its events
// call, until that engine is gone.
#include <windows.h>

#include <memory>

#include "hostlib/common/handler_call.h"
#include "hostlib/window/window_classes.h"
#include "player/win/main_frame.h"
#include "player/win/projector_app.h"
#include "player/win/script_classes.h"
#include "player/win/splash_window.h"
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

// Holds the window object, so the `window` property gives the same object each time. It is cleared
// to undefined when the window goes.
constexpr const char* kWindowGlobal = "$_VANTOR_SPLASH_WINDOW";
// The enum indexes the atoms interned from kMemberNames, so the two must stay in the same order.
enum Member { k_loadSWF, k_timeout, k_window, k_onFSCommand, k_onTimeout };
const char* const kMemberNames[] = {"loadSWF", "timeout", "window", "onFSCommand", "onTimeout"};

struct CSplashRecord {
    std::unique_ptr<CSplashWindow> window;
    CScriptEngine* engine = nullptr;
    CScriptClass* cls = nullptr;
    CScriptValue onFSCommand = nerva::MakeNull();
    CScriptValue onTimeout = nerva::MakeNull();
};

// Null while no splash exists. Only the first successful call creates one, and every later call
// gets an object over this same record.
std::unique_ptr<CSplashRecord> g_splash;

// Per-engine class data: the creating engine and the interned member atoms.
struct CSplashClass {
    CScriptEngine* engine;
    std::vector<uint32_t> members;
};

// Does nothing without a record or once its engine is gone. The handler is called with a new
// SplashWnd object as this, and all of them stay rooted during the call. With texts, two arguments
// are passed; with none, no arguments.
void Raise(const CScriptValue CSplashRecord::*handler, std::initializer_list<std::string> texts) {
    CSplashRecord* r = g_splash.get();
    if (!r || !r->engine) return;
    CScriptEngine& e = *r->engine;
    CScriptValue held[3] = {nerva::MakeUndefined(), nerva::MakeUndefined(), nerva::MakeUndefined()};
    nerva::CValueRoot root(e, held, 3);
    nerva::DefineHostValue(e, &held[0], r->cls, nullptr);
    size_t n = 0;
    for (const std::string& t : texts) held[1 + n++] = nerva::FromNarrow(e, t);
    if (n == 0) hostlib::CallHandler(e, held[0], r->*handler, {});
    else hostlib::CallHandler(e, held[0], r->*handler, {held[1], held[2]});
}

// The window is gone: the record goes, and the global no longer names a window.
void OnSplashGone() {
    // The record is moved out first, so g_splash is already null while the record is torn down.
    // The global is cleared only while the engine is still there.
    std::unique_ptr<CSplashRecord> record = std::move(g_splash);
    if (record && record->engine)
        nerva::GlobalSlot(*record->engine, nerva::Intern(*record->engine, kWindowGlobal)) = nerva::MakeUndefined();
}

// The first two arguments are numbers, and a non-number counts as 0; the third is taken as a
// boolean. The record goes into g_splash before Create, so events raised during creation find it.
// A failed Create removes it again.
bool CreateSplash(CScriptEngine& e, CScriptClass* cls, const CArgBlock& args) {
    auto number = [&](int i) { return script::IsNumber(args[i]) ? int(nerva::ToInt64(e, args[i])) : 0; };
    CMainFrame* frame = CProjectorApp::Instance().Frame();
    auto record = std::make_unique<CSplashRecord>();
    record->engine = &e;
    record->cls = cls;
    record->window = std::make_unique<CSplashWindow>(
        [](const std::string& command, const std::string& arguments) {
            Raise(&CSplashRecord::onFSCommand, {command, arguments});
        },
        [] { Raise(&CSplashRecord::onTimeout, {}); }, &OnSplashGone);
    CSplashWindow* window = record->window.get();
    g_splash = std::move(record);
    if (!window->Create(frame ? frame->Handle() : nullptr, number(0), number(1), nerva::ToBoolean(args[2]))) {
        g_splash.reset();
        return false;
    }
    CScriptValue made = nerva::MakeNull();
    hostlib::MakeWindowObject(e, &made, hostlib::WindowHandle(window->Handle()));
    nerva::GlobalSlot(e, nerva::Intern(e, kWindowGlobal)) = made;
    return true;
}

// Every result is a class value with no per-object data. All SplashWnd objects therefore share the
// one process-wide record, and creation failure gives null.
void Call(CScriptEngine& e, CScriptClass* cls, void*, CScriptValue* result, const CArgBlock& args) {
    if (!g_splash && !CreateSplash(e, cls, args)) {
        *result = nerva::MakeNull();
        return;
    }
    nerva::DefineHostValue(e, result, cls, nullptr);
}

void Construct(CScriptEngine& e, CScriptClass* cls, const CArgBlock& args, CScriptValue* result) {
    Call(e, cls, nullptr, result, args);
}

// loadSWF takes a string path only. Without a splash it does nothing, but still counts as handled.
int OnMethod(CScriptEngine& e, CScriptClass* cls, void*, uint32_t atom, CScriptValue* result, const CArgBlock& args) {
    *result = nerva::MakeUndefined();
    if (atom == nerva::AtomToString) {
        *result = nerva::StaticText(e, "[object SplashWindow]");
        return 1;
    }
    auto& members = static_cast<CSplashClass*>(cls->classData)->members;
    if (members[k_loadSWF] != atom) return 0;
    if (g_splash && g_splash->window && args[0].tag == nerva::TagString)
        g_splash->window->LoadMovie(script::AnsiToUtf8(nerva::ToNarrow(args[0])));
    return 1;
}

// timeout is write-only: reads give undefined. A write starts the timer only when a splash exists
// and the value is a number.
int OnProperty(CScriptEngine& e, CScriptClass* cls, void*, uint32_t atom, int set, CScriptValue* value) {
    auto& members = static_cast<CSplashClass*>(cls->classData)->members;
    CSplashRecord* r = g_splash.get();
    if (atom == members[k_timeout]) {
        if (set && r && r->window && script::IsNumber(*value)) r->window->StartTimeout(UINT(nerva::ToInt64(e, *value)));
        if (!set) *value = nerva::MakeUndefined();
        return 1;
    }
    // Writes to window are accepted but ignored.
    if (atom == members[k_window]) {
        if (!set) *value = nerva::GlobalSlot(e, nerva::Intern(e, kWindowGlobal));
        return 1;
    }
    // Handlers are visible only to the engine that made the splash; other engines read undefined
    // and their writes are dropped. A non-function write is dropped too, so a handler cannot be
    // cleared from script.
    CScriptValue CSplashRecord::*slot = atom == members[k_onFSCommand] ? &CSplashRecord::onFSCommand
                                        : atom == members[k_onTimeout] ? &CSplashRecord::onTimeout
                                                                       : nullptr;
    if (!slot) return 0;
    if (!set)
        *value = r && r->engine == &e ? r->*slot : nerva::MakeUndefined();
    else if (r && r->engine == &e && value->tag == nerva::TagFunction)
        r->*slot = *value;
    return 1;
}

// The handlers live in a C++ record, not on a script object. Marking them keeps the owning
// engine's collector from freeing them.
void Mark(CScriptEngine& e, CScriptClass*, void* data) {
    if (data || !g_splash || g_splash->engine != &e) return;
    nerva::MarkValue(e, g_splash->onFSCommand);
    nerva::MarkValue(e, g_splash->onTimeout);
}

// The engine is gone: the splash stays, its events call nothing.
void FreeClass(void* data) {
    // Takes ownership of the class data to delete it. The splash is detached only when the engine
    // being freed is the one that made it.
    std::unique_ptr<CSplashClass> state(static_cast<CSplashClass*>(data));
    if (g_splash && g_splash->engine == state->engine) {
        g_splash->engine = nullptr;
        g_splash->onFSCommand = g_splash->onTimeout = nerva::MakeNull();
    }
}

}  // namespace

namespace script {

// Each engine gets its own class, with the atoms interned in kMemberNames order so they can be
// indexed by Member.
void RegisterSplashWnd(CScriptEngine& engine) {
    CScriptClass* cls = nerva::NewClass(engine);
    auto* state = new CSplashClass{&engine, {}};
    for (const char* name : kMemberNames) state->members.push_back(nerva::Intern(engine, name));
    cls->classData = state;
    cls->freeClassData = &FreeClass;
    cls->onMark = &Mark;
    cls->onCall = &Call;
    cls->onConstruct = &Construct;
    cls->onProperty = &OnProperty;
    cls->onMethod = &OnMethod;
    nerva::DefineGlobalClass(engine, "SplashWnd", cls);
}

}  // namespace script

}  // namespace vantor
