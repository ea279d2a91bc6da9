// Dispatching movie commands to scripts.
#include "player/command_bridge.h"

#include "player/text_util.h"
#include <new>
#include <utility>

#include "runtime/engine.h"
#include "runtime/heap.h"
#include "runtime/host.h"
#include "runtime/image.h"
#include "runtime/object.h"

namespace vantor {

CCommandBridge::CCommandBridge(IBridgeWindow& window, CScriptCache::Loader loader)
    : window_(window), cache_(std::move(loader)) {}

CCommandBridge::~CCommandBridge() { FreeEngine(); }

CCommandBridge::CScope::~CScope() {
    // Only the outermost scope's end goes further. A quit deferred during a script frees the
    // engine first, so onScriptsReturned already sees no engine.
    if (--bridge_.depth_ != 0) return;
    if (bridge_.quitPending_) bridge_.FreeEngine();
    if (bridge_.onScriptsReturned) bridge_.onScriptsReturned();
}

// Null until the first EnsureEngine, and again after FreeEngine.
nerva::CScriptEngine* CCommandBridge::Engine() const { return host_ ? host_->engine : nullptr; }

nerva::CScriptEngine& CCommandBridge::EnsureEngine() {
    if (!host_) {
        nerva::CHostOptions options;
        host_ = nerva::CreateHost(&options);
        // The engine is created lazily; a failed host creation throws rather than returning null.
        if (!host_) throw std::bad_alloc();
    }
    return *host_->engine;
}

void CCommandBridge::FreeEngine() {
    // The pending flag is cleared so a later engine is not freed by a quit meant for this one.
    quitPending_ = false;
    // host_ is nulled before the host is destroyed.
    if (host_) nerva::DestroyHost(std::exchange(host_, nullptr));
}

void CCommandBridge::QuitEngine() {
    // Scripts may still be running further out (a script that pumps messages, a call from
    // another process): the engine goes when the outermost of them returns.
    if (depth_ > 0)
        quitPending_ = true;
    else
        FreeEngine();
}

// A null command is ignored and null arguments become an empty string. Names match without regard
// to case, and unknown names do nothing.
void CCommandBridge::Dispatch(const char* command, const char* arguments) {
    if (!command) return;
    std::string_view name(command);
    std::string args = arguments ? arguments : "";
    // The scope covers the whole command, so Nerva_Quit from inside a running script only marks
    // the quit as pending.
    CScope scope(*this);
    if (EqualsNoCase(name, "Nerva_Quit")) {
        QuitEngine();
    } else if (EqualsNoCase(name, "Nerva_Run")) {
        RunCompiledScript(args);
    } else if (EqualsNoCase(name, "Nerva_AsynRun")) {
        // Only queued here; RunIdle runs one queued name per call.
        idleQueue_.push_back(args);
    } else if (EqualsNoCase(name, "Nerva_Eval")) {
        EnsureEngine();
        nerva::RunSource(*host_, args);
    } else if (EqualsNoCase(name, "Nerva_File")) {
        EnsureEngine();
        nerva::RunFile(*host_, args);
    } else if (EqualsNoCase(name, "Nerva_Trace")) {
        // accepted; the trace file is written by scripts only
    } else if (EqualsNoCase(name, "quit")) {
        window_.CloseAsUser();
    } else if (EqualsNoCase(name, "fullscreen")) {
        window_.ApplyFullscreen(args);
    } else if (EqualsNoCase(name, "exec")) {
        window_.StartProgram(args);
    }
}

bool CCommandBridge::RunCompiledScript(std::string_view name) {
    CCachedScript* entry = cache_.Find(name);
    // An unknown name returns false without creating the engine.
    if (!entry) return false;
    EnsureEngine();
    RunImageBytes(*entry);
    return true;
}

void CCommandBridge::RunImageBytes(CCachedScript& entry) {
    nerva::CCompiledScript* image = nerva::ReadImageBuffer(entry.image.data(), entry.image.size());
    if (!image) return;
    // The loader state travels in and back out, so it carries over between runs of the same cached
    // script.
    image->loaderState = entry.loaderState;
    nerva::RunImage(*host_->engine, *image);
    entry.loaderState = image->loaderState;
    nerva::FreeImage(image);
}

bool CCommandBridge::RunStartupScript() {
    Dispatch("Nerva_Run", "Initialize");
    nerva::CScriptEngine* engine = Engine();
    if (!engine) return true;
    const nerva::CScriptValue& result = nerva::LastResult(*engine);
    // Only an explicit boolean false from Initialize fails startup. No engine, or a result of any
    // other type, counts as success.
    return result.tag == nerva::TagBoolean ? result.u != 0 : true;
}

bool CCommandBridge::RunIdle() {
    if (idleQueue_.empty()) return false;
    std::string name = std::move(idleQueue_.front());
    idleQueue_.pop_front();
    Dispatch("Nerva_Run", name.c_str());
    // True while names remain, so the caller keeps calling.
    return !idleQueue_.empty();
}

CCommandBridge::CallResult CCommandBridge::CallFromProcess(const uint8_t* bytes, size_t size) {
    CallResult result;
    // The result is returned unchanged, as no engine exists to call.
    if (!host_) return result;  // no script has run: nothing to call
    std::optional<hostlib::CCallRequest> request = hostlib::ParseCallBlock(bytes, size);
    if (!request) {
        result.code = -1;
        return result;
    }
    nerva::CScriptEngine& engine = *host_->engine;
    std::vector<nerva::CScriptValue> values;
    values.reserve(request->arguments.size() + 1);
    // The count comes first: arguments "a" and "b" give the values [2, "a", "b"].
    values.push_back(nerva::MakeInt(int64_t(request->arguments.size())));
    for (const std::string& a : request->arguments) values.push_back(nerva::FromNarrow(engine, a));
    {
        nerva::CValueRoot root(engine, values.data(), values.size());
        // The scope ends inside the block, so a quit the call requested has already freed the
        // engine before host_ is checked.
        CScope scope(*this);
        nerva::CallByName(engine, request->function, values.data());
    }
    // The engine may be gone if the call asked to quit.
    if (!host_) return result;
    nerva::CScriptValue value = nerva::LastResult(*host_->engine);
    nerva::TextFromNative(*host_->engine, value, result.answer);
    result.hasAnswer = true;
    result.mappingName = std::move(request->mappingName);
    // The code is the answer's length in bytes; -1 marks a malformed block.
    result.code = long(result.answer.size());
    return result;
}

}  // namespace vantor
