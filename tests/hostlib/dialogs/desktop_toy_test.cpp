// DesktopToy under Wine, in-process: the main window of the test host flies to an edge of the
// work area, or follows the cursor, and the script hears where it stopped.
#include <windows.h>

#include "tests/hostlib/host_script_test.h"
#include "tests/hostlib/window/test_host.h"

namespace vantor::hostlib::test {
namespace {

using namespace std::chrono_literals;

class DesktopToyTest : public HostScriptTest {
protected:
    std::string Run(const std::string& source) { return RunWithHelpers(source); }
    // Reads the main window's outer rectangle in screen coordinates; a failed call leaves it all
    // zeros.
    RECT Box() const {
        RECT r{};
        GetWindowRect(host.Main(), &r);
        return r;
    }
    CTestHost host;
};

TEST_F(DesktopToyTest, FlightStopsAtTheEdgeAndCallsOnStop) {
    RECT area{};
    // The work area leaves out taskbars. The flight is expected to stop with the window's right
    // edge exactly on it.
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    RECT start = Box();
    EXPECT_EQ(Run("DesktopToy.onStop = function(x, y) { trace('stopped ' + x + ' ' + y + ' ' + this); };"
                  "DesktopToy.act(1000, 0, 0, 0, 0); trace(DesktopToy + ' ' + DesktopToy.followCursor);"),
              "[object DesktopToy] false");
    // Clears what the setup script traced, so the wait below sees only the onStop report.
    traced.clear();
    // onStop is reported while the host handles messages, so the test pumps them until a trace
    // arrives and fails after five seconds.
    ASSERT_TRUE(host.PumpUntil([&] { return !traced.empty(); }, 5000ms));
    RECT end = Box();
    // act(1000, 0, 0, 0, 0) moves only sideways, so the right edge reaches the work area and the
    // top stays where it was.
    EXPECT_EQ(end.right, area.right);
    EXPECT_EQ(end.top, start.top);
    EXPECT_EQ(traced, std::vector<std::string>{"stopped " + std::to_string(end.left) + " " + std::to_string(end.top) +
                                               " [object DesktopToy]"});
    // Missing numbers start nothing.
    EXPECT_EQ(Run("DesktopToy.act(1000, 0); DesktopToy.act('a', 0, 0, 0, 0);"), "");
    // Gives a wrongly started flight time to move the window before checking that it stayed put.
    host.PumpFor(200ms);
    EXPECT_EQ(Box().left, end.left);
}

TEST_F(DesktopToyTest, FollowingTheCursorUntilStopped) {
    RECT start = Box();
    SetCursorPos(start.left - 100, start.top - 100);
    EXPECT_EQ(Run("DesktopToy.onStop = function(x, y) { trace('stopped'); }; DesktopToy.followCursor = true;"
                  "trace(DesktopToy.followCursor);"),
              "true");
    host.PumpFor(400ms);
    RECT moved = Box();
    EXPECT_LT(moved.left, start.left);
    EXPECT_LT(moved.top, start.top);
    // The cursor sits 100 pixels up and to the left, so the window moves toward it on both axes.
    // Equal distances show both axes advanced together.
    EXPECT_EQ(start.left - moved.left, start.top - moved.top) << "one pixel on each axis per tick";
    // Turning following off fires onStop, so 'stopped' is traced before the false.
    EXPECT_EQ(Run("DesktopToy.followCursor = false; trace(DesktopToy.followCursor);"), "stopped|false");
    host.PumpFor(100ms);
    // Once stopped, more pumping must not move the window.
    EXPECT_EQ(Box().left, moved.left);
    // A number assigned to spriteBounds reads back as the string "5".
    EXPECT_EQ(Run("DesktopToy.spriteBounds = 5; trace(typeof DesktopToy.spriteBounds + ' ' + DesktopToy.spriteBounds);"),
              "string 5");
}

}  // namespace
}  // namespace vantor::hostlib::test
