// Edit text fields in the player: their text bound two ways to a timeline variable, layout
// with fonts of the movie or of the host, focus (click, Tab order, script), typing and
// editing keys, and the events fields raise (onChanged, onSetFocus, onKillFocus).
#include <algorithm>
#include <cmath>

#include "moviectl/render/text_layout.h"
#include "moviectl/script/signals.h"
#include "moviectl/timeline/entry.h"
#include "moviectl/timeline/player.h"
#include "moviectl/timeline/text_field.h"

namespace moviectl {

namespace {

// The format a field's tag gives its text.
TextFormatSpec tagFormat(const TextDef& def, const MovieDef* movie) {
  TextFormatSpec f;
  f.fontId = def.fontId;
  // The tag's font id counts only when the movie has a character with a font under that id.
  // Otherwise the format names the tag's font class, or Times New Roman when that is empty, and
  // the id is reset to 0 so fontFor looks the font up by name.
  const Character* c = movie && def.fontId ? movie->character(def.fontId) : nullptr;
  if (c && c->font) {
    f.font = c->font->name;
    f.bold = c->font->bold;
    f.italic = c->font->italic;
  } else {
    f.font = def.fontClass.empty() ? "Times New Roman" : def.fontClass;
    f.fontId = 0;
  }
  f.size = def.height;
  if (def.hasColor) f.color = def.color;
  f.align = def.align;
  f.leftMargin = def.leftMargin;
  f.rightMargin = def.rightMargin;
  f.indent = def.indent;
  f.leading = def.leading;
  return f;
}

// Rebuilds the text and its format table from scratch. The old formats are dropped, so each
// formatOf entry indexes only formats this call adds. HTML runs are parsed on top of newFormat,
// and plain text gives every character newFormat.
void setContent(TextField& tf, const std::string& utf8, bool asHtml) {
  tf.chars.clear();
  tf.formatOf.clear();
  tf.clearFormats();
  if (asHtml) {
    FormattedText t = parseFieldHtml(utf8, tf.newFormat);
    tf.chars = t.chars;
    for (auto& f : t.formatOf) tf.formatOf.push_back(tf.formatIndex(f));
  } else {
    tf.chars = toU32(utf8);
    tf.formatOf.assign(tf.chars.size(), tf.formatIndex(tf.newFormat));
  }
  // Empty input adds no format, so newFormat is added here and the field keeps at least one format
  // even with no text.
  if (tf.formats.empty()) tf.formatIndex(tf.newFormat);
  // The selection collapses to the caret, clamped to the new length. For example, caret 10 on a
  // new text of 4 characters lands at 4, so later substr and replace calls stay inside chars.
  tf.caret = tf.anchor = std::min(tf.caret, tf.chars.size());
  tf.changed();
}

bool isLineBreak(char32_t c) { return c == '\r' || c == '\n'; }

}  // namespace

void Player::initField(DisplayObject* d, const TextDef& def) {
  auto tf = std::make_shared<TextField>();
  tf->box = def.bounds;
  tf->multiline = def.multiline;
  tf->wordWrap = def.wordWrap;
  tf->password = def.password;
  // A field is input unless the tag is read-only and selectable unless it forbids selection. A tag
  // border turns on both border and background.
  tf->input = !def.readOnly;
  tf->selectable = !def.noSelect;
  tf->html = def.html;
  tf->border = tf->background = def.border;
  // Any nonzero tag autoSize becomes 1, which grows the field from the left.
  tf->autoSize = def.autoSize ? 1 : 0;
  tf->maxChars = def.maxLength;
  // newFormat must be set before setContent, which uses it as the base format of the initial text.
  tf->newFormat = tagFormat(def, d->movie.get());
  d->field = tf;
  d->variable = def.variableName;
  setContent(*tf, def.initialText, def.html);
  if (d->variable.empty()) return;
  // A bound variable that holds a value shows it; otherwise the field's text becomes its value.
  runContained([&] {
    Value holder;
    std::string name;
    if (!fieldVariable(d, holder, name)) return;
    // A defined existing variable wins and is copied into the field; syncBoundFields also walks
    // d's children. Otherwise the tag's text is written out to the variable, but only when the tag
    // carries text.
    if (hasMember(holder, name) && !getMember(holder, name).isUndefined())
      syncBoundFields(d);
    else if (def.hasText)
      writeBoundVariable(d);
  });
}

DisplayObject* Player::createTextField(DisplayObject* parent, const std::string& name, int depth, const Rect& box) {
  // Returns nullptr when the parent is missing or not a clip, when the depth is not one scripts
  // may create at, or when roomFor refuses the parent.
  if (!parent || !parent->isClip() || !creatableDepth(depth) || !roomFor(parent)) return nullptr;
  DisplayObject* d = newDisplayObject();
  d->kind = DisplayObject::Text;
  d->movie = parent->movie;
  d->parent = parent;
  d->depth = depth;
  d->name = name;
  d->byScript = true;
  // The box's corner becomes the translation and the field's own box starts at 0,0. For example,
  // box x 100..300, y 40..140 gives tx 100, ty 40 and bounds 0..200 by 0..100.
  d->matrix.tx = box.xmin;
  d->matrix.ty = box.ymin;
  TextDef def;
  def.bounds = Rect{0, box.xmax - box.xmin, 0, box.ymax - box.ymin};
  def.readOnly = true;  // scripts make input fields by setting `type`
  initField(d, def);
  // Whatever was at that depth is removed before the new field takes the slot.
  removeAtDepth(parent, depth);
  parent->children[depth] = d;
  return d;
}

// ---- the bound variable --------------------------------------------------------------------

// Where the field's variable lives: a path to a clip and a name, relative to the field's parent.
bool Player::fieldVariable(DisplayObject* d, Value& holder, std::string& name) {
  DisplayObject* base = d->parent;
  if (!base || d->variable.empty()) return false;
  const std::string& path = d->variable;
  // The last ':' splits the path from the name, else the last '.'. For example, "_root.box:total"
  // gives path "_root.box" and name "total", while "score" stays a name on the parent clip.
  size_t p = path.rfind(':');
  if (p == std::string::npos) p = path.rfind('.');
  name = path;
  if (p != std::string::npos) {
    base = resolveTargetPath(base, path.substr(0, p));
    name = path.substr(p + 1);
  }
  // A path that does not resolve, or a trailing separator that leaves an empty name, means there
  // is no variable.
  if (!base || name.empty()) return false;
  holder = Value(clipObject(base));
  return true;
}

void Player::syncBoundFields(DisplayObject* d) {
  // A removed object is skipped together with its whole subtree.
  if (d->removed) return;
  if (d->field && !d->variable.empty()) {
    Value holder;
    std::string name;
    if (fieldVariable(d, holder, name) && hasMember(holder, name)) {
      Value v = getMember(holder, name);
      if (!v.isUndefined()) {
        std::string s = toString(v);
        // Plain fields are rewritten only when the value differs from their text. HTML fields
        // compare against their generated HTML instead, so a value that already matches is not
        // parsed again, which would rebuild the formats.
        if (s != fieldText(d) || d->field->html) {
          if (d->field->html ? s != fieldHtmlText(d) : true) setFieldText(d, s, d->field->html);
        }
      }
    }
  }
  for (auto& kv : d->children) syncBoundFields(kv.second);
}

void Player::syncBoundFields() {
  for (auto& kv : levels_) runContained([&] { syncBoundFields(kv.second); });
}

void Player::writeBoundVariable(DisplayObject* d) {
  Value holder;
  std::string name;
  if (!fieldVariable(d, holder, name)) return;
  // HTML fields publish their generated HTML and others their plain text. This matches what
  // syncBoundFields compares against, so the next sync finds nothing to change.
  setMember(holder, name, Value(d->field->html ? fieldHtmlText(d) : fieldText(d)));
}

// ---- text --------------------------------------------------------------------------------

std::string Player::fieldText(DisplayObject* d) {
  // Objects without field state keep their text in d->text.
  if (!d->field) return d->text;
  return toUtf8(d->field->chars);
}

std::string Player::fieldHtmlText(DisplayObject* d) {
  if (!d->field) return d->text;
  return d->field->html ? fieldHtml(*d->field) : toUtf8(d->field->chars);
}

void Player::setFieldText(DisplayObject* d, const std::string& utf8, bool asHtml) {
  if (!d->field) {
    d->text = utf8;
    return;
  }
  // Work is charged by the byte length of the input, before parsing.
  chargeWork(utf8.size());
  setContent(*d->field, utf8, asHtml);
  // Clamping to maxScroll lays the new text out again. std::max keeps the bound at 1 or more.
  d->field->scroll = std::min(d->field->scroll, std::max(1, maxScroll(d)));
}

void Player::applyTextFormat(DisplayObject* d, const TextFormatSpec& f, const std::vector<std::string>& given,
                             size_t from, size_t to) {
  TextField* tf = d->field.get();
  if (!tf) return;
  // Only the properties named in `given` are copied from f onto base, and the rest keep their
  // current value. Setting the font clears fontId, so the font is then found by name.
  auto merge = [&](TextFormatSpec base) {
    for (const std::string& k : given) {
      if (k == "font") base.font = f.font, base.fontId = 0;
      else if (k == "size") base.size = f.size;
      else if (k == "color") base.color = f.color;
      else if (k == "bold") base.bold = f.bold;
      else if (k == "italic") base.italic = f.italic;
      else if (k == "underline") base.underline = f.underline;
      else if (k == "url") base.url = f.url;
      else if (k == "align") base.align = f.align;
      else if (k == "leftMargin") base.leftMargin = f.leftMargin;
      else if (k == "rightMargin") base.rightMargin = f.rightMargin;
      else if (k == "indent") base.indent = f.indent;
      else if (k == "leading") base.leading = f.leading;
    }
    return base;
  };
  // from == npos changes only the format of future text and leaves existing characters alone.
  if (from == std::string::npos) {  // the format of new text
    tf->newFormat = merge(tf->newFormat);
    return;
  }
  // The end is clamped to the text length. Each character's merged format goes back through
  // formatIndex, so characters that end up alike share one entry.
  to = std::min(to, tf->chars.size());
  for (size_t i = from; i < to; ++i) tf->formatOf[i] = tf->formatIndex(merge(tf->formats[tf->formatOf[i]]));
  // A field with no text keeps the format for the text it will get.
  if (tf->chars.empty()) tf->newFormat = merge(tf->newFormat);
  tf->changed();
}

// ---- layout ------------------------------------------------------------------------------

const FontDef* Player::fontFor(DisplayObject* d, const TextFormatSpec& f) {
  const MovieDef* movie = d->movie.get();
  // Lookup order is: the format's font id when that character has glyphs, then any movie font with
  // glyphs whose name (per namesEqual), bold and italic match, then a host device font.
  if (movie && f.fontId) {
    const Character* c = movie->character(f.fontId);
    if (c && c->font && !c->font->glyphs.empty()) return c->font.get();
  }
  // An embedded font by name (exported fonts and fonts of other fields), else the host's.
  if (movie)
    for (auto& kv : movie->characters) {
      const FontDef* font = kv.second.font.get();
      if (font && !font->glyphs.empty() && namesEqual(font->name, f.font, false) && font->bold == f.bold &&
          font->italic == f.italic)
        return font;
    }
  // Without a deviceFont callback, no host font can be had and the result is nullptr.
  if (!deviceFont) return nullptr;
  // Device fonts are cached per lowercase name and style. For example, Arial bold gives "arial/b",
  // italic alone gives "arial/i", both give "arial/bi" and neither gives "arial/".
  std::string key = toLowerAscii(f.font) + (f.bold ? "/b" : "/") + (f.italic ? "i" : "");
  auto it = deviceFonts_.find(key);
  // Whatever deviceFont returns is cached, null included, so each key is asked for once.
  if (it == deviceFonts_.end()) it = deviceFonts_.emplace(key, deviceFont(f.font, f.bold, f.italic)).first;
  return it->second.get();
}

const TextLayout& Player::fieldLayout(DisplayObject* d) {
  TextField& tf = *d->field;
  // The layout is reused until changed() clears layoutValid.
  if (tf.layoutValid) return tf.layout;
  // Styles are rebuilt in the order of formats so that formatOf entries index them directly.
  tf.styles.clear();
  for (const TextFormatSpec& f : tf.formats) {
    TextStyle s;
    s.font = fontFor(d, f);
    s.size = f.size;
    s.color = f.color;
    s.underline = f.underline;
    s.align = f.align;
    s.leftMargin = f.leftMargin;
    s.rightMargin = f.rightMargin;
    s.indent = f.indent;
    s.leading = f.leading;
    tf.styles.push_back(s);
  }
  LayoutBox box;
  box.width = tf.box.xmax - tf.box.xmin;
  box.wordWrap = tf.wordWrap;
  box.multiline = tf.multiline;
  box.password = tf.password;
  tf.layout = layoutText(tf.chars, tf.formatOf, tf.styles, box);
  tf.layoutValid = true;
  // autoSizeField runs once the layout is valid and may change the box and replace tf.layout.
  autoSizeField(d);
  return tf.layout;
}

// An auto-sized field fits its text: its height always, its width when it does not wrap,
// growing from the side `autoSize` names.
void Player::autoSizeField(DisplayObject* d) {
  TextField& tf = *d->field;
  if (!tf.autoSize) return;
  double h = std::ceil(tf.layout.textHeight + 2 * kFieldGutter);
  tf.box.ymax = tf.box.ymin + static_cast<int32_t>(h);
  if (tf.wordWrap) return;
  double w = std::ceil(tf.layout.textWidth + 2 * kFieldGutter);
  double old = tf.box.xmax - tf.box.xmin;
  // Centre splits the width change between both sides and right puts all of it on the left edge.
  // For example, a box 1000 wide whose text needs 600 moves xmin by 200 for centre and 400 for
  // right, then xmax = xmin + 600.
  double shift = tf.autoSize == 2 ? (old - w) / 2 : tf.autoSize == 3 ? old - w : 0;
  tf.box.xmin += static_cast<int32_t>(shift);
  tf.box.xmax = tf.box.xmin + static_cast<int32_t>(w);
  // With no shift, the layout built by fieldLayout is kept even though the box width changed.
  if (shift != 0) {  // the lines moved with the box's left edge
    LayoutBox box;
    box.width = w;
    box.wordWrap = false;
    box.multiline = tf.multiline;
    box.password = tf.password;
    tf.layout = layoutText(tf.chars, tf.formatOf, tf.styles, box);
  }
}

// The last line that can be the first shown: the lines below it fit the box.
int Player::maxScroll(DisplayObject* d) {
  if (!d->field) return 1;
  const TextLayout& l = fieldLayout(d);
  const TextField& tf = *d->field;
  // One gutter comes off here and the loop takes off another, so the lines shown must fit within
  // the height less two gutters.
  double room = tf.box.ymax - tf.box.ymin - kFieldGutter;
  int lines = static_cast<int>(l.lines.size());
  int first = lines;
  while (first > 1) {
    const TextLine& top = l.lines[first - 2];
    const TextLine& last = l.lines.back();
    if (last.top + last.height - top.top > room - kFieldGutter) break;
    --first;
  }
  // An empty layout leaves first at 0, which is raised to 1.
  return std::max(1, first);
}

// ---- focus -------------------------------------------------------------------------------

void Player::setFocus(DisplayObject* field) {
  // A removed object, or one without field state, clears focus instead.
  if (field && (field->removed || !field->field)) field = nullptr;
  if (field == focus_) return;
  DisplayObject* old = focus_;
  focus_ = field;
  // A newly focused field has all its text selected, with the anchor at 0 and the caret at the
  // end.
  if (field) field->field->anchor = 0, field->field->caret = field->field->chars.size();
  // Calls d's handler, when it is callable, with the other object as the argument, or null when
  // there is none.
  auto notify = [&](DisplayObject* d, const char* handler, DisplayObject* other) {
    if (!d || !d->object) return;
    Object* self = d->object;
    Value arg = other ? Value(clipObject(other)) : Value::null();
    runContained([&] {
      Value f = getMember(Value(self), handler);
      if (!f.isObject() || !f.o->isCallable()) return;
      Args a{arg};
      call(f, Value(self), a);
    });
  };
  // The old field hears onKillFocus before the new one hears onSetFocus. Both run after focus_
  // already names the new field.
  notify(old, "onKillFocus", field);
  notify(field, "onSetFocus", old);
}

void Player::focusChanged(bool gained) {
  // When the window loses focus, held keys are released and a pending high surrogate is dropped so
  // it cannot pair with later input.
  if (gained) return;
  releaseKeys();
  highSurrogate_ = 0;
}

void Player::collectTabStops(DisplayObject* d, std::vector<DisplayObject*>& out) {
  // A hidden or removed object hides its whole subtree. Only input fields are stops, in the
  // iteration order of each children container.
  if (d->removed || !d->visible) return;
  if (d->field && d->field->input) out.push_back(d);
  for (auto& kv : d->children) collectTabStops(kv.second, out);
}

void Player::focusNext(bool backwards) {
  std::vector<DisplayObject*> stops;
  for (auto& kv : levels_) collectTabStops(kv.second, stops);
  // When any stop has a tab index, stops without one drop out and the rest sort by index.
  // stable_sort keeps tree order among equal indices.
  bool indexed = std::any_of(stops.begin(), stops.end(), [](DisplayObject* d) { return d->field->hasTabIndex; });
  if (indexed) {
    stops.erase(std::remove_if(stops.begin(), stops.end(), [](DisplayObject* d) { return !d->field->hasTabIndex; }),
                stops.end());
    std::stable_sort(stops.begin(), stops.end(),
                     [](DisplayObject* a, DisplayObject* b) { return a->field->tabIndex < b->field->tabIndex; });
  }
  if (stops.empty()) return;
  auto it = std::find(stops.begin(), stops.end(), focus_);
  // When focus is on no stop, the start is placed so one step lands on the first stop going
  // forward or the last going back. For example, with n=3 forward, at=2 gives (2+1)%3=0.
  size_t n = stops.size(), at = it == stops.end() ? (backwards ? 0 : n - 1) : static_cast<size_t>(it - stops.begin());
  setFocus(stops[backwards ? (at + n - 1) % n : (at + 1) % n]);
}

DisplayObject* Player::fieldUnder(DisplayObject* d, double x, double y) {
  if (d->removed || !d->visible || d->isMask) return nullptr;
  // Children are tried from the back of the container first, and any match in a child wins over
  // the object itself.
  for (auto it = d->children.rbegin(); it != d->children.rend(); ++it)
    if (DisplayObject* f = fieldUnder(it->second, x, y)) return f;
  if (!d->field || !(d->field->input || d->field->selectable)) return nullptr;
  double lx, ly;
  // The point is mapped into the field's own space through the inverted world matrix and tested
  // against the box, edges included.
  worldMatrix(d).inverted().apply(x, y, lx, ly);
  const Rect& b = d->field->box;
  return lx >= b.xmin && lx <= b.xmax && ly >= b.ymin && ly <= b.ymax ? d : nullptr;
}

// ---- typing and editing --------------------------------------------------------------------

void Player::userEdited(DisplayObject* d) {
  TextField& tf = *d->field;
  // Keep the caret's line in view.
  const TextLayout& l = fieldLayout(d);
  // line is 1-based, like scroll.
  int line = static_cast<int>(lineOf(l, tf.caret)) + 1;
  if (line < tf.scroll) tf.scroll = line;
  // Scrolls down one line at a time until the caret line's bottom, measured from the top shown
  // line, fits the box height less two gutters. It never goes past maxScroll.
  while (tf.scroll < maxScroll(d) && line > tf.scroll) {
    const TextLine& top = l.lines[tf.scroll - 1];
    const TextLine& cur = l.lines[line - 1];
    if (cur.top + cur.height - top.top <= tf.box.ymax - tf.box.ymin - 2 * kFieldGutter) break;
    ++tf.scroll;
  }
  // The bound variable is written before onChanged runs, so the handler can read the new value
  // from it.
  writeBoundVariable(d);
  if (d->object) {
    Object* self = d->object;
    runContained([&] {
      Value f = getMember(Value(self), "onChanged");
      if (!f.isObject() || !f.o->isCallable()) return;
      Args a{Value(self)};
      call(f, Value(self), a);
    });
  }
}

void Player::charInput(uint16_t unit) {
  // A high surrogate waits for its low half. For example, 0xD83D then 0xDE00 gives 0x10000 + (0x3D
  // << 10) + 0x200 = 0x1F600.
  if (unit >= 0xD800 && unit < 0xDC00) {
    highSurrogate_ = unit;
    return;
  }
  uint32_t c = unit;
  if (unit >= 0xDC00 && unit < 0xE000) {
    if (!highSurrogate_) return;  // half a pair
    c = 0x10000 + ((highSurrogate_ - 0xD800u) << 10) + (unit - 0xDC00u);
  }
  // Every unit other than a high surrogate clears the pending one.
  highSurrogate_ = 0;
  DisplayObject* d = focus_;
  if (!d || !d->field || !d->field->input || d->removed) return;
  if (c < 0x20 || c == 0x7F) return;  // control characters come as editing keys
  TextField& tf = *d->field;
  if (!tf.allows(c)) return;
  size_t from = tf.selectionBegin(), to = tf.selectionEnd();
  // The limit counts the text left once the selection is replaced. For example, maxChars 5 with 5
  // characters and 2 selected leaves 3, so typing goes through.
  if (tf.maxChars > 0 && tf.chars.size() - (to - from) >= static_cast<size_t>(tf.maxChars)) return;
  enter([&] {
    tf.replace(from, to, std::u32string(1, c), tf.newFormat);
    userEdited(d);
  });
}

void Player::textControl(TextControl code) {
  DisplayObject* d = focus_;
  if (!d || !d->field || d->removed) return;
  TextField& tf = *d->field;
  // n is the length before any edit below.
  size_t from = tf.selectionBegin(), to = tf.selectionEnd(), n = tf.chars.size();
  auto editable = [&] { return tf.input; };
  auto remove = [&](size_t a, size_t b) {
    enter([&] {
      // The replace call is given the format of the first removed character, or newFormat when a
      // is at the end.
      tf.replace(a, b, U"", a < n ? tf.formats[tf.formatOf[a]] : tf.newFormat);
      userEdited(d);
    });
  };
  switch (code) {
    case TextControl::SelectAll:
      tf.anchor = 0;
      tf.caret = n;
      break;
    case TextControl::Copy:
    case TextControl::Cut:
      // An empty selection or a password field copies nothing. Cut removes the text only in input
      // fields.
      if (from == to || tf.password) break;
      clipboard_ = toUtf8(tf.chars.substr(from, to - from));
      if (code == TextControl::Cut && editable()) remove(from, to);
      break;
    case TextControl::Paste: {
      if (!editable()) break;
      std::u32string text;
      for (char32_t c : toU32(clipboard_))
        if ((c >= 0x20 && c != 0x7F && tf.allows(c)) || (tf.multiline && isLineBreak(c))) text += c;
      if (tf.maxChars > 0) {
        // room is maxChars minus the text left once the selection goes, never below 0. For
        // example, maxChars 10 with 8 characters and 3 selected gives 10 − 5 = 5.
        size_t room = static_cast<size_t>(tf.maxChars) - std::min<size_t>(tf.maxChars, n - (to - from));
        text.resize(std::min(text.size(), room));
      }
      enter([&] {
        tf.replace(from, to, text, tf.newFormat);
        userEdited(d);
      });
      break;
    }
    case TextControl::Backspace:
      if (!editable()) break;
      if (from != to) remove(from, to);
      else if (from > 0) remove(from - 1, from);
      break;
    case TextControl::Delete:
      if (!editable()) break;
      if (from != to) remove(from, to);
      else if (from < n) remove(from, from + 1);
      break;
    case TextControl::Enter:
      if (!editable() || !tf.multiline) break;
      enter([&] {
        tf.replace(from, to, U"\r", tf.newFormat);
        userEdited(d);
      });
      break;
    case TextControl::MoveLeft:
      // A selection collapses to its start. Otherwise the caret steps left and stops at 0.
      tf.caret = tf.anchor = from != to ? from : from > 0 ? from - 1 : 0;
      break;
    case TextControl::MoveRight:
      // A selection collapses to its end. Otherwise the caret steps right and stops at n.
      tf.caret = tf.anchor = from != to ? to : std::min(n, to + 1);
      break;
    case TextControl::MoveLeftLine:
    case TextControl::MoveRightLine: {
      const TextLayout& l = fieldLayout(d);
      // The caret jumps to the begin or end of its layout line, and the selection collapses there.
      const TextLine& line = l.lines[lineOf(l, tf.caret)];
      tf.caret = tf.anchor = code == TextControl::MoveLeftLine ? line.begin : line.end;
      break;
    }
  }
}

}  // namespace moviectl
