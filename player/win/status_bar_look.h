// The status bar's own look: its panes (identifier, width, border, disabled state, icon), its
// five colours and the progress drawn in the first pane. The frame's bar paints through it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "framework/status_bar.h"

namespace vantor {

struct CStatusPane {
    UINT id = 0;
    int width = 0;  // pane 0 takes what the others leave
    bool border = false;
    bool disabled = false;
    HICON icon = nullptr;  // shared, from a file
};

class CStatusBarLook {
public:
    CStatusBarLook();
    ~CStatusBarLook();

    // Lays the panes out on the bar: the texts set, the widths from the texts.
    bool Init(fw::CStatusBar& bar, const std::vector<std::wstring>& texts);
    // Right edges for the bar's current width.
    void Layout(fw::CStatusBar& bar) const;
    void Paint(const fw::CStatusBar& bar, HDC dc, const RECT& client) const;

    std::vector<CStatusPane>& Panes() { return panes_; }
    COLORREF colors[5];  // background, frame, text, progress bar, progress text
    int progress = -1;   // -1 none, else 0..100

private:
    void PaintPane(const fw::CStatusBar& bar, HDC dc, int index) const;

    std::vector<CStatusPane> panes_;
};

// Indicator identifiers of the standard pane names ("CAPS", "NUM", ...), else 0.
UINT IndicatorId(const std::wstring& name);

}  // namespace vantor
