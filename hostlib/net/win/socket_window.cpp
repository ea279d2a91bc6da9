/*
 * Keeps one listener per socket handle and one hidden message-only window, made on first use, that
 * WSAAsyncSelect posts to. NotifyProc finds the listener by the handle in wParam and calls it with
 * the event and error packed in lParam. WatchSocket adds or replaces a listener, ForgetSocket
 * removes it, and a notification whose handle has no listener is dropped.
 */
#include "hostlib/net/win/socket_window.h"

#include <map>

namespace vantor::hostlib::net {

namespace {

constexpr UINT kSocketMessage = WM_APP + 0x5C7;
constexpr wchar_t kClassName[] = L"VantorSocketNotify";

std::map<SOCKET, SocketListener>& Listeners() {
    static std::map<SOCKET, SocketListener> listeners;
    return listeners;
}

LRESULT CALLBACK NotifyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kSocketMessage) return DefWindowProcW(window, message, wParam, lParam);
    auto found = Listeners().find(SOCKET(wParam));
    if (found == Listeners().end()) return 0;
    // A copy: the listener may forget its socket (or another) while it runs.
    SocketListener listener = found->second;
    listener(WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam));
    return 0;
}

// Made only once; if creation fails, the null handle is kept and every later WatchSocket call
// returns false.
HWND NotifyWindow() {
    static HWND window = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &NotifyProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kClassName;
        RegisterClassW(&wc);
        return CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    }();
    return window;
}

}  // namespace

bool WatchSocket(SOCKET socket, long events, SocketListener listener) {
    HWND window = NotifyWindow();
    if (!window) return false;
    Listeners()[socket] = std::move(listener);
    return WSAAsyncSelect(socket, window, kSocketMessage, events) == 0;
}

void ForgetSocket(SOCKET socket) { Listeners().erase(socket); }

}  // namespace vantor::hostlib::net
