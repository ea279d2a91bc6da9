// Edit text fields: typing into input fields bound to variables, focus and Tab order, editing
// keys and their limits, the HTML subset, scrolling, fields scripts create, and what fields and
// button states draw.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "moviectl/render/raster.h"
#include "moviectl/timeline/player.h"
#include "played_movie.h"

using namespace moviectl;

namespace {

using Lines = std::vector<std::string>;

using Played = swftest::PlayedMovie;

// A font whose "I" is a bar (x 100..400 of the 1024 em square, up to 700 above the baseline)
// and whose space is blank.
const char* kFont = R"({"id": 1, "type": "font", "name": "Bars", "glyphs": [
    {"char": "I", "advance": 500, "shapes": [{"kind": "rect", "x": 100, "y": -700, "w": 300, "h": 700}]},
    {"char": " ", "advance": 250}]})";

// Two input fields, `first` bound to `name` and `second` bound to `city`, and the script.
std::string formMovie(const std::string& script) {
  return std::string(R"({"version": 7, "width": 200, "height": 200, "symbols": [)") + kFont + R"(,
    {"id": 2, "type": "edittext", "font": 1, "size": 20, "w": 100, "h": 30, "variable": "name", "input": true, "border": true},
    {"id": 3, "type": "edittext", "font": 1, "size": 20, "w": 100, "h": 30, "variable": "city", "input": true}],
    "frames": [{"place": [{"id": 2, "depth": 1, "name": "first", "x": 10, "y": 10},
                          {"id": 3, "depth": 2, "name": "second", "x": 10, "y": 50}],
                "asm": ")" + script + R"(\nstop"}]})";
}

TEST(TextField, TypingIntoABoundFieldSetsItsVariableAndTabMovesTheFocus) {
  Played p(formMovie(
      "push 'first'\\ngetVariable\\npush 'onKillFocus'\\nfunction ''\\npush 'first loses'\\ntrace\\nend\\nsetMember\\n"
      "push 'second'\\ngetVariable\\npush 'onSetFocus'\\nfunction ''\\npush 'second gains'\\ntrace\\nend\\nsetMember\\n"
      "push 'first'\\ngetVariable\\npush 'onChanged'\\nfunction ''\\npush 'changed'\\ntrace\\nend\\nsetMember\\n"));
  p.clickAt(30, 20);
  ASSERT_EQ(p.player.focusedField(), p.child("first"));
  p.type(u"abc");
  p.player.keyDown(9, 9);
  p.player.keyUp(9);
  std::string name;
  ASSERT_TRUE(p.player.getVariable("name", name));
  EXPECT_EQ(name, "abc");
  EXPECT_EQ(p.player.focusedField(), p.child("second"));
  EXPECT_EQ(p.takeTrace(), (Lines{"changed", "changed", "changed", "first loses", "second gains"}));
  // The other way: a variable the host sets shows in its field.
  ASSERT_TRUE(p.player.setVariable("city", "Oslo"));
  EXPECT_EQ(p.player.fieldText(p.child("second")), "Oslo");
  // A click away from every field takes the focus away.
  p.clickAt(190, 190);
  EXPECT_EQ(p.player.focusedField(), nullptr);
}

TEST(TextField, EditingKeysAndLimits) {
  using C = Player::TextControl;
  struct Step {
    std::u16string type;
    std::vector<C> controls;
  };
  struct Case {
    const char* what;
    const char* setup;  // assembler lines run on the field `first` before typing
    std::vector<Step> steps;
    const char* want;
  } cases[] = {
      {"backspace and delete", "", {{u"abcd", {C::MoveLeft, C::MoveLeft, C::Backspace, C::Delete}}}, "ad"},
      {"home and end", "", {{u"bc", {C::MoveLeftLine}}, {u"a", {C::MoveRightLine}}, {u"d", {}}}, "abcd"},
      {"typing replaces the selection", "", {{u"hello", {C::SelectAll}}, {u"x", {}}}, "x"},
      {"cut and paste", "", {{u"ab", {C::SelectAll, C::Cut, C::Paste, C::Paste}}}, "abab"},
      {"maxChars", "push 'maxChars'\\npush 3\\nsetMember", {{u"abcdef", {}}}, "abc"},
      {"restrict to a range", "push 'restrict'\\npush '0-9'\\nsetMember", {{u"a1b2", {}}}, "12"},
      {"restrict excluding", "push 'restrict'\\npush '^a-c'\\nsetMember", {{u"abcdef", {}}}, "def"},
      {"a surrogate pair is one character", "", {{u"a\U0001F600b", {C::MoveLeft, C::Backspace}}}, "ab"},
      {"control characters are not text", "", {{u"a\u0008\u001Bb", {}}}, "ab"},
      {"enter in a single-line field", "", {{u"a", {C::Enter}}, {u"b", {}}}, "ab"},
      {"enter in a multiline field", "push 'multiline'\\npush true\\nsetMember", {{u"a", {C::Enter}}, {u"b", {}}}, "a\rb"},
      {"a dynamic field takes no typing", "push 'type'\\npush 'dynamic'\\nsetMember", {{u"ab", {C::Backspace}}}, ""},
  };
  for (const Case& c : cases) {
    Played p(formMovie(std::string("push 'first'\\ngetVariable\\n") + c.setup + "\\n"));
    p.clickAt(30, 20);
    for (const Step& s : c.steps) {
      p.type(s.type);
      for (C k : s.controls) p.player.textControl(k);
    }
    EXPECT_EQ(p.player.fieldText(p.child("first")), c.want) << c.what;
  }
}

TEST(TextField, HtmlTextScrollAndScriptMadeFields) {
  Played p(R"({"version": 7, "width": 200, "height": 200, "frames": [{"asm": "
push 44
push 100
push 0
push 0
push 1
push 'f'
push 6
push '_root'
getVariable
push 'createTextField'
callMethod
pop
push 'f'
getVariable
push 'html'
push true
setMember
push 'f'
getVariable
push 'multiline'
push true
setMember
push 'f'
getVariable
push 'htmlText'
push '<p align=\"center\"><b>Hi</b> <font color=\"#ff0000\" size=\"20\">there</font> &amp; you</p>'
setMember
push 'f'
getVariable
push 'text'
getMember
trace
push 0
push 1
push 'f'
getVariable
push 'getTextFormat'
callMethod
storeRegister 1
pop
pushRegister 1
push 'bold'
getMember
trace
pushRegister 1
push 'align'
getMember
trace
push 4
push 1
push 'f'
getVariable
push 'getTextFormat'
callMethod
push 'color'
getMember
trace
push 'f'
getVariable
push 'text'
push 'one\rtwo\rthree\rfour\rfive'
setMember
push 'f'
getVariable
push 'maxscroll'
getMember
trace
push 'f'
getVariable
push 'scroll'
push 99
setMember
push 'f'
getVariable
push 'scroll'
getMember
trace
stop"}]})");
  // Lines of the default 12-pixel format are 12 pixels high: a 44-pixel box shows three.
  EXPECT_EQ(p.takeTrace(), (Lines{"Hi there & you", "true", "center", "16711680", "3", "3"}));
}

uint32_t pixelAt(Player& player, int x, int y) {
  Surface s(200, 200);
  RenderOptions ro;
  ro.view = stageTransform(Rect{0, 4000, 0, 4000}, 200, 200, ScaleMode::ShowAll);
  renderPlayer(player, s, ro);
  return s.at(x, y);
}

// "II II" at 40 pixels in a field 70 pixels wide: the second word wraps to the second line.
// Each "I" advances 19.5 pixels, its bar spans 3.9..15.6 of that; a space advances 9.8. Lines
// are 40 pixels apart (ascent 31.25 + descent 8.75) below the 2-pixel gutter.
TEST(TextField, FieldWrapsAtItsWidthAndButtonStatesShowSprites) {
  Played p(std::string(R"({"version": 7, "width": 200, "height": 200, "symbols": [)") + kFont + R"(,
    {"id": 2, "type": "edittext", "font": 1, "size": 40, "color": "#ff0000", "w": 70, "h": 90,
     "text": "II II", "multiline": true, "wordWrap": true},
    {"id": 3, "type": "shape", "shapes": [{"kind": "rect", "x": 0, "y": 0, "w": 20, "h": 20, "fill": "#00ff00"}]},
    {"id": 4, "type": "sprite", "frames": [{"place": [{"id": 3, "depth": 1, "x": 5, "y": 5}]}]},
    {"id": 5, "type": "button", "up": 4, "hit": 4}],
    "frames": [{"place": [{"id": 2, "depth": 1, "x": 20, "y": 20}, {"id": 5, "depth": 2, "x": 150, "y": 150}]}]})");
  struct Point {
    int x, y;
    uint32_t want;
    const char* what;
  } points[] = {
      {30, 45, 0xFFFF0000u, "first I of the first line"},
      {50, 45, 0xFFFF0000u, "second I of the first line"},
      {80, 45, 0xFFFFFFFFu, "where the third I would be without the wrap"},
      {30, 85, 0xFFFF0000u, "first I of the second line"},
      {50, 85, 0xFFFF0000u, "second I of the second line"},
      {165, 165, 0xFF00FF00u, "the sprite in the button's up state"},
  };
  for (const auto& pt : points) EXPECT_EQ(pixelAt(p.player, pt.x, pt.y), pt.want) << pt.what;
}

}  // namespace

namespace {

// Glyphs of any size draw: small ones through the coverage kept per glyph and size, very
// large ones (wider than what is kept) as shapes.
TEST(TextField, GlyphsOfEverySizeDraw) {
  struct Case {
    int size;
  } cases[] = {{12}, {40}, {1500}};
  for (const Case& c : cases) {
    std::string json = std::string(R"({"version": 7, "width": 200, "height": 200, "symbols": [)") + kFont +
                       R"(, {"id": 2, "type": "text", "runs": [{"font": 1, "size": )" + std::to_string(c.size) +
                       R"(, "color": "#0000ff", "x": 0, "y": 200, "text": "I"}]}],
                       "frames": [{"place": [{"id": 2, "depth": 1}]}]})";
    Played p(json);
    // The bar spans x 100/1024..400/1024 of the size and rises 700/1024 of it from y 200.
    int x = static_cast<int>(c.size * 250 / 1024.0), y = 200 - static_cast<int>(c.size * 350 / 1024.0);
    if (c.size > 200) x = 160, y = 150;  // the bar covers x 146..586 of the 200-pixel stage
    EXPECT_EQ(pixelAt(p.player, x, y), 0xFF0000FFu) << "size " << c.size;
  }
}

}  // namespace

namespace {

// The caret and the selection of the focused field: the selection shows as white text on black.
TEST(TextField, SelectionShowsWhiteOnBlack) {
  Played p(std::string(R"({"version": 7, "width": 200, "height": 200, "symbols": [)") + kFont + R"(,
    {"id": 2, "type": "edittext", "font": 1, "size": 40, "color": "#ff0000", "w": 150, "h": 50, "text": "II", "input": true}],
    "frames": [{"place": [{"id": 2, "depth": 1, "name": "f", "x": 20, "y": 20}]}]})");
  // The first I's bar spans x 25.9..37.6 and y 26..53 (see FieldWrapsAtItsWidth...); its cell
  // 22..41.5.
  EXPECT_EQ(pixelAt(p.player, 30, 45), 0xFFFF0000u) << "unfocused: red text";
  p.clickAt(100, 40);  // focus, caret at the end
  p.player.textControl(Player::TextControl::SelectAll);
  EXPECT_EQ(pixelAt(p.player, 30, 45), 0xFFFFFFFFu) << "selected text is white";
  EXPECT_EQ(pixelAt(p.player, 24, 45), 0xFF000000u) << "on black";
  p.player.textControl(Player::TextControl::MoveRight);
  EXPECT_EQ(pixelAt(p.player, 30, 45), 0xFFFF0000u) << "no selection";
  EXPECT_EQ(pixelAt(p.player, 24, 45), 0xFFFFFFFFu);
}

}  // namespace

namespace {

// HTML text with a format of its own for every character keeps each one.
TEST(TextField, EveryCharacterItsOwnFormat) {
  Played p(R"({"version": 7, "width": 200, "height": 200, "frames": [{"asm": "
push 100
push 100
push 0
push 0
push 1
push 'f'
push 6
push '_root'
getVariable
push 'createTextField'
callMethod
pop
push 'f'
getVariable
push 'html'
push true
setMember
stop"}]})");
  DisplayObject* f = p.child("f");
  ASSERT_NE(f, nullptr);
  std::string html;
  for (int i = 0; i < 3000; ++i) {
    char tag[40];
    std::snprintf(tag, sizeof tag, "<font color=\"#%06x\">x</font>", i * 5);
    html += tag;
  }
  p.player.setFieldText(f, html, true);
  ASSERT_EQ(p.player.fieldText(f).size(), 3000u);
  std::string back = p.player.fieldHtmlText(f);
  for (int i : {0, 1, 1234, 2999}) {
    char color[16];
    std::snprintf(color, sizeof color, "#%06X", i * 5);
    EXPECT_NE(back.find(color), std::string::npos) << i;
  }
}

}  // namespace

namespace {

// A field in a font of the system asks the host for its outlines by name and style.
TEST(TextField, DeviceFontsComeFromTheHost) {
  std::vector<uint8_t> swf;
  std::string error;
  ASSERT_TRUE(swfgen::generate(R"({"version": 7, "width": 200, "height": 200, "symbols": [
    {"id": 1, "type": "edittext", "deviceFont": "_sans", "size": 40, "color": "#ff0000", "w": 150, "h": 60, "text": "II"}],
    "frames": [{"place": [{"id": 1, "depth": 1, "x": 20, "y": 20}]}]})",
                               swf, error))
      << error;
  // The host's font for the test is the embedded "Bars" font of the other cases.
  std::vector<uint8_t> fontMovie;
  ASSERT_TRUE(swfgen::generate(std::string(R"({"symbols": [)") + kFont + R"(], "frames": [{}]})", fontMovie, error)) << error;
  LoadError err;
  auto fonts = loadSwf(fontMovie.data(), fontMovie.size(), err);
  ASSERT_TRUE(fonts && fonts->character(1) && fonts->character(1)->font);
  Player player;
  std::vector<std::string> asked;
  player.deviceFont = [&](const std::string& name, bool bold, bool italic) -> std::shared_ptr<const FontDef> {
    asked.push_back(name + (bold ? " bold" : "") + (italic ? " italic" : ""));
    return fonts->character(1)->font;
  };
  ASSERT_TRUE(player.load(swf.data(), swf.size()));
  EXPECT_EQ(pixelAt(player, 30, 45), 0xFFFF0000u) << "the first I at 40 pixels";
  EXPECT_EQ(pixelAt(player, 50, 45), 0xFFFF0000u) << "the second";
  EXPECT_EQ(asked, std::vector<std::string>{"_sans"}) << "asked once, kept";
}

}  // namespace
