// CStatusBar: the common-controls status bar: panes with texts, a size grip when the frame
// is resizable.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/window.h"

namespace vantor::fw {

class CStatusBar : public CWnd {
public:
    // Paints the whole bar instead of the control when set (an owner's own look).
    using Painter = std::function<void(HDC dc, const RECT& client)>;
    void SetPainter(Painter painter) { painter_ = std::move(painter); }

    bool Create(HWND parent, UINT id, bool visible);
    // Right edges of the panes in client pixels; -1 extends the last to the border.
    bool SetPanes(const std::vector<int>& rightEdges);
    bool SetPaneText(int pane, const std::wstring& text);
    std::wstring PaneText(int pane) const;
    int PaneCount() const;
    RECT PaneRect(int pane) const;

protected:
    LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp) override;

private:
    Painter painter_;
};

}  // namespace vantor::fw
