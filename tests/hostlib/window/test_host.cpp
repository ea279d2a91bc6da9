/*
 * Stands in for a projector's host in window tests: the constructor creates a visible main window,
 * brings it to the front, installs the object with SetHostContext and pumps briefly, and the
 * destructor withdraws it, destroys the window and pumps again. The main window procedure passes
 * menu and accelerator commands to RouteMenuCommand and has UpdateMenuItems refresh a pop-up
 * before it opens. Message filters are kept as distinct (function, context) pairs and see each
 * message before it is translated and dispatched. PumpUntil and PumpFor build timed waits on that
 * pump, while SendKeys, CInputThread and MakePlainWindow run input steps on a second thread and
 * make extra windows.
 */
#include "tests/hostlib/window/test_host.h"

#include <algorithm>

#include "hostlib/window/window_classes.h"

namespace vantor::hostlib::test {

namespace {

LRESULT CALLBACK MainProc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
    // Notification codes 0 and 1 are menus and accelerators. A command RouteMenuCommand does not
    // take goes on to DefWindowProcW, as does any control notification.
    if (message == WM_COMMAND && HIWORD(wp) <= 1 && RouteMenuCommand(LOWORD(wp))) return 0;
    // The wParam of WM_INITMENUPOPUP is the pop-up about to open; its items are refreshed first,
    // and the message still reaches DefWindowProcW.
    if (message == WM_INITMENUPOPUP) UpdateMenuItems(WindowHandle(wp));
    return DefWindowProcW(hwnd, message, wp, lp);
}

// Registration is tried on every call; once the class exists RegisterClassW fails and the first
// registration stays in force.
void RegisterClassOnce(const wchar_t* name, WNDPROC proc) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
    wc.lpszClassName = name;
    RegisterClassW(&wc);
}

}  // namespace

CTestHost::CTestHost() {
    RegisterClassOnce(L"VantorTestMain", &MainProc);
    main_ = CreateWindowExW(0, L"VantorTestMain", L"Test main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 200, 320, 240,
                            nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    // SendInput delivers to the foreground window, so tests that type with SendKeys need the main
    // window in front and focused.
    SetForegroundWindow(main_);
    SetFocus(main_);
    SetHostContext(this);
    PumpFor(std::chrono::milliseconds(50));
}

CTestHost::~CTestHost() {
    SetHostContext(nullptr);
    DestroyWindow(main_);
    PumpFor(std::chrono::milliseconds(20));
}

void CTestHost::AddMessageFilter(MessageFilterFn filter, void* context) {
    if (std::find(filters_.begin(), filters_.end(), std::make_pair(filter, context)) == filters_.end())
        filters_.emplace_back(filter, context);
}

void CTestHost::RemoveMessageFilter(MessageFilterFn filter, void* context) {
    std::erase(filters_, std::make_pair(filter, context));
}

bool CTestHost::PumpWaitingMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // WM_QUIT ends the pump at once, leaving any later messages queued; PumpUntil ignores the
        // false result.
        if (msg.message == WM_QUIT) return false;
        bool consumed = false;
        // Filters run over a copy, so a filter that adds or removes filters does not disturb the
        // loop; the || stops calling filters once one has consumed the message.
        for (const auto& [filter, context] : std::vector(filters_)) consumed = consumed || filter(context, &msg);
        if (consumed) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

bool CTestHost::PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        PumpWaitingMessages();
        if (condition()) return true;
        Sleep(10);
    }
    // One more pump and check after the deadline, so a zero timeout still looks once and a
    // condition met in the last interval is seen.
    PumpWaitingMessages();
    return condition();
}

void CTestHost::PumpFor(std::chrono::milliseconds time) {
    PumpUntil([] { return false; }, time);
}

// Example: {VK_CONTROL, 'O'} sends Ctrl down, O down, O up, Ctrl up in one SendInput batch.
void SendKeys(const std::vector<WORD>& keysDown) {
    std::vector<INPUT> inputs;
    for (WORD key : keysDown) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = key;
        inputs.push_back(in);
    }
    for (auto it = keysDown.rbegin(); it != keysDown.rend(); ++it) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = *it;
        in.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(in);
    }
    SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
}

CInputThread::CInputThread(std::chrono::milliseconds pause, std::function<void()> steps)
    : thread_([pause, steps] {
          std::this_thread::sleep_for(pause);
          steps();
      }) {}

// Joining makes the test wait until the steps are done; steps that never end block this
// destructor.
CInputThread::~CInputThread() { thread_.join(); }

HWND MakePlainWindow(const RECT& box, const wchar_t* title) {
    RegisterClassOnce(L"VantorTestPlain", &DefWindowProcW);
    // The box is in outer screen coordinates: {50, 50, 250, 150} gives a 200 x 100 window at 50,
    // 50, hidden because WS_VISIBLE is not set.
    return CreateWindowExW(0, L"VantorTestPlain", title, WS_OVERLAPPEDWINDOW, box.left, box.top,
                           box.right - box.left, box.bottom - box.top, nullptr, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
}

}  // namespace vantor::hostlib::test
