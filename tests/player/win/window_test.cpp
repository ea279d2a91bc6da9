// The title's window settings under Wine, driven from outside as a user would: the clip
// shape, dragging by the left button, the projector's context menu, exit keys and the hot
// key, the tray icon's handlers and the script objects over the settings.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <thread>

#include "title_driver.h"

namespace vantor::e2e {
namespace {

using namespace std::chrono_literals;

// Message id the frame handles for tray icon events; the tests send it straight to the frame with
// the mouse message in lParam, the way a notify-icon callback carries it.
constexpr UINT kTrayNotify = WM_APP + 2003;
// Child id of the movie control inside the frame; SetUp looks it up with GetDlgItem, and the mouse
// and key tests post to it.
constexpr int kMovieControlId = 1113;
// Commands of the projector's player submenu (the ids of its menu resource).
constexpr UINT kScaleShowAll = 20034, kScaleNone = 20046;

// Bounding box of the frame's window region in window coordinates. When the window has no region,
// GetWindowRgn returns ERROR and the box stays all -1, so a test can detect "no clip shape" by
// checking right == -1.
RECT RegionBox(HWND frame) {
    RECT box{-1, -1, -1, -1};
    // An empty region that receives a copy of the window's region; the test owns it and deletes it
    // below whether or not a region was found.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    if (GetWindowRgn(frame, region) != ERROR) GetRgnBox(region, &box);
    DeleteObject(region);
    return box;
}

// Injects one mouse event at the current cursor position: dx and dy stay zero and no absolute flag
// is set, so callers place the cursor with SetCursorPos first.
void SendMouse(DWORD flags) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}

// Injects one key press or release as hardware input, so it reaches whichever window is in the
// foreground rather than a chosen one; callers bring the frame forward before using it.
void SendKey(WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof input);
}

// Each test starts its own run of the interact title: run is initialised with the fixture, and
// SetUp waits on it before any test body runs.
class InteractTitle : public ::testing::Test {
protected:
    // The title's stored settings of an earlier run (the options sheet writes them).
    static void SetUpTestSuite() { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Vantor Tests\\Interact"); }

    // Waits for the frame, the script's "init" trace and the movie control, in that order. A
    // failed ASSERT here skips the test body, so the tests use frame and control without checking
    // them again.
    void SetUp() override {
        frame = run.WaitForFrame();
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(run.WaitForTrace("init"));
        control = GetDlgItem(frame, kMovieControlId);
        ASSERT_NE(control, nullptr);
        // A short pause after the checks and before the test starts sending input.
        std::this_thread::sleep_for(300ms);
    }

    CTitleRun run{L"interact.exe"};
    HWND frame = nullptr;
    HWND control = nullptr;
};

// The title is expected to open at 100,100 with a mask cutting it down to its left 100 by 150
// pixels. shapeTo answers with the name it was given, and an unknown name leaves the window with
// no region at all until a real mask is set again.
TEST_F(InteractTitle, ClipShapeCutsTheWindowAndScriptsChangeIt) {
    RECT window{};
    GetWindowRect(frame, &window);
    EXPECT_EQ(window.left, 100);
    EXPECT_EQ(window.top, 100);
    RECT box = RegionBox(frame);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 100) << "the mask's dark left half";
    EXPECT_EQ(box.bottom, 150);

    EXPECT_EQ(CallTitle(frame, {"shapeTo", "nosuch"}).answer, "nosuch");
    EXPECT_EQ(RegionBox(frame).right, -1) << "a shape without a mask removes the cut";
    EXPECT_EQ(CallTitle(frame, {"shapeTo", "half"}).answer, "half");
    EXPECT_EQ(RegionBox(frame).right, 100);
}

// The cursor starts at 50,75 inside the window and moves in ten steps of 3 by 2 with the button
// held, 30 by 20 in all. The window must therefore end exactly 30,20 from where it started.
TEST_F(InteractTitle, LeftButtonDragsTheWindow) {
    RECT before{};
    GetWindowRect(frame, &before);
    SetCursorPos(before.left + 50, before.top + 75);
    std::this_thread::sleep_for(100ms);
    SendMouse(MOUSEEVENTF_LEFTDOWN);
    std::this_thread::sleep_for(100ms);
    for (int step = 1; step <= 10; ++step) {
        SetCursorPos(before.left + 50 + 3 * step, before.top + 75 + 2 * step);
        SendMouse(MOUSEEVENTF_MOVE);
        std::this_thread::sleep_for(20ms);
    }
    SendMouse(MOUSEEVENTF_LEFTUP);
    // Puts the cursor back at the last step's point (50 + 30, 75 + 20) and sends one more move
    // after the release. A window that was still being dragged would follow this move, so the
    // check below also catches a drag that did not end.
    SetCursorPos(before.left + 80, before.top + 95);
    SendMouse(MOUSEEVENTF_MOVE);
    RECT after{};
    EXPECT_TRUE(Eventually([&] {
        GetWindowRect(frame, &after);
        return after.left == before.left + 30 && after.top == before.top + 20;
    })) << "window at " << after.left << "," << after.top;
    EXPECT_EQ(after.right - after.left, before.right - before.left) << "moved, not resized";
    // The release must also give back the mouse capture.
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(InteractTitle, RightButtonOpensTheProjectorsMenu) {
    // A right click on the movie control at client point 20,20 must open a popup menu; #32768 is
    // the system class of popup menus.
    PostMessageW(control, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(20, 20));
    HWND menu = nullptr;
    EXPECT_TRUE(Eventually([&] {
        menu = FindWindowW(L"#32768", nullptr);
        return menu && IsWindowVisible(menu);
    })) << "the menu is shown" << [] {
        // If the menu never shows, the failure text lists each top-level window's class, with +
        // for visible and - for hidden, to show what appeared instead.
        std::string all;
        EnumWindows([](HWND w, LPARAM p) {
            char name[64];
            GetClassNameA(w, name, 64);
            *reinterpret_cast<std::string*>(p) += std::string(name) + (IsWindowVisible(w) ? "+ " : "- ");
            return TRUE;
        }, LPARAM(&all));
        return all;
    }();
    // Escape is posted to the frame. Escape sent to the movie control ends the title (see
    // EscapeEndsTheTitle), so the final check that the title is still running shows these keys
    // were taken by the menu.
    PostMessageW(frame, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageW(frame, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(Eventually([&] { return !IsWindowVisible(FindWindowW(L"#32768", nullptr)); }));
    EXPECT_TRUE(run.Running());
}

// The player submenu's scale items act on the movie, sent as the window menu sends them.
TEST_F(InteractTitle, ScaleItemsOfTheMenuChangeTheMovieScaling) {
    // The scale mode is read through the script before and after each command; 3 is what
    // ControlScaleMode gives for ScaleNoScale in the layout tests.
    EXPECT_EQ(CallTitle(frame, {"scaleMode"}).answer, "0") << "show all, as the settings say";
    SendMessageW(frame, WM_SYSCOMMAND, kScaleNone, 0);
    EXPECT_EQ(CallTitle(frame, {"scaleMode"}).answer, "3") << "100%: no scaling";
    SendMessageW(frame, WM_SYSCOMMAND, kScaleShowAll, 0);
    EXPECT_EQ(CallTitle(frame, {"scaleMode"}).answer, "0");
}

TEST_F(InteractTitle, EscapeEndsTheTitle) {
    // The lParam values are those of a real key stroke: a repeat count of 1 and scan code 1, and
    // for the release the two top bits that mark a key that was down and is now going up. The
    // title must then exit with code 0.
    PostMessageW(control, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    PostMessageW(control, WM_KEYUP, VK_ESCAPE, 0xC0010001);
    EXPECT_EQ(run.WaitForExit(10s), 0u);
}

TEST_F(InteractTitle, HotKeyEndsTheTitleOnlyWithItsModifiers) {
    SetForegroundWindow(frame);
    std::this_thread::sleep_for(200ms);
    // Q without modifiers must leave the title running; the half-second wait gives a wrong exit
    // time to happen before the check.
    SendKey('Q', false);
    SendKey('Q', true);
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(run.Running()) << "Q alone";
    // Ctrl and Shift go down before Q and come up after it, so Q arrives with both held. The hot
    // key, shown as CTRL+Q in the settings texts, must still match with Shift held as well.
    SendKey(VK_CONTROL, false);
    SendKey(VK_SHIFT, false);
    SendKey('Q', false);
    SendKey('Q', true);
    SendKey(VK_SHIFT, true);
    SendKey(VK_CONTROL, true);
    EXPECT_EQ(run.WaitForExit(10s), 0u) << "Ctrl+Q, with Shift held too";
}

TEST_F(InteractTitle, TrayIconHandlers) {
    // With trayHandlers set to false, a left click on the icon goes to the script's handler, which
    // traces the object it sees as this.
    EXPECT_EQ(CallTitle(frame, {"trayHandlers", "false"}).answer, "false");
    SendMessageW(frame, kTrayNotify, 128, WM_LBUTTONUP);
    EXPECT_TRUE(run.WaitForTrace("tray left [object SysTray]", 5s)) << "the script's handler, this the tray";

    // With true, the title's own handlers act: a double click toggles the frame between hidden and
    // shown, and a later left click must not reach the script, so its trace line appears exactly
    // once.
    EXPECT_EQ(CallTitle(frame, {"trayHandlers", "true"}).answer, "true");
    SendMessageW(frame, kTrayNotify, 128, WM_LBUTTONDBLCLK);
    EXPECT_TRUE(Eventually([&] { return !IsWindowVisible(frame); })) << "a double click hides the shown window";
    SendMessageW(frame, kTrayNotify, 128, WM_LBUTTONDBLCLK);
    EXPECT_TRUE(Eventually([&] { return IsWindowVisible(frame) && !IsIconic(frame); })) << "and shows it again";
    SendMessageW(frame, kTrayNotify, 128, WM_LBUTTONUP);
    std::vector<std::string> lines = run.TraceLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "tray left [object SysTray]"), 1)
        << "the default handler runs instead of the script's";
}

TEST_F(InteractTitle, ScriptObjectsOverTheSettings) {
    // The answer joins the names of the five settings objects and then values read back through
    // them, separated by |; the hot keys must come back in the CTRL+Q and ALT+F4 text form.
    EXPECT_EQ(CallTitle(frame, {"settingsTexts"}).answer,
              "[object Appearance],[object SizeAndPos],[object Interaction],[object Behaviour],[object SysTray]"
              "|CTRL+Q|ALT+F4|272|true|Interact")
        << "hot-key texts both ways; extendContextMenu only adds items";
    // placeAt moves and sizes the window through the settings objects. Its answer "3 9" matches
    // the size and position modes the layout tests use for a custom size at a pixel position
    // (windowSize 3, pos 9). The frame must land at exactly 40,30 with a size of 160 by 120.
    EXPECT_EQ(CallTitle(frame, {"placeAt", "40", "30", "160", "120"}).answer, "3 9");
    RECT window{};
    GetWindowRect(frame, &window);
    EXPECT_EQ(window.left, 40);
    EXPECT_EQ(window.top, 30);
    EXPECT_EQ(window.right - window.left, 160);
    EXPECT_EQ(window.bottom - window.top, 120);
}

TEST_F(InteractTitle, KeepRatioWhileResizing) {
    EXPECT_EQ(CallTitle(frame, {"keepRatio"}).answer, "true");
    RECT before{};
    GetWindowRect(frame, &before);
    // The resize is wrapped in the enter and exit messages of a user's size loop, so the title
    // applies its keep-ratio rule; only the height is set, to 300.
    SendMessageW(frame, WM_ENTERSIZEMOVE, 0, 0);
    SetWindowPos(frame, nullptr, 0, 0, before.right - before.left, 300, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(frame, WM_EXITSIZEMOVE, 0, 0);
    RECT client{};
    GetClientRect(frame, &client);
    EXPECT_EQ(client.bottom, 300);
    // With the 4:3 ratio kept, a client height of 300 pixels gives a width of 300 * 4 / 3 = 400
    // pixels.
    EXPECT_EQ(client.right, 400) << "4:3 kept: the width follows a new height";
}

// Returns the first visible dialog-class (#32770) child of the sheet, which is the page on show.
// Returning FALSE stops the walk at that child; null comes back while no page is visible yet.
HWND FindOptionsPage(HWND sheet) {
    HWND page = nullptr;
    EnumChildWindows(
        sheet,
        [](HWND child, LPARAM found) {
            // A class name longer than the buffer is cut short, so it can never compare equal to
            // #32770.
            wchar_t name[16];
            GetClassNameW(child, name, 16);
            if (wcscmp(name, L"#32770") != 0 || !IsWindowVisible(child)) return TRUE;
            *reinterpret_cast<HWND*>(found) = child;
            return FALSE;
        },
        LPARAM(&page));
    return page;
}

TEST_F(InteractTitle, OptionsSheetStoresAndAppliesTheSettings) {
    constexpr UINT kConfigCommand = 32777;
    constexpr int kCaptionEdit = 1215;
    // The system command opens the options sheet, which the test then finds by its "Options"
    // title.
    PostMessageW(frame, WM_SYSCOMMAND, kConfigCommand, 0);
    HWND sheet = nullptr;
    ASSERT_TRUE(Eventually([&] { return (sheet = FindWindowW(nullptr, L"Options")) != nullptr; }));
    HWND tabs = FindWindowExW(sheet, nullptr, L"SysTabControl32", nullptr);
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 5) << "five pages";
    HWND page = nullptr;
    ASSERT_TRUE(Eventually([&] { return (page = FindOptionsPage(sheet)) != nullptr; }));
    HWND caption = GetDlgItem(page, kCaptionEdit);
    ASSERT_NE(caption, nullptr) << "the appearance page comes first";
    wchar_t text[64] = L"";
    SendMessageW(caption, WM_GETTEXT, 64, LPARAM(text));
    EXPECT_STREQ(text, L"Interact");
    // The caption is replaced as a user would type it; pressing OK must store it, apply it to the
    // frame's title and close the sheet.
    SendMessageW(caption, WM_SETTEXT, 0, LPARAM(L"Changed by the user"));
    PostMessageW(sheet, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(Eventually([&] {
        GetWindowTextW(frame, text, 64);
        return wcscmp(text, L"Changed by the user") == 0;
    })) << "applied to the window";
    EXPECT_FALSE(IsWindow(sheet));
    // A key release on the movie control ends the title. The first run must exit before the second
    // one starts and reads the stored settings.
    PostMessageW(control, WM_KEYUP, VK_ESCAPE, 0xC0010001);
    ASSERT_EQ(run.WaitForExit(10s), 0u);

    CTitleRun again(L"interact.exe");
    HWND second = again.WaitForFrame();
    ASSERT_NE(second, nullptr);
    GetWindowTextW(second, text, 64);
    EXPECT_STREQ(text, L"Changed by the user") << "the next start reads the stored settings";
    // Removes the stored settings so later runs start from the title's defaults again. A failed
    // ASSERT above skips this line; SetUpTestSuite clears the key on the next suite run.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Vantor Tests\\Interact");
}

// Sets a DWORD registry value for the life of the object and puts the old one back.
class CRegistryDword {
public:
    // Creates the key if needed, remembers the old value when one exists, then writes the new one.
    // name is kept only as a pointer, so the string must outlive the object (string literals
    // here).
    CRegistryDword(HKEY root, const wchar_t* key, const wchar_t* name, DWORD value) : name_(name) {
        RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_, nullptr);
        DWORD size = sizeof old_;
        had_ = RegQueryValueExW(key_, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&old_), &size) == ERROR_SUCCESS;
        RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    // Writes back the saved value, or deletes the value if there was none before, then closes the
    // key.
    ~CRegistryDword() {
        if (had_)
            RegSetValueExW(key_, name_, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old_), sizeof old_);
        else
            RegDeleteValueW(key_, name_);
        RegCloseKey(key_);
    }

private:
    HKEY key_ = nullptr;
    const wchar_t* name_;
    DWORD old_ = 0;
    bool had_ = false;
};

TEST(HighDpi, TheWindowGrowsWithTheMonitorsDpi) {
    // Both DPI values are set before the title starts. Because the objects are declared before
    // run, run is destroyed first and the values are restored only after it.
    CRegistryDword desktop(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", 144);
    CRegistryDword fonts(HKEY_CURRENT_CONFIG, L"Software\\Fonts", L"LogPixels", 144);
    CTitleRun run(L"basic.exe");
    HWND frame = run.WaitForFrame();
    ASSERT_NE(frame, nullptr);
    RECT client{};
    GetClientRect(frame, &client);
    // 200 * 144 / 96 = 300 and 150 * 144 / 96 = 225.
    EXPECT_EQ(client.right, 300) << "a 200 by 150 movie at 144 DPI";
    EXPECT_EQ(client.bottom, 225);
}

// A plain window of one colour, behind everything, over the given screen rectangle.
class CBackdrop {
public:
    // Registers a class whose background brush paints the given colour, creates a popup over area
    // and moves it to the bottom of the z-order without activating it, so the frame stays in front
    // and keeps the focus.
    CBackdrop(const RECT& area, COLORREF colour) : brush_(CreateSolidBrush(colour)) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = brush_;
        wc.lpszClassName = L"VantorTestBackdrop";
        RegisterClassW(&wc);
        window_ = CreateWindowExW(WS_EX_NOACTIVATE, wc.lpszClassName, L"", WS_POPUP, area.left, area.top,
                                  area.right - area.left, area.bottom - area.top, nullptr, nullptr, wc.hInstance, nullptr);
        SetWindowPos(window_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        UpdateWindow(window_);
    }
    // The window is destroyed before its class is unregistered, and the brush, which the class
    // uses, is deleted last.
    ~CBackdrop() {
        DestroyWindow(window_);
        UnregisterClassW(L"VantorTestBackdrop", GetModuleHandleW(nullptr));
        DeleteObject(brush_);
    }
    // Dispatches the messages waiting for this thread's windows, so the backdrop gets painted; the
    // test thread owns the backdrop and runs no other message loop.
    void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }

private:
    HBRUSH brush_;
    HWND window_ = nullptr;
};

TEST_F(InteractTitle, TransparentWindowShowsWhatIsBehindTheMovie) {
    RECT area{};
    GetWindowRect(frame, &area);
    // A colour unlike the movie's, laid over the frame's own rectangle so it shows wherever the
    // window lets it through.
    CBackdrop backdrop(area, RGB(0xC0, 0x20, 0x20));
    backdrop.Pump();
    // Setting windowless to true must make the frame layered and drop any clip region. The pixel
    // at 30,30 must then show the movie's shape, and the one at 150,100 must show the backdrop
    // through the window.
    EXPECT_EQ(CallTitle(frame, {"windowless", "true"}).answer, "1");
    EXPECT_TRUE(Eventually([&] { return (GetWindowLongPtrW(frame, GWL_EXSTYLE) & WS_EX_LAYERED) != 0; }))
        << "the frame becomes a layered window";
    EXPECT_EQ(RegionBox(frame).right, -1) << "no clip shape meanwhile";
    COLORREF shape = 0, behind = 0;
    EXPECT_TRUE(Eventually([&] {
        backdrop.Pump();
        shape = ClientPixel(frame, 30, 30);
        behind = ClientPixel(frame, 150, 100);
        return shape == RGB(0xff, 0xcc, 0x00) && behind == RGB(0xC0, 0x20, 0x20);
    })) << std::hex << "movie pixel " << shape << ", background pixel " << behind;

    // Turning it off removes the layered style, and 150,100 must show the movie's own background
    // colour again rather than the backdrop.
    EXPECT_EQ(CallTitle(frame, {"windowless", "false"}).answer, "0");
    EXPECT_TRUE(Eventually([&] { return (GetWindowLongPtrW(frame, GWL_EXSTYLE) & WS_EX_LAYERED) == 0; }));
    COLORREF again = 0;
    EXPECT_TRUE(Eventually([&] {
        backdrop.Pump();
        again = ClientPixel(frame, 150, 100);
        return again == RGB(0x33, 0x66, 0x99);
    })) << "opaque again: the movie's own background, not " << std::hex << again << " box "
        << ClientPixel(frame, 30, 30);
}

}  // namespace
}  // namespace vantor::e2e
