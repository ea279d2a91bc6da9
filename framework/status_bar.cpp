/*
 * Wraps the common-controls status bar. Create makes the child window and subclasses it so CWnd
 * routing applies. The pane calls check the handle and pane index, then forward to the control's
 * SB_ messages, and a set painter replaces the control's own painting.
 */
#include "framework/status_bar.h"

#include <commctrl.h>

namespace vantor::fw {

bool CStatusBar::Create(HWND parent, UINT id, bool visible) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    // Created at zero size; the control sizes and places itself along the parent's bottom when it
    // receives WM_SIZE, which CFrameWnd forwards.
    HWND h = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | SBARS_SIZEGRIP | (visible ? WS_VISIBLE : 0), 0, 0, 0, 0,
                             parent, reinterpret_cast<HMENU>(UINT_PTR(id)), GetModuleHandleW(nullptr), nullptr);
    return h && Subclass(h);
}

bool CStatusBar::SetPanes(const std::vector<int>& rightEdges) {
    if (!Handle() || rightEdges.empty() || rightEdges.size() > 255) return false;
    return SendMessageW(Handle(), SB_SETPARTS, rightEdges.size(), reinterpret_cast<LPARAM>(rightEdges.data())) != 0;
}

bool CStatusBar::SetPaneText(int pane, const std::wstring& text) {
    if (!Handle() || pane < 0 || pane >= PaneCount()) return false;
    return SendMessageW(Handle(), SB_SETTEXTW, WPARAM(pane), reinterpret_cast<LPARAM>(text.c_str())) != 0;
}

std::wstring CStatusBar::PaneText(int pane) const {
    if (!Handle() || pane < 0 || pane >= PaneCount()) return {};
    LRESULT info = SendMessageW(Handle(), SB_GETTEXTLENGTHW, WPARAM(pane), 0);
    // The low word of SB_GETTEXTLENGTH is the length without terminator: for 5 characters the
    // buffer holds 6, then resize drops the terminator.
    std::wstring text(LOWORD(info) + 1, L'\0');
    SendMessageW(Handle(), SB_GETTEXTW, WPARAM(pane), reinterpret_cast<LPARAM>(text.data()));
    text.resize(LOWORD(info));
    return text;
}

int CStatusBar::PaneCount() const {
    return Handle() ? int(SendMessageW(Handle(), SB_GETPARTS, 0, 0)) : 0;
}

RECT CStatusBar::PaneRect(int pane) const {
    RECT rect{};
    if (Handle()) SendMessageW(Handle(), SB_GETRECT, WPARAM(pane), reinterpret_cast<LPARAM>(&rect));
    return rect;
}

LRESULT CStatusBar::WindowProc(UINT message, WPARAM wp, LPARAM lp) {
    if (!painter_) return Default(message, wp, lp);
    // With a painter, background erasing is reported as done, so the painter, which gets the full
    // client rect, draws everything.
    if (message == WM_ERASEBKGND) return 1;
    if (message != WM_PAINT) return Default(message, wp, lp);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(Handle(), &ps);
    RECT client{};
    GetClientRect(Handle(), &client);
    painter_(dc, client);
    EndPaint(Handle(), &ps);
    return 0;
}

}  // namespace vantor::fw
