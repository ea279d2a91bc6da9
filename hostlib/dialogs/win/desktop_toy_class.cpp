// DesktopToy: makes the main window wander over the desktop, following the cursor or flying
// and bouncing off the work area's edges, driven by a 10 ms thread timer. One toy for the
// program; its onStop belongs to the engine that registered the class last.
#include <windows.h>

#include <cmath>

#include "hostlib/common/class_glue.h"
#include "hostlib/common/handler_call.h"
#include "hostlib/common/script_text.h"
#include "hostlib/dialogs/dialog_classes.h"
#include "hostlib/dialogs/toy_flight.h"
#include "hostlib/host_context.h"
#include "runtime/classes/class_util.h"
#include "runtime/heap.h"

namespace vantor::hostlib {

using namespace nerva;

namespace {

// Enumerator order matches the name list in RegisterDesktopToy, which MemberIndex relies on.
enum Member { k_followCursor, k_act, k_stop, k_onStop, k_spriteBounds, k_spriteInfoFrame };
enum class Mode { Stopped, Following, Flying };

constexpr UINT kTickMs = 10;

// The single toy's state, shared by the timer callback and by every script call.
struct CDesktopToy {
    CScriptEngine* engine = nullptr;
    CScriptClass* cls = nullptr;
    Mode mode = Mode::Stopped;
    // Zero while no timer runs.
    UINT_PTR timer = 0;
    CScriptValue onStop = MakeNull();
    // Only stored and read back here, and kept alive by Mark.
    CScriptValue texts[2] = {MakeNull(), MakeNull()};  // spriteBounds, spriteInfoFrame
    CToyFlight flight;
    // Tick count at the previous flight step, used to measure dt.
    DWORD lastTick = 0;
    RECT workArea{};  // read when a mode starts
};

CDesktopToy g_toy;

HWND MainWindow() {
    IHostContext* context = HostContext();
    return context ? HWND(context->MainWindow()) : nullptr;
}

RECT WorkArea() {
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return area;
}

// The mode is set to Stopped before onStop runs, so a handler that calls stop again returns at
// once, and one that starts a new mode gets a fresh timer. The handler receives the window's left
// and top. Without an engine or main window, the toy stops silently.
void Stop() {
    if (g_toy.mode == Mode::Stopped) return;
    KillTimer(nullptr, g_toy.timer);
    g_toy.timer = 0;
    g_toy.mode = Mode::Stopped;
    HWND main = MainWindow();
    if (!g_toy.engine || !main) return;
    RECT box{};
    GetWindowRect(main, &box);
    CScriptEngine& e = *g_toy.engine;
    CScriptValue self;
    DefineHostValue(e, &self, g_toy.cls, nullptr);
    CallHandler(e, self, g_toy.onStop, {MakeInt(box.left), MakeInt(box.top)});
}

// Moving a window costs the system far more than the step's arithmetic: ticks that leave the
// window where it is move nothing.
void Place(HWND main, const RECT& box, int x, int y) {
    // SWP_SHOWWINDOW also reveals a hidden window, which is why an unchanged position still gets
    // placed when the window is not visible.
    if (x == box.left && y == box.top && IsWindowVisible(main)) return;
    SetWindowPos(main, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

// One pixel toward the cursor on each axis, inside the work area's right and bottom edges.
void FollowStep(HWND main) {
    RECT box{}, area = g_toy.workArea;
    GetWindowRect(main, &box);
    POINT cursor;
    GetCursorPos(&cursor);
    int w = box.right - box.left, h = box.bottom - box.top;
    int cx = box.left + w / 2, cy = box.top + h / 2;
    // The comparison difference is -1, 0 or +1: with the cursor at x 500 and the centre at 400,
    // the window moves one pixel right.
    int x = box.left + (cursor.x > cx) - (cursor.x < cx), y = box.top + (cursor.y > cy) - (cursor.y < cy);
    // The lower clamp is 0 and the upper clamp is the work area's right or bottom edge minus the
    // window size.
    x = std::max(0, std::min(x, int(area.right) - w));
    y = std::max(0, std::min(y, int(area.bottom) - h));
    Place(main, box, x, y);
}

void FlyStep(HWND main, DWORD now) {
    RECT box{}, area = g_toy.workArea;
    GetWindowRect(main, &box);
    double halfW = (box.right - box.left) / 2.0, halfH = (box.bottom - box.top) / 2.0;
    // Bounds for the centre: for a work area from 0 to 1920 and a 200-pixel window, the centre
    // stays between 100 and 1820.
    CToyBounds bounds{area.left + halfW, area.top + halfH, area.right - halfW, area.bottom - halfH};
    // Unsigned DWORD subtraction still gives the right interval when the tick count wraps. At a 10
    // ms timer, dt is about 0.01.
    double dt = (now - g_toy.lastTick) / 1000.0;
    g_toy.lastTick = now;
    bool flying = StepFlight(g_toy.flight, dt, bounds);
    // Turns the centre back into the top-left corner, rounded to whole pixels.
    Place(main, box, int(std::lround(g_toy.flight.x - halfW)), int(std::lround(g_toy.flight.y - halfH)));
    // Stops only after the last placement, so onStop sees the final position.
    if (!flying) Stop();
}

// A thread timer with no window: the message loop of the thread that called SetTimer delivers it.
void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD now) {
    HWND main = MainWindow();
    if (!main) {
        Stop();
        return;
    }
    if (g_toy.mode == Mode::Following) FollowStep(main);
    else if (g_toy.mode == Mode::Flying) FlyStep(main, now);
}

// Stopping first kills any earlier timer, and onStop fires for a mode that was running. The work
// area is read once per start. If SetTimer fails, the mode stays Stopped.
void Start(Mode mode) {
    Stop();
    g_toy.workArea = WorkArea();
    g_toy.timer = SetTimer(nullptr, 0, kTickMs, &Tick);
    if (g_toy.timer) g_toy.mode = mode;
}

// Needs integers for speed, angle, acceleration, acceleration angle and damping. An optional sixth
// value turns bouncing on.
void Act(CScriptEngine& e, const CArgBlock& args) {
    for (int i = 0; i < 5; ++i)
        if (!IsInteger(args[i])) return;
    HWND main = MainWindow();
    if (!main) return;
    RECT box{};
    GetWindowRect(main, &box);
    // Start comes before the flight is set and the clock is taken, so the first dt counts from
    // this call.
    Start(Mode::Flying);
    g_toy.flight = StartFlight((box.left + box.right) / 2.0, (box.top + box.bottom) / 2.0, double(args[0].i),
                               double(args[1].i), double(args[2].i), double(args[3].i), double(args[4].i),
                               args.Count() > 5 && ToBoolean(args[5]));
    g_toy.lastTick = GetTickCount();
    (void)e;
}

int Method(CScriptEngine& e, CScriptClass* cls, void*, uint32_t atom, CScriptValue* result, const CArgBlock& args) {
    *result = MakeUndefined();
    if (atom == AtomToString) {
        *result = StaticText(e, "[object DesktopToy]");
        return 1;
    }
    switch (MemberIndex(cls->classData, atom)) {
        case k_act: Act(e, args); return 1;
        case k_stop: Stop(); return 1;
        default: return 0;
    }
}

int Property(CScriptEngine& e, CScriptClass* cls, void*, uint32_t atom, int set, CScriptValue* v) {
    int member = MemberIndex(cls->classData, atom);
    switch (member) {
        case k_followCursor:
            if (!set) *v = MakeBool(g_toy.mode == Mode::Following);
            else if (ToBoolean(*v)) Start(Mode::Following);
            else Stop();
            return 1;
        case k_onStop:
            // Only a function replaces the handler; other values are ignored.
            if (!set) *v = g_toy.onStop;
            else if (v->tag == TagFunction) g_toy.onStop = *v;
            return 1;
        case k_spriteBounds:
        case k_spriteInfoFrame: {
            // spriteBounds maps to texts[0] and spriteInfoFrame to texts[1].
            CScriptValue& text = g_toy.texts[member - k_spriteBounds];
            if (!set) *v = text;
            else text = ToString(e, *v);
            return 1;
        }
        default: return 0;
    }
}

void Mark(CScriptEngine& e, CScriptClass*, void* data) {
    // Marks only for the class value (no instance data) of the engine that owns the toy, so
    // another engine's collector never reaches these values.
    if (data || g_toy.engine != &e) return;
    MarkValue(e, g_toy.onStop);
    for (const CScriptValue& t : g_toy.texts) MarkValue(e, t);
}

// The engine is gone: the toy stops without telling anyone.
void FreeClass(void* classData) {
    // The engine is cleared before Stop so that no handler is called into an engine being freed.
    if (g_toy.cls && g_toy.cls->classData == classData) {
        g_toy.engine = nullptr;
        Stop();
        g_toy = CDesktopToy{};
    }
    FreeMemberList(classData);
}



}  // namespace

void RegisterDesktopToy(CScriptEngine& e) {
    CScriptClass* cls = DefineHostClass(e, {"followCursor", "act", "stop", "onStop", "spriteBounds", "spriteInfoFrame"},
                                        {&Method, &Property, &ConstructClassValue, &YieldClassValue, nullptr},
                                        {"DesktopToy"});
    cls->onMark = &Mark;
    cls->freeClassData = &FreeClass;
    // The toy belongs to the engine that registered last: an earlier toy stops without a callback
    // and the state is rebound.
    if (g_toy.mode != Mode::Stopped) {
        g_toy.engine = nullptr;
        Stop();
    }
    g_toy = CDesktopToy{};
    g_toy.engine = &e;
    g_toy.cls = cls;
}

}  // namespace vantor::hostlib
