/*
 * Paints the frame as a layered window with per-pixel alpha. Paint measures the frame and has
 * Prepare keep two 32-bit top-down DIB sections of the window's size and mark the frame layered;
 * the bitmaps are rebuilt only when the frame or its size changes. DrawPixels then fills the
 * surfaces, and UpdateLayeredWindow puts the picture surface on screen at the window's position.
 * Reset frees both surfaces and removes the layered style again. The painter owns the surfaces and
 * frees them in Release and on destruction.
 */
#include "player/win/layered_painter.h"

#include <algorithm>

#include "player/layered_pixels.h"

namespace vantor {

// Creates a memory DC with a 32-bit DIB selected into it; on any failure it frees whatever was
// made, so the surface comes back empty.
bool CLayeredPainter::MakeSurface(CSurface& surface, SIZE size) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = size.cx;
    info.bmiHeader.biHeight = -size.cy;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    surface.dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    surface.bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!surface.dc || !surface.bitmap || !bits) {
        FreeSurface(surface);
        return false;
    }
    surface.bits = static_cast<uint32_t*>(bits);
    // The DC's original object is kept so FreeSurface can select it back before the DIB is
    // deleted.
    surface.previous = SelectObject(surface.dc, surface.bitmap);
    return true;
}

void CLayeredPainter::FreeSurface(CSurface& surface) {
    if (surface.dc && surface.previous) SelectObject(surface.dc, surface.previous);
    if (surface.bitmap) DeleteObject(surface.bitmap);
    if (surface.dc) DeleteDC(surface.dc);
    // Resetting to an empty CSurface makes a second call harmless.
    surface = CSurface{};
}

void CLayeredPainter::Release() {
    FreeSurface(picture_);
    FreeSurface(onWhite_);
    size_ = {0, 0};
}

bool CLayeredPainter::Prepare(HWND frame, SIZE size) {
    // For the same frame, the same size and a built surface, the existing bitmaps are reused, so
    // repeated painting does not reallocate.
    if (frame_ == frame && size.cx == size_.cx && size.cy == size_.cy && picture_.dc) return true;
    Release();
    frame_ = frame;
    // frame_ is recorded before the size check so Reset can still undo the style for this frame; a
    // zero or negative size builds no surfaces.
    if (size.cx <= 0 || size.cy <= 0) return false;
    if (!MakeSurface(picture_, size) || !MakeSurface(onWhite_, size)) {
        Release();
        return false;
    }
    size_ = size;
    LONG_PTR exStyle = GetWindowLongPtrW(frame, GWL_EXSTYLE);
    // The style is added only when it is missing.
    if (!(exStyle & WS_EX_LAYERED)) SetWindowLongPtrW(frame, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
    return true;
}

void CLayeredPainter::Reset() {
    Release();
    if (!frame_ || !IsWindow(frame_)) return;
    LONG_PTR exStyle = GetWindowLongPtrW(frame_, GWL_EXSTYLE);
    if (exStyle & WS_EX_LAYERED) {
        SetWindowLongPtrW(frame_, GWL_EXSTYLE, exStyle & ~WS_EX_LAYERED);
        // A new window surface: some window systems keep the layered picture's outline as the
        // shape of the old one.
        RECT window{};
        GetWindowRect(frame_, &window);
        int width = window.right - window.left, height = window.bottom - window.top;
        UINT flags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED;
        // The width grows by one pixel and then returns, so the frame goes through two size
        // changes and ends at its original size.
        SetWindowPos(frame_, nullptr, 0, 0, width + 1, height, flags);
        SetWindowPos(frame_, nullptr, 0, 0, width, height, flags);
        RedrawWindow(frame_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    }
    // Forgetting the frame turns a later Reset into a no-op until Prepare names a frame again.
    frame_ = nullptr;
}

bool CLayeredPainter::DrawPixels(IMovieDrawing& movie, const RECT& target) {
    size_t count = size_t(size_.cx) * size_t(size_.cy);
    // picture_ is first cleared to fully transparent black; both paths below draw over it.
    std::fill_n(picture_.bits, count, 0x00000000u);
    // A movie that draws with its alpha needs one drawing.
    if (movie.DrawWithAlpha(picture_.dc, target)) {
        // GdiFlush makes GDI finish pending drawing before the bits are handed on.
        GdiFlush();
        return true;
    }
    // Otherwise the same frame on black and on white gives the alpha; the title's own colour
    // comes back afterwards.
    std::fill_n(onWhite_.bits, count, 0x00FFFFFFu);
    // The current colour is read before the two draws so it can be put back; when it is nullopt,
    // nothing is restored.
    std::optional<int32_t> colour = movie.BackgroundColor();
    // The && chain stops at the first failing step, so drawn is false if any set or draw fails;
    // the colour is still restored below.
    bool drawn = movie.SetBackgroundColor(0x000000) && movie.DrawInto(picture_.dc, target) &&
                 movie.SetBackgroundColor(0xFFFFFF) && movie.DrawInto(onWhite_.dc, target);
    if (colour) movie.SetBackgroundColor(*colour);  // -1 gives the movie its own background back
    if (!drawn) return false;
    GdiFlush();
    // Turns the black and white drawings into the picture in picture_, which is the surface
    // UpdateLayeredWindow reads.
    ComposeLayeredPixels(picture_.bits, onWhite_.bits, count);
    return true;
}

bool CLayeredPainter::Paint(HWND frame, IMovieDrawing& movie) {
    RECT window{}, control{};
    GetWindowRect(frame, &window);
    GetWindowRect(movie.DrawingWindow(), &control);
    SIZE size{window.right - window.left, window.bottom - window.top};
    if (!Prepare(frame, size)) return false;

    // The control's rectangle in window coordinates: e.g. a window at (200,100) and a control at
    // (208,131) give a target starting at (8,31).
    RECT target{control.left - window.left, control.top - window.top, control.right - window.left,
                control.bottom - window.top};
    if (!DrawPixels(movie, target)) return false;

    POINT position{window.left, window.top}, origin{0, 0};
    // With a constant alpha of 255 and AC_SRC_ALPHA, each pixel's own alpha alone decides its
    // blend, so the bitmap has to hold premultiplied pixels.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    HDC screen = GetDC(nullptr);
    BOOL shown = UpdateLayeredWindow(frame, screen, &position, &size, picture_.dc, &origin, 0, &blend, ULW_ALPHA);
    ReleaseDC(nullptr, screen);
    return shown != FALSE;
}

}  // namespace vantor
