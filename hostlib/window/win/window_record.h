// The record behind Window objects: one per window handle and engine, shared by every Window
// object of that handle, holding the script's event handlers. While the record lives the
// window is subclassed through the system's subclass chain, so releasing ours never cuts off
// a subclass installed after it.
#pragma once

#include <windows.h>

#include "runtime/value.h"

namespace vantor::hostlib {

enum WindowEvent {
    EvQueryClose, EvClose, EvEnter, EvLeave, EvHover, EvSize, EvUnused, EvMove, EvExitSizeMove, EvEnterSizeMove,
    EvMoving, EvSizing, EvDeactivate, EvActivate, EvMessage, kWindowEventCount
};

// Private messages that turn mouse tracking off and on.
inline constexpr UINT kMsgTrackingOff = 0x8291, kMsgTrackingOn = 0x8292;

struct CWindowRecord {
    nerva::CScriptEngine* engine = nullptr;
    HWND hwnd = nullptr;
    bool subclassed = false;
    bool hovering = false;
    bool tracking = true;
    nerva::CScriptValue handlers[kWindowEventCount];
    nerva::CScriptValue self;  // the Window object made last: `this` of the events
    int references = 0;        // one per Window object
    int dispatching = 0;       // events of this record running now
};

// The record of the handle in the engine, made (and the window subclassed) when there is
// none; a null handle gives a record of its own. Adds one reference.
CWindowRecord* AcquireWindowRecord(nerva::CScriptEngine& engine, HWND hwnd);
// Drops one reference; the last one removes the subclass and frees the record (once no event
// of it is running).
void ReleaseWindowRecord(CWindowRecord* record);
// The live window of the record, or null when it has none or it was destroyed.
HWND LiveWindow(const CWindowRecord* record);

}  // namespace vantor::hostlib
