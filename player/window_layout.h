// How the settings place the main window: its styles from the border settings, its rectangle
// from the size and position settings, and the transform that maps movie pixels into the
// movie window by the scale mode. Pure arithmetic, shared by start-up and re-application.
#pragma once

#include <cstdint>

#include "app/settings.h"

namespace vantor {

// Window style bits as the system defines them (kept here so that the arithmetic is portable).
namespace style {
inline constexpr uint32_t kPopup = 0x80000000, kOverlappedWindow = 0x00CF0000, kCaption = 0x00C00000,
                          kThickFrame = 0x00040000, kMaximizeBox = 0x00010000, kMinimizeBox = 0x00020000,
                          kSysMenu = 0x00080000;
inline constexpr uint32_t kExAppWindow = 0x00040000, kExContextHelp = 0x00000400, kExToolWindow = 0x00000080,
                          kExTransparent = 0x00000020, kExClientEdge = 0x00000200;
}  // namespace style

struct CWindowStyles {
    uint32_t remove = 0, add = 0, exRemove = 0, exAdd = 0;
};

CWindowStyles ComputeWindowStyles(uint32_t borderStyle, uint32_t borderIcons);

struct CRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool operator==(const CRect&) const = default;
};

enum class Placement { MoveAndShow, FullScreen, Maximize };

struct CWindowPlacement {
    Placement how = Placement::MoveAndShow;
    CRect rect;  // window rectangle in screen pixels
};

// The monitor the window is on: its rectangle in screen pixels and its dots per inch. Movie
// and custom sizes and pixel positions are given at 96 DPI and grow with the monitor's DPI.
struct CPlacementInputs {
    int32_t screenLeft = 0, screenTop = 0;
    int32_t screenWidth = 0, screenHeight = 0;
    int32_t dpi = 96;
    int32_t movieWidth = 0, movieHeight = 0;  // 0 when the movie's header could not be read
    int32_t windowWidth = 0, windowHeight = 0;  // the frame now
    int32_t clientWidth = 0, clientHeight = 0;
};

// Where the frame goes for the size and position settings.
CWindowPlacement ComputePlacement(const CProjectSettings& settings, const CPlacementInputs& in);

// Movie pixels to window client pixels for a control scale mode (0 show all, 1 no border,
// 2 exact fit, 3 no scale); offsets truncated to integers.
struct CScaleTransform {
    double sx = 1, sy = 1;
    int32_t ox = 0, oy = 0;
};
CScaleTransform ComputeScaleTransform(int controlScaleMode, int32_t movieWidth, int32_t movieHeight,
                                      int32_t clientWidth, int32_t clientHeight);

// The control scale mode for a settings scale value; -1 for values that change nothing.
int ControlScaleMode(uint32_t settingsScale);

}  // namespace vantor
