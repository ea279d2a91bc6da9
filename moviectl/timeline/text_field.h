// The state of an edit text field: its characters with their formats, the box and the
// options of its tag or of the script that made it, the caret and selection, and its layout
// (kept until the text, a format or the box changes).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "moviectl/format/swf.h"
#include "moviectl/render/text_layout.h"

namespace moviectl {

// A character format as scripts and HTML text set it; sizes in twips.
struct TextFormatSpec {
  std::string font;     // name of a device font or an embedded font
  uint16_t fontId = 0;  // the embedded font of the field's tag (0: by name)
  double size = 240;
  RGBA color{0, 0, 0, 255};
  bool bold = false, italic = false, underline = false;
  std::string url;
  uint8_t align = 0;  // 0 left, 1 right, 2 centre, 3 justify
  double leftMargin = 0, rightMargin = 0, indent = 0, leading = 0;
};

struct TextField {
  std::u32string chars;
  std::vector<uint16_t> formatOf;        // one entry per character, into `formats`
  std::vector<TextFormatSpec> formats;
  std::map<std::string, uint16_t> formatLookup;  // key of each format -> its index
  TextFormatSpec newFormat;              // the format typed and replaced text takes
  Rect box;                              // twips, the field's own space
  bool multiline = false, wordWrap = false, password = false, input = false, selectable = true;
  bool html = false, border = false, background = false;
  RGBA borderColor{0, 0, 0, 255}, backgroundColor{255, 255, 255, 255};
  int autoSize = 0;  // 0 none, 1 left, 2 centre, 3 right
  int maxChars = 0;  // 0: no limit
  bool hasRestrict = false;
  std::u32string restrict;  // the `restrict` pattern, as given
  int scroll = 1;           // first line shown, from 1
  size_t caret = 0, anchor = 0;  // the selection runs between them
  bool hasTabIndex = false;
  double tabIndex = 0;

  // Layout of the current text (valid until `changed()`).
  bool layoutValid = false;
  TextLayout layout;
  std::vector<TextStyle> styles;  // one per format, fonts resolved
  void changed() { layoutValid = false; }

  size_t selectionBegin() const { return std::min(caret, anchor); }
  size_t selectionEnd() const { return std::max(caret, anchor); }
  // Index of a format equal to `f`, added when new.
  uint16_t formatIndex(const TextFormatSpec& f);
  void clearFormats() {
    formats.clear();
    formatLookup.clear();
  }
  // Replaces characters [from, to) with `text` in format `f`.
  void replace(size_t from, size_t to, const std::u32string& text, const TextFormatSpec& f);
  // Whether a character may be typed under `restrict` (ranges a-z, ^ to exclude, \ to escape).
  bool allows(uint32_t c) const;
};

// Plain text from and to the HTML subset of fields (p with align, br, b, i, u, font with face,
// size and color, a with href; entities for < > & " ' and non-breaking space).
struct FormattedText {
  std::u32string chars;
  std::vector<TextFormatSpec> formatOf;  // one per character
};
FormattedText parseFieldHtml(const std::string& html, const TextFormatSpec& base);
std::string fieldHtml(const TextField& field);

std::u32string toU32(const std::string& utf8);
std::string toUtf8(const std::u32string& text);

}  // namespace moviectl
