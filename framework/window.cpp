// Window creation, subclassing and the guarded path from the system to WindowProc.
#include "framework/window.h"

#include <commctrl.h>

#include <set>

#include "framework/guard.h"

namespace vantor::fw {

namespace {

// Setting and both removals pass the same procedure and id, which together identify this subclass
// in the window's chain.
constexpr UINT_PTR kSubclassId = 0x564E5452;  // one subclass of ours per window
// Window property holding the CWnd pointer; FromHandle reads it, so removing it detaches the
// object from ClassProc and pre-translation.
const wchar_t kObjectProperty[] = L"VantorWindowObject";

void RegisterOnce(const wchar_t* className, HICON icon, UINT classStyle, WNDPROC proc) {
    static std::set<std::wstring> registered;
    // The set lives for the whole process, and a class already registered elsewhere still counts
    // as registered. The first registration's icon and style apply to every later window of that
    // class name.
    if (registered.count(className)) return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = classStyle;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hIcon = icon;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = className;
    if (RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) registered.insert(className);
}

}  // namespace

std::wstring Widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    // The first call measures and the second converts; invalid input makes n zero and the result
    // empty.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

std::string Narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

CWnd::~CWnd() {
    // Unsubclass clears the handle, so a subclassed window is left alive and only windows made by
    // Create are destroyed here.
    if (subclassed_) Unsubclass();
    if (hwnd_) {
        // The object goes first: detach so that late messages find no object.
        RemovePropW(hwnd_, kObjectProperty);
        HWND h = std::exchange(hwnd_, nullptr);
        DestroyWindow(h);
    }
}

bool CWnd::Create(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style, int x, int y,
                  int width, int height, HWND parent, HMENU menuOrId, HICON icon, UINT classStyle) {
    RegisterOnce(className, icon, classStyle, &CWnd::ClassProc);
    HWND h = CreateWindowExW(exStyle, className, title, style, x, y, width, height, parent, menuOrId,
                             GetModuleHandleW(nullptr), this);
    // Success also requires that ClassProc attached this object at WM_NCCREATE; a class registered
    // with another procedure returns a handle that does not match.
    return h != nullptr && h == hwnd_;
}

bool CWnd::Subclass(HWND hwnd) {
    // Refuses a null handle and an object already attached to a window.
    if (hwnd_ || !hwnd) return false;
    if (!SetWindowSubclass(hwnd, &CWnd::SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this)))
        return false;
    hwnd_ = hwnd;
    subclassed_ = true;
    SetPropW(hwnd, kObjectProperty, this);
    return true;
}

void CWnd::Unsubclass() {
    if (!subclassed_) return;
    RemoveWindowSubclass(hwnd_, &CWnd::SubclassProc, kSubclassId);
    RemovePropW(hwnd_, kObjectProperty);
    subclassed_ = false;
    hwnd_ = nullptr;
}

bool CWnd::Destroy() {
    if (!hwnd_) return false;
    // Unsubclassing first means the destruction messages never reach this object.
    if (subclassed_) {
        HWND h = hwnd_;
        Unsubclass();
        return DestroyWindow(h) != FALSE;
    }
    return DestroyWindow(hwnd_) != FALSE;
}

CWnd* CWnd::FromHandle(HWND hwnd) { return hwnd ? static_cast<CWnd*>(GetPropW(hwnd, kObjectProperty)) : nullptr; }

LRESULT CWnd::WindowProc(UINT message, WPARAM wp, LPARAM lp) { return Default(message, wp, lp); }

LRESULT CWnd::Default(UINT message, WPARAM wp, LPARAM lp) {
    if (subclassed_) return DefSubclassProc(hwnd_, message, wp, lp);
    return DefWindowProcW(hwnd_, message, wp, lp);
}

LRESULT CWnd::Route(UINT message, WPARAM wp, LPARAM lp) {
    HWND self = hwnd_;
    LRESULT r = Guarded("window procedure", LRESULT(0), [&] { return WindowProc(message, wp, lp); });
    // Detaches after WindowProc has seen WM_NCDESTROY, unless a handler already changed the
    // object's handle; OnFinalDestroy then runs with the handle cleared.
    if (message == WM_NCDESTROY && hwnd_ == self) {
        RemovePropW(self, kObjectProperty);
        if (subclassed_) RemoveWindowSubclass(self, &CWnd::SubclassProc, kSubclassId);
        subclassed_ = false;
        hwnd_ = nullptr;
        GuardedVoid("final destroy", [&] { OnFinalDestroy(); });
    }
    return r;
}

LRESULT CALLBACK CWnd::ClassProc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
    CWnd* self = FromHandle(hwnd);
    // Messages sent before WM_NCCREATE, such as WM_GETMINMAXINFO, arrive before the object is
    // known and get default handling.
    if (!self && message == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        self = static_cast<CWnd*>(cs->lpCreateParams);
        if (self) {
            self->hwnd_ = hwnd;
            SetPropW(hwnd, kObjectProperty, self);
        }
    }
    if (!self) return DefWindowProcW(hwnd, message, wp, lp);
    return self->Route(message, wp, lp);
}

LRESULT CALLBACK CWnd::SubclassProc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<CWnd*>(data);
    // A handle mismatch means the object was detached, so the message passes down the chain.
    if (!self || self->hwnd_ != hwnd) return DefSubclassProc(hwnd, message, wp, lp);
    return self->Route(message, wp, lp);
}

}  // namespace vantor::fw
