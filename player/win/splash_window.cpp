/*
 * Shows a topmost, framed or borderless pop-up that hosts the same Flash control as the main
 * frame, at a position scripts can later change. Create makes the window and its control;
 * LoadMovie and StartTimeout are meant to follow. When the timer fires, onTimeout runs and the
 * window destroys itself. WM_DESTROY releases the control, and OnFinalDestroy repaints the frame
 * and then calls onGone.
 */
#include "player/win/splash_window.h"

#include "app/win/startup_win.h"
#include "player/win/main_frame.h"
#include "player/win/projector_app.h"
#include "player/win/script_events.h"

namespace vantor {

namespace {

const wchar_t kSplashClass[] = L"VantorSplash";
constexpr UINT_PTR kTimeoutTimer = 100;

}  // namespace

CSplashWindow::CSplashWindow(CommandHandler onCommand, std::function<void()> onTimeout, std::function<void()> onGone)
    : onCommand_(std::move(onCommand)), onTimeout_(std::move(onTimeout)), onGone_(std::move(onGone)) {}

bool CSplashWindow::Create(HWND owner, int width, int height, bool frame) {
    DWORD style = WS_POPUP | (frame ? WS_DLGFRAME : 0);
    // The window starts fully off screen, above and to the left of the screen: width 400 gives x =
    // -401, so its right edge is at -1.
    if (!fw::CWnd::Create(WS_EX_TOOLWINDOW, kSplashClass, L"", style, -1 - width, -1 - height, width, height, owner,
                          nullptr))
        return false;
    // A failed control destroys the new window, so a false result leaves no half-made pop-up
    // behind.
    if (!CreateControl()) {
        DestroyWindow(Handle());
        return false;
    }
    // Raises the window to the topmost band without moving or resizing it.
    SetWindowPos(Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ShowWindow(Handle(), SW_SHOW);
    UpdateWindow(Handle());
    return true;
}

// The same control the frame hosts; without a frame it is provisioned here (a failure there
// leaves the registered one to try).
bool CSplashWindow::CreateControl() {
    CMainFrame* frame = CProjectorApp::Instance().Frame();
    std::string path;
    if (frame)
        path = frame->ControlPath();
    else
        path = ProvisionFlashPlayer(&AskScriptForControlPath, !CProjectorApp::Instance().CarriesControl());
    // The path is the frame's own when a frame exists; otherwise it is provisioned, with the
    // second flag the negation of CarriesControl.
    if (!flash_.CreateControl(Handle(), kFlashControlId, path, onCommand_)) return false;
    RECT client{};
    GetClientRect(Handle(), &client);
    flash_.MoveTo(client);
    return true;
}

void CSplashWindow::StartTimeout(UINT milliseconds) { SetTimer(Handle(), kTimeoutTimer, milliseconds, nullptr); }

LRESULT CSplashWindow::WindowProc(UINT message, WPARAM wp, LPARAM lp) {
    switch (message) {
        case WM_SIZE:
            // LOWORD and HIWORD of lp hold the new client width and height, so the control keeps
            // filling the window.
            if (flash_.HasControl()) flash_.MoveTo({0, 0, LOWORD(lp), HIWORD(lp)});
            return 0;
        case WM_TIMER:
            if (wp != kTimeoutTimer) break;
            // Killing the timer first makes the timeout fire only once, even if the callback pumps
            // messages.
            KillTimer(Handle(), kTimeoutTimer);
            onTimeout_();
            DestroyWindow(Handle());
            return 0;
        case WM_DESTROY:
            // Also stops the timer when the window is destroyed before it fires.
            KillTimer(Handle(), kTimeoutTimer);
            flash_.ReleaseControl();
            break;
        default: break;
    }
    return fw::CWnd::WindowProc(message, wp, lp);
}

void CSplashWindow::OnFinalDestroy() {
    // Repaints the frame so the area the splash covered is redrawn.
    if (CMainFrame* frame = CProjectorApp::Instance().Frame()) InvalidateRect(frame->Handle(), nullptr, TRUE);
    // The owner may delete this object in the call: nothing of it is touched afterwards.
    std::function<void()> gone = onGone_;
    gone();
}

}  // namespace vantor
