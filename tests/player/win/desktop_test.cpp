// The desktop classes in a packed title under Wine, driven from outside: Window objects of
// the projector's own windows, a script menu bar with its accelerator, modal and modeless
// forms, the splash window and a main window whose close a script refuses.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <future>
#include <thread>

#include "title_driver.h"

namespace vantor::e2e {
namespace {

using namespace std::chrono_literals;

// A null title matches a window of the class whatever its title, which is how the splash lookup
// below uses it.
HWND FindTopLevel(const wchar_t* className, const wchar_t* title) { return FindWindowW(className, title); }

// SendInput feeds one synthetic key event into the system input stream, which reaches whichever
// window has the focus, so callers bring the frame forward first.
void SendKey(WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof input);
}

// Each test gets its own desktop.exe run, since run is a member built for every test; SetUp waits
// for the visible frame and the script's init trace line before any call, and the run's destructor
// closes the title when the test ends.
class DesktopTitle : public ::testing::Test {
protected:
    void SetUp() override {
        frame = run.WaitForFrame();
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(run.WaitForTrace("init"));
        std::this_thread::sleep_for(200ms);
    }
    // Only the answer text read back from the mapping is kept; the message's return code is
    // dropped.
    std::string Call(const std::vector<std::string>& call) { return CallTitle(frame, call).answer; }

    CTitleRun run{L"desktop.exe"};
    HWND frame = nullptr;
};

TEST_F(DesktopTitle, WindowObjectsOfTheProjector) {
    EXPECT_EQ(Call({"windows"}), "true Desktop Title MovieCtlWindow true true");
}

TEST_F(DesktopTitle, MenuBarAndItsAccelerator) {
    RECT before{};
    GetClientRect(frame, &before);
    EXPECT_EQ(Call({"menuBar"}), "true");
    ASSERT_NE(GetMenu(frame), nullptr);
    SetForegroundWindow(frame);
    std::this_thread::sleep_for(200ms);
    // Control goes down before O and comes up after it, so the O press arrives with Control held
    // and can match the menu's accelerator.
    SendKey(VK_CONTROL, false);
    SendKey('O', false);
    SendKey('O', true);
    SendKey(VK_CONTROL, true);
    EXPECT_TRUE(run.WaitForTrace("menu open", 5s));
}

TEST_F(DesktopTitle, ModalFormReturnsWhatItsMovieSends) {
    EXPECT_EQ(Call({"modalForm"}), "from movie");
    std::vector<std::string> lines = run.TraceLines();
    // The show result must be traced after onExit: the search for it begins at the onExit line, so
    // a show line earlier in the trace does not count.
    auto at = std::find(lines.begin(), lines.end(), "onExit from movie [object Form]");
    ASSERT_NE(at, lines.end());
    EXPECT_TRUE(std::find(at, lines.end(), "show gave from movie") != lines.end()) << "onExit before show returns";
    EXPECT_EQ(Call({"missingForm"}), "null null");
}

TEST_F(DesktopTitle, ModelessFormTakesTheMovieSizeAndClosesOnce) {
    EXPECT_EQ(Call({"openStill", "false"}), "[] null") << "a second show while open gives null";
    HWND form = nullptr;
    // #32770 is the system dialog class; Eventually retries until the form exists, keeping the
    // handle it found.
    ASSERT_TRUE(Eventually([&] { return (form = FindTopLevel(L"#32770", L"Still form")) != nullptr; }));
    RECT client{};
    GetClientRect(form, &client);
    EXPECT_EQ(client.right, 160);
    EXPECT_EQ(client.bottom, 120);
    EXPECT_EQ(GetWindowLongPtrW(form, GWL_STYLE) & WS_CAPTION, 0) << "no caption unless asked";
    EXPECT_EQ(Call({"closeStill"}), "undefined") << "the movie calls of a closed form do nothing";
    EXPECT_TRUE(Eventually([&] { return !IsWindow(form); }));
    std::vector<std::string> lines = run.TraceLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "still exit bye"), 1) << "closing inside onExit closes nothing more";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "still exit again"), 0);
    // With a caption, and closed by the user.
    EXPECT_EQ(Call({"openStill", "true"}), "[] null");
    ASSERT_TRUE(Eventually([&] { return (form = FindTopLevel(L"#32770", L"Still form")) != nullptr; }));
    EXPECT_NE(GetWindowLongPtrW(form, GWL_STYLE) & WS_CAPTION, 0);
    GetClientRect(form, &client);
    EXPECT_EQ(client.right, 160);
    // A posted WM_CLOSE acts as the user's close; the title itself must keep running afterwards.
    PostMessageW(form, WM_CLOSE, 0, 0);
    EXPECT_TRUE(Eventually([&] { return !IsWindow(form); }));
    EXPECT_TRUE(run.WaitForTrace("still exit ", 5s));
    EXPECT_TRUE(run.Running());
}

TEST_F(DesktopTitle, SplashRunsItsHandlersAndCloses) {
    EXPECT_EQ(Call({"splash"}), "[object SplashWindow] VantorSplash");
    HWND splash = FindTopLevel(L"VantorSplash", nullptr);
    ASSERT_NE(splash, nullptr);
    RECT box{};
    GetWindowRect(splash, &box);
    // GetWindowRect gives screen coordinates, so a right edge below zero puts the whole window
    // left of the primary screen's origin.
    EXPECT_EQ(box.right - box.left, 120) << "the first call's size; the second made nothing";
    EXPECT_LT(box.right, 0) << "off the screen until a script places it";
    EXPECT_TRUE(run.WaitForTrace("splash command quit [object SplashWindow]", 5s));
    EXPECT_TRUE(run.WaitForTrace("splash timeout", 5s));
    EXPECT_TRUE(Eventually([&] { return !IsWindow(splash); }));
    EXPECT_EQ(Call({"splashGone"}), "undefined");
    EXPECT_TRUE(run.Running()) << "the splash movie's quit reaches only its handler";
}

TEST_F(DesktopTitle, StatusBarPanesAndProgress) {
    HWND bar = FindWindowExW(frame, nullptr, L"msctls_statusbar32", nullptr);
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(IsWindowVisible(bar)) << "hidden until a script shows it";
    EXPECT_EQ(Call({"statusBar"}), "true [object StatusBar] true true false true true false true 255");
    EXPECT_TRUE(IsWindowVisible(bar));
    EXPECT_EQ(SendMessageW(bar, SB_GETPARTS, 0, 0), 3) << "Ready, the Caps Lock indicator and the text";
    RECT client{}, movie{};
    GetClientRect(bar, &client);
    GetWindowRect(GetDlgItem(frame, 1113), &movie);
    RECT barBox{};
    GetWindowRect(bar, &barBox);
    EXPECT_LE(movie.bottom, barBox.top) << "the movie gives the bar its strip";
    std::this_thread::sleep_for(300ms);
    // Pane 0 stretches to what the others leave: its left quarter is progress, its far end the background.
    int firstPaneRight = int(client.right) - 60 - 8;
    // ClientPixel reads the screen, so the bar must be shown and uncovered; the pause above gives
    // it time to paint.
    EXPECT_EQ(ClientPixel(bar, 4, client.bottom / 2), RGB(255, 0, 0)) << "the progress colour";
    EXPECT_EQ(ClientPixel(bar, firstPaneRight * 3 / 4, 3), RGB(0, 255, 0)) << "the background beyond the progress";
    EXPECT_EQ(Call({"hideBar"}), "true");
    EXPECT_FALSE(IsWindowVisible(bar));
}

TEST_F(DesktopTitle, ScriptDecidesWhetherTheMainWindowCloses) {
    // With the guard set to false the close request reaches the script, which traces it and
    // refuses; the pause then checks the title is still up.
    EXPECT_EQ(Call({"guardClose", "false"}), "false");
    PostMessageW(frame, WM_CLOSE, 0, 0);
    EXPECT_TRUE(run.WaitForTrace("asked to close"));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(run.Running());
    EXPECT_EQ(Call({"guardClose", "true"}), "true");
    // Once the script allows it, the same message ends the process, and WaitForExit gives its exit
    // code.
    PostMessageW(frame, WM_CLOSE, 0, 0);
    EXPECT_TRUE(run.WaitForExit().has_value());

}

}  // namespace
}  // namespace vantor::e2e
