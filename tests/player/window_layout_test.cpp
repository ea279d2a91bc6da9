// Window styles, placement and the scale-mode transform of the main window.
#include <gtest/gtest.h>

#include "player/window_layout.h"

namespace vantor {
namespace {

TEST(WindowStyles, FromBorderSettings) {
    // With no border only the popup and system-menu styles are added; the maximize box and help
    // button requested by the icon bits are dropped.
    CWindowStyles none = ComputeWindowStyles(BorderNone, IconMaximize | IconHelp | IconSystemMenu);
    EXPECT_EQ(none.add, style::kPopup | style::kSysMenu) << "no maximize box without a border";
    EXPECT_EQ(none.exAdd, style::kExAppWindow) << "and no help box";
    EXPECT_TRUE(none.exRemove & style::kExClientEdge);

    CWindowStyles single = ComputeWindowStyles(BorderSingle | BorderHideTaskbarButton, IconMinimize);
    EXPECT_EQ(single.add, style::kCaption | style::kMinimizeBox);
    EXPECT_EQ(single.exAdd, 0u) << "a hidden task-bar button: no app-window style";

    // A small caption on a resizable border adds the tool-window style alongside the help and
    // app-window styles.
    CWindowStyles resizable = ComputeWindowStyles(BorderResizable | BorderSmallCaption, IconMaximize | IconHelp);
    EXPECT_EQ(resizable.add, style::kCaption | style::kThickFrame | style::kMaximizeBox);
    EXPECT_EQ(resizable.exAdd, style::kExToolWindow | style::kExContextHelp | style::kExAppWindow);

    CWindowStyles smallNone = ComputeWindowStyles(BorderNone | BorderSmallCaption, 0);
    EXPECT_FALSE(smallNone.exAdd & style::kExToolWindow) << "no small caption on a popup";
    // The remove masks are compared as whole words.
    EXPECT_EQ(none.remove, 0x80CF0000u);
    EXPECT_EQ(single.exRemove, 0x000404A0u);
}

TEST(WindowPlacement, SizesAndPositions) {
    // The window is 300 by 250 around a 292 by 220 client, so the frame adds 8 by 30, on a 1024 by
    // 768 screen.
    CPlacementInputs in;
    in.screenWidth = 1024, in.screenHeight = 768;
    in.movieWidth = 400, in.movieHeight = 300;
    in.windowWidth = 300, in.windowHeight = 250;
    in.clientWidth = 292, in.clientHeight = 220;
    CProjectSettings s;

    // size and pos pick the modes; width, height, left and top are the custom values. Size 0 gives
    // 400 + 8 by 300 + 30 = 408 by 330, and pos 4 centres it at (1024 - 408) / 2 = 308, (768 -
    // 330) / 2 = 219. Size 4 takes its percentage from the height field: 50% of the screen makes
    // the whole window 512 by 384, centred at 256,192.
    struct Case {
        uint32_t size, pos;
        uint16_t width, height, left, top;
        Placement how;
        CRect rect;
    } cases[] = {
        {0, 0, 0, 0, 0, 0, Placement::MoveAndShow, {0, 0, 408, 330}},           // movie plus frame
        {0, 4, 0, 0, 0, 0, Placement::MoveAndShow, {308, 219, 716, 549}},       // centred
        {4, 4, 0, 50, 0, 0, Placement::MoveAndShow, {256, 192, 768, 576}},      // 50 % centred
        {3, 8, 640, 480, 0, 0, Placement::MoveAndShow, {384, 288, 1024, 768}},  // custom, bottom right
        {3, 9, 100, 100, 65535, 7, Placement::MoveAndShow, {65535, 7, 65635, 107}},  // pixels stay unsigned
        {3, 10, 100, 100, 50, 25, Placement::MoveAndShow, {512, 192, 612, 292}},     // percent position
        {1, 4, 0, 0, 0, 0, Placement::FullScreen, {0, 0, 1024, 768}},
        {2, 0, 0, 0, 0, 0, Placement::Maximize, {0, 0, 408, 330}},
    };
    // Size 3 uses the custom values as the outer size, so 640 by 480 at the bottom right starts at
    // 1024 - 640 = 384, 768 - 480 = 288. Pos 10 reads left and top as percentages: 50% of 1024 =
    // 512 and 25% of 768 = 192.
    for (const Case& c : cases) {
        s.windowSize = c.size, s.pos = c.pos, s.customWidth = c.width, s.customHeight = c.height;
        s.left = c.left, s.top = c.top;
        CWindowPlacement p = ComputePlacement(s, in);
        EXPECT_EQ(p.how, c.how) << c.size << "/" << c.pos;
        EXPECT_EQ(p.rect, c.rect) << c.size << "/" << c.pos;
    }

    // With no movie size, size 0 falls back to the window's own 300 by 250.
    in.movieWidth = 0;  // an unreadable movie keeps the window's size
    s.windowSize = 0, s.pos = 0;
    EXPECT_EQ(ComputePlacement(s, in).rect, (CRect{0, 0, 300, 250}));
}

TEST(WindowPlacement, MonitorOriginAndDpi) {
    CPlacementInputs in;
    in.screenLeft = 1920, in.screenTop = -200;
    in.screenWidth = 2400, in.screenHeight = 1600;
    in.dpi = 144;
    in.movieWidth = 400, in.movieHeight = 300;
    in.windowWidth = 312, in.windowHeight = 262;  // 12 and 42 pixels of border and caption
    in.clientWidth = 300, in.clientHeight = 220;
    CProjectSettings s;

    // At 144 DPI, 1.5 times, the movie grows to 600 by 450 and the frame's 12 by 42 is added
    // unscaled, giving 612 by 492 at the monitor's origin.
    s.windowSize = 0, s.pos = 0;
    EXPECT_EQ(ComputePlacement(s, in).rect, (CRect{1920, -200, 1920 + 612, -200 + 492}))
        << "the movie at 1.5 times its size, the frame's borders as they are";
    // 101 by 50 becomes 151.5, rounded to 152, by 75; left 10 becomes 15 and top 65535 becomes
    // 98302.5, rounded to 98303, each added to the monitor origin.
    s.windowSize = 3, s.customWidth = 101, s.customHeight = 50, s.pos = 9, s.left = 10, s.top = 65535;
    EXPECT_EQ(ComputePlacement(s, in).rect, (CRect{1935, -200 + 98303, 1935 + 152, -200 + 98303 + 75}))
        << "custom sizes and pixel positions grow too (rounded), 65535 stays unsigned";
    // Size 4 takes customHeight 50 (customWidth is still 101 from above): 1200 by 800 of the 2400
    // by 1600 monitor, centred 600,400 from its origin.
    s.windowSize = 4, s.customHeight = 50, s.pos = 4;
    EXPECT_EQ(ComputePlacement(s, in).rect, (CRect{1920 + 600, -200 + 400, 1920 + 1800, -200 + 1200}))
        << "percentages are of the monitor, in its own pixels";
    s.windowSize = 1;
    CWindowPlacement full = ComputePlacement(s, in);
    EXPECT_EQ(full.how, Placement::FullScreen);
    EXPECT_EQ(full.rect, (CRect{1920, -200, 4320, 1400})) << "full screen covers the window's monitor";
}

TEST(ScaleTransform, EachMode) {
    // Show all scales by the smaller of 800/400 and 800/300, so by 2; the movie is then 600 tall,
    // and centring it in 800 gives oy = 100.
    CScaleTransform showAll = ComputeScaleTransform(0, 400, 300, 800, 800);
    EXPECT_DOUBLE_EQ(showAll.sx, 2.0);
    EXPECT_EQ(showAll.oy, 100);
    // No border scales by the larger ratio, 800/300 = 8/3; the width 400 * 8/3 ≈ 1066.7 gives ox =
    // (800 - 1066.7) / 2 ≈ -133.3, stored as -133.
    CScaleTransform noBorder = ComputeScaleTransform(1, 400, 300, 800, 800);
    EXPECT_NEAR(noBorder.sx, 8.0 / 3, 1e-9);
    EXPECT_EQ(noBorder.ox, -133);
    // Exact fit scales each axis by its own ratio, 2 on both here.
    CScaleTransform exact = ComputeScaleTransform(2, 400, 300, 800, 600);
    EXPECT_DOUBLE_EQ(exact.sx, 2.0);
    EXPECT_DOUBLE_EQ(exact.sy, 2.0);
    // No scale centres 400 by 300 in 500 by 500: (500 - 400) / 2 = 50 and (500 - 300) / 2 = 100.
    CScaleTransform none = ComputeScaleTransform(3, 400, 300, 500, 500);
    EXPECT_EQ(none.ox, 50);
    EXPECT_EQ(none.oy, 100);
    EXPECT_EQ(ControlScaleMode(ScaleNoScale), 3);
    EXPECT_EQ(ControlScaleMode(ScaleExactFit), 2);
    // A mode outside the known ones maps to -1.
    EXPECT_EQ(ControlScaleMode(7), -1);
}

}  // namespace
}  // namespace vantor
