/*
 * Turns project settings into three results: window style masks, a screen rectangle with a show
 * mode, and a transform from movie pixels to client pixels. ComputeWindowStyles clears a fixed set
 * of style bits and then adds the bits that the border and icon flags ask for. ComputePlacement
 * first picks a frame size from the size setting, then a corner from the position setting, then
 * shifts the rectangle by the monitor's origin. ControlScaleMode maps a settings scale value to a
 * mode, and ComputeScaleTransform turns that mode into factors and centring offsets. No function
 * keeps state between calls.
 */
#include "player/window_layout.h"

#include <algorithm>

namespace vantor {

CWindowStyles ComputeWindowStyles(uint32_t borderStyle, uint32_t icons) {
    CWindowStyles s;
    // The overlapped-window mask holds caption, thick frame, system menu and both boxes, so this
    // remove set covers every plain bit added below; reapplying different settings leaves none of
    // the old frame bits behind.
    s.remove = style::kPopup | style::kOverlappedWindow;
    s.exRemove = style::kExAppWindow | style::kExContextHelp | style::kExToolWindow | style::kExTransparent;
    bool none = borderStyle & BorderNone;
    if (none) {
        s.add |= style::kPopup;
        s.exRemove |= style::kExClientEdge;
        // A borderless popup loses maximize and help even when the icon flags ask for them;
        // minimize and the system menu still follow the flags.
        icons &= ~uint32_t(IconMaximize | IconHelp);
    } else if (borderStyle & BorderSingle) {
        s.add |= style::kCaption;
    } else if (borderStyle & BorderResizable) {
        s.add |= style::kCaption | style::kThickFrame;
    }
    // The popup test means a small caption only takes effect on a window that has a frame.
    if ((borderStyle & BorderSmallCaption) && !(s.add & style::kPopup)) s.exAdd |= style::kExToolWindow;
    if (icons & IconMaximize) s.add |= style::kMaximizeBox;
    if (icons & IconMinimize) s.add |= style::kMinimizeBox;
    if (icons & IconSystemMenu) s.add |= style::kSysMenu;
    if (icons & IconHelp) s.exAdd |= style::kExContextHelp;
    // The taskbar button is on unless the border flags hide it.
    if (!(borderStyle & BorderHideTaskbarButton)) s.exAdd |= style::kExAppWindow;
    return s;
}

namespace {

// Pixels at 96 DPI on a monitor of the given DPI, rounded to the nearest.
int32_t AtDpi(int64_t pixels, int32_t dpi) {
    // A zero or negative DPI is treated as 96, so sizes pass through unchanged.
    if (dpi <= 0 || dpi == 96) return int32_t(pixels);
    // Adding 48 rounds to the nearest pixel: 100 px at 144 DPI gives (14400+48)/96 = 150, and 101
    // px at 120 DPI gives 12168/96 = 126.
    return int32_t((pixels * dpi + 48) / 96);
}

}  // namespace

CWindowPlacement ComputePlacement(const CProjectSettings& st, const CPlacementInputs& in) {
    int32_t w = 0, h = 0;
    switch (st.windowSize) {
        case 0:
        case 2:
            if (in.movieWidth > 0 && in.movieHeight > 0) {
                // Sizes 0 and 2 fit the client area to the DPI-scaled movie and add the current
                // border thickness. For example, a 550 px movie with a 566 px window around a 550
                // px client gives a 566 px frame.
                w = AtDpi(in.movieWidth, in.dpi) + (in.windowWidth - in.clientWidth);
                h = AtDpi(in.movieHeight, in.dpi) + (in.windowHeight - in.clientHeight);
            } else {
                // Without a readable movie header, the frame keeps its present size.
                w = in.windowWidth;
                h = in.windowHeight;
            }
            break;
        case 3:
            w = AtDpi(st.customWidth, in.dpi);
            h = AtDpi(st.customHeight, in.dpi);
            break;
        case 4:
            // The size is a percentage of the screen: 50 on a 1920x1080 screen gives 960x540. The
            // 64-bit product keeps large screens from overflowing.
            w = int32_t(int64_t(in.screenWidth) * st.customHeight / 100);
            h = int32_t(int64_t(in.screenHeight) * st.customHeight / 100);
            break;
        default:
            break;
    }
    // Slack on each axis; it is negative when the frame is larger than the screen, so right or
    // bottom alignment then pushes the frame past the left or top edge.
    int32_t dx = in.screenWidth - w, dy = in.screenHeight - h;
    int32_t x = 0, y = 0;
    switch (st.pos) {
        // Positions 1 to 8 walk a 3x3 grid row by row, with position 0 (top-left) as the first
        // cell. Any other value also leaves the frame at the top-left corner.
        case 1: x = dx / 2; break;
        case 2: x = dx; break;
        case 3: y = dy / 2; break;
        case 4: x = dx / 2; y = dy / 2; break;
        case 5: x = dx; y = dy / 2; break;
        case 6: y = dy; break;
        case 7: x = dx / 2; y = dy; break;
        case 8: x = dx; y = dy; break;
        case 9:  // unsigned 16-bit pixels
            x = AtDpi(st.left, in.dpi);
            y = AtDpi(st.top, in.dpi);
            break;
        case 10:
            // Percent of the screen: left 25 on a 1920 px screen gives x = 480.
            x = int32_t(int64_t(in.screenWidth) * st.left / 100);
            y = int32_t(int64_t(in.screenHeight) * st.top / 100);
            break;
        default: break;
    }
    CWindowPlacement p;
    // Full screen ignores the computed size and position. Maximize still carries the computed
    // rectangle.
    if (st.windowSize == 1) {
        p.how = Placement::FullScreen;
        p.rect = {0, 0, in.screenWidth, in.screenHeight};
    } else {
        p.how = st.windowSize == 2 ? Placement::Maximize : Placement::MoveAndShow;
        p.rect = {x, y, x + w, y + h};
    }
    // All arithmetic above is relative to the monitor; adding its origin moves the rectangle onto
    // that monitor in screen pixels.
    p.rect.left += in.screenLeft, p.rect.right += in.screenLeft;
    p.rect.top += in.screenTop, p.rect.bottom += in.screenTop;
    return p;
}

CScaleTransform ComputeScaleTransform(int mode, int32_t mw, int32_t mh, int32_t cw, int32_t ch) {
    CScaleTransform t;
    // A movie with no positive size gets the identity transform.
    if (mw <= 0 || mh <= 0) return t;
    double fx = double(cw) / mw, fy = double(ch) / mh;
    switch (mode) {
        case 0:
        case 1: {
            // Show all takes the smaller factor so the whole movie fits; no border takes the
            // larger so the client is filled. Example: 550x400 into 1100x600 gives fx 2 and fy
            // 1.5. Show all then uses 1.5 with ox = (1100-825)/2 = 137 after truncation and oy =
            // 0.
            double f = mode == 0 ? std::min(fx, fy) : std::max(fx, fy);
            t.sx = t.sy = f;
            t.ox = int32_t((cw - mw * f) / 2);
            t.oy = int32_t((ch - mh * f) / 2);
            break;
        }
        case 2:
            // Exact fit stretches each axis on its own, with no offset.
            t.sx = fx;
            t.sy = fy;
            break;
        case 3:
            // No scale centres the movie at 1:1; the offsets go negative when the movie is larger
            // than the client.
            t.ox = (cw - mw) / 2;
            t.oy = (ch - mh) / 2;
            break;
        default:
            break;
    }
    return t;
}

// The control modes are numbered differently from the order of the settings names: exact fit is 2
// and no scale is 3.
int ControlScaleMode(uint32_t settingsScale) {
    switch (settingsScale) {
        case ScaleShowAll: return 0;
        case ScaleNoBorder: return 1;
        case ScaleNoScale: return 3;
        case ScaleExactFit: return 2;
        default: return -1;
    }
}

}  // namespace vantor
