// The command bridge with a real engine and compiler: every command of the dispatcher, the
// script cache, idle runs, the start-up verdict, calls from other processes, and the shared
// engine that outlives a "Nerva_Quit" asked while scripts still run.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "compiler/compiler.h"
#include "player/command_bridge.h"
#include "player/text_util.h"
#include "port/trace_sink.h"
#include "runtime/engine.h"
#include "runtime/object.h"
#include "runtime/script_class.h"

namespace vantor {
namespace {

// The bytes of a literal that holds zeros, without the literal's own terminator.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

// Records each window request as a string, so a test can compare both which requests the bridge
// made and their order.
struct FakeWindow : IBridgeWindow {
    std::vector<std::string> calls;
    void CloseAsUser() override { calls.push_back("close"); }
    void ApplyFullscreen(std::string_view a) override { calls.push_back("fullscreen " + std::string(a)); }
    void StartProgram(const std::string& c) override { calls.push_back("exec " + c); }
};

// The script callback below gets no bridge of its own, so SetUp publishes the fixture's bridge
// here and TearDown clears it.
CCommandBridge* g_bridge = nullptr;

// Test.dispatch(command, arguments): a script that pumps messages and so re-enters the bridge.
int TestMethod(nerva::CScriptEngine& e, nerva::CScriptClass*, void*, uint32_t atom, nerva::CScriptValue* result,
               const nerva::CArgBlock& args) {
    // Other method names, or fewer than two arguments, return 0 without touching the bridge.
    if (nerva::AtomName(e, atom) != "dispatch" || args.Count() < 2) return 0;
    // The nested Dispatch re-enters the bridge while this script is still running; the result is
    // true only if the bridge still reports the engine that runs this script afterwards.
    g_bridge->Dispatch(nerva::ToNarrow(args[0]).c_str(), nerva::ToNarrow(args[1]).c_str());
    *result = nerva::MakeBool(g_bridge->Engine() == &e);
    return 1;
}

void RegisterTestClass(nerva::CScriptEngine& e) {
    nerva::CScriptClass* cls = nerva::NewClass(e);
    cls->onMethod = &TestMethod;
    nerva::DefineGlobalClass(e, "Test", cls);
}

class Bridge : public ::testing::Test {
protected:
    void SetUp() override {
        nerva::InstallCompiler();
        nerva::AddClassRegistrar(&RegisterTestClass);
        // The sink is a plain function with a context pointer, so the lambda captures nothing and
        // reaches the fixture's vector through that pointer.
        SetTraceSink([](void* lines, std::string_view line) { static_cast<std::vector<std::string>*>(lines)->emplace_back(line); },
                     &traced);
        // Every resource request from the bridge goes through Load, which lets the tests count
        // loads per name.
        bridge = std::make_unique<CCommandBridge>(window, [this](const std::string& name) { return Load(name); });
        g_bridge = bridge.get();
    }
    // Teardown undoes SetUp in reverse order, destroying the bridge before the trace sink and the
    // class registrar are removed.
    void TearDown() override {
        bridge.reset();
        g_bridge = nullptr;
        SetTraceSink(nullptr, nullptr);
        nerva::RemoveClassRegistrar(&RegisterTestClass);
    }

    // The NERVA resources of the title: looked up without regard to case, as resources are.
    std::optional<std::vector<uint8_t>> Load(const std::string& name) {
        // Counted before the lookup, so failed lookups are counted too, which the cache test
        // relies on.
        ++loads[name];
        // std::map orders keys with case, so a linear scan is used; a script that fails to compile
        // is skipped and, with no other match, ends in nullopt.
        for (const auto& [key, source] : scripts)
            if (EqualsNoCase(key, name)) {
                nerva::CompileResult r = nerva::CompileText(source, 0);
                if (r.ok) return r.image;
            }
        return std::nullopt;
    }

    // INITIALIZE sets counter, which COUNT and the later evals and files read.
    std::map<std::string, std::string> scripts = {
        {"INITIALIZE", "trace('init'); counter = 0;"},
        {"COUNT", "counter = counter + 1; trace('count ' + counter);"},
        {"FIRST", "trace('first');"},
        {"SECOND", "trace('second');"},
        {"ENDS_FALSE", "trace('no'); false;"},
        {"ENDS_NUMBER", "0;"},
        {"QUIT_INSIDE", "var same = Test.dispatch('Nerva_Quit', ''); trace('still running ' + same);"},
    };
    std::map<std::string, int> loads;
    std::vector<std::string> traced;
    FakeWindow window;
    std::unique_ptr<CCommandBridge> bridge;
};

TEST_F(Bridge, CommandsAsATrace) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "vantor_bridge_test";
    std::filesystem::create_directories(dir);
    // The same kind of script is written once as source text and once as a compiled image, so
    // Nerva_File is run on both forms.
    std::string source = (dir / "file.nvs").string(), image = (dir / "file.nsc").string();
    std::ofstream(source) << "trace('from source file ' + counter);";
    nerva::CompileResult compiled = nerva::CompileText("trace('from image file');", 0);
    ASSERT_TRUE(compiled.ok);
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(compiled.image.data()),
                                                  std::streamsize(compiled.image.size()));

    struct Step {
        const char* command;
        std::string arguments;
    } steps[] = {
        {"NERVA_RUN", "initialize"},  // names and commands in any case
        {"Nerva_Run", "COUNT"},
        {"nerva_run", "Count"},
        {"Nerva_Eval", "trace('eval ' + counter);"},
        {"Nerva_File", source},
        {"Nerva_File", image},
        {"Nerva_Trace", "ignored"},
        {"Nerva_Run", "MISSING"},
        {"something_else", "x"},
        {"Nerva_Quit", ""},
        {"Nerva_Eval", "trace('fresh ' + typeof counter);"},
        {"exec", "notepad.exe readme.txt"},
        {"QUIT", ""},
        {"fullscreen", "TRUE"},
    };
    // Each step is dispatched in order on one bridge, so the state left by one step is seen by the
    // next.
    for (const Step& s : steps) bridge->Dispatch(s.command, s.arguments.c_str());
    // A null command does nothing: it adds no trace and no window call.
    bridge->Dispatch(nullptr, "nothing happens");

    // Trace walk: init sets counter to 0, the two COUNT runs give 1 and 2, and the eval and the
    // source file read 2; Nerva_Trace, MISSING and something_else trace nothing; after Nerva_Quit
    // the next eval gets a new engine without INITIALIZE, so counter is undefined.
    std::vector<std::string> expected = {"init", "count 1", "count 2", "eval 2", "from source file 2",
                                         "from image file", "Warning: using undefined variable \"counter\"",
                                         "fresh undefined"};
    EXPECT_EQ(traced, expected);
    // QUIT asks the window to close and fullscreen passes its argument through, each in dispatch
    // order after exec.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"exec notepad.exe readme.txt", "close", "fullscreen TRUE"}));
    EXPECT_EQ(bridge->Depth(), 0);
    std::filesystem::remove_all(dir);
}

TEST_F(Bridge, CompiledScriptsAreLoadedOnceAndFailuresAreNotCached) {
    // Three runs trace three times yet load FIRST only once, since the compiled image is kept.
    for (int i = 0; i < 3; ++i) bridge->Dispatch("Nerva_Run", "FIRST");
    bridge->Dispatch("Nerva_Run", "NOPE");
    bridge->Dispatch("Nerva_Run", "NOPE");
    EXPECT_EQ(loads["FIRST"], 1);
    EXPECT_EQ(loads["NOPE"], 2) << "a missing resource leaves the cache unchanged";
    EXPECT_EQ(traced, (std::vector<std::string>{"first", "first", "first"}));
    // Running scripts leaves an engine in place; only Nerva_Quit removes it.
    EXPECT_EQ(bridge->Engine() != nullptr, true);
}

TEST_F(Bridge, QueuedScriptsRunOnePerIdlePassInOrder) {
    // Nerva_AsynRun only queues; RunIdle later runs the queued scripts in the order they were
    // asked for.
    bridge->Dispatch("Nerva_AsynRun", "FIRST");
    bridge->Dispatch("Nerva_AsynRun", "SECOND");
    EXPECT_TRUE(traced.empty()) << "nothing runs before idle time";
    // Each RunIdle call runs one queued script and returns whether another is still waiting.
    EXPECT_TRUE(bridge->RunIdle()) << "one more is waiting";
    EXPECT_EQ(traced, std::vector<std::string>{"first"});
    EXPECT_FALSE(bridge->RunIdle());
    EXPECT_EQ(traced, (std::vector<std::string>{"first", "second"}));
    EXPECT_FALSE(bridge->RunIdle());
}

TEST_F(Bridge, StartupVerdict) {
    // The verdict is false only when INITIALIZE ends with false; a final 0 or a missing INITIALIZE
    // still lets the title start.
    EXPECT_TRUE(bridge->RunStartupScript()) << "INITIALIZE ends with an assignment";
    scripts["INITIALIZE"] = scripts["ENDS_FALSE"];
    // A new bridge is built for each variant, because a bridge keeps a compiled script after its
    // first load and would otherwise run the old text again.
    CCommandBridge fresh(window, [this](const std::string& n) { return Load(n); });
    EXPECT_FALSE(fresh.RunStartupScript());
    scripts["INITIALIZE"] = scripts["ENDS_NUMBER"];
    CCommandBridge numbered(window, [this](const std::string& n) { return Load(n); });
    EXPECT_TRUE(numbered.RunStartupScript());
    scripts.erase("INITIALIZE");
    CCommandBridge none(window, [this](const std::string& n) { return Load(n); });
    EXPECT_TRUE(none.RunStartupScript()) << "a title without INITIALIZE starts";
}

TEST_F(Bridge, QuitWhileAScriptRunsWaitsForItToReturn) {
    bool returned = false;
    // Called once the scripts have returned, when the engine is released after a Nerva_Quit that
    // came during a run.
    bridge->onScriptsReturned = [&] { returned = true; };
    bridge->Dispatch("Nerva_Run", "QUIT_INSIDE");
    // The nested Nerva_Quit leaves the engine in place, so the script goes on and Test.dispatch
    // returns true.
    EXPECT_EQ(traced, std::vector<std::string>{"still running true"}) << "the engine stays while its script runs";
    EXPECT_EQ(bridge->Engine(), nullptr) << "and goes when the script has returned";
    EXPECT_TRUE(returned);
}

TEST_F(Bridge, CallsFromOtherProcesses) {
    auto call = [&](const std::string& block) {
        return bridge->CallFromProcess(reinterpret_cast<const uint8_t*>(block.data()), block.size());
    };
    // No script has run yet, so there is no engine to call and the code is 0.
    EXPECT_EQ(call(Bytes("map\0join\0a\0b\0\0")).code, 0) << "no script has run yet";

    bridge->Dispatch("Nerva_Eval", "function join(a, b) { return a + '+' + b + ':' + arguments.length; }"
                                   "function none() { return arguments.length; }"
                                   "function big() { var s = 'x'; while (s.length < 70000) s = s + s; return s; }");
    CCommandBridge::CallResult r = call(Bytes("map\0join\0a\0b\0\0"));
    // On success the code is the answer's length: "a+b:2" has five characters.
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.answer, "a+b:2");
    EXPECT_EQ(r.mappingName, "map");

    EXPECT_EQ(call(Bytes("map\0none\0\0")).answer, "0") << "no arguments";
    // Blocks the parser refuses give -1, unlike the 0 for a missing engine.
    EXPECT_EQ(call(Bytes("map\0\0a\0\0")).code, -1) << "empty function name";
    EXPECT_EQ(call(Bytes("map\0none")).code, -1) << "unterminated block";
    EXPECT_EQ(call(std::string()).code, -1);

    CCommandBridge::CallResult large = call(Bytes("map\0big\0\0"));
    // big doubles s from 1 character up to 131072, the first power of two at or above 70000; the
    // code reports that full length even though the answer cannot be written back.
    EXPECT_EQ(large.code, 131072) << "the full length, even when too long to write back";
    EXPECT_EQ(bridge->Depth(), 0);
}

}  // namespace
}  // namespace vantor
