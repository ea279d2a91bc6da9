// The host a projector gives the window classes, made small for tests: a plain top-level main
// window that routes script menu commands and update requests as the projector's frame does,
// message filters run by the pump, and helpers that steer input from a second thread.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "hostlib/host_context.h"

namespace vantor::hostlib::test {

class CTestHost : public IHostContext {
public:
    CTestHost();
    ~CTestHost() override;

    HWND Main() const { return main_; }
    WindowHandle MainWindow() const override { return WindowHandle(main_); }
    WindowHandle MovieHostWindow() const override { return WindowHandle(main_); }
    void AddMessageFilter(MessageFilterFn filter, void* context) override;
    void RemoveMessageFilter(MessageFilterFn filter, void* context) override;
    bool PumpWaitingMessages() override;
    void MenuBarChanged() override { ++menuBarChanges; }

    // Pumps messages until the condition holds or the time is up.
    bool PumpUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    void PumpFor(std::chrono::milliseconds time);

    int menuBarChanges = 0;

private:
    HWND main_ = nullptr;
    std::vector<std::pair<MessageFilterFn, void*>> filters_;
};

// Keys pressed and released in order by SendInput (each modifier held until the end).
void SendKeys(const std::vector<WORD>& keysDown);
// Runs the steps on a helper thread after a pause, so the test's thread can sit in a modal loop.
class CInputThread {
public:
    CInputThread(std::chrono::milliseconds pause, std::function<void()> steps);
    ~CInputThread();

private:
    std::thread thread_;
};

// A plain top-level window of the given outer box, not shown.
HWND MakePlainWindow(const RECT& box, const wchar_t* title = L"plain");

}  // namespace vantor::hostlib::test
