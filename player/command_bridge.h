// The command bridge: what a movie's fscommand, another process's WM_COPYDATA call and the
// projector's own start-up and shut-down ask of the script system. It owns the shared
// engine (made by the first command that needs it, freed by "Nerva_Quit"), the compiled-script
// cache, the queue of scripts waiting for idle time, and the script depth that keeps the
// window from closing while any script runs.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "hostlib/net/call_block.h"
#include "player/script_cache.h"

namespace nerva {
class CScriptEngine;
struct CScriptHost;
}  // namespace nerva

namespace vantor {

// What the built-in window commands do; the main frame implements it.
class IBridgeWindow {
public:
    virtual ~IBridgeWindow() = default;
    virtual void CloseAsUser() = 0;                              // "quit"
    virtual void ApplyFullscreen(std::string_view arguments) = 0;  // "fullscreen"
    virtual void StartProgram(const std::string& commandLine) = 0;  // "exec"
};

class CCommandBridge {
public:
    CCommandBridge(IBridgeWindow& window, CScriptCache::Loader loader);
    CCommandBridge(const CCommandBridge&) = delete;
    CCommandBridge& operator=(const CCommandBridge&) = delete;
    ~CCommandBridge();

    // The dispatcher. A null command does nothing; names compare without regard to case.
    void Dispatch(const char* command, const char* arguments);
    // Runs a compiled script resource in the shared engine; false when it could not be loaded.
    bool RunCompiledScript(std::string_view name);
    // The start-up script's verdict: false only when it ended with the boolean false.
    bool RunStartupScript();
    // One queued "Nerva_AsynRun" script per call; true while more are waiting.
    bool RunIdle();
    size_t QueuedScripts() const { return idleQueue_.size(); }

    // A call from another process. code is what WM_COPYDATA returns: -1 for a bad block, 0
    // without an engine, else the answer's length; answer is the text to write back.
    struct CallResult {
        long code = 0;
        bool hasAnswer = false;
        std::string mappingName;
        std::string answer;
    };
    CallResult CallFromProcess(const uint8_t* bytes, size_t size);

    nerva::CScriptEngine* Engine() const;
    nerva::CScriptEngine& EnsureEngine();
    // Frees the shared engine now, or, while a script runs, as soon as the outermost one returns.
    void QuitEngine();

    // Called each time the last running script returns (a deferred close may proceed then).
    std::function<void()> onScriptsReturned;

    int Depth() const { return depth_; }
    bool ScriptRunning() const { return depth_ > 0; }

    // Raised around every entry from native code into scripts (timers, events, calls).
    class CScope {
    public:
        explicit CScope(CCommandBridge& bridge) : bridge_(bridge) { ++bridge_.depth_; }
        CScope(const CScope&) = delete;
        CScope& operator=(const CScope&) = delete;
        ~CScope();

    private:
        CCommandBridge& bridge_;
    };

private:
    void FreeEngine();
    void RunImageBytes(CCachedScript& entry);

    IBridgeWindow& window_;
    CScriptCache cache_;
    std::deque<std::string> idleQueue_;
    nerva::CScriptHost* host_ = nullptr;
    int depth_ = 0;
    bool quitPending_ = false;
};

}  // namespace vantor
