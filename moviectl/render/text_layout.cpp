// Greedy line breaking: a line takes characters until the next one would pass the right edge;
// it then breaks after the last space on it, or before that character when a single word is
// wider than the line. Line breaks in the text end paragraphs in multiline fields; a
// single-line field runs them together.
#include "moviectl/render/text_layout.h"

#include <algorithm>
#include <cmath>

namespace moviectl {

namespace {

bool isBreak(uint32_t c) { return c == '\n' || c == '\r'; }

// Line breaks are both the characters that end paragraphs in multiline fields and the ones
// measured with zero advance, so in a single-line field they add no width.
double ascentOf(const TextStyle& s) {
  const FontDef* f = s.font;
  return f && f->hasLayout && f->emSquare > 0 ? f->ascent * s.size / f->emSquare : s.size * 0.8;
}

double descentOf(const TextStyle& s) {
  const FontDef* f = s.font;
  return f && f->hasLayout && f->emSquare > 0 ? f->descent * s.size / f->emSquare : s.size * 0.2;
}

// Advance of a glyph: the font's layout where it has one, else the glyph's width.
double advanceOf(const TextStyle& s, int32_t glyph, uint32_t code) {
  const FontDef* f = s.font;
  if (f && glyph >= 0) {
    // A glyph index beyond the advances table falls through to the glyph's bounds: its right edge
    // plus a tenth of an em, scaled like the advances.
    if (f->hasLayout && static_cast<size_t>(glyph) < f->advances.size())
      return f->advances[glyph] * s.size / f->emSquare;
    const ShapeDef* g = f->glyphs[glyph].get();
    if (g && !g->bounds.empty()) return (g->bounds.xmax + f->emSquare / 10.0) * s.size / f->emSquare;
  }
  // No glyph or empty outline: a quarter of the size for space and tab, half for anything else.
  return code == ' ' || code == '\t' ? s.size / 4 : s.size / 2;
}

struct Measured {
  int32_t glyph;
  double advance;
};

}  // namespace

// Linear search over indices present in both codes and glyphs; the first match wins, and -1 means
// the font lacks the character.
int32_t glyphOf(const FontDef& font, uint32_t code) {
  for (size_t i = 0; i < font.codes.size() && i < font.glyphs.size(); ++i)
    if (font.codes[i] == code) return static_cast<int32_t>(i);
  return -1;
}

TextLayout layoutText(const std::u32string& chars, const std::vector<uint16_t>& styleOf,
                      const std::vector<TextStyle>& styles, const LayoutBox& box) {
  // Style indices out of range fall back to style 0, and to this default style when there are no
  // styles at all.
  static const TextStyle kPlain;
  auto styleAt = [&](size_t i) -> uint16_t { return i < styleOf.size() && styleOf[i] < styles.size() ? styleOf[i] : 0; };
  auto style = [&](uint16_t k) -> const TextStyle& { return k < styles.size() ? styles[k] : kPlain; };
  const size_t n = chars.size();
  std::vector<Measured> m(n);
  for (size_t i = 0; i < n; ++i) {
    // In password fields every non-break character is measured as '*', so widths match what is
    // drawn.
    uint32_t c = box.password && !isBreak(chars[i]) ? '*' : chars[i];
    const TextStyle& s = style(styleAt(i));
    int32_t g = s.font ? glyphOf(*s.font, c) : -1;
    m[i] = {g, isBreak(c) ? 0 : advanceOf(s, g, c)};
  }

  TextLayout out;
  double top = kFieldGutter;
  bool paragraphStart = true;
  size_t i = 0;
  while (true) {
    // The first character's style sets indent, margins, alignment and leading for the whole line;
    // a trailing empty line takes the last character's style.
    const uint16_t first = styleAt(i < n ? i : (n ? n - 1 : 0));
    const TextStyle& ps = style(first);
    double indent = paragraphStart ? ps.indent : 0;
    double avail = box.width - 2 * kFieldGutter - ps.leftMargin - ps.rightMargin - indent;
    // Find where the line ends.
    size_t j = i, lastSpace = std::string::npos, end, next;
    double x = 0;
    bool paragraphEnds = false;
    while (true) {
      if (j >= n) {
        end = next = n;
        paragraphEnds = true;
        break;
      }
      if (isBreak(chars[j]) && box.multiline) {
        end = j;
        next = j + 1;
        // CR LF counts as one break.
        if (chars[j] == '\r' && next < n && chars[next] == '\n') ++next;
        paragraphEnds = true;
        break;
      }
      // Requiring j > i keeps at least one character per line; spaces never trigger a break, so
      // they hang past the edge. With avail 100 and each letter 20 wide, "aaa bbb" fits through
      // the first 'b' (x reaches 100), and the second 'b' breaks after the space, at index 4.
      if (box.wordWrap && j > i && chars[j] != ' ' && x + m[j].advance > avail) {
        end = next = lastSpace != std::string::npos ? lastSpace + 1 : j;
        break;
      }
      if (chars[j] == ' ') lastSpace = j;
      x += m[j].advance;
      ++j;
    }
    TextLine line;
    line.begin = i;
    line.end = end;
    double ascent = ascentOf(ps), descent = descentOf(ps);
    double pen = 0, inkWidth = 0;
    for (size_t k = i; k < end; ++k) {
      const TextStyle& s = style(styleAt(k));
      ascent = std::max(ascent, ascentOf(s));
      descent = std::max(descent, descentOf(s));
      // Blanks carry no glyph and do not extend inkWidth, so trailing spaces do not shift right or
      // centred lines.
      bool blank = chars[k] == ' ' || isBreak(chars[k]);
      line.chars.push_back({k, blank ? -1 : m[k].glyph, pen, m[k].advance, styleAt(k)});
      pen += m[k].advance;
      if (!blank) inkWidth = pen;
    }
    // Align 1 shifts by all the spare width, 2 by half; a line wider than avail gets no negative
    // shift.
    double shift = ps.align == 1 ? avail - inkWidth : ps.align == 2 ? (avail - inkWidth) / 2 : 0;
    line.left = kFieldGutter + ps.leftMargin + indent + std::max(0.0, shift);
    for (auto& pc : line.chars) pc.x += line.left;
    line.width = inkWidth;
    line.top = top;
    line.height = ascent + descent;
    line.baseline = top + ascent;
    // Width and height exclude the gutters, and height leaves out the last line's leading.
    out.textWidth = std::max(out.textWidth, ps.leftMargin + indent + inkWidth + ps.rightMargin);
    out.textHeight = top + line.height - kFieldGutter;
    top += line.height + ps.leading;
    out.lines.push_back(std::move(line));
    // A break that ends the text opens one more, empty line.
    if (next >= n && !(paragraphEnds && end < n)) break;
    i = next;
    paragraphStart = paragraphEnds;
  }
  return out;
}

// An index at a line's end stays on that line only when it is the last line or the next line
// begins after it (a consumed break); at a wrap point it moves to the next line.
size_t lineOf(const TextLayout& layout, size_t index) {
  for (size_t l = 0; l < layout.lines.size(); ++l) {
    const TextLine& line = layout.lines[l];
    bool last = l + 1 == layout.lines.size();
    if (index < line.end || (index == line.end && (last || layout.lines[l + 1].begin > index))) return l;
    if (!last && index < layout.lines[l + 1].begin) return l;
  }
  return layout.lines.empty() ? 0 : layout.lines.size() - 1;
}

double caretX(const TextLayout& layout, size_t index) {
  if (layout.lines.empty()) return kFieldGutter;
  const TextLine& line = layout.lines[lineOf(layout, index)];
  for (const PlacedChar& pc : line.chars)
    if (pc.index == index) return pc.x;
  return line.chars.empty() ? line.left : line.chars.back().x + line.chars.back().advance;
}

size_t indexAt(const TextLayout& layout, double x, double y) {
  if (layout.lines.empty()) return 0;
  size_t l = 0;
  while (l + 1 < layout.lines.size() && y >= layout.lines[l + 1].top) ++l;
  const TextLine& line = layout.lines[l];
  for (const PlacedChar& pc : line.chars)
    if (x < pc.x + pc.advance / 2) return pc.index;
  return line.end;
}

}  // namespace moviectl
