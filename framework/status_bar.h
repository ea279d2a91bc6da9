// CStatusBar: the common-controls status bar: panes with texts, a size grip when the frame
// is resizable.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "framework/window.h"

namespace vantor::fw {

class CStatusBar : public CWnd {
public:
    bool Create(HWND parent, UINT id, bool visible);
    // Right edges of the panes in client pixels; -1 extends the last to the border.
    bool SetPanes(const std::vector<int>& rightEdges);
    bool SetPaneText(int pane, const std::wstring& text);
    std::wstring PaneText(int pane) const;
    int PaneCount() const;
};

}  // namespace vantor::fw
