// 1,000,000 calls of a registered native function from a script against the same number of
// calls of a built-in native method (Math.abs), each timed as the median of several runs of
// the loop in one engine. Usage: dll_call_bench LIBRARY [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "hostlib/register_host_classes.h"
#include "runtime/engine.h"

namespace {

constexpr int kCalls = 1000000;

// This is wall time for the whole RunSource call. A failing script prints the engine's error and
// ends the process with status 1.
double TimedRun(nerva::CScriptEngine& engine, const std::string& source) {
    auto start = std::chrono::steady_clock::now();
    if (!nerva::RunSource(engine, source, 0)) {
        std::fprintf(stderr, "script failed: %s\n", nerva::ErrorText(engine));
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    // With the default 5 runs, index 2 is the third-fastest time.
    return times[times.size() / 2];
}

std::string Loop(const std::string& call) {
    // Summing into s uses every call's result. The call text runs with i going from 0 to kCalls -
    // 1.
    return "var s = 0; for (var i = 0; i < " + std::to_string(kCalls) + "; i++) s += " + call + "; s;";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: dll_call_bench LIBRARY [RUNS]\n");
        return 2;
    }
    // The run count is at least 1 and defaults to 5.
    int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    nerva::InstallCompiler();
    vantor::hostlib::RegisterHostClasses();
    nerva::CScriptEngine* engine = nerva::CreateEngine(nerva::kDefaultStackSize, nullptr, 0);
    std::string library = argv[1];
    // This registers next_value from the library given on the command line as cdecl, returning
    // long and taking one long. If registration fails, the throw makes RunSource fail, and its
    // error text is printed.
    if (!nerva::RunSource(*engine, "if (!Dll.registerFunction('" + library + "', 'next_value', '', 'cdecl', 'long', 'long'))"
                                   " throw 'cannot register next_value';", 0)) {
        std::fprintf(stderr, "%s\n", nerva::ErrorText(*engine));
        return 1;
    }
    std::vector<double> native, builtin;
    for (int r = 0; r < runs; ++r) {
        // Both loops use the same engine and alternate within each run.
        native.push_back(TimedRun(*engine, Loop("next_value(i)")));
        builtin.push_back(TimedRun(*engine, Loop("Math.abs(i)")));
    }
    double dll = Median(native), reference = Median(builtin);
    std::printf("%d calls, median of %d runs\n", kCalls, runs);
    std::printf("registered DLL function  %.3f s\n", dll);
    std::printf("built-in Math.abs        %.3f s\n", reference);
    // For example, 0.9 s against 0.3 s prints 3.00.
    std::printf("ratio                    %.2f (target: at most 3)\n", dll / reference);
    nerva::DestroyEngine(engine);
    return 0;
}
