// Where a window is, in the coordinates its edges are written in: its parent's client area
// for a child window, the screen for a top-level one; and the one positioning call every
// geometry write goes through.
#pragma once

#include <windows.h>

namespace vantor::hostlib {

RECT WindowBox(HWND hwnd);
// The same; false when the window is gone.
bool ReadWindowBox(HWND hwnd, RECT& box);
// Shows the window at the box without activating it or changing its z-order.
bool PlaceWindow(HWND hwnd, const RECT& box);
// Moves the window's top-left corner, keeping its size.
void MoveWindowTo(HWND hwnd, int x, int y);
RECT WorkArea();
// The window centred over its owner (over the work area without a visible owner), or within
// its parent's client area for a child.
void CenterWindow(HWND hwnd);

}  // namespace vantor::hostlib
