// Mouse and key settings over the movie: what passes, window dragging, exit keys, lockdown
// keys, hot-key texts and the tray icon's default double click.
#include <gtest/gtest.h>

#include "player/interaction.h"

namespace vantor {
namespace {

TEST(Interaction, MouseMessagesThatReachTheMovie) {
    struct Case {
        uint32_t left, right;
        MouseEvent event;
        bool passes;
    } cases[] = {
        {LeftSend, RightPlayerMenu, MouseEvent::LeftDown, true},
        {LeftDrag, RightPlayerMenu, MouseEvent::LeftDown, true},
        {LeftIgnore, RightPlayerMenu, MouseEvent::LeftDown, false},
        {LeftSend, RightPlayerMenu, MouseEvent::LeftDoubleClick, true},
        {LeftDrag, RightPlayerMenu, MouseEvent::LeftDoubleClick, false},
        {LeftIgnore, RightPlayerMenu, MouseEvent::LeftDoubleClick, false},
        {LeftSend, RightPlayerMenu, MouseEvent::RightDown, true},
        {LeftSend, RightContextMenu, MouseEvent::RightDown, false},
        {LeftSend, RightIgnore, MouseEvent::RightDown, false},
        {LeftSend, RightContextMenu, MouseEvent::RightDoubleClick, true},
        {LeftSend, RightIgnore, MouseEvent::RightDoubleClick, false},
        {LeftIgnore, RightIgnore, MouseEvent::Move, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PassesMouse(c.left, c.right, c.event), c.passes)
            << "left " << c.left << " right " << c.right << " event " << int(c.event);
}

TEST(Interaction, DragMovesTheWindowByTheCursorsTravelAndSwallowsTheMoves) {
    CWindowDrag drag;
    CRect window{100, 50, 500, 350};
    // LeftDown's flag is whether the press is inside the drag region; the press itself still
    // reaches the movie.
    EXPECT_TRUE(drag.LeftDown(true, {200, 100}, window).pass);
    EXPECT_TRUE(drag.Armed());

    // Move takes whether the button is still down, whether the mouse capture is free, and the
    // cursor position; the offset is measured from the press, so (210, 95) minus (200, 100) moves
    // the window by +10, -5.
    CWindowDrag::Step first = drag.Move(true, true, {210, 95});
    EXPECT_TRUE(first.takeCapture);
    EXPECT_FALSE(first.pass) << "the movie sees no moves while the window is dragged";
    EXPECT_EQ(first.moveWindowTo, (CRect{110, 45, 510, 345}));

    // Travel is again measured from the press point, not from the last move: -50, +200 gives {50,
    // 250, 450, 550}; a busy capture does not stop a drag that already holds it.
    CWindowDrag::Step second = drag.Move(true, false, {150, 300});
    EXPECT_FALSE(second.takeCapture) << "the capture is taken once";
    EXPECT_EQ(second.moveWindowTo, (CRect{50, 250, 450, 550}));

    // Releasing the button ends the drag: the capture is given back and the event passes through
    // again.
    CWindowDrag::Step released = drag.Move(false, false, {150, 300});
    EXPECT_TRUE(released.giveCaptureBack);
    EXPECT_TRUE(released.pass);
    EXPECT_FALSE(released.moveWindowTo);
    EXPECT_FALSE(drag.Dragging());
    // A button still held after the release cannot start a new drag; a new press has to arm it
    // first.
    EXPECT_FALSE(drag.Move(true, true, {0, 0}).moveWindowTo) << "a new press is needed";
}

TEST(Interaction, DragNeedsThePressInsideTheRegionAndAFreeMouse) {
    CWindowDrag outside;
    // A press outside the region never arms the drag.
    outside.LeftDown(false, {5, 5}, {0, 0, 10, 10});
    EXPECT_FALSE(outside.Move(true, true, {8, 8}).moveWindowTo);

    CWindowDrag busy;
    busy.LeftDown(true, {5, 5}, {0, 0, 10, 10});
    // While another window holds the capture, the drag waits but stays armed, so a later move with
    // a free capture starts it.
    EXPECT_FALSE(busy.Move(true, false, {8, 8}).moveWindowTo) << "another window holds the capture";
    EXPECT_TRUE(busy.Armed());
    EXPECT_TRUE(busy.Move(true, true, {8, 8}).moveWindowTo);
}

TEST(Interaction, ExitKeys) {
    CProjectSettings s;
    s.exitKeys = ExitOnEsc | ExitOnHotKey;
    s.keyPress = KeyIgnore;
    s.hotKeyCode = 'Q';
    s.hotKeyModifiers = HotCtrl;
    // down holds the modifier flags still held when the key is released.
    struct Case {
        uint32_t vk;
        uint16_t down;
        bool exits;
    } cases[] = {
        {0x1B, 0, true},                  // Esc, even while keys are ignored
        {'Q', HotCtrl, true},             //
        {'Q', HotCtrl | HotShift, true},  // other modifiers may be held too
        {'Q', 0, false},                  // Ctrl released first
        {'Q', HotShift, false},
        {'W', HotCtrl, false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsExitKeyRelease(s, c.vk, c.down), c.exits) << c.vk << " " << c.down;
    // With no exit keys set, neither Esc nor the hot key exits.
    s.exitKeys = 0;
    EXPECT_FALSE(IsExitKeyRelease(s, 0x1B, 0));
    EXPECT_FALSE(IsExitKeyRelease(s, 'Q', HotCtrl));
    s.exitKeys = ExitOnHotKey;
    // A hot key code of 0 means no hot key, so a release of key 0 does not match it.
    s.hotKeyCode = 0;
    EXPECT_FALSE(IsExitKeyRelease(s, 0, 0)) << "no hot key set";
}

TEST(Interaction, LockdownKeys) {
    // Under DisableAltTab, 0x09 is blocked only with the first modifier flag and 0x1B only with
    // the second.
    EXPECT_TRUE(IsLockedDownKey(DisableAltTab, 0, 0x09, true, false));
    EXPECT_TRUE(IsLockedDownKey(DisableAltTab, 0, 0x1B, false, true));
    EXPECT_FALSE(IsLockedDownKey(DisableAltTab, 0, 0x09, false, false)) << "plain Tab types";
    EXPECT_FALSE(IsLockedDownKey(0, 0, 0x09, true, false));
    // Windows-key lockdown comes from the separate second mask; DisableAltTab alone lets 0x5B
    // through.
    EXPECT_TRUE(IsLockedDownKey(0, KeyDisableWinKeys, 0x5B, false, false));
    EXPECT_TRUE(IsLockedDownKey(0, KeyDisableWinKeys, 0x5D, false, false));
    EXPECT_FALSE(IsLockedDownKey(DisableAltTab, 0, 0x5B, false, false));
}

TEST(Interaction, HotKeyTexts) {
    struct Case {
        const char* text;
        CHotKey parsed;
    } cases[] = {
        {"Ctrl+Q", {'Q', HotCtrl}},
        {"ctrl + shift + alt + x", {'X', HotCtrl | HotShift | HotAlt}},
        {"Alt+home", {0x24, HotAlt | HotExtended}},
        {"Shift+Ins", {0x2D, HotShift | HotExtended}},
        {"end", {0x23, HotExtended}},
        {"Ctrl+Num 7", {0x67, HotCtrl}},
        {"F12", {0x7B, 0}},
        {"f1", {0x70, 0}},
        {"F13", {'F', 0}},
        {"9", {'9', 0}},
        {"", {0, 0}},
        {"Ctrl", {0, HotCtrl}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseHotKey(c.text), c.parsed) << c.text;

    // The test namer puts "x" before extended keys and then the key as a character, so 0x24 prints
    // as "$".
    auto name = [](uint16_t key, bool extended) { return std::string(extended ? "x" : "") + char(key); };
    EXPECT_EQ(FormatHotKey({}, name), "None");
    // Modifiers print in CTRL, SHIFT, ALT order whatever order their flags were set in; an empty
    // hot key prints "None".
    EXPECT_EQ(FormatHotKey({'Q', HotAlt | HotShift | HotCtrl}, name), "CTRL+SHIFT+ALT+Q");
    EXPECT_EQ(FormatHotKey({0x24, HotExtended}, name), "x$");
}

TEST(Interaction, TrayDefaultHandler) {
    // Double clicking the tray icon toggles: hidden becomes shown and restored, shown becomes
    // minimized and hidden, and minimized is only restored.
    EXPECT_EQ(ToggleFor(TrayWindowState::Hidden), TrayToggle::ShowAndRestore);
    EXPECT_EQ(ToggleFor(TrayWindowState::Shown), TrayToggle::MinimizeAndHide);
    EXPECT_EQ(ToggleFor(TrayWindowState::Minimized), TrayToggle::Restore);
    EXPECT_EQ(TrayFirstItemText(TrayWindowState::Minimized, "Quiz"), "Restore Quiz");
    EXPECT_EQ(TrayFirstItemText(TrayWindowState::Hidden, "Quiz"), "Show Quiz");
    // The verb and a space always come first, so an empty title leaves the trailing space.
    EXPECT_EQ(TrayFirstItemText(TrayWindowState::Shown, ""), "Hide ");
}

}  // namespace
}  // namespace vantor
