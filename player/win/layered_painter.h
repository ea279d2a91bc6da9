// The transparent window: the frame becomes a layered window whose picture is the movie drawn
// twice by the control, once on black and once on white; where the two differ the desktop
// shows through. The bitmaps are rebuilt only when the frame's size changes.
#pragma once

#include <windows.h>

#include <cstdint>

namespace vantor {

class CShockwaveFlash;

class CLayeredPainter {
public:
    CLayeredPainter() = default;
    CLayeredPainter(const CLayeredPainter&) = delete;
    CLayeredPainter& operator=(const CLayeredPainter&) = delete;
    ~CLayeredPainter() { Release(); }

    // Draws the movie into the frame's layered picture; false when it could not.
    bool Paint(HWND frame, CShockwaveFlash& host);
    // Gives the frame back its ordinary (opaque) look and frees the bitmaps.
    void Reset();

private:
    struct CSurface {
        HDC dc = nullptr;
        HBITMAP bitmap = nullptr;
        HGDIOBJ previous = nullptr;
        uint32_t* bits = nullptr;
    };
    bool Prepare(HWND frame, SIZE size);
    static bool MakeSurface(CSurface& surface, SIZE size);
    static void FreeSurface(CSurface& surface);
    void Release();

    HWND frame_ = nullptr;
    SIZE size_{0, 0};
    CSurface onBlack_, onWhite_;
};

}  // namespace vantor
