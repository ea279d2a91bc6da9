// CWnd: one native window and the object that handles its messages. A window is either
// created by us (its class's procedure finds the object through the window's user data) or an
// existing window we subclass through the system's subclass chain, so that removing our
// subclass never cuts off a procedure installed after ours.
//
// Handlers are listed in a table, one line per message:
//
//   const CMessageMap<CMainFrame> CMainFrame::kMessages = {
//       {WM_CREATE, &CMainFrame::OnCreate},
//       {WM_SIZE, &CMainFrame::OnSize},
//   };
//
// A handler returns true when it handled the message and then its result is the answer;
// false passes the message on to the default handling.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantor::fw {

// UTF-8 (the projector's texts) to and from the system's wide characters.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

template <class T>
class CMessageMap {
public:
    using Handler = bool (T::*)(WPARAM, LPARAM, LRESULT&);
    struct Entry {
        UINT message;
        Handler handler;
    };
    CMessageMap(std::initializer_list<Entry> entries) : entries_(entries) {}

    // Runs the handler for the message; false when there is none or it passed.
    bool Dispatch(T* target, UINT message, WPARAM wp, LPARAM lp, LRESULT& result) const {
        for (const Entry& e : entries_)
            if (e.message == message) return (target->*e.handler)(wp, lp, result);
        return false;
    }

private:
    std::vector<Entry> entries_;
};

class CWnd {
public:
    CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    virtual ~CWnd();

    HWND Handle() const { return hwnd_; }
    explicit operator bool() const { return hwnd_ != nullptr; }

    // Registers the class once per name (with the given icon and cursor) and creates the
    // window with this object attached from its first message on.
    bool Create(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style, int x, int y,
                int width, int height, HWND parent, HMENU menuOrId, HICON icon = nullptr, UINT classStyle = 0);
    // Takes over the messages of an existing window until Unsubclass or its destruction.
    bool Subclass(HWND hwnd);
    void Unsubclass();
    bool Destroy();

    // The object attached to a window created or subclassed here, or null.
    static CWnd* FromHandle(HWND hwnd);

    // Offered every message of the thread before translation while this window is the main
    // window or an ancestor of the target; true consumes the message.
    virtual bool PreTranslateMessage(MSG&) { return false; }

protected:
    // The object's message handling; the default passes everything to Default.
    virtual LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp);
    LRESULT Default(UINT message, WPARAM wp, LPARAM lp);
    // Called after the window is gone (WM_NCDESTROY); the handle is already cleared.
    virtual void OnFinalDestroy() {}

private:
    static LRESULT CALLBACK ClassProc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp, UINT_PTR id,
                                         DWORD_PTR data);
    LRESULT Route(UINT message, WPARAM wp, LPARAM lp);

    HWND hwnd_ = nullptr;
    bool subclassed_ = false;
};

}  // namespace vantor::fw
