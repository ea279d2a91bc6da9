// CFrameWnd: a top-level window with an accelerator table, an optional status bar along its
// bottom edge, and the rule that destroying the main window ends the message loop.
#pragma once

#include <windows.h>

#include "framework/status_bar.h"
#include "framework/window.h"

namespace vantor::fw {

class CFrameWnd : public CWnd {
public:
    void SetAccelerators(HACCEL table) { accelerators_ = table; }
    HACCEL Accelerators() const { return accelerators_; }
    CStatusBar& StatusBar() { return statusBar_; }
    // The client area left for the view once the visible status bar has its strip.
    RECT ViewRect() const;

    bool PreTranslateMessage(MSG& msg) override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp) override;

private:
    HACCEL accelerators_ = nullptr;
    CStatusBar statusBar_;
};

}  // namespace vantor::fw
