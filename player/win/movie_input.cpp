/*
 * Decides, following the title's settings, whether each mouse and key message of the movie
 * control's window reaches the movie. When the left button drags the window, mouse messages drive
 * the CWindowDrag state: a press arms it and takes over the current capture, moves reposition the
 * main frame, and the end of the drag hands the capture back to the window that held it. A right
 * press may open a copy of the frame's system menu, and key releases may close the frame.
 * Everything else falls to the pass rules in the settings.
 */
#include "player/win/movie_input.h"

#include <windowsx.h>

#include "player/win/behaviour.h"
#include "player/win/main_frame.h"
#include "player/win/projector_app.h"
#include "player/win/resource.h"

namespace vantor {

namespace {

CPoint CursorNow() {
    POINT p{};
    GetCursorPos(&p);
    return {p.x, p.y};
}

CRect WindowRectOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return {r.left, r.top, r.right, r.bottom};
}

// Only these five mouse messages are filtered; Filter passes button releases and all other
// messages unchanged.
bool IsMouseMessage(UINT message) {
    return message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK || message == WM_MOUSEMOVE ||
           message == WM_RBUTTONDOWN || message == WM_RBUTTONDBLCLK;
}

bool IsKeyMessage(UINT message) {
    return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR || message == WM_SYSKEYDOWN ||
           message == WM_SYSKEYUP || message == WM_SYSCHAR;
}

MouseEvent EventOf(UINT message) {
    switch (message) {
        case WM_LBUTTONDOWN: return MouseEvent::LeftDown;
        case WM_LBUTTONDBLCLK: return MouseEvent::LeftDoubleClick;
        case WM_RBUTTONDOWN: return MouseEvent::RightDown;
        case WM_RBUTTONDBLCLK: return MouseEvent::RightDoubleClick;
        // The only other message in the mouse set, WM_MOUSEMOVE, maps to Move.
        default: return MouseEvent::Move;
    }
}

// A pop-up menu with the items of source: texts, identifiers, states and sub-menus.
HMENU CopyPopupMenu(HMENU source) {
    HMENU copy = CreatePopupMenu();
    if (!copy) return nullptr;
    int count = GetMenuItemCount(source);
    for (int i = 0; i < count; ++i) {
        // GetMenuItemInfoW cuts any text longer than this 256-character buffer.
        wchar_t text[256] = L"";
        MENUITEMINFOW item{};
        item.cbSize = sizeof item;
        item.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
        item.dwTypeData = text;
        item.cch = UINT(std::size(text));
        // An item that cannot be read is skipped and does not appear in the copy.
        if (!GetMenuItemInfoW(source, UINT(i), TRUE, &item)) continue;
        // Owner-draw and bitmap types are cleared, so each copied item is inserted as a plain
        // string with the text just read.
        item.fType &= ~(MFT_OWNERDRAW | MFT_BITMAP);
        item.fMask &= ~MIIM_BITMAP;
        item.dwTypeData = text;
        // Sub-menus are copied recursively; a failed copy leaves a null sub-menu handle.
        if (item.hSubMenu) item.hSubMenu = CopyPopupMenu(item.hSubMenu);
        InsertMenuItemW(copy, UINT(i), TRUE, &item);
    }
    return copy;
}

}  // namespace

uint16_t HeldModifiers() {
    uint16_t held = 0;
    // GetKeyState is negative while the key is down.
    if (GetKeyState(VK_SHIFT) < 0) held |= HotShift;
    if (GetKeyState(VK_CONTROL) < 0) held |= HotCtrl;
    if (GetKeyState(VK_MENU) < 0) held |= HotAlt;
    return held;
}

bool CMovieInput::Filter(HWND host, UINT message, WPARAM wp, LPARAM lp) {
    if (IsMouseMessage(message)) return FilterMouse(host, message, lp);
    if (IsKeyMessage(message)) return FilterKey(message, wp);
    return true;
}

bool CMovieInput::InDragArea(LPARAM lp) const {
    HRGN region = frame_.Flash().DragRegion();
    // Without a drag region, the whole client area counts as draggable.
    return !region || PtInRegion(region, GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
}

bool CMovieInput::FilterMouse(HWND host, UINT message, LPARAM lp) {
    const CProjectSettings& settings = CProjectorApp::Instance().Settings();
    MouseEvent event = EventOf(message);
    if (settings.lBtnClk == LeftDrag && (event == MouseEvent::LeftDown || event == MouseEvent::Move)) {
        CWindowDrag::Step step;
        if (event == MouseEvent::LeftDown) {
            HWND capture = GetCapture();
            // The capture held before the press is noted first and kept only when the drag arms,
            // so that it can be restored when the drag ends.
            step = drag_.LeftDown(InDragArea(lp), CursorNow(), WindowRectOf(frame_.Handle()));
            if (drag_.Armed()) {
                captureBefore_ = capture;
                ReleaseCapture();
            }
        } else {
            // The step is told whether the left button is still down and whether capture has gone
            // to no window, so the drag state can end itself on either.
            step = drag_.Move((GetKeyState(VK_LBUTTON) & 0x8000) != 0, GetCapture() == nullptr, CursorNow());
        }
        if (step.takeCapture) {
            SetCapture(host);
            frame_.Flash().SetDragging(true);
        }
        if (step.moveWindowTo)
            SetWindowPos(frame_.Handle(), nullptr, step.moveWindowTo->left, step.moveWindowTo->top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (step.giveCaptureBack) {
            frame_.Flash().SetDragging(false);
            ReleaseCapture();
            // The earlier capture is given back only if that window still exists.
            if (captureBefore_ && IsWindow(captureBefore_)) SetCapture(captureBefore_);
            captureBefore_ = nullptr;
        }
        // The drag step decides whether the movie also sees this message.
        return step.pass;
    }
    if (event == MouseEvent::RightDown && settings.rBtnClk == RightContextMenu) {
        ShowContextMenu(host);
        // The menu takes the place of the movie's own right-click handling.
        return false;
    }
    return PassesMouse(settings.lBtnClk, settings.rBtnClk, event);
}

bool CMovieInput::FilterKey(UINT message, WPARAM wp) {
    const CProjectSettings& settings = CProjectorApp::Instance().Settings();
    // Exit keys act on release, using the modifiers held at that moment. The close is posted, so
    // it runs after the current message.
    if ((message == WM_KEYUP || message == WM_SYSKEYUP) && IsExitKeyRelease(settings, uint32_t(wp), HeldModifiers()))
        PostMessageW(frame_.Handle(), WM_CLOSE, 0, 0);
    return PassesKey(settings.keyPress);
}

void CMovieInput::ShowContextMenu(HWND host) {
    HWND frame = frame_.Handle();
    // Shown as a copy: a window's own system menu cannot be tracked as a pop-up everywhere,
    // and a window without a system menu box may have none at all.
    HMENU menu = nullptr;
    if (HMENU system = GetSystemMenu(frame, FALSE)) {
        // WM_INITMENUPOPUP lets the frame update the states of its system menu items before they
        // are copied.
        SendMessageW(frame, WM_INITMENUPOPUP, WPARAM(system), MAKELPARAM(0, TRUE));
        menu = CopyPopupMenu(system);
    } else if ((menu = CreatePopupMenu())) {
        AppendTitleMenuItems(menu, CProjectorApp::Instance().Settings().contextMenu);
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, SC_CLOSE, L"Close");
    }
    if (!menu) return;
    frame_.Flash().UpdateMenu(menu);
    CPoint at = CursorNow();
    // TPM_RETURNCMD returns the chosen identifier instead of sending it; zero means the menu was
    // dismissed.
    UINT command = UINT(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, frame, nullptr));
    DestroyMenu(menu);
    if (command == 0) return;
    // Identifiers in the player's range go to the control host as commands. Everything else,
    // including SC_CLOSE, goes to the frame as a system command.
    if (command >= ID_FLASH_REWIND && command <= ID_FLASH_100)
        SendMessageW(host, WM_COMMAND, command, 0);
    else
        SendMessageW(frame, WM_SYSCOMMAND, command, 0);
}

}  // namespace vantor
