// What host classes may ask of the program that embeds them: its main window, the window
// that hosts the movie, a say in the messages the user-interface thread pre-translates, and a
// way to let that thread's messages run while a script waits. The projector implements it;
// tests implement it with a plain window; `nervac run` sets none, so classes that need a
// window must answer with their failure result when HostContext() is null.
//
// Nothing here includes a system header: window handles and message records travel as
// pointer-sized values that Windows code casts to HWND and MSG*.
#pragma once

#include <cstdint>

namespace vantor::hostlib {

using WindowHandle = std::uintptr_t;

// Sees a message taken from the user-interface thread's queue before it is translated and
// dispatched; returning true means the filter consumed it.
using MessageFilterFn = bool (*)(void* context, const void* platformMessage);

class IHostContext {
public:
    virtual ~IHostContext() = default;

    virtual WindowHandle MainWindow() const = 0;
    virtual WindowHandle MovieHostWindow() const = 0;

    // Filters run in the order they were added; one filter may be added once per context.
    virtual void AddMessageFilter(MessageFilterFn filter, void* context) = 0;
    virtual void RemoveMessageFilter(MessageFilterFn filter, void* context) = 0;

    // Runs the messages waiting for the user-interface thread (filters included) and returns
    // without waiting for more; false once the thread was asked to quit.
    virtual bool PumpWaitingMessages() = 0;

    // A script installed or replaced the main window's menu bar: the window may lay itself
    // out again (its client area changed).
    virtual void MenuBarChanged() {}

    // Has the movie draw itself into a device context (an HDC), its client area's rectangle
    // (left, top, right, bottom) at the context's origin; false without a movie.
    virtual bool DrawMovie(void* /*deviceContext*/, const int32_t* /*clientBox*/) { return false; }
};

// One context per process, as there is one user-interface thread; null until set.
void SetHostContext(IHostContext* context);
IHostContext* HostContext();

}  // namespace vantor::hostlib
