/*
 * Reads and places window rectangles in the coordinates a window is positioned in: screen
 * coordinates for top-level windows, parent client coordinates for child windows. Also provides
 * the work area and centering.
 */
#include "hostlib/window/win/window_geometry.h"

namespace vantor::hostlib {

namespace {

bool IsChild(HWND hwnd) { return (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) != 0; }

}  // namespace

bool ReadWindowBox(HWND hwnd, RECT& box) {
    if (!GetWindowRect(hwnd, &box)) return false;
    // The rectangle's two corners are mapped as two points.
    if (IsChild(hwnd)) MapWindowPoints(HWND_DESKTOP, GetParent(hwnd), reinterpret_cast<POINT*>(&box), 2);
    return true;
}

RECT WindowBox(HWND hwnd) {
    RECT box{};
    // A failed read gives an all-zero rectangle.
    ReadWindowBox(hwnd, box);
    return box;
}

bool PlaceWindow(HWND hwnd, const RECT& box) {
    return SetWindowPos(hwnd, nullptr, box.left, box.top, box.right - box.left, box.bottom - box.top,
                        SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW) != FALSE;
}

void MoveWindowTo(HWND hwnd, int x, int y) {
    SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT WorkArea() {
    RECT area{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0))
        area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return area;
}

void CenterWindow(HWND hwnd) {
    RECT box = WindowBox(hwnd), around{};
    if (IsChild(hwnd)) {
        // A child is centered in its parent's client area, whose origin is 0,0, matching its own
        // coordinates.
        GetClientRect(GetParent(hwnd), &around);
    } else {
        HWND owner = GetWindow(hwnd, GW_OWNER);
        if (owner && IsWindowVisible(owner) && !IsIconic(owner))
            GetWindowRect(owner, &around);
        else
            around = WorkArea();
    }
    int w = box.right - box.left, h = box.bottom - box.top;
    // Centering 400 wide in 0..1000 gives x = 300.
    int x = around.left + (around.right - around.left - w) / 2, y = around.top + (around.bottom - around.top - h) / 2;
    SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace vantor::hostlib
