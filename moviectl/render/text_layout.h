// Layout of the text of an edit field: characters with their formats become lines of placed
// glyphs inside the field's box (2-pixel gutter, margins, first-line indent, alignment, word
// wrap, leading), with the extent of the text for auto-size and scrolling. Every length here
// is in twips of the field's own space; baselines grow downwards from the top of the box.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "moviectl/format/swf.h"

namespace moviectl {

constexpr double kFieldGutter = 40;  // twips between the box and the text on every side

// A format with its font already found (null: no outlines, the text takes room but shows nothing).
struct TextStyle {
  const FontDef* font = nullptr;
  double size = 240;
  RGBA color{0, 0, 0, 255};
  bool underline = false;
  uint8_t align = 0;  // 0 left, 1 right, 2 centre, 3 justify (laid out as left)
  double leftMargin = 0, rightMargin = 0, indent = 0, leading = 0;
};

struct LayoutBox {
  double width = 0;
  bool wordWrap = false;
  bool multiline = false;
  bool password = false;  // every character shows as an asterisk
};

struct PlacedChar {
  size_t index;    // into the laid-out characters
  int32_t glyph;   // -1: nothing to draw (space, no outline in the font)
  double x;        // pen position of the character's left edge
  double advance;
  uint16_t style;
};

struct TextLine {
  size_t begin = 0, end = 0;  // characters [begin, end) shown on the line (without its break)
  double top = 0, baseline = 0, height = 0;
  double left = 0, width = 0;  // where the line's ink starts and how wide it is
  std::vector<PlacedChar> chars;
};

struct TextLayout {
  std::vector<TextLine> lines;  // at least one, possibly empty
  double textWidth = 0, textHeight = 0;
};

// The glyph of a character in a font, or -1.
int32_t glyphOf(const FontDef& font, uint32_t code);

TextLayout layoutText(const std::u32string& chars, const std::vector<uint16_t>& styleOf,
                      const std::vector<TextStyle>& styles, const LayoutBox& box);

// The x position of the caret before character `index` on its line, and that line.
size_t lineOf(const TextLayout& layout, size_t index);
double caretX(const TextLayout& layout, size_t index);
// The character index nearest a point of the box.
size_t indexAt(const TextLayout& layout, double x, double y);

}  // namespace moviectl
