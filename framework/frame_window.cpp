/*
 * Lays out and drives a top-level frame. Key messages go through the accelerator table, and each
 * WM_SIZE is passed to the status bar so it can reposition itself. When the main window reaches
 * WM_NCDESTROY, the application forgets it and the loop is told to quit with code 0.
 */
#include "framework/frame_window.h"

#include "framework/win_app.h"

namespace vantor::fw {

RECT CFrameWnd::ViewRect() const {
    RECT rc{};
    GetClientRect(Handle(), &rc);
    if (statusBar_ && IsWindowVisible(statusBar_.Handle())) {
        RECT bar{};
        GetWindowRect(statusBar_.Handle(), &bar);
        // Example: a 600-pixel client with a 22-pixel bar gives bottom 578; a bar taller than the
        // client clamps the rect to zero height.
        rc.bottom -= bar.bottom - bar.top;
        if (rc.bottom < rc.top) rc.bottom = rc.top;
    }
    return rc;
}

bool CFrameWnd::PreTranslateMessage(MSG& msg) {
    if (!accelerators_ || msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST) return false;
    return TranslateAcceleratorW(Handle(), accelerators_, &msg) != 0;
}

LRESULT CFrameWnd::WindowProc(UINT message, WPARAM wp, LPARAM lp) {
    switch (message) {
        case WM_SIZE:
            if (statusBar_) SendMessageW(statusBar_.Handle(), WM_SIZE, 0, 0);
            break;
        case WM_NCDESTROY: {
            CWinApp* app = CWinApp::Current();
            if (app && app->MainWindow() == this) {
                app->SetMainWindow(nullptr);
                PostQuitMessage(0);
            }
            break;
        }
        default:
            break;
    }
    return Default(message, wp, lp);
}

}  // namespace vantor::fw
