// The cost of wrapping windows for scripts, under Wine: 10,000 Window property reads from a
// script against 10,000 GetWindowRect calls from C++; the steps per second of a one-second
// animated move as a second thread sees them; and the share of a core the desktop toy's
// 10 ms timer takes while it flies, and while its ticks move nothing. Medians of several runs in one process.
// Usage: desktop_bench [RUNS]
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "compiler/compiler.h"
#include "hostlib/register_host_classes.h"
#include "runtime/engine.h"
#include "tests/hostlib/window/test_host.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kReads = 10000;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Run(nerva::CScriptEngine& engine, const std::string& source) {
    if (!nerva::RunSource(engine, source, 0)) {
        std::fprintf(stderr, "script failed: %s\n", nerva::ErrorText(engine));
        std::exit(1);
    }
}

double ScriptReads(nerva::CScriptEngine& engine, const char* read) {
    std::string source = std::string("var s = 0; for (var i = 0; i < ") + std::to_string(kReads) + "; i++) s += " +
                         read + "; s;";
    auto start = Clock::now();
    Run(engine, source);
    return Seconds(start);
}

double NativeReads(HWND window) {
    auto start = Clock::now();
    long sum = 0;
    for (int i = 0; i < kReads; ++i) {
        RECT r;
        GetWindowRect(window, &r);
        sum += r.left;
    }
    double elapsed = Seconds(start);
    if (sum == -1) std::puts("");
    return elapsed;
}

// Distinct positions a second thread sees during the move, per second of the move.
double StepsPerSecond(nerva::CScriptEngine& engine, HWND window) {
    SetWindowPos(window, nullptr, 0, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    std::atomic<bool> moving{true};
    int seen = 0;
    std::thread sampler([&] {
        long last = -1;
        while (moving) {
            RECT r;
            GetWindowRect(window, &r);
            if (r.left != last) ++seen, last = r.left;
            Sleep(1);
        }
    });
    auto start = Clock::now();
    Run(engine, "w.fly2(0, 100, 60, 100, 16);");
    double elapsed = Seconds(start);
    moving = false;
    sampler.join();
    return seen / elapsed;
}

double CpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto value = [](FILETIME t) { return (uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7; };
    return value(kernel) + value(user);
}

// The share of a core the process uses while it waits for messages for the given time.
double CoreShare(vantor::hostlib::test::CTestHost& host, std::chrono::milliseconds time) {
    double cpu = CpuSeconds();
    auto start = Clock::now(), end = start + time;
    while (Clock::now() < end) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        host.PumpWaitingMessages();
    }
    return (CpuSeconds() - cpu) / Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    nerva::InstallCompiler();
    vantor::hostlib::RegisterHostClasses();
    vantor::hostlib::test::CTestHost host;
    nerva::CScriptEngine* engine = nerva::CreateEngine(nerva::kDefaultStackSize, nullptr, 0);
    HWND window = host.Main();
    nerva::GlobalSlot(*engine, nerva::Intern(*engine, "h")) = nerva::MakeInt(int64_t(intptr_t(window)));
    Run(*engine, "w = new Window(h); plain = { left: 1 };");

    std::vector<double> script, loop, native, steps, idle, toy, still;
    for (int i = 0; i < runs; ++i) {
        script.push_back(ScriptReads(*engine, "w.left"));
        loop.push_back(ScriptReads(*engine, "plain.left"));
        native.push_back(NativeReads(window));
    }
    for (int i = 0; i < std::min(runs, 3); ++i) steps.push_back(StepsPerSecond(*engine, window));
    for (int i = 0; i < std::min(runs, 3); ++i) {
        SetWindowPos(window, nullptr, 0, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        idle.push_back(CoreShare(host, 2000ms));
        Run(*engine, "DesktopToy.act(40, 0, 0, 0, 0);");
        toy.push_back(CoreShare(host, 2000ms));
        Run(*engine, "DesktopToy.stop();");
        // Following a cursor that rests on the window's centre: the ticks without any move.
        RECT box{};
        GetWindowRect(window, &box);
        SetCursorPos((box.left + box.right) / 2, (box.top + box.bottom) / 2);
        Run(*engine, "DesktopToy.followCursor = true;");
        still.push_back(CoreShare(host, 2000ms));
        Run(*engine, "DesktopToy.stop();");
    }
    double s = Median(script), l = Median(loop), n = Median(native);
    std::printf("Window property reads: %d reads of w.left %.2f ms, of a plain object %.2f ms; %d GetWindowRect %.2f ms\n",
                kReads, s * 1e3, l * 1e3, kReads, n * 1e3);
    std::printf("  ratio script/native %.2f (target <= 3)\n", s / n);
    std::printf("Animated move (fly2 over 60 pixels, 16 ms a step): %.1f steps per second seen (target >= 60)\n",
                Median(steps));
    std::printf("Desktop toy: %.2f %% of a core flying, %.2f %% idle; the timer's share %.2f %% (target < 1 %%)\n",
                Median(toy) * 100, Median(idle) * 100, (Median(toy) - Median(idle)) * 100);
    std::printf("  of which the 10 ms ticks alone (a resting cursor, nothing moved): %.2f %%\n",
                (Median(still) - Median(idle)) * 100);
    nerva::DestroyEngine(engine);
    return 0;
}
