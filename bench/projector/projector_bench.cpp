// The projector against the least a Windows program does, in one run on one machine:
//   start-up  process start to the end of the first paint (the window shows its colour),
//   bridge    10,000 WM_COPYDATA calls of a trivial script function against 10,000 round
//             trips to a window that only answers,
//   memory    private bytes after 10 seconds of play.
// Usage: projector_bench TITLE.exe BARE.exe [RUNS]. Prints a table and the ratios.
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Owned by the caller until Stop closes it; a null process marks a failed start.
struct Started {
    HANDLE process = nullptr;
    DWORD pid = 0;
};

// The quotes keep a path with spaces as one argument; the thread handle is not needed and is
// closed at once.
Started Start(const std::wstring& exe) {
    std::wstring line = L"\"" + exe + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return {};
    CloseHandle(pi.hThread);
    return {pi.hProcess, pi.dwProcessId};
}

struct Search {
    DWORD pid;
    HWND found;
};

// Matches the first visible window of the process whose class is the one both measured programs
// register; returning FALSE stops EnumWindows there.
BOOL CALLBACK Visit(HWND hwnd, LPARAM lp) {
    auto* s = reinterpret_cast<Search*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t cls[32];
    GetClassNameW(hwnd, cls, 32);
    if (pid == s->pid && wcscmp(cls, L"VantorFrame") == 0 && IsWindowVisible(hwnd)) {
        s->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND FrameOf(DWORD pid) {
    Search s{pid, nullptr};
    EnumWindows(&Visit, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// Samples the screen 10 pixels in from the client area's bottom-right corner, e.g. client point
// (190, 140) of the 200 x 150 bare window, against the bare window's fill colour; a window
// covering that point delays the result.
bool Painted(HWND hwnd) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    POINT p{rc.right - 10, rc.bottom - 10};
    ClientToScreen(hwnd, &p);
    HDC screen = GetDC(nullptr);
    COLORREF c = GetPixel(screen, p.x, p.y);
    ReleaseDC(nullptr, screen);
    return c == RGB(0x33, 0x66, 0x99);
}

// Posts WM_CLOSE, waits up to 10 seconds, then terminates; the handle is closed either way, so s
// must not be used again.
void Stop(Started& s) {
    if (HWND hwnd = FrameOf(s.pid)) PostMessageW(hwnd, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(s.process, 10000) != WAIT_OBJECT_0) TerminateProcess(s.process, 1);
    CloseHandle(s.process);
}

// Milliseconds from process start to a painted window.
double StartupMs(const std::wstring& exe) {
    auto t0 = Clock::now();
    Started s = Start(exe);
    if (!s.process) {
        std::fwprintf(stderr, L"cannot start %ls\n", exe.c_str());
        std::exit(1);
    }
    HWND hwnd = nullptr;
    // Polls every 2 ms for up to 30 s; once the frame is found only its pixel is checked, and a
    // window that never paints yields about 30,000 ms.
    while (Clock::now() - t0 < std::chrono::seconds(30)) {
        if (!hwnd) hwnd = FrameOf(s.pid);
        if (hwnd && Painted(hwnd)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Taken before Stop, so closing the process is not counted.
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    Stop(s);
    if (!hwnd) {
        std::fwprintf(stderr, L"%ls showed no window\n", exe.c_str());
        std::exit(1);
    }
    return ms;
}

// The middle of the sorted copy, or the upper middle for even counts: {1, 2, 3, 4} gives 3.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds for n calls of "ping" with its answer mapping.
double BridgeMs(HWND hwnd, int n) {
    // The block is the mapping's name, a NUL, "ping" and two NULs; the named 4096-byte mapping
    // stays open over all n sends and closes after the clock stops.
    const char* mappingName = "VantorBenchAnswer";
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, mappingName);
    std::string block = std::string(mappingName) + '\0' + "ping" + '\0' + '\0';
    COPYDATASTRUCT data{0, DWORD(block.size()), block.data()};
    auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) SendMessageW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    CloseHandle(mapping);
    return ms;
}

double PrivateMegabytes(HANDLE process) {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
    // Wine leaves PrivateUsage empty; the committed private memory is the page-file figure.
    SIZE_T bytes = counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
    // Bytes to megabytes by 1024 * 1024, e.g. 25,165,824 bytes gives 24.0.
    return double(bytes) / (1024 * 1024);
}

struct Figures {
    double startup, bridge, memory;
};

// Start-up uses runs fresh processes; one more instance then gets up to 3000 polls 10 ms apart for
// its frame, a second to settle, the bridge runs, and 10 s more before its memory is read.
Figures Measure(const std::wstring& exe, int runs) {
    std::vector<double> starts;
    for (int i = 0; i < runs; ++i) starts.push_back(StartupMs(exe));
    Started s = Start(exe);
    HWND hwnd = nullptr;
    for (int i = 0; i < 3000 && !hwnd; ++i) {
        hwnd = FrameOf(s.pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<double> bridges;
    for (int i = 0; i < runs; ++i) bridges.push_back(BridgeMs(hwnd, 10000));
    std::this_thread::sleep_for(std::chrono::seconds(10));
    double memory = PrivateMegabytes(s.process);
    Stop(s);
    return {Median(starts), Median(bridges), memory};
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: projector_bench TITLE.exe BARE.exe [RUNS]\n");
        return 2;
    }
    // Defaults to 5; a non-numeric argument reads as 0 and becomes 1.
    int runs = argc > 3 ? std::max(1, _wtoi(argv[3])) : 5;
    // The bare window goes first; each ratio divides the projector's figure by the bare one.
    Figures bare = Measure(argv[2], runs);
    Figures title = Measure(argv[1], runs);
    std::printf("| measure | projector | bare window | ratio | target |\n|---|---|---|---|---|\n");
    std::printf("| start-up to first paint (median of %d) | %.1f ms | %.1f ms | %.2f | <= 2 |\n", runs, title.startup,
                bare.startup, title.startup / bare.startup);
    std::printf("| 10,000 WM_COPYDATA calls (median of %d) | %.1f ms | %.1f ms | %.2f | <= 2 |\n", runs, title.bridge,
                bare.bridge, title.bridge / bare.bridge);
    std::printf("| private bytes after 10 s of play | %.1f MB | %.1f MB | | < 24 MB |\n", title.memory, bare.memory);
    return 0;
}
