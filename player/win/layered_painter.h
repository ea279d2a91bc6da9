// The transparent window: the frame becomes a layered window whose picture is the movie drawn
// twice by the control, once on black and once on white; where the two differ the desktop
// shows through. The bitmaps are rebuilt only when the frame's size changes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

namespace vantor {

// What the painter needs of the movie: its window, its background colour and its drawing.
class IMovieDrawing {
public:
    virtual HWND DrawingWindow() = 0;
    // 0xRRGGBB, or -1 while the movie's own background shows; nullopt when unknown.
    virtual std::optional<int32_t> BackgroundColor() = 0;
    virtual bool SetBackgroundColor(int32_t rgb) = 0;
    virtual bool DrawInto(HDC dc, const RECT& bounds) = 0;
    // The movie without its background, composed over the premultiplied 32-bit bitmap selected
    // in dc with its alpha; false when the movie cannot draw that way.
    virtual bool DrawWithAlpha(HDC dc, const RECT& bounds) = 0;

protected:
    ~IMovieDrawing() = default;
};

class CLayeredPainter {
public:
    CLayeredPainter() = default;
    CLayeredPainter(const CLayeredPainter&) = delete;
    CLayeredPainter& operator=(const CLayeredPainter&) = delete;
    ~CLayeredPainter() { Release(); }

    // Draws the movie into the frame's layered picture; false when it could not.
    bool Paint(HWND frame, IMovieDrawing& movie);
    // Gives the frame back its ordinary (opaque) look and frees the bitmaps.
    void Reset();

private:
    struct CSurface {
        HDC dc = nullptr;
        HBITMAP bitmap = nullptr;
        HGDIOBJ previous = nullptr;
        uint32_t* bits = nullptr;
    };
    bool DrawPixels(IMovieDrawing& movie, const RECT& target);
    bool Prepare(HWND frame, SIZE size);
    static bool MakeSurface(CSurface& surface, SIZE size);
    static void FreeSurface(CSurface& surface);
    void Release();

    HWND frame_ = nullptr;
    SIZE size_{0, 0};
    CSurface picture_, onWhite_;
};

}  // namespace vantor
