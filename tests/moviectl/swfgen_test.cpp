// swfgen descriptions played back by the movie control: actions, shapes, sprites, labels,
// buttons and the assembler, and clear errors for bad descriptions.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "moviectl/timeline/player.h"
#include "moviectl/render/raster.h"
#include "moviectl/script/actions.h"
#include "swfgen.h"

using namespace moviectl;

namespace {

struct Played {
  Player player;
  std::vector<std::string> trace;
  std::vector<std::pair<std::string, std::string>> commands;
  bool ok = false;
  explicit Played(const std::string& json) {
    std::vector<uint8_t> swf;
    std::string error;
    EXPECT_TRUE(swfgen::generate(json, swf, error)) << error;
    player.onTrace = [this](const std::string& t) { trace.push_back(t); };
    player.onFSCommand = [this](const std::string& c, const std::string& a) { commands.emplace_back(c, a); };
    ok = player.load(swf.data(), swf.size());
  }
};

const char* kMovie = R"({
  "version": 7, "width": 200, "height": 100, "background": "#000000", "compress": true,
  "symbols": [
    {"id": 1, "type": "shape", "shapes": [
      {"kind": "rect", "x": 0, "y": 0, "w": 50, "h": 50, "fill": "#ff0000"},
      {"kind": "ellipse", "x": 100, "y": 0, "w": 50, "h": 50, "fill": "#00ff00", "line": "#0000ff", "lineWidth": 2}]},
    {"id": 2, "type": "sprite", "frames": [
      {"actions": [{"trace": "sprite 1"}]},
      {"label": "two", "actions": [{"trace": "sprite 2"}, {"stop": true}]}]},
    {"id": 3, "type": "button", "up": 1, "hit": 1, "actions": [
      {"on": "press", "steps": [{"fscommand": ["pressed", "button"]}]}]}
  ],
  "frames": [
    {"label": "start", "place": [{"id": 1, "depth": 1}, {"id": 2, "depth": 2, "name": "kid"},
                                 {"id": 3, "depth": 3, "name": "btn", "x": 0, "y": 60}],
     "actions": [{"setVariable": ["greeting", "hello"]}, {"fscommand": ["ready", "1"]}],
     "asm": "push 'greeting'\ngetVariable\ntrace\nstop"}
  ]
})";

}  // namespace

TEST(Swfgen, MovieActionsAndTimelinesPlay) {
  Played p(kMovie);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.trace, (std::vector<std::string>{"hello", "sprite 1"}));
  ASSERT_EQ(p.commands.size(), 1u);
  EXPECT_EQ(p.commands[0], std::make_pair(std::string("ready"), std::string("1")));
  p.player.advance();
  EXPECT_EQ(p.trace.back(), "sprite 2");
  EXPECT_EQ(p.player.currentLabel("/kid"), "two");
  std::string v;
  EXPECT_TRUE(p.player.getVariable("greeting", v));
  EXPECT_EQ(v, "hello");
}

TEST(Swfgen, ShapesDrawWhereDescribed) {
  Played p(kMovie);
  ASSERT_TRUE(p.ok);
  Surface s(200, 100);
  RenderOptions ro;
  ro.view = stageTransform(Rect{0, 4000, 0, 2000}, 200, 100, ScaleMode::ShowAll);
  renderPlayer(p.player, s, ro);
  EXPECT_EQ(s.at(25, 25), 0xFFFF0000u);   // rectangle
  EXPECT_EQ(s.at(125, 25), 0xFF00FF00u);  // ellipse centre
  EXPECT_EQ(s.at(149, 25) & 0xFF, 0xFFu); // its blue outline at the right edge
  EXPECT_EQ(s.at(180, 90), 0xFF000000u);  // background
  EXPECT_EQ(s.at(25, 85), 0xFFFF0000u);   // the button shows its up state
}

TEST(Swfgen, ButtonsFromDescriptionsAnswerThePointer) {
  Played p(kMovie);
  ASSERT_TRUE(p.ok);
  p.player.mouseMove(25 * 20, 85 * 20);
  p.player.mouseDown();
  ASSERT_EQ(p.commands.size(), 2u);
  EXPECT_EQ(p.commands[1].first, "pressed");
}

TEST(Swfgen, AssemblerFunctionBlocksAndRegisters) {
  // function add(a, b) { return a + b; } with the second parameter in register 1.
  Played p(R"({"version": 7, "frames": [{"asm": "function2 'add' 2 0 'a:0' 'b:1'\npush 'a'\ngetVariable\npushRegister 1\nadd2\nreturn\nend\npush 4\npush 3\npush 2\npush 'add'\ncallFunction\nstoreRegister 2\npop\npushRegister 2\ntrace\npush 'o'\npush 'k'\npush 'v'\npush 1\ninitObject\nsetVariable\npush 'o'\ngetVariable\nwith\npush 'k'\ngetVariable\ntrace\nend"}]})");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.trace, (std::vector<std::string>{"7", "v"}));
}

TEST(Swfgen, AssemblerJumpsAndErrors) {
  Played p(R"({"frames": [{"asm": "push 3\nloop:\ndup\ntrace\ndecrement\ndup\nif loop\npop"}]})");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.trace, (std::vector<std::string>{"3", "2", "1"}));

  struct Bad {
    const char* json;
    const char* fragment;
  } bad[] = {
      {"{", "JSON: expected a name"},
      {R"({"frames": []})", "at least one frame"},
      {R"({"frames": [{"asm": "frobnicate"}]})", "unknown action frobnicate"},
      {R"({"frames": [{"asm": "jump nowhere"}]})", "unknown label nowhere"},
      {R"({"frames": [{"asm": "end"}]})", "end without function or with"},
      {R"({"frames": [{"asm": "function 'f'\npush 1"}]})", "block without end"},
      {R"({"frames": [{"asm": "function f"}]})", "takes a quoted name"},
      {R"({"frames": [{"actions": [{"explode": 1}]}]})", "unknown step explode"},
      {R"({"symbols": [{"id": 1, "type": "shape", "shapes": [{"kind": "blob"}]}], "frames": [{}]})", "unknown shape kind blob"},
      {R"({"version": 42, "frames": [{}]})", "version"},
  };
  for (auto& b : bad) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_FALSE(swfgen::generate(b.json, out, error)) << b.json;
    EXPECT_NE(error.find(b.fragment), std::string::npos) << error;
  }
}

// The assembler takes its single-byte actions from the interpreter's table: every one of them
// assembles to its own code under its name in any case, and no code or name is there twice.
TEST(Swfgen, AssemblerSharesTheInterpretersActionTable) {
  std::set<uint8_t> codes;
  std::set<std::string> names;
  for (const auto& a : moviectl::kActions) {
    uint8_t code = static_cast<uint8_t>(a.code);
    EXPECT_TRUE(codes.insert(code).second) << a.name;
    std::string lower;
    for (const char* c = a.name; *c; ++c) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    EXPECT_TRUE(names.insert(lower).second) << a.name;
    EXPECT_STREQ(moviectl::actionName(code), a.name);
    if (moviectl::hasPayload(a.code) || a.code == moviectl::Action::End) continue;
    for (const std::string& spelling : {std::string(a.name), lower}) {
      std::vector<uint8_t> out;
      std::string error;
      ASSERT_TRUE(swfgen::assemble(spelling, out, error)) << spelling << ": " << error;
      EXPECT_EQ(out, std::vector<uint8_t>{code}) << spelling;
    }
  }
  EXPECT_EQ(moviectl::actionName(0x01), nullptr);
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_FALSE(swfgen::assemble("end", out, error));  // End closes blocks; it is no action to write
}

// Static text in an embedded font: each glyph is its outline scaled from the em square to the
// run's height, placed along the baseline by the advances, in the run's colour; text in a
// button's up state is drawn too.
TEST(Swfgen, StaticTextDrawsGlyphsInTheirColoursAndPlaces) {
  // "I" is a bar over x 100..400 of its 1024 em square, from the baseline up to 700; "-" a
  // low bar. At 40 pixels an em unit is 40/1024 of a pixel.
  Played p(R"({"version": 7, "width": 200, "height": 200, "background": "#ffffff",
    "symbols": [
      {"id": 1, "type": "font", "name": "Bars", "glyphs": [
        {"char": "I", "advance": 500, "shapes": [{"kind": "rect", "x": 100, "y": -700, "w": 300, "h": 700}]},
        {"char": "-", "advance": 600, "shapes": [{"kind": "polygon", "points": [[0, -300], [600, -300], [600, -200], [0, -200]]}]}]},
      {"id": 2, "type": "text", "runs": [
        {"font": 1, "size": 40, "color": "#ff0000", "x": 20, "y": 60, "text": "II"},
        {"font": 1, "size": 40, "color": "#0000ff", "x": 20, "y": 120, "text": "-I"}]},
      {"id": 3, "type": "text", "runs": [{"font": 1, "size": 20, "color": "#00ff00", "x": 0, "y": 20, "text": "I"}]},
      {"id": 4, "type": "button", "up": 3, "hit": 3}],
    "frames": [{"place": [{"id": 2, "depth": 1}, {"id": 4, "depth": 2, "x": 150, "y": 150}]}]})");
  ASSERT_TRUE(p.ok);
  Surface s(200, 200);
  RenderOptions ro;
  ro.view = stageTransform(Rect{0, 4000, 0, 4000}, 200, 200, ScaleMode::ShowAll);
  renderPlayer(p.player, s, ro);
  struct Point {
    int x, y;
    uint32_t want;
    const char* what;
  } points[] = {
      {30, 46, 0xFFFF0000u, "first I"},          // x 23.9..35.6, y 32.7..60
      {49, 46, 0xFFFF0000u, "second I, one advance (19.5 px) on"},
      {40, 46, 0xFFFFFFFFu, "between the bars"},
      {30, 25, 0xFFFFFFFFu, "above the cap height"},
      {30, 64, 0xFFFFFFFFu, "below the baseline"},
      {35, 110, 0xFF0000FFu, "dash of the second run"},  // y 108.3..112.2
      {50, 106, 0xFF0000FFu, "I after the dash's wider advance"},  // x 47.3..59
      {44, 106, 0xFFFFFFFFu, "between dash and I"},
      {155, 163, 0xFF00FF00u, "the button's up state"},  // x 152..157.8, y 156.3..170
  };
  for (const auto& pt : points) EXPECT_EQ(s.at(pt.x, pt.y), pt.want) << pt.what;
}
