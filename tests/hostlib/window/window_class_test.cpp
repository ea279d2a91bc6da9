// Window under Wine, in-process: the observer of a subclass chain and of the events has to
// sit inside the process that owns the window.
#include <windows.h>
#include <commctrl.h>

#include "tests/hostlib/host_script_test.h"
#include "tests/hostlib/window/test_host.h"

namespace vantor::hostlib::test {
namespace {

using namespace std::chrono_literals;

// Each test gets a fresh CTestHost plus a hidden plain window, 200 x 100 at 50, 50, whose handle
// the scripts see as the global h.
class WindowTest : public HostScriptTest {
protected:
    void SetUp() override {
        HostScriptTest::SetUp();
        plain = MakePlainWindow({50, 50, 250, 150});
        ASSERT_NE(plain, nullptr);
        // The handle goes in as an integer through intptr_t, so scripts can compare it with
        // w.handle and pass it to Window(h).
        nerva::GlobalSlot(*engine, nerva::Intern(*engine, "h")) = nerva::MakeInt(int64_t(intptr_t(plain)));
    }
    void TearDown() override {
        HostScriptTest::TearDown();  // releases every Window object first
        // Some tests destroy the plain window themselves, hence the IsWindow check; the host
        // member is destroyed after this, so the main window goes last.
        if (IsWindow(plain)) DestroyWindow(plain);
    }
    // Trace lines come back joined by '|', as the expected strings show.
    std::string Run(const std::string& source) { return RunWithHelpers(source); }
    RECT Box() const {
        RECT r{};
        GetWindowRect(plain, &r);
        return r;
    }

    CTestHost host;
    HWND plain = nullptr;
};

// Each case starts from 50, 50, 200 x 100, hidden, and expects the outer box after the write; only
// the written edge moves. Example: w.left = 10 keeps the right edge at 250, so the width becomes
// 240; w.width = 150 keeps left at 50, so right becomes 200.
TEST_F(WindowTest, GeometryWritesMoveOneEdge) {
    struct Case {
        const char* write;
        RECT expected;
    } cases[] = {
        {"w.left = 10", {10, 50, 250, 150}},  {"w.top = 20", {50, 20, 250, 150}},
        {"w.width = 150", {50, 50, 200, 150}}, {"w.height = 30", {50, 50, 250, 80}},
        {"w.left = 'x'", {50, 50, 250, 150}}, {"w.move(60, 70)", {60, 70, 250, 150}},
        {"w.move(undefined, undefined, 300, 200)", {50, 50, 300, 200}},
    };
    // move takes edges, not sizes. move(60, 70) moves left and top while right and bottom stay at
    // 250 and 150, and move(undefined, undefined, 300, 200) keeps left and top while setting right
    // and bottom. A non-numeric value such as 'x' leaves the box alone.
    for (const Case& c : cases) {
        SetWindowPos(plain, nullptr, 50, 50, 200, 100, SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(plain, SW_HIDE);
        EXPECT_EQ(Run(std::string("var w = new Window(h); ") + c.write + "; trace(w.left + ' ' + w.top + ' ' + w.width + ' ' + w.height);"),
                  std::to_string(c.expected.left) + " " + std::to_string(c.expected.top) + " " +
                      std::to_string(c.expected.right - c.expected.left) + " " +
                      std::to_string(c.expected.bottom - c.expected.top))
            << c.write;
        // The real window is checked too, by its left and bottom edges.
        RECT r = Box();
        EXPECT_EQ(r.left, c.expected.left) << c.write;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.write;
        // Edge writes show the window.
        const std::string write = c.write;
        // The window was hidden before each case, so only numeric property writes are checked for
        // visibility; the refused 'x' write and the move calls are not.
        if (write.find(" = ") != std::string::npos && write.find("'x'") == std::string::npos) {
            EXPECT_TRUE(IsWindowVisible(plain)) << c.write;
        }
    }
}

TEST_F(WindowTest, PropertiesAndState) {
    // caption = 42 reads back as text and the hidden window reports visible false. A top-level
    // window's parent has handle 0, and Window(h) without new builds the object too.
    EXPECT_EQ(Run("var w = Window(h); w.caption = 42; trace(w.caption + ' ' + w.className + ' ' + (w.handle == h) + ' '"
                  " + w.visible + ' ' + w.enable + ' ' + w + ' ' + show(w.parent.handle));"),
              "42 VantorTestPlain true false true [object Window] 0");
    // enable takes 0 and 1 and reads back as booleans.
    EXPECT_EQ(Run("var w = Window(h); w.enable = 0; var off = w.enable; w.enable = 1; trace(off + ' ' + w.enable);"),
              "false true");
    // Names are matched without regard to case, and the numbers 3 and 6 read back as maximized and
    // minimized; 0 and the unknown 'sideways' read back as normal.
    const ScriptCase states[] = {
        {"w.windowState = 'MAXIMIZED'", "maximized"}, {"w.windowState = 0", "normal"},
        {"w.windowState = 6", "minimized"},           {"w.windowState = 'sideways'", "normal"},
        {"w.windowState = 3", "maximized"},
    };
    for (const ScriptCase& c : states) {
        // Each case restarts from a shown, normal window so no state carries into the next.
        ShowWindow(plain, SW_SHOWNORMAL);
        EXPECT_EQ(Run(std::string("var w = new Window(h); ") + c.source + "; trace(w.windowState);"), c.expected)
            << c.source;
    }
}

TEST_F(WindowTest, ConstructionAndGoneWindows) {
    // A zero handle, a non-number and a number naming no window all give null instead of an
    // object.
    EXPECT_EQ(Run("trace(show(Window(0)) + ' ' + show(new Window('x')) + ' ' + show(Window(12345678)));"),
              "null null null");
    // The window destroyed under the object: properties absent, methods do nothing.
    EXPECT_EQ(Run("var w = new Window(h); var kept = Window(h);"), "");
    DestroyWindow(plain);
    // Property reads on a dead window warn and yield undefined. update and animate return false,
    // and show returns undefined.
    EXPECT_EQ(Run("trace(w.caption + ' ' + w.left + ' ' + w.update() + ' ' + w.show() + ' ' + w.animate(10, 1));"),
              "Warning: using undefined property \"caption\"|Warning: using undefined property \"left\"|"
              "undefined undefined false undefined false");
    // A failed find gives an object with handle 0 rather than null, and that object behaves like
    // one whose window is dead.
    EXPECT_EQ(Run("var z = Window.find('no such class', 'none'); trace(z.handle + ' ' + z.caption + ' ' + z.update());"),
              "Warning: using undefined property \"caption\"|0 undefined false");
}

TEST_F(WindowTest, FindAndListWindows) {
    SetWindowTextW(plain, L"Window Under Test");
    EXPECT_EQ(Run("trace((Window.find('VantorTestPlain', 'Window Under Test').handle == h) + ' '"
                  " + (Window.find(undefined, 'Window Under Test').handle == h));"),
              "true true");
    // The name is matched without regard to case, and with no name every window is listed.
    EXPECT_EQ(Run("var a = Window.getWindowsByName('window under TEST'); trace(a.length + ' ' + (a[0].handle == h));"
                  "trace(Window.getWindowsByName().length > 1);"),
              "1 true|true");
    // create makes a child of the host's main window, reported as class Button and 200 x 20; a
    // non-string class gives null. The new button is the main window's only child.
    EXPECT_EQ(Run("var c = Window.create('BUTTON'); trace(c.className + ' ' + c.width + 'x' + c.height + ' '"
                  " + (c.parent.handle == " + std::to_string(intptr_t(host.Main())) + ") + ' ' + show(Window.create(3)));"
                  "var kids = Window(" + std::to_string(intptr_t(host.Main())) + ").getChildren();"
                  "trace(kids.length + ' ' + (kids[0].handle == c.handle));"),
              "Button 200x20 true null|1 true");
}

// Handlers live in one record per window handle: a handler assigned through a is visible through
// b, and its this carries h.
TEST_F(WindowTest, TwoObjectsOfOneHandleShareTheirHandlers) {
    EXPECT_EQ(Run("var a = new Window(h); var b = new Window(h);"
                  "a.onMove = function(x, y) { trace('moved ' + x + ' ' + y + ' ' + (this.handle == h)); };"
                  "trace(b.onMove === a.onMove);"),
              "true");
    traced.clear();
    // WM_MOVE packs x in the low word and y in the high word of lParam.
    SendMessageW(plain, WM_MOVE, 0, MAKELPARAM(7, 9));
    ASSERT_EQ(traced.size(), 1u);
    EXPECT_EQ(traced[0], "moved 7 9 true");
    // One object gone: the other still carries the record and its subclass.
    EXPECT_EQ(Run("a = null;"), "");
    traced.clear();
    SendMessageW(plain, WM_MOVE, 0, MAKELPARAM(1, 2));
    EXPECT_EQ(traced.size(), 1u);
    // Both gone: no more events.
    EXPECT_EQ(Run("b = null;"), "");
    traced.clear();
    SendMessageW(plain, WM_MOVE, 0, MAKELPARAM(1, 2));
    EXPECT_TRUE(traced.empty());
}

// Counts WM_MOVE messages into the int whose address is the subclass reference data, then passes
// every message on.
LRESULT CALLBACK CountingSubclass(HWND hwnd, UINT message, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
    if (message == WM_MOVE) ++*reinterpret_cast<int*>(data);
    return DefSubclassProc(hwnd, message, wp, lp);
}

// A subclass installed after ours must keep working when ours is taken out: it still sees the move
// while the script handler stays silent. The test subclass is removed before TearDown destroys the
// window.
TEST_F(WindowTest, ReleasingOurSubclassKeepsOneInstalledAfterIt) {
    EXPECT_EQ(Run("var a = new Window(h); a.onMove = function() { trace('ours'); };"), "");
    int laterSeen = 0;
    ASSERT_TRUE(SetWindowSubclass(plain, &CountingSubclass, 1, DWORD_PTR(&laterSeen)));
    EXPECT_EQ(Run("a = null;"), "");
    traced.clear();
    SendMessageW(plain, WM_MOVE, 0, 0);
    EXPECT_EQ(laterSeen, 1);
    EXPECT_TRUE(traced.empty());
    RemoveWindowSubclass(plain, &CountingSubclass, 1);
}

TEST_F(WindowTest, QueryCloseDecides) {
    // If onQueryClose returns undefined or false, the window stays open; a return of 1 lets it
    // close, and so does a null handler. onClose traces only when the window actually closes.
    const ScriptCase cases[] = {
        {"function() {}", "open"},                 // undefined refuses
        {"function() { return false; }", "open"},
        {"function() { return 1; }", "closed"},
        {"null", "closed"},                        // without a handler the close goes on
    };
    for (const ScriptCase& c : cases) {
        // When a case closed the window, a fresh one is made for the next case and h is pointed at
        // it.
        if (!IsWindow(plain)) plain = MakePlainWindow({50, 50, 250, 150});
        nerva::GlobalSlot(*engine, nerva::Intern(*engine, "h")) = nerva::MakeInt(int64_t(intptr_t(plain)));
        EXPECT_EQ(Run(std::string("var w = new Window(h); w.onQueryClose = ") + c.source +
                      "; w.onClose = function() { trace('onClose'); };"),
                  "");
        traced.clear();
        SendMessageW(plain, WM_CLOSE, 0, 0);
        EXPECT_EQ(IsWindow(plain) ? "open" : "closed", std::string(c.expected)) << c.source;
        EXPECT_EQ(traced.size(), std::string(c.expected) == "closed" ? 1u : 0u) << c.source;
    }
}

TEST_F(WindowTest, MovingRectangleIsWrittenBack) {
    EXPECT_EQ(Run("var w = new Window(h); w.onMoving = function(edge, r) { trace(edge + ' ' + r.left + ' ' + r.bottom);"
                  " r.left = 5; r.top = 'no'; r.right = r.right + 1; };"),
              "");
    traced.clear();
    RECT pending{10, 20, 30, 40};
    // WMSZ_LEFT arrives as edge 1. The handler's writes go back into the RECT: left becomes 5 and
    // right becomes 30 + 1 = 31, while the non-numeric top leaves 20.
    SendMessageW(plain, WM_MOVING, WMSZ_LEFT, LPARAM(&pending));
    EXPECT_EQ(traced, std::vector<std::string>{"1 10 40"});
    EXPECT_EQ(pending.left, 5);
    EXPECT_EQ(pending.top, 20);
    EXPECT_EQ(pending.right, 31);
}

TEST_F(WindowTest, OtherMessagesAndTracking) {
    EXPECT_EQ(Run("var w = new Window(h); w.onMessage = function(m, wp, lp) { if (m == 0x8123) trace(m + ' ' + wp + ' ' + lp); };"
                  "w.onSize = function(t, cx, cy) { trace('size ' + t + ' ' + cx + ' ' + cy); };"
                  "w.onActivate = function() { trace('on'); }; w.onDeactivate = function() { trace('off'); };"),
              "");
    traced.clear();
    // 0x8123 reaches onMessage and traces as decimal 33059. SIZE_RESTORED traces as 0, with the
    // width and height taken from lParam. WM_ACTIVATEAPP with TRUE and with FALSE raises
    // onActivate and onDeactivate.
    SendMessageW(plain, 0x8123, 3, 4);
    SendMessageW(plain, WM_SIZE, SIZE_RESTORED, MAKELPARAM(120, 80));
    SendMessageW(plain, WM_ACTIVATEAPP, TRUE, 0);
    SendMessageW(plain, WM_ACTIVATEAPP, FALSE, 0);
    const std::vector<std::string> expected = {"33059 3 4", "size 0 120 80", "on", "off"};
    EXPECT_EQ(traced, expected);
}

TEST_F(WindowTest, EventsAfterTheEngineIsGoneCallNothing) {
    EXPECT_EQ(Run("var w = new Window(h); w.onMove = function() { trace('late'); };"), "");
    // The engine is replaced while the window still carries the subclass made for the old one; a
    // later WM_MOVE must call into neither.
    nerva::DestroyEngine(engine);
    engine = nerva::CreateEngine(nerva::kDefaultStackSize, nullptr, 0);
    traced.clear();
    SendMessageW(plain, WM_MOVE, 0, 0);  // the old subclass is gone with its engine
    EXPECT_TRUE(traced.empty());
}

TEST_F(WindowTest, ObjectDeletedInsideItsEventRaisesNothingMore) {
    // The only reference is deleted inside onQueryClose: the close still goes ahead because true
    // was returned, but onClose is no longer raised.
    EXPECT_EQ(Run("only = new Window(h); only.onQueryClose = function() { delete only; trace('asked'); return true; };"
                  "only.onClose = function() { trace('closed'); };"),
              "");
    traced.clear();
    SendMessageW(plain, WM_CLOSE, 0, 0);
    EXPECT_EQ(traced, std::vector<std::string>{"asked"});
    EXPECT_FALSE(IsWindow(plain));
}

TEST_F(WindowTest, FlightsEndWhereAsked) {
    // fly2 ends at its third and fourth arguments; called with only three it moves nothing, and
    // left stays 40.
    EXPECT_EQ(Run("var w = new Window(h); w.fly2(10, 10, 40, 25, 0); trace(w.left + ' ' + w.top);"
                  "w.fly2(40, 25, 40, 5, 0); trace(w.left + ' ' + w.top); w.fly2(1, 2, 3); trace(w.left);"),
              "40 25|40 5|40");
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    // The plain window is 200 x 100, so resting in corner 0 puts it at the work area's right minus
    // 200 and bottom minus 100.
    const std::string right = std::to_string(area.right - 200), bottom = std::to_string(area.bottom - 100);
    EXPECT_EQ(Run("var w = new Window(h); w.fly(0, 0, true, 0); trace(w.left + ' ' + w.top);"), right + " " + bottom);
    // Out of range: corner 3 (bottom left), direction 2 (diagonal), outward.
    EXPECT_EQ(Run("var w = new Window(h); w.fly(7, 9, false, 0); trace(w.left + ' ' + w.top);"),
              std::to_string(area.left - 200) + " " + std::to_string(area.bottom));
}

}  // namespace
}  // namespace vantor::hostlib::test
