// The title's mouse and key settings applied to the movie control: every mouse and key
// message of the control's window comes here first and either reaches the movie or is
// handled for the window (dragging it, showing the projector's menu, ending the title).
#pragma once

#include <windows.h>

#include "player/interaction.h"

namespace vantor {

class CMainFrame;

class CMovieInput {
public:
    explicit CMovieInput(CMainFrame& frame) : frame_(frame) {}

    // True when the message goes on to the movie.
    bool Filter(HWND host, UINT message, WPARAM wp, LPARAM lp);

private:
    bool FilterMouse(HWND host, UINT message, LPARAM lp);
    bool FilterKey(UINT message, WPARAM wp);
    bool InDragArea(LPARAM lp) const;  // lp: a point in the host's client area
    void ShowContextMenu(HWND host);

    CMainFrame& frame_;
    CWindowDrag drag_;
    HWND captureBefore_ = nullptr;
};

// The modifiers held now, as the hot-key setting stores them.
uint16_t HeldModifiers();

}  // namespace vantor
