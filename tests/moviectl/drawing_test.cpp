// Drawing by script (lineStyle, beginFill, beginGradientFill, moveTo, lineTo, curveTo,
// endFill, clear) and setMask, checked on the pixels of the rendered stage and on the bounds
// and hit tests that drawn ink takes part in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "moviectl/render/raster.h"
#include "moviectl/timeline/player.h"
#include "asm_calls.h"
#include "played_movie.h"

using namespace moviectl;

namespace {

using Played = swftest::PlayedMovie;
using Lines = std::vector<std::string>;

using swftest::call;

// The outline of a rectangle from the pen's place, drawn with lineTo.
std::string rect(const std::string& target, int x, int y, int w, int h) {
  // For rect("", 20, 20, 100, 100) the pen visits (20,20), (120,20), (120,120), (20,120) and
  // (20,20), so the outline closes itself before any endFill.
  auto n = [](int v) { return std::to_string(v); };
  return call(target, "moveTo", {n(x), n(y)}) + call(target, "lineTo", {n(x + w), n(y)}) +
         call(target, "lineTo", {n(x + w), n(y + h)}) + call(target, "lineTo", {n(x), n(y + h)}) +
         call(target, "lineTo", {n(x), n(y)});
}

// One frame on a 200x200 stage runs the script and then stop. The script sits inside a JSON
// string, so its line breaks are written as backslash-n escapes.
std::string movieWith(const std::string& script) {
  return R"({"version": 8, "width": 200, "height": 200, "frames": [{"asm": ")" + script + R"(\nstop"}]})";
}

// The view scale of 1/20 on both axes maps the player's units onto pixels, so a script's stage
// point (70,70) is surface pixel (70,70).
Surface render(Player& player, bool antiAlias = true) {
  Surface s(200, 200);
  RenderOptions ro;
  ro.antiAlias = antiAlias;
  ro.view.a = ro.view.d = 1.0 / 20;
  renderPlayer(player, s, ro);
  return s;
}

// How far apart two colours are: the largest difference of a channel.
int distance(uint32_t px, uint32_t rgb) {
  // Only the three low bytes count, the red, green and blue of 0xRRGGBB; distance(0x7f0081,
  // 0x800080) is 1.
  int d = 0;
  for (int sh = 0; sh < 24; sh += 8) d = std::max(d, std::abs(int((px >> sh) & 0xFF) - int((rgb >> sh) & 0xFF)));
  return d;
}

// Zero-padded so that blue prints as 0000ff, the form of a Probe's want; the top byte is dropped.
std::string hex(uint32_t px) {
  char b[16];
  std::snprintf(b, sizeof b, "%06x", px & 0xFFFFFF);
  return b;
}

struct Probe {
  int x, y;
  const char* want;  // rrggbb
};

// A new movie per call keeps cases from sharing any drawing, and a failure names the case and the
// pixel.
void expectPixels(const std::string& what, const std::string& script, const std::vector<Probe>& probes) {
  Played p(movieWith(script));
  Surface s = render(p.player);
  for (const Probe& pr : probes) EXPECT_EQ(hex(s.at(pr.x, pr.y)), pr.want) << what << " at " << pr.x << "," << pr.y;
}

TEST(Drawing, FillsAndLinesOnTheRootTimeline) {
  // Black at alpha 50 over the white stage gives about 0x80 in each channel, hence 808080.
  struct Case {
    const char* what;
    // In the too-few-arguments case the one-argument lineTo and the two-argument curveTo add
    // nothing. That leaves (0,0), (150,0), (150,150), closed by endFill, so (100,40) above the
    // diagonal is blue and (40,100) below it stays white.
    std::string script;
    // The curve from (0,100) with control (100,0) to (200,100) reaches y = 0.25*100 + 0.5*0 +
    // 0.25*100 = 50 at x = 100, so (100,60) is in and (100,40) is out. At x = 20 the curve is at y
    // = 82, below (20,60). In the later-fill case (100,75) lies on the first square's edge line,
    // but the red square drawn after it covers it.
    std::vector<Probe> probes;
  } cases[] = {
      {"closed square", call("", "beginFill", {"16711680"}) + rect("", 20, 20, 100, 100) + call("", "endFill", {}),
       {{70, 70, "ff0000"}, {10, 10, "ffffff"}, {130, 70, "ffffff"}}},
      {"an open outline is closed by endFill",
       call("", "beginFill", {"255"}) + call("", "moveTo", {"20", "20"}) + call("", "lineTo", {"120", "20"}) +
           call("", "lineTo", {"120", "120"}) + call("", "endFill", {}),
       {{100, 40, "0000ff"}, {40, 100, "ffffff"}}},
      {"alpha 50 over white", call("", "beginFill", {"0", "50"}) + rect("", 0, 0, 100, 100) + call("", "endFill", {}),
       {{50, 50, "808080"}}},
      {"a stroke without a fill leaves the inside empty",
       call("", "lineStyle", {"4", "65280"}) + rect("", 20, 20, 100, 100),
       {{20, 70, "00ff00"}, {70, 120, "00ff00"}, {70, 70, "ffffff"}}},
      {"a later fill and its lines cover earlier ones",
       call("", "beginFill", {"255"}) + call("", "lineStyle", {"10", "65280"}) + rect("", 0, 0, 100, 100) +
           call("", "endFill", {}) + call("", "beginFill", {"16711680"}) + rect("", 50, 50, 100, 100) +
           call("", "endFill", {}),
       {{30, 30, "0000ff"}, {100, 25, "00ff00"}, {100, 75, "ff0000"}, {150, 100, "00ff00"}}},
      {"moveTo inside a fill starts a second outline",
       call("", "beginFill", {"255"}) + rect("", 0, 0, 50, 50) + rect("", 100, 100, 50, 50) + call("", "endFill", {}),
       {{25, 25, "0000ff"}, {125, 125, "0000ff"}, {75, 75, "ffffff"}}},
      {"curveTo bulges towards its control point",
       call("", "beginFill", {"255"}) + call("", "moveTo", {"0", "100"}) + call("", "curveTo", {"100", "0", "200", "100"}) +
           call("", "endFill", {}),
       {{100, 60, "0000ff"}, {100, 40, "ffffff"}, {20, 60, "ffffff"}}},
      {"clear takes away everything drawn before",
       call("", "beginFill", {"255"}) + rect("", 0, 0, 100, 100) + call("", "endFill", {}) + call("", "clear", {}) +
           call("", "beginFill", {"16711680"}) + rect("", 100, 100, 50, 50),
       {{50, 50, "ffffff"}, {125, 125, "ff0000"}}},
      {"beginFill without a colour fills nothing",
       call("", "beginFill", {}) + rect("", 0, 0, 100, 100) + call("", "endFill", {}), {{50, 50, "ffffff"}}},
      {"too few arguments draw nothing",
       call("", "beginFill", {"255"}) + call("", "moveTo", {"0", "0"}) + call("", "lineTo", {"150", "0"}) +
           call("", "lineTo", {"150"}) +
           call("", "lineTo", {"150", "150"}) + call("", "curveTo", {"0", "150"}) + call("", "endFill", {}),
       {{100, 40, "0000ff"}, {40, 100, "ffffff"}}},
      {"coordinates that are no numbers or far off the stage are harmless",
       call("", "beginFill", {"255"}) + call("", "moveTo", {"'x'", "1e300"}) + call("", "lineTo", {"-1e300", "1e308"}) +
           call("", "lineTo", {"0", "0"}) + call("", "endFill", {}) + call("", "beginFill", {"16711680"}) +
           rect("", 150, 150, 40, 40),
       {{170, 170, "ff0000"}}},
  };
  for (const Case& c : cases) expectPixels(c.what, c.script, c.probes);
}

// Colours and alphas and ratios and the gradient box, as arrays and an object built in script.
std::string gradient(const std::string& type, const std::string& box) {
  // Registers 0 to 2 get the colours, the alphas 100 and 100, and the ratios 0 and 255; register 3
  // gets the object that box leaves on the stack. storeRegister keeps its value on the stack,
  // hence each pop. Pushed last first with a count of 5, the call is beginGradientFill(type,
  // colours, alphas, ratios, matrix), with red (16711680) as the first colour.
  return "push 255\\npush 16711680\\npush 2\\ninitArray\\nstoreRegister 0\\npop\\n"
         "push 100\\npush 100\\npush 2\\ninitArray\\nstoreRegister 1\\npop\\n"
         "push 255\\npush 0\\npush 2\\ninitArray\\nstoreRegister 2\\npop\\n" +
         box +
         "storeRegister 3\\npop\\npushRegister 3\\npushRegister 2\\npushRegister 1\\npushRegister 0\\npush '" +
         type + "'\\npush 5\\npush 'beginGradientFill'\\ncallFunction\\npop\\n";
}

TEST(Drawing, GradientFillsFollowTheirBox) {
  // Six name-value pairs give a box over the whole stage with no rotation.
  const std::string box =
      "push 'matrixType'\\npush 'box'\\npush 'x'\\npush 0\\npush 'y'\\npush 0\\npush 'w'\\npush 200\\npush 'h'\\n"
      "push 200\\npush 'r'\\npush 0\\npush 6\\ninitObject\\n";
  const std::string rows = "push 'a'\\npush 0\\npush 'b'\\npush 200\\npush 'd'\\npush -200\\npush 'e'\\npush 0\\n"
                           "push 'g'\\npush 100\\npush 'h'\\npush 100\\npush 6\\ninitObject\\n";
  Played linear(movieWith(gradient("linear", box) + rect("", 0, 0, 200, 200) + call("", "endFill", {})));
  Surface s = render(linear.player);
  // Ratio 0 is red at the left and ratio 255 is blue at the right. Midway both channels are near
  // 0x80, giving 0x800080, and the limit of 8 leaves room for interpolation.
  EXPECT_LT(distance(s.at(2, 100), 0xff0000), 8) << hex(s.at(2, 100));
  EXPECT_LT(distance(s.at(197, 100), 0x0000ff), 8) << hex(s.at(197, 100));
  EXPECT_LT(distance(s.at(100, 100), 0x800080), 8) << hex(s.at(100, 100));

  // The rows of a 3x3 matrix that turns the gradient a quarter: red at the top, blue below.
  Played turned(movieWith(gradient("linear", rows) + rect("", 0, 0, 200, 200) + call("", "endFill", {})));
  Surface t = render(turned.player);
  EXPECT_LT(distance(t.at(100, 2), 0xff0000), 8) << hex(t.at(100, 2));
  EXPECT_LT(distance(t.at(100, 197), 0x0000ff), 8) << hex(t.at(100, 197));

  Played radial(movieWith(gradient("radial", box) + rect("", 0, 0, 200, 200) + call("", "endFill", {})));
  Surface r = render(radial.player);
  // The fill is red at the box's centre; the corner (2,2), farther out than the box's sides, takes
  // the last colour, blue.
  EXPECT_LT(distance(r.at(100, 100), 0xff0000), 8) << hex(r.at(100, 100));
  EXPECT_LT(distance(r.at(2, 2), 0x0000ff), 8) << hex(r.at(2, 2));

  // An argument count of 1 gives beginGradientFill only its type; with no fill and no lineStyle
  // the stage stays white.
  Played broken(movieWith(
      "push 'linear'\\npush 1\\npush 'beginGradientFill'\\ncallFunction\\npop\\n" + rect("", 0, 0, 200, 200)));
  EXPECT_EQ(hex(render(broken.player).at(100, 100)), "ffffff");
}

// A clip made by script at (50, 50) with a filled 40x20 rectangle and a 10-pixel line.
std::string drawnClip() {
  // Stage (50,50) is c's local origin. Half the 10-wide line, 5, reaches past its ends and below
  // it, so the ink spans local x -5..45 and y 0..45, giving width 50 and height 45.
  return call("", "createEmptyMovieClip", {"'c'", "1"}) + "push 'c'\\ngetVariable\\npush '_x'\\npush 50\\nsetMember\\n" +
         "push 'c'\\ngetVariable\\npush '_y'\\npush 50\\nsetMember\\n" + call("c", "beginFill", {"255"}) +
         rect("c", 0, 0, 40, 20) + call("c", "endFill", {}) + call("c", "lineStyle", {"10", "0"}) +
         call("c", "moveTo", {"0", "40"}) + call("c", "lineTo", {"40", "40"});
}

std::string traceOf(const std::string& expr) {
  return "push 'c'\\ngetVariable\\npush '" + expr + "'\\ngetMember\\ntrace\\n";
}

TEST(Drawing, DrawnInkHasBoundsAndIsHit) {
  // Arguments are pushed last first, so these calls are hitTest(60, 60, true), hitTest(80, 60,
  // true) and hitTest(95, 60, true). Local (10,10) and (30,10) are on the fill, while local
  // (45,10) is inside the bounds yet on no ink.
  Played p(movieWith(drawnClip() + traceOf("_width") + traceOf("_height") +
                     "push true\\npush 60\\npush 60\\npush 3\\npush 'c'\\ngetVariable\\npush 'hitTest'\\ncallMethod\\ntrace\\n"
                     "push true\\npush 60\\npush 80\\npush 3\\npush 'c'\\ngetVariable\\npush 'hitTest'\\ncallMethod\\ntrace\\n"
                     "push true\\npush 60\\npush 95\\npush 3\\npush 'c'\\ngetVariable\\npush 'hitTest'\\ncallMethod\\ntrace\\n"));
  // The line's half width reaches past its ends and below it.
  EXPECT_EQ(p.takeTrace(), (Lines{"50", "45", "true", "true", "false"}));
  Surface s = render(p.player);
  // Local (20,10) is on the fill, then local (20,40) is on the line.
  EXPECT_EQ(hex(s.at(70, 60)), "0000ff");
  EXPECT_EQ(hex(s.at(70, 90)), "000000");
}

TEST(Drawing, DuplicatesCarryTheirDrawingAndDrawOnAlone) {
  // d copies c's drawing at depth 2 and is moved to x 120 before c is cleared, so stage (140,60)
  // and (140,90) are d's fill and line.
  Played p(movieWith(drawnClip() + call("c", "duplicateMovieClip", {"'d'", "2"}) +
                     "push 'd'\\ngetVariable\\npush '_x'\\npush 120\\nsetMember\\n" + call("c", "clear", {})));
  Surface s = render(p.player);
  EXPECT_EQ(hex(s.at(70, 60)), "ffffff");  // the original was cleared
  EXPECT_EQ(hex(s.at(140, 60)), "0000ff");
  EXPECT_EQ(hex(s.at(140, 90)), "000000");
}

TEST(Drawing, SetMaskShowsAClipOnlyThroughItsMask) {
  // holder at x 50 shifts m's fill (local x 0..100, y 50..150) to stage 50..150 on both axes, so
  // it overlaps shown's red 0..100 only from 50 to 100.
  const std::string clips = call("", "createEmptyMovieClip", {"'shown'", "1"}) + call("shown", "beginFill", {"16711680"}) +
                            rect("shown", 0, 0, 100, 100) + call("shown", "endFill", {}) +
                            call("", "createEmptyMovieClip", {"'holder'", "2"}) +
                            "push 'holder'\\ngetVariable\\npush '_x'\\npush 50\\nsetMember\\n" +
                            call("holder", "createEmptyMovieClip", {"'m'", "1"}) +
                            call("holder.m", "beginFill", {"255"}) + rect("holder.m", 0, 50, 100, 100) +
                            call("holder.m", "endFill", {});
  // When masked, only (75,75) lies in both squares. With the mask set to null, m draws in blue
  // again, and once m is removed nothing is at (125,125).
  struct Case {
    const char* what;
    std::string script;
    std::vector<Probe> probes;
  } cases[] = {
      {"masked", clips + call("shown", "setMask", {"@holder.m"}),
       // The mask's ink lies at 50..150 on the stage (its parent moved it); the mask is not drawn.
       {{25, 25, "ffffff"}, {75, 75, "ff0000"}, {75, 25, "ffffff"}, {125, 125, "ffffff"}}},
      {"mask taken away again", clips + call("shown", "setMask", {"@holder.m"}) + call("shown", "setMask", {"null"}),
       {{25, 25, "ff0000"}, {125, 125, "0000ff"}}},
      {"a removed mask masks no more",
       clips + call("shown", "setMask", {"@holder.m"}) + call("holder.m", "removeMovieClip", {}),
       {{25, 25, "ff0000"}, {125, 125, "ffffff"}}},
  };
  for (const Case& c : cases) expectPixels(c.what, c.script, c.probes);
}

// The low quality settings draw edges without anti-aliasing: every pixel is the fill or the
// background, never a blend of both.
TEST(Drawing, EdgesWithoutAntiAliasingAreWhollyInOrOut) {
  // At t = 0.5 the upper curve reaches y = 0.25*100 + 0.5*(-60) + 0.25*100 = 20 and the lower one
  // y = 180. Each half covers about 2/3 * 180.3 * 80 ≈ 9600 pixels, so near 19000 are inked, well
  // past the 10000 asked. The fractional ends put the edges between pixel centres.
  Played p(movieWith(call("", "beginFill", {"0"}) + call("", "moveTo", {"10.3", "100"}) +
                     call("", "curveTo", {"100", "-60", "190.6", "100"}) + call("", "curveTo", {"100", "260", "10.3", "100"}) +
                     call("", "endFill", {})));
  for (bool antiAlias : {true, false}) {
    Surface s = render(p.player, antiAlias);
    size_t blended = 0, inked = 0;
    for (uint32_t px : s.pixels) {
      // A pixel is blended when it is neither pure black (the fill) nor pure white (the stage);
      // the top byte is masked off in both counts.
      blended += (px & 0xFFFFFF) != 0 && (px & 0xFFFFFF) != 0xFFFFFF;
      inked += (px & 0xFFFFFF) == 0;
    }
    EXPECT_GT(inked, 10000u) << antiAlias;
    if (antiAlias)
      EXPECT_GT(blended, 100u);
    else
      EXPECT_EQ(blended, 0u);
  }
}

}  // namespace
