// TextField members and methods, TextFormat, Selection and createTextField. Sizes scripts see
// are pixels; fields keep twips.
#include "moviectl/script/text_classes.h"

#include <algorithm>
#include <cmath>

#include "moviectl/render/text_layout.h"
#include "moviectl/script/native_glue.h"
#include "moviectl/timeline/player.h"
#include "moviectl/timeline/text_field.h"

namespace moviectl {

namespace {

// Gives the display object behind self only when it has a text field. Anything else gives nullptr,
// which makes each method return undefined.
DisplayObject* fieldSelf(Player& pl, const Value& self) {
  DisplayObject* d = pl.clipOf(self);
  return d && d->field ? d : nullptr;
}

// NaN, infinities and negatives become 0, fractions are truncated, and values past limit are cut
// to limit: with 5 characters, 9.7 gives 5.
size_t indexArg(Player& pl, const Args& a, size_t i, size_t limit) {
  double v = pl.toNumber(arg(a, i));
  if (!std::isfinite(v) || v < 0) return 0;
  return std::min(static_cast<size_t>(v), limit);
}

// Packs red, green and blue into 0xRRGGBB and drops alpha: r 0x12, g 0x34 and b 0x56 give 1193046.
uint32_t colorNumber(const RGBA& c) { return (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b; }

RGBA colorOf(Player& pl, const Value& v) {
  // Reads the low 24 bits of the number as 0xRRGGBB. Higher bits are dropped, and alpha is always
  // opaque.
  uint32_t n = static_cast<uint32_t>(toInt32(pl.toNumber(v)));
  return RGBA{static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 255};
}

const char* const kAligns[] = {"left", "right", "center", "justify"};
const char* const kAutoSizes[] = {"none", "left", "center", "right"};

// ---- TextFormat ----------------------------------------------------------------------------

const char* const kFormatMembers[] = {"font",        "size",        "color",  "bold",   "italic", "underline", "url",
                                      "target",      "align",       "leftMargin", "rightMargin", "indent", "leading"};

NATIVE(textFormatCtor) {
  // Called without an object it builds a fresh one. Either way it sets each of the thirteen
  // members, in order, from the matching argument, and members with no argument are null.
  Object* o = self.isObject() ? self.o : pl.newObject();
  for (size_t i = 0; i < std::size(kFormatMembers); ++i)
    pl.setMember(Value(o), kFormatMembers[i], i < args.size() ? args[i] : Value::null());
  return Value(o);
}

// The members of a TextFormat object that are set (not null or undefined) as a format.
TextFormatSpec specOf(Player& pl, const Value& fmt, std::vector<std::string>& given) {
  TextFormatSpec f;
  if (!fmt.isObject()) return f;
  // Records each member that is set in given, so applyTextFormat can change only those and keep
  // the rest of each character's format.
  auto has = [&](const char* name, Value& v) {
    v = pl.getMember(fmt, name);
    if (v.isNullish()) return false;
    given.push_back(name);
    return true;
  };
  auto twips = [&](const Value& v) {
    // Pixels become twips (×20), clamped to ±1e7, and a non-number becomes 0. Size is kept at 20
    // twips (1 pixel) or more, and margins at 0 or more.
    double d = pl.toNumber(v) * 20;
    return std::isfinite(d) ? std::clamp(d, -1e7, 1e7) : 0.0;
  };
  Value v;
  if (has("font", v)) f.font = pl.toString(v);
  if (has("size", v)) f.size = std::max(20.0, twips(v));
  if (has("color", v)) f.color = colorOf(pl, v);
  if (has("bold", v)) f.bold = pl.toBoolean(v);
  if (has("italic", v)) f.italic = pl.toBoolean(v);
  if (has("underline", v)) f.underline = pl.toBoolean(v);
  if (has("url", v)) f.url = pl.toString(v);
  if (has("align", v)) {
    std::string a = toLowerAscii(pl.toString(v));
    // An align other than right, center or justify, in any case, becomes 0, which is left.
    f.align = a == "right" ? 1 : a == "center" ? 2 : a == "justify" ? 3 : 0;
  }
  if (has("leftMargin", v)) f.leftMargin = std::max(0.0, twips(v));
  if (has("rightMargin", v)) f.rightMargin = std::max(0.0, twips(v));
  if (has("indent", v)) f.indent = twips(v);
  if (has("leading", v)) f.leading = twips(v);
  return f;
}

// A TextFormat object for the characters [from, to): members that differ among them are null.
Value formatObject(Player& pl, const TextField& tf, size_t from, size_t to) {
  Value ctor = pl.getMember(Value(pl.global()), "TextFormat");
  Args none;
  Value o = pl.construct(ctor, none);
  std::vector<const TextFormatSpec*> specs;
  // Gathers one format per character in [from, to), cut off at the end of the text.
  for (size_t i = from; i < to && i < tf.chars.size(); ++i) specs.push_back(&tf.formats[tf.formatOf[i]]);
  // An empty range reports the format of the character at from, or the format for new text when
  // from is at or past the end.
  if (specs.empty()) specs.push_back(from < tf.chars.size() ? &tf.formats[tf.formatOf[from]] : &tf.newFormat);
  // True when every gathered format gives the same value as the first one.
  auto same = [&](auto get) {
    return std::all_of(specs.begin(), specs.end(), [&](const TextFormatSpec* s) { return get(*s) == get(*specs[0]); });
  };
  auto put = [&](const char* name, bool uniform, const Value& v) { pl.setMember(o, name, uniform ? v : Value::null()); };
  const TextFormatSpec& f = *specs[0];
  put("font", same([](auto& s) { return s.font; }), Value(f.font));
  // Twips are turned back into pixels, so 240 twips reads as 12.
  put("size", same([](auto& s) { return s.size; }), Value(f.size / 20));
  put("color", same([](auto& s) { return colorNumber(s.color); }), Value(static_cast<double>(colorNumber(f.color))));
  put("bold", same([](auto& s) { return s.bold; }), Value(f.bold));
  put("italic", same([](auto& s) { return s.italic; }), Value(f.italic));
  put("underline", same([](auto& s) { return s.underline; }), Value(f.underline));
  put("url", same([](auto& s) { return s.url; }), Value(f.url));
  // The & 3 keeps the index inside kAligns whatever value is stored.
  put("align", same([](auto& s) { return s.align; }), Value(kAligns[f.align & 3]));
  put("leftMargin", same([](auto& s) { return s.leftMargin; }), Value(f.leftMargin / 20));
  put("rightMargin", same([](auto& s) { return s.rightMargin; }), Value(f.rightMargin / 20));
  put("indent", same([](auto& s) { return s.indent; }), Value(f.indent / 20));
  put("leading", same([](auto& s) { return s.leading; }), Value(f.leading / 20));
  return o;
}

// ---- TextField methods ---------------------------------------------------------------------

// setTextFormat([begin, [end,]] format)
NATIVE(tfSetTextFormat) {
  DisplayObject* d = fieldSelf(pl, self);
  if (!d || args.empty()) return Value();
  size_t n = d->field->chars.size();
  size_t from = 0, to = n;
  // With one argument the whole text is covered, with two only the character at begin, and with
  // three the range [begin, end). The format is always the last argument.
  if (args.size() == 2) {
    from = indexArg(pl, args, 0, n);
    to = std::min(n, from + 1);
  } else if (args.size() >= 3) {
    from = indexArg(pl, args, 0, n);
    to = indexArg(pl, args, 1, n);
  }
  std::vector<std::string> given;
  TextFormatSpec f = specOf(pl, args.back(), given);
  // An empty range changes nothing, except in an empty field, where the call still goes through
  // with from and to both 0.
  if (from < to || n == 0) pl.applyTextFormat(d, f, given, from, to);
  return Value();
}

NATIVE(tfGetTextFormat) {
  DisplayObject* d = fieldSelf(pl, self);
  if (!d) return Value();
  size_t n = d->field->chars.size();
  size_t from = args.empty() ? 0 : indexArg(pl, args, 0, n);
  // No arguments give the whole text, one gives the character at begin, and two give [begin, end).
  // An end before begin is raised to begin, which gives an empty range.
  size_t to = args.size() >= 2 ? indexArg(pl, args, 1, n) : args.empty() ? n : std::min(n, from + 1);
  return formatObject(pl, *d->field, from, std::max(from, to));
}

NATIVE(tfSetNewTextFormat) {
  DisplayObject* d = fieldSelf(pl, self);
  if (!d || args.empty()) return Value();
  std::vector<std::string> given;
  TextFormatSpec f = specOf(pl, args[0], given);
  // std::string::npos with 0 is the range applyTextFormat takes for the format of text to come,
  // the same pair textColor uses below.
  pl.applyTextFormat(d, f, given, std::string::npos, 0);
  return Value();
}

NATIVE(tfGetNewTextFormat) {
  DisplayObject* d = fieldSelf(pl, self);
  if (!d) return Value();
  // An empty field holding only the new-text format makes formatObject report exactly that format.
  TextField copy;
  copy.newFormat = d->field->newFormat;
  return formatObject(pl, copy, 0, 0);
}

NATIVE(tfReplaceSel) {
  DisplayObject* d = fieldSelf(pl, self);
  if (!d) return Value();
  TextField& tf = *d->field;
  // Replaces the current selection with the new text, which takes the field's format for new text.
  tf.replace(tf.selectionBegin(), tf.selectionEnd(), toU32(pl.toString(arg(args, 0))), tf.newFormat);
  return Value();
}

NATIVE(tfReplaceText) {
  DisplayObject* d = fieldSelf(pl, self);
  if (!d || args.size() < 3) return Value();
  TextField& tf = *d->field;
  size_t n = tf.chars.size(), from = indexArg(pl, args, 0, n), to = indexArg(pl, args, 1, n);
  // An end before begin does nothing. The replacement takes the format of the first character
  // replaced, or the new-text format when from is at the end.
  if (to < from) return Value();
  tf.replace(from, to, toU32(pl.toString(args[2])), from < n ? tf.formats[tf.formatOf[from]] : tf.newFormat);
  return Value();
}

NATIVE(tfRemove) {
  DisplayObject* d = fieldSelf(pl, self);
  // Removes only fields that a script made and that sit at a depth removableDepth allows.
  if (d && d->byScript && Player::removableDepth(d->depth)) pl.removeClip(d);
  return Value();
}

NATIVE(tfGetDepth) {
  DisplayObject* d = fieldSelf(pl, self);
  return d ? Value(d->depth) : Value();
}

// createTextField(name, depth, x, y, width, height)
NATIVE(mcCreateTextField) {
  DisplayObject* parent = pl.clipOf(self);
  if (!parent || args.size() < 6) return Value();
  double v[4];
  for (int i = 0; i < 4; ++i) {
    // Turns x, y, width and height from pixels into twips; non-numbers become 0, and each is
    // clamped to ±1e8, inside int32 range.
    v[i] = pl.toNumber(args[2 + i]) * 20;
    if (!std::isfinite(v[i])) v[i] = 0;
    v[i] = std::clamp(v[i], -1e8, 1e8);
  }
  // The Rect is built as left, right, top, bottom, and a negative width or height gives an empty
  // box. For example, x 10 and width 100 give 200 to 2200 twips.
  Rect box{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[0] + std::max(0.0, v[2])), static_cast<int32_t>(v[1]),
           static_cast<int32_t>(v[1] + std::max(0.0, v[3]))};
  DisplayObject* d = pl.createTextField(parent, pl.toString(args[0]), clampToInt(pl.toNumber(args[1])), box);
  return d ? Value(pl.clipObject(d)) : Value();
}

// ---- Selection -------------------------------------------------------------------------------

NATIVE(selGetFocus) {
  DisplayObject* f = pl.focusedField();
  // Gives the focused field's target path, or null when nothing has focus.
  return f ? Value(pl.targetPath(f)) : Value::null();
}

NATIVE(selSetFocus) {
  Value a = arg(args, 0);
  DisplayObject* d = pl.clipOf(a);
  // A string is taken as a target path when no clip was given.
  if (!d && a.type == Value::String) d = pl.findTarget(a.s);
  // Anything that is not a text field gives false and leaves focus alone. A target that resolves
  // to nothing reaches setFocus as nullptr, and the call still returns true.
  if (d && !d->field) return Value(false);
  pl.setFocus(d);
  return Value(true);
}

NATIVE(selGetBegin) {
  DisplayObject* f = pl.focusedField();
  // -1 means no field has focus.
  return f ? Value(static_cast<double>(f->field->selectionBegin())) : Value(-1);
}

NATIVE(selGetEnd) {
  DisplayObject* f = pl.focusedField();
  return f ? Value(static_cast<double>(f->field->selectionEnd())) : Value(-1);
}

NATIVE(selGetCaret) {
  DisplayObject* f = pl.focusedField();
  return f ? Value(static_cast<double>(f->field->caret)) : Value(-1);
}

NATIVE(selSetSelection) {
  DisplayObject* f = pl.focusedField();
  if (!f) return Value();
  size_t n = f->field->chars.size();
  // Anchor and caret are set as given, each clamped to the text, and no order between them is
  // required.
  f->field->anchor = indexArg(pl, args, 0, n);
  f->field->caret = indexArg(pl, args, 1, n);
  return Value();
}

}  // namespace

// Returns the TextField prototype; the TextField constructor itself does nothing.
Object* installTextClasses(Player& pl) {
  Object* proto = pl.newObject(pl.objectProto());
  Object* ctor = pl.newFunction([](Player&, Value, Args&) { return Value(); });
  pl.defineProp(ctor, "prototype", Value(proto), DontEnum | DontDelete);
  pl.defineProp(proto, "constructor", Value(ctor), DontEnum);
  pl.defineProp(pl.global(), "TextField", Value(ctor), DontEnum);
  for (auto [n, f] : std::initializer_list<std::pair<const char*, NativeFn>>{
           {"setTextFormat", tfSetTextFormat}, {"getTextFormat", tfGetTextFormat},
           {"setNewTextFormat", tfSetNewTextFormat}, {"getNewTextFormat", tfGetNewTextFormat},
           {"replaceSel", tfReplaceSel}, {"replaceText", tfReplaceText}, {"removeTextField", tfRemove},
           {"getDepth", tfGetDepth}})
    method(pl, proto, n, f);

  Object* formatProto = pl.newObject(pl.objectProto());
  Object* formatCtor = pl.newFunction(textFormatCtor, textFormatCtor);
  pl.defineProp(formatCtor, "prototype", Value(formatProto), DontEnum | DontDelete);
  pl.defineProp(formatProto, "constructor", Value(formatCtor), DontEnum);
  pl.defineProp(pl.global(), "TextFormat", Value(formatCtor), DontEnum);

  Object* selection = pl.newObject(pl.objectProto());
  pl.defineProp(pl.global(), "Selection", Value(selection), DontEnum);
  for (auto [n, f] : std::initializer_list<std::pair<const char*, NativeFn>>{
           {"getFocus", selGetFocus}, {"setFocus", selSetFocus}, {"getBeginIndex", selGetBegin},
           {"getEndIndex", selGetEnd}, {"getCaretIndex", selGetCaret}, {"setSelection", selSetSelection}})
    method(pl, selection, n, f);

  // Adding createTextField to the clip prototype gives every clip the method.
  method(pl, pl.clipProto(), "createTextField", mcCreateTextField);
  return proto;
}

// ---- members -------------------------------------------------------------------------------

bool getTextFieldMember(Player& pl, DisplayObject* d, const std::string& name, Value& out) {
  TextField& tf = *d->field;
  bool cs = pl.caseSensitive();
  auto is = [&](const char* n) { return namesEqual(name, n, cs); };
  // Names are compared as the movie's version compares them. A name not listed returns false, so
  // getMember goes on to the prototype chain.
  if (is("text")) out = Value(pl.fieldText(d));
  else if (is("htmlText")) out = Value(pl.fieldHtmlText(d));
  else if (is("html")) out = Value(tf.html);
  else if (is("length")) out = Value(static_cast<double>(tf.chars.size()));
  else if (is("variable")) out = d->variable.empty() ? Value::null() : Value(d->variable);
  else if (is("scroll")) out = Value(tf.scroll);
  else if (is("maxscroll")) out = Value(pl.maxScroll(d));
  else if (is("border")) out = Value(tf.border);
  else if (is("background")) out = Value(tf.background);
  else if (is("borderColor")) out = Value(static_cast<double>(colorNumber(tf.borderColor)));
  else if (is("backgroundColor")) out = Value(static_cast<double>(colorNumber(tf.backgroundColor)));
  else if (is("textColor")) out = Value(static_cast<double>(colorNumber(tf.newFormat.color)));
  else if (is("multiline")) out = Value(tf.multiline);
  else if (is("wordWrap")) out = Value(tf.wordWrap);
  else if (is("password")) out = Value(tf.password);
  else if (is("type")) out = Value(tf.input ? "input" : "dynamic");
  else if (is("maxChars")) out = tf.maxChars ? Value(tf.maxChars) : Value::null();
  else if (is("restrict")) out = tf.hasRestrict ? Value(toUtf8(tf.restrict)) : Value::null();
  else if (is("selectable")) out = Value(tf.selectable);
  else if (is("autoSize")) out = Value(kAutoSizes[tf.autoSize & 3]);
  else if (is("textWidth")) out = Value(std::floor(pl.fieldLayout(d).textWidth / 20));
  else if (is("textHeight")) out = Value(std::floor(pl.fieldLayout(d).textHeight / 20));
  else if (is("tabIndex")) out = tf.hasTabIndex ? Value(tf.tabIndex) : Value();
  else return false;
  return true;
}

bool setTextFieldMember(Player& pl, DisplayObject* d, const std::string& name, const Value& v) {
  TextField& tf = *d->field;
  bool cs = pl.caseSensitive();
  auto is = [&](const char* n) { return namesEqual(name, n, cs); };
  if (is("text")) {
    pl.setFieldText(d, pl.toString(v), false);
  } else if (is("htmlText")) {
    pl.setFieldText(d, pl.toString(v), tf.html);
  } else if (is("html")) {
    tf.html = pl.toBoolean(v);
  } else if (is("variable")) {
    d->variable = v.isNullish() ? "" : pl.toString(v);
  } else if (is("scroll")) {
    double s = pl.toNumber(v);
    // The scroll value is truncated and clamped to 1..maxScroll; a non-number keeps the old
    // scroll.
    tf.scroll = std::isfinite(s) ? std::clamp(static_cast<int>(s), 1, pl.maxScroll(d)) : tf.scroll;
  } else if (is("border")) {
    tf.border = pl.toBoolean(v);
  } else if (is("background")) {
    tf.background = pl.toBoolean(v);
  } else if (is("borderColor")) {
    tf.borderColor = colorOf(pl, v);
  } else if (is("backgroundColor")) {
    tf.backgroundColor = colorOf(pl, v);
  } else if (is("textColor")) {
    // The colour of all the text and of text to come.
    RGBA c = colorOf(pl, v);
    TextFormatSpec f;
    f.color = c;
    // The first call recolours every existing character and the second sets the colour for text to
    // come. Only the color member is given, so other format members stay as they are.
    pl.applyTextFormat(d, f, {"color"}, 0, tf.chars.size());
    pl.applyTextFormat(d, f, {"color"}, std::string::npos, 0);
  } else if (is("multiline")) {
    tf.multiline = pl.toBoolean(v);
    // changed() follows the layout-affecting settings (multiline, wordWrap, password and
    // autoSize), but not colours or border.
    tf.changed();
  } else if (is("wordWrap")) {
    tf.wordWrap = pl.toBoolean(v);
    tf.changed();
  } else if (is("password")) {
    tf.password = pl.toBoolean(v);
    tf.changed();
  } else if (is("type")) {
    std::string t = toLowerAscii(pl.toString(v));
    // Any other type string is ignored.
    if (t == "input" || t == "dynamic") tf.input = t == "input";
  } else if (is("maxChars")) {
    double m = pl.toNumber(v);
    // Values up to 1e9 are truncated. Zero, negatives and non-numbers store 0, which reads back as
    // null.
    tf.maxChars = std::isfinite(m) && m > 0 ? static_cast<int>(std::min(m, 1e9)) : 0;
  } else if (is("restrict")) {
    tf.hasRestrict = !v.isNullish();
    // Null or undefined clears restrict; anything else is kept as its string.
    tf.restrict = tf.hasRestrict ? toU32(pl.toString(v)) : U"";
  } else if (is("selectable")) {
    tf.selectable = pl.toBoolean(v);
  } else if (is("autoSize")) {
    // A boolean true means left and false means none. Strings choose by name, and an unknown name
    // means none.
    std::string a = v.type == Value::Bool ? (v.b ? "left" : "none") : toLowerAscii(pl.toString(v));
    tf.autoSize = a == "left" ? 1 : a == "center" ? 2 : a == "right" ? 3 : 0;
    tf.changed();
  } else if (is("tabIndex")) {
    double t = pl.toNumber(v);
    // A non-number clears tabIndex, so it reads as undefined again.
    tf.hasTabIndex = std::isfinite(t);
    tf.tabIndex = tf.hasTabIndex ? t : 0;
  } else if (is("length") || is("maxscroll") || is("textWidth") || is("textHeight")) {
    // read-only
  } else {
    // Any other name returns false, and setMember then stores it as an ordinary property. The
    // read-only names above return true and are dropped.
    return false;
  }
  return true;
}

}  // namespace moviectl
