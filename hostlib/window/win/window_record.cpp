// The shared records and the subclass procedure that turns a window's messages into calls of
// the script's handlers.
#include "hostlib/window/win/window_record.h"

#include <commctrl.h>
#include <windowsx.h>

#include <map>
#include <utility>

#include "hostlib/common/handler_call.h"
#include "hostlib/host_context.h"
#include "runtime/engine.h"
#include "runtime/object.h"

namespace vantor::hostlib {

namespace {

using nerva::CScriptValue;

// Timer id used with SetTimer and KillTimer on the record's window; a WM_TIMER with any other id
// goes to onMessage instead.
constexpr UINT_PTR kHoverTimer = 100;
// Hover polling period in milliseconds: onHover fires about twice a second while the cursor stays
// over the window.
constexpr UINT kHoverMs = 500;
// Posted to the main window instead of passing its WM_CLOSE on.
constexpr UINT kMsgCloseMainFrame = WM_APP + 100;

// Keyed by handle and engine, so a window used by two engines gets two records, each with its own
// subclass, since the record pointer is the subclass id.
std::map<std::pair<HWND, nerva::CScriptEngine*>, CWindowRecord*> g_records;

LRESULT CALLBACK WindowEvents(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);

// The id must match the one AcquireWindowRecord passed to SetWindowSubclass; the flag makes a
// second call do nothing, as both WM_NCDESTROY and the last release reach here.
void Unsubclass(CWindowRecord* record) {
    if (!record->subclassed) return;
    RemoveWindowSubclass(record->hwnd, &WindowEvents, UINT_PTR(record));
    record->subclassed = false;
}

void Forget(CWindowRecord* record) {
    Unsubclass(record);
    // The entry is erased only when it points at this record, so a newer record stored under the
    // same key stays.
    auto it = g_records.find({record->hwnd, record->engine});
    if (it != g_records.end() && it->second == record) g_records.erase(it);
}

void FreeIfUnused(CWindowRecord* record) {
    // A record still inside an event is left alone here; WindowEvents deletes it once the last
    // running event returns.
    if (record->references == 0 && record->dispatching == 0) delete record;
}

// Cleared handlers are null, so only a function value counts as present.
bool Has(const CWindowRecord* r, WindowEvent e) { return r->handlers[e].tag == nerva::TagFunction; }

// Calls the handler with `this` = the record's object; its result, undefined when absent.
CScriptValue Raise(CWindowRecord* r, WindowEvent e, std::initializer_list<CScriptValue> args) {
    CScriptValue result = nerva::MakeUndefined();
    if (Has(r, e)) CallHandler(*r->engine, r->self, r->handlers[e], args, &result);
    return result;
}

CScriptValue Int(int64_t i) { return nerva::MakeInt(i); }

bool IsMainWindow(HWND hwnd) {
    IHostContext* context = HostContext();
    // No host context counts as not the main window.
    return context && HWND(context->MainWindow()) == hwnd;
}

// The close request: refused when an onQueryClose does not allow it; the main window closes
// through the frame's own path.
bool OnCloseRequest(CWindowRecord* r, LRESULT& result) {
    // An onQueryClose returning false answers WM_CLOSE with 0, so the default procedure never sees
    // it and the window stays open.
    if (Has(r, EvQueryClose) && !nerva::ToBoolean(Raise(r, EvQueryClose, {}))) {
        result = 0;
        return true;
    }
    Raise(r, EvClose, {});
    // Other windows, or a record whose onClose handler already dropped the subclass, pass WM_CLOSE
    // on to default handling.
    if (!r->subclassed || !IsMainWindow(r->hwnd)) return false;
    HWND hwnd = r->hwnd;
    Unsubclass(r);
    PostMessageW(hwnd, kMsgCloseMainFrame, 0, 0);
    result = 0;
    return true;
}

bool CursorInside(HWND hwnd, POINT screenPoint) {
    RECT rc;
    // GetWindowRect gives screen coordinates including the frame; a failed call counts as outside.
    return GetWindowRect(hwnd, &rc) && PtInRect(&rc, screenPoint);
}

void LeaveHover(CWindowRecord* r) {
    if (GetCapture() == r->hwnd) ReleaseCapture();
    KillTimer(r->hwnd, kHoverTimer);
    Raise(r, EvLeave, {});
    r->hovering = false;
}

void EnterHover(CWindowRecord* r) {
    // Capture keeps mouse moves arriving after the cursor leaves, which is how leaving is
    // detected; onEnter fires only on the first move inside.
    if (GetCapture() != r->hwnd) SetCapture(r->hwnd);
    if (r->hovering) return;
    SetTimer(r->hwnd, kHoverTimer, kHoverMs, nullptr);
    r->hovering = true;
    Raise(r, EvEnter, {});
}

void OnMouseMove(CWindowRecord* r, LPARAM lp) {
    // With tracking off or no enter, leave or hover handler, no capture or timer is taken.
    if (!r->tracking || !(Has(r, EvEnter) || Has(r, EvLeave) || Has(r, EvHover))) return;
    POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    // The lParam point is in client coordinates; it is converted so it can be compared with the
    // window rectangle.
    ClientToScreen(r->hwnd, &p);
    if (CursorInside(r->hwnd, p))
        EnterHover(r);
    else
        LeaveHover(r);
}

void OnHoverTimer(CWindowRecord* r) {
    POINT p;
    GetCursorPos(&p);
    // Each tick inside raises onHover; a tick outside ends the hover even without a mouse move.
    if (CursorInside(r->hwnd, p))
        Raise(r, EvHover, {});
    else
        LeaveHover(r);
}

// onMoving and onSizing see the pending rectangle as an object and may change it: every
// integer property they leave is written back.
void OnPendingRect(CWindowRecord* r, WindowEvent e, WPARAM edge, RECT* rect) {
    // No handler or a null rectangle pointer leaves the rectangle as the system proposed it.
    if (!Has(r, e) || !rect) return;
    nerva::CScriptEngine& engine = *r->engine;
    static const char* const kSides[] = {"left", "top", "right", "bottom"};
    LONG* fields[] = {&rect->left, &rect->top, &rect->right, &rect->bottom};
    CScriptValue box = nerva::MakeObjectValue(nerva::NewObject(engine));
    // Keeps the box object alive in the engine while script runs.
    nerva::CValueRoot root(engine, &box);
    for (int i = 0; i < 4; ++i) nerva::SetProperty(engine, box.o, nerva::Intern(engine, kSides[i]), Int(*fields[i]));
    Raise(r, e, {Int(int64_t(edge)), box});
    for (int i = 0; i < 4; ++i) {
        CScriptValue side;
        // A deleted side or a non-integer value such as 12.5 keeps the proposed edge; setting
        // right to left + 300 makes the window 300 wide.
        if (nerva::GetProperty(engine, box.o, nerva::Intern(engine, kSides[i]), side) && side.tag == nerva::TagInteger)
            *fields[i] = LONG(side.i);
    }
}

// True when the message is answered here (result set); false passes it on.
bool Dispatch(CWindowRecord* r, UINT message, WPARAM wp, LPARAM lp, LRESULT& result) {
    switch (message) {
        case WM_MOVE: Raise(r, EvMove, {Int(LOWORD(lp)), Int(HIWORD(lp))}); return false;
        case WM_SIZE: Raise(r, EvSize, {Int(int64_t(wp)), Int(LOWORD(lp)), Int(HIWORD(lp))}); return false;
        case WM_CLOSE: return OnCloseRequest(r, result);
        // A nonzero wParam means the application is being activated.
        case WM_ACTIVATEAPP: Raise(r, wp ? EvActivate : EvDeactivate, {}); return false;
        case WM_MOUSEMOVE: OnMouseMove(r, lp); return false;
        case WM_TIMER:
            if (wp == kHoverTimer) OnHoverTimer(r);
            else Raise(r, EvMessage, {Int(message), Int(int64_t(wp)), Int(int64_t(lp))});
            return false;
        case WM_MOVING: OnPendingRect(r, EvMoving, wp, reinterpret_cast<RECT*>(lp)); return false;
        case WM_SIZING: OnPendingRect(r, EvSizing, wp, reinterpret_cast<RECT*>(lp)); return false;
        case WM_ENTERSIZEMOVE: Raise(r, EvEnterSizeMove, {}); return false;
        case WM_EXITSIZEMOVE: Raise(r, EvExitSizeMove, {}); return false;
        // The private messages only switch tracking and still reach the default procedure.
        case kMsgTrackingOff: r->tracking = false; return false;
        case kMsgTrackingOn: r->tracking = true; return false;
        // Handlers run before default processing and never answer the message, so their results
        // are ignored.
        default: Raise(r, EvMessage, {Int(message), Int(int64_t(wp)), Int(int64_t(lp))}); return false;
    }
}

LRESULT CALLBACK WindowEvents(HWND hwnd, UINT message, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
    auto* r = reinterpret_cast<CWindowRecord*>(data);
    // WM_NCDESTROY is the window's last message: the record leaves the map and subclass chain and
    // loses its handle so LiveWindow gives null, while Window objects still referencing it keep it
    // alive.
    if (message == WM_NCDESTROY) {
        Forget(r);
        r->hwnd = nullptr;
        r->hovering = false;
        return DefSubclassProc(hwnd, message, wp, lp);
    }
    LRESULT result = 0;
    bool answered = false;
    // A handler may release the last reference; the count stops the record being freed under
    // Dispatch.
    ++r->dispatching;
    try {
        answered = Dispatch(r, message, wp, lp, result);
    } catch (...) {
        // Out of memory inside a handler call: the message still reaches the window.
    }
    --r->dispatching;
    // Frees the record here when its last reference went during this event.
    FreeIfUnused(r);
    return answered ? result : DefSubclassProc(hwnd, message, wp, lp);
}

}  // namespace

CWindowRecord* AcquireWindowRecord(nerva::CScriptEngine& engine, HWND hwnd) {
    // operator[] inserts a null slot for a key not seen yet.
    CWindowRecord*& slot = g_records[{hwnd, &engine}];
    // A null handle always gets a fresh record that is never shared.
    if (!hwnd || !slot) {
        auto* record = new CWindowRecord;
        record->engine = &engine;
        record->hwnd = hwnd;
        record->self = nerva::MakeUndefined();
        for (CScriptValue& h : record->handlers) h = nerva::MakeNull();
        if (hwnd) {
            // A failed SetWindowSubclass still stores the record; it just receives no events.
            record->subclassed = SetWindowSubclass(hwnd, &WindowEvents, UINT_PTR(record), DWORD_PTR(record)) != FALSE;
            slot = record;
        } else {
            // Removes the null-handle slot operator[] just inserted, so such records never sit in
            // the map.
            g_records.erase({hwnd, &engine});
            ++record->references;
            return record;
        }
    }
    ++slot->references;
    return slot;
}

void ReleaseWindowRecord(CWindowRecord* record) {
    // Two Window objects of a handle give a count of 2; the first release leaves 1 and returns.
    if (--record->references > 0) return;
    // The last object may go (with its engine) while an event of the record runs: whatever
    // that event raises next finds no handler.
    for (CScriptValue& h : record->handlers) h = nerva::MakeNull();
    // The hover timer only runs while hovering, and only a live window can have it killed.
    if (record->hovering && IsWindow(record->hwnd)) KillTimer(record->hwnd, kHoverTimer);
    Forget(record);
    FreeIfUnused(record);
}

HWND LiveWindow(const CWindowRecord* record) {
    // A null record, a cleared handle or a destroyed window all give null.
    return record && record->hwnd && IsWindow(record->hwnd) ? record->hwnd : nullptr;
}

}  // namespace vantor::hostlib
