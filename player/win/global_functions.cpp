// The projector's global functions: each a class value whose only operation is a call.
#include <windows.h>

#include "app/archive.h"
#include "app/title_files.h"
#include "player/win/main_frame.h"
#include "player/win/projector_app.h"
#include "player/win/script_classes.h"
#include "runtime/engine.h"
#include "runtime/object.h"
#include "runtime/script_class.h"

namespace vantor {

namespace {

using nerva::CArgBlock;
using nerva::CScriptClass;
using nerva::CScriptEngine;
using nerva::CScriptValue;

// The executable's folder, converted from UTF-8 to ANSI.
void GetAppDir(CScriptEngine& engine, CScriptClass*, void*, CScriptValue* result, const CArgBlock&) {
    *result = nerva::FromNarrow(engine, script::Utf8ToAnsi(ExecutableFolder()));
}

void GetExeName(CScriptEngine& engine, CScriptClass*, void*, CScriptValue* result, const CArgBlock&) {
    *result = nerva::FromNarrow(engine, script::Utf8ToAnsi(ExecutablePath()));
}

// Lists only entries of kind KindMovie, as ANSI paths, in list order.
void GetMovies(CScriptEngine& engine, CScriptClass*, void*, CScriptValue* result, const CArgBlock&) {
    std::vector<std::string> paths;
    for (const CMovieEntry& e : CProjectorApp::Instance().Movies().list.entries)
        if (e.kind == KindMovie) paths.push_back(script::Utf8ToAnsi(e.path));
    // The array is sized first, then filled element by element.
    nerva::CScriptArray* array = nerva::NewArray(engine, paths.size());
    *result = nerva::MakeArrayValue(array);
    for (size_t i = 0; i < paths.size(); ++i) nerva::PutElement(engine, array, i, nerva::FromNarrow(engine, paths[i]));
}

// Undefined with fewer than two arguments, and also when the stored value is empty, so an empty
// entry cannot be told from a missing one.
void ReadProfile(CScriptEngine& engine, CScriptClass*, void*, CScriptValue* result, const CArgBlock& args) {
    *result = nerva::MakeUndefined();
    if (args.Count() < 2) return;
    std::string section = script::AnsiToUtf8(script::Text(engine, args[0]));
    std::string entry = script::AnsiToUtf8(script::Text(engine, args[1]));
    std::string value = CProjectorApp::Instance().GetProfileString(section, entry);
    if (!value.empty()) *result = nerva::FromNarrow(engine, script::Utf8ToAnsi(value));
}

// Needs section, entry and value; with fewer than three arguments nothing is written.
void WriteProfile(CScriptEngine& engine, CScriptClass*, void*, CScriptValue* result, const CArgBlock& args) {
    *result = nerva::MakeUndefined();
    if (args.Count() < 3) return;
    CProjectorApp::Instance().WriteProfileString(script::AnsiToUtf8(script::Text(engine, args[0])),
                                                 script::AnsiToUtf8(script::Text(engine, args[1])),
                                                 script::AnsiToUtf8(script::Text(engine, args[2])));
}

// Pumps the waiting messages; false when the application is quitting or the window waits to
// close, so the script can end.
void ProcessMessages(CScriptEngine&, CScriptClass*, void*, CScriptValue* result, const CArgBlock&) {
    // True means the queue was emptied and the script may continue.
    CProjectorApp& app = CProjectorApp::Instance();
    *result = nerva::MakeBool(true);
    MSG msg;
    // Dispatches one message at a time so the close check below runs after each.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // The outer loop must see the quit too.
            PostQuitMessage(int(msg.wParam));
            *result = nerva::MakeBool(false);
            return;
        }
        // After dispatch the main frame may have been asked to close, which ends the pump at once.
        app.DispatchOne(msg);
        CMainFrame* frame = app.Frame();
        if (frame && frame->ClosePending()) {
            *result = nerva::MakeBool(false);
            return;
        }
    }
}

// No argument passes an empty relative name; an empty resulting path gives null.
void GetAdditionalFileCall(CScriptEngine& engine, CScriptClass*, void*, CScriptValue* result, const CArgBlock& args) {
    std::string relative = args.Count() >= 1 ? script::AnsiToUtf8(script::Text(engine, args[0])) : std::string();
    std::string path = GetAdditionalFile(relative);
    *result = path.empty() ? nerva::MakeNull() : nerva::FromNarrow(engine, script::Utf8ToAnsi(path));
}

// Only a string first argument runs, and only while a main frame exists; the result is always
// undefined.
void Invoke(CScriptEngine& engine, CScriptClass*, void*, CScriptValue* result, const CArgBlock& args) {
    *result = nerva::MakeUndefined();
    CMainFrame* frame = CProjectorApp::Instance().Frame();
    if (!frame || args.Count() < 1 || args[0].tag != nerva::TagString) return;
    frame->Bridge().RunCompiledScript(nerva::ToNarrow(args[0]));
}

// setWindowless(): the rectangle; setWindowless("name"): that clip shape; otherwise the
// transparent window when the value is true. The frame applies the shape when it gets to it.
void SetWindowless(CScriptEngine& engine, CScriptClass*, void*, CScriptValue* result, const CArgBlock& args) {
    *result = nerva::MakeUndefined();
    // windowShape is 0 for the rectangle, 1 for the transparent window and 2 for a named clip
    // shape.
    CProjectSettings& settings = CProjectorApp::Instance().Settings();
    if (args.Count() == 0) {
        settings.windowShape = 0;
    } else if (args[0].tag == nerva::TagString) {
        settings.windowShape = 2;
        settings.clipShape = script::AnsiToUtf8(nerva::ToNarrow(args[0]));
    } else {
        settings.windowShape = nerva::ToBoolean(args[0]) ? 1 : 0;
    }
    // Posted rather than applied here, so the change takes effect when the frame handles the
    // message; with no frame only the settings change.
    if (CMainFrame* frame = CProjectorApp::Instance().Frame()) PostMessageW(frame->Handle(), kMsgApplyClipRegion, 0, 0);
    (void)engine;
}

// The window object is cached under that name; with no frame it is made for a null handle.
void GetMainWnd(CScriptEngine& engine, CScriptClass*, void*, CScriptValue* result, const CArgBlock&) {
    CMainFrame* frame = CProjectorApp::Instance().Frame();
    *result = script::CachedWindowObject(engine, "$_VANTOR_MAIN_WINDOW_", frame ? frame->Handle() : nullptr);
}

// Each global is a class whose only handler is onCall, so the script calls it like a function.
void Define(CScriptEngine& engine, const char* name, nerva::OnCallFn call) {
    CScriptClass* cls = nerva::NewClass(engine);
    cls->onCall = call;
    nerva::DefineGlobalClass(engine, name, cls);
}

}  // namespace

namespace script {

// The first argument is the name scripts use, which differs from the handler name in some cases,
// such as processMsg.
void RegisterGlobalFunctions(CScriptEngine& engine) {
    Define(engine, "getMainWnd", &GetMainWnd);
    Define(engine, "getAppDir", &GetAppDir);
    Define(engine, "getExeName", &GetExeName);
    Define(engine, "getMovies", &GetMovies);
    Define(engine, "readProfile", &ReadProfile);
    Define(engine, "writeProfile", &WriteProfile);
    Define(engine, "processMsg", &ProcessMessages);
    Define(engine, "getAdditionalFile", &GetAdditionalFileCall);
    Define(engine, "invoke", &Invoke);
    Define(engine, "setWindowless", &SetWindowless);
}

}  // namespace script

}  // namespace vantor
