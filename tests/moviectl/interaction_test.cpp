// The pointer and the keyboard as titles use them: clips with button handlers, hit tests on
// the ink of shapes, `enabled`, `hitArea` and `useHandCursor`, dragging with `_droptarget`, and
// `Key.isDown` between a key's down and up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "moviectl/timeline/player.h"
#include "played_movie.h"

using namespace moviectl;

namespace {

using Played = swftest::PlayedMovie;

using Lines = std::vector<std::string>;

// A 200x200 stage: symbol 1 a square (0..50), 2 a disc (0..100), 3 a clip of the square, 4 a
// clip of the disc, 5 a button whose hit state is the disc and whose release traces "button".
std::string movieWith(const std::string& places, const std::string& script) {
  // The places text goes into the first frame's place list and the script into its asm, followed
  // by stop; either may be empty.
  return R"({"version": 7, "width": 200, "height": 200, "symbols": [
    {"id": 1, "type": "shape", "shapes": [{"kind": "rect", "x": 0, "y": 0, "w": 50, "h": 50, "fill": "#ff0000"}]},
    {"id": 2, "type": "shape", "shapes": [{"kind": "ellipse", "x": 0, "y": 0, "w": 100, "h": 100, "fill": "#00ff00"}]},
    {"id": 3, "type": "sprite", "frames": [{"place": [{"id": 1, "depth": 1}]}]},
    {"id": 4, "type": "sprite", "frames": [{"place": [{"id": 2, "depth": 1}]}]},
    {"id": 5, "type": "button", "up": 2, "hit": 2, "actions": [{"on": "release", "steps": [{"trace": "button"}]}]}],
    "frames": [{"place": [)" + places + R"(], "asm": ")" + script + R"(\nstop"}]})";
}

// Assembler lines that give clip `clip` a handler `name` tracing `text`.
std::string handler(const std::string& clip, const std::string& name, const std::string& text) {
  // Defines an anonymous function that traces text and stores it as member name of the clip;
  // handler("box", "onPress", "press") makes box trace press when pressed.
  return "push '" + clip + "'\\ngetVariable\\npush '" + name + "'\\nfunction ''\\npush '" + text +
         "'\\ntrace\\nend\\nsetMember\\n";
}

TEST(Interaction, ClipWithReleaseHandlerActsAsButton) {
  Played p(movieWith(R"({"id": 3, "depth": 1, "name": "box", "x": 20, "y": 20})",
                     handler("box", "onPress", "press") + handler("box", "onRelease", "release") +
                         handler("box", "onRollOver", "over") + handler("box", "onRollOut", "out")));
  // box is the square at 20..70, so moving onto it for the click gives over before press and
  // release.
  p.clickAt(40, 40);
  EXPECT_EQ(p.takeTrace(), (Lines{"over", "press", "release"}));
  p.clickAt(100, 100);  // off the clip
  EXPECT_EQ(p.takeTrace(), (Lines{"out"}));
  // Pressed on the clip, released elsewhere: no release.
  p.moveTo(30, 30);
  p.player.mouseDown();
  p.moveTo(150, 150);
  p.player.mouseUp();
  // The earlier out left the pointer off the clip, so moving back in traces over again.
  EXPECT_EQ(p.takeTrace(), (Lines{"over", "press"}));
}

TEST(Interaction, HitTestsFollowTheInkNotTheBoundingBox) {
  // Both discs have radius 50: the button's centre is (70,70) and the clip's is (170,70). The
  // corners (24,24) and (124,24) are inside each square box but 46*sqrt(2) ≈ 65 from the centre,
  // so only the centres hit.
  struct Case {
    const char* what;
    double x, y;
    Lines want;
  } cases[] = {
      {"button: corner of its disc's box", 24, 24, {}},
      {"button: inside its disc", 70, 70, {"button"}},
      {"clip: corner of its disc's box", 124, 24, {}},
      {"clip: inside its disc", 170, 70, {"disc"}},
  };
  Played p(movieWith(R"({"id": 5, "depth": 1, "x": 20, "y": 20}, {"id": 4, "depth": 2, "name": "disc", "x": 120, "y": 20})",
                     handler("disc", "onRelease", "disc")));
  for (const Case& c : cases) {
    p.clickAt(c.x, c.y);
    EXPECT_EQ(p.takeTrace(), c.want) << c.what;
  }
}

TEST(Interaction, EnabledHitAreaAndHandCursor) {
  // `a` is disabled; `b` answers on the area of clip `zone` (150..200, invisible) only and
  // keeps the arrow cursor.
  std::string script = handler("a", "onRelease", "a") + handler("b", "onRelease", "b") +
                       "push 'a'\\ngetVariable\\npush 'enabled'\\npush false\\nsetMember\\n"
                       "push 'b'\\ngetVariable\\npush 'hitArea'\\npush 'zone'\\ngetVariable\\nsetMember\\n"
                       "push 'b'\\ngetVariable\\npush 'useHandCursor'\\npush false\\nsetMember\\n"
                       "push 'zone'\\ngetVariable\\npush '_visible'\\npush false\\nsetMember\\n";
  // a covers 0..50 on both axes, b covers x 60..110 and y 0..50, and zone covers 150..200; zone is
  // hidden yet still serves as b's hit area.
  Played p(movieWith(R"({"id": 3, "depth": 1, "name": "a", "x": 0, "y": 0},
                        {"id": 3, "depth": 2, "name": "b", "x": 60, "y": 0},
                        {"id": 3, "depth": 3, "name": "zone", "x": 150, "y": 150})",
                     script));
  p.clickAt(10, 10);
  EXPECT_EQ(p.takeTrace(), Lines{}) << "disabled clip";
  p.clickAt(70, 10);
  EXPECT_EQ(p.takeTrace(), Lines{}) << "the clip's own ink is not its hit area";
  p.clickAt(160, 160);
  EXPECT_EQ(p.takeTrace(), Lines{"b"}) << "the hit area";
  // b answers at (160,160) but has useHandCursor set to false, so the cursor stays an arrow.
  EXPECT_FALSE(p.player.wantsHandCursor());
  p.moveTo(10, 10);
  EXPECT_FALSE(p.player.wantsHandCursor()) << "nothing that acts as a button";
}

TEST(Interaction, HandCursorOverButtons) {
  Played p(movieWith(R"({"id": 5, "depth": 1, "x": 0, "y": 0})", ""));
  // (50,50) is the centre of the button's disc at 0..100, and (150,150) is off it.
  p.moveTo(50, 50);
  EXPECT_TRUE(p.player.wantsHandCursor());
  p.moveTo(150, 150);
  EXPECT_FALSE(p.player.wantsHandCursor());
}

TEST(Interaction, DraggedClipFollowsThePointerAndNamesItsDropTarget) {
  // `drag` (the square at 10,10) starts dragging with the pointer at 0,0; `target` is the
  // disc at 100,100.
  Played p(movieWith(R"({"id": 4, "depth": 1, "name": "target", "x": 100, "y": 100},
                        {"id": 3, "depth": 2, "name": "drag", "x": 10, "y": 10})",
                     "push 0\\npush 'drag'\\ngetVariable\\npush 'startDrag'\\ncallMethod\\npop\\n"));
  // The count 0 calls startDrag with no arguments, so the clip keeps its offset from the pointer
  // rather than centring on it.
  std::string x, y, drop;
  p.moveTo(140, 130);
  // Property 0 is _x, 1 is _y and 14 is _droptarget. With the offset of 10,10 kept, pointer
  // (140,130) puts the clip at (150,140), over target's disc at 100..200.
  ASSERT_TRUE(p.player.getProperty("drag", 0, x));
  ASSERT_TRUE(p.player.getProperty("drag", 1, y));
  EXPECT_EQ(x + "," + y, "150,140");  // keeps its offset of 10,10 from the pointer
  ASSERT_TRUE(p.player.getProperty("drag", 14, drop));
  EXPECT_EQ(drop, "/target");
  // At (20,180) the clip sits at (30,190), away from target.
  p.moveTo(20, 180);
  ASSERT_TRUE(p.player.getProperty("drag", 14, drop));
  EXPECT_EQ(drop, "") << "over the empty stage";
  p.player.stopDrag();
  p.moveTo(100, 100);
  ASSERT_TRUE(p.player.getProperty("drag", 0, x));
  EXPECT_EQ(x, "30") << "stays where the drag ended";
}

TEST(Interaction, DragLockedToCentreWithinLimits) {
  // startDrag(true, 0, 0, 100, 50): the clip's origin sits on the pointer, kept in the box.
  Played p(movieWith(R"({"id": 3, "depth": 1, "name": "drag", "x": 10, "y": 10})",
                     "push 50\\npush 100\\npush 0\\npush 0\\npush true\\npush 5\\npush 'drag'\\ngetVariable\\n"
                     "push 'startDrag'\\ncallMethod\\npop\\n"));
  // Pushed last first, the arguments read startDrag(true, 0, 0, 100, 50), locking the origin to
  // the pointer within x 0..100 and y 0..50. So (150,30) is held at x 100, and (-20,90) at (0,50).
  struct Case {
    double x, y;
    const char* want;
  } cases[] = {{40, 30, "40,30"}, {150, 30, "100,30"}, {-20, 90, "0,50"}};
  for (const Case& c : cases) {
    p.moveTo(c.x, c.y);
    std::string x, y;
    ASSERT_TRUE(p.player.getProperty("drag", 0, x));
    ASSERT_TRUE(p.player.getProperty("drag", 1, y));
    EXPECT_EQ(x + "," + y, c.want) << c.x << "," << c.y;
  }
}

TEST(Interaction, KeyIsDownBetweenKeyDownAndKeyUp) {
  // onEnterFrame traces Key.isDown(37) on each of the five advances: before the key, twice while
  // it is down, after keyUp, and after releaseKeys drops the key pressed again.
  Played p(movieWith("", "push '_root'\\ngetVariable\\npush 'onEnterFrame'\\nfunction ''\\n"
                         "push 37\\npush 1\\npush 'Key'\\ngetVariable\\npush 'isDown'\\ncallMethod\\ntrace\\n"
                         "end\\nsetMember\\n"));
  p.player.advance();
  p.player.keyDown(37, 0);
  p.player.advance();
  p.player.advance();
  p.player.keyUp(37);
  p.player.advance();
  p.player.keyDown(37, 0);
  p.player.releaseKeys();  // the player lost the keyboard
  p.player.advance();
  EXPECT_EQ(p.takeTrace(), (Lines{"false", "true", "true", "false", "false"}));
}

}  // namespace

namespace {

TEST(Interaction, MouseListenersWheelAndLeavingTheWindow) {
  // l is a Mouse listener whose onMouseWheel traces wheel plus the delta and whose onMouseDown
  // traces down; box has only onRollOut.
  Played p(movieWith(R"({"id": 3, "depth": 1, "name": "box", "x": 20, "y": 20})",
                     handler("box", "onRollOut", "out") +
                         "push 'l'\\npush 0\\ninitObject\\nsetVariable\\n"
                         "push 'l'\\ngetVariable\\npush 'onMouseWheel'\\nfunction '' 'd'\\n"
                         "push 'wheel '\\npush 'd'\\ngetVariable\\nadd2\\ntrace\\nend\\nsetMember\\n"
                         "push 'l'\\ngetVariable\\npush 'onMouseDown'\\nfunction ''\\npush 'down'\\ntrace\\nend\\nsetMember\\n"
                         "push 'l'\\ngetVariable\\npush 1\\npush 'Mouse'\\ngetVariable\\npush 'addListener'\\ncallMethod\\npop\\n"));
  p.moveTo(30, 30);
  p.player.mouseWheel(-3);
  p.player.mouseDown();
  p.player.mouseUp();
  // Leaving the window takes the pointer off box, which gives out; mouseUp has no handler and
  // traces nothing.
  p.player.mouseLeave();
  EXPECT_EQ(p.takeTrace(), (Lines{"wheel -3", "down", "out"}));
  EXPECT_FALSE(p.player.wantsHandCursor()) << "nothing under a pointer that left";
}

}  // namespace

namespace {

TEST(Interaction, StageSizeModesAndResizeListeners) {
  // get traces a member of Stage, and set assigns one a string.
  auto get = [](const char* member) {
    return "push 'Stage'\\ngetVariable\\npush '" + std::string(member) + "'\\ngetMember\\ntrace\\n";
  };
  auto set = [](const char* member, const char* value) {
    return "push 'Stage'\\ngetVariable\\npush '" + std::string(member) + "'\\npush '" + value + "'\\nsetMember\\n";
  };
  // Stage starts at the movie's 200x200. An unknown scaleMode leaves showAll, NOSCALE reads back
  // as noScale and align rt as TR, and l traces Stage.width from onResize.
  Played p(movieWith("", get("width") + get("height") + set("scaleMode", "bogus") + get("scaleMode") +
                             set("scaleMode", "NOSCALE") + get("scaleMode") + set("align", "rt") + get("align") +
                             "push 'l'\\npush 0\\ninitObject\\nsetVariable\\n"
                             "push 'l'\\ngetVariable\\npush 'onResize'\\nfunction ''\\n" + get("width") + "end\\nsetMember\\n"
                             "push 'l'\\ngetVariable\\npush 1\\npush 'Stage'\\ngetVariable\\npush 'addListener'\\ncallMethod\\npop\\n"));
  EXPECT_EQ(p.takeTrace(), (Lines{"200", "200", "showAll", "noScale", "TR"}));
  // Only the first resize to 300x150 reaches the listener, which traces the new width.
  p.player.viewResized(300, 150);
  p.player.viewResized(300, 150);  // the same size again is no resize
  EXPECT_EQ(p.takeTrace(), (Lines{"300"}));
}

}  // namespace
