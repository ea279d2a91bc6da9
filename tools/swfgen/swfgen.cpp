// swfgen: JSON description -> SWF file. A small JSON reader, a bit writer, and writers for
// shapes, sprites, buttons, placements and actions.
#include "swfgen.h"

#include "sound_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "moviectl/script/actions.h"
#include "port/utf8.h"

namespace swfgen {

namespace {

using moviectl::Action;
using moviectl::ActionInfo;
using moviectl::findAction;
using moviectl::hasPayload;
using Bytes = std::vector<uint8_t>;

// ---- JSON ------------------------------------------------------------------------------

struct Json {
  // One struct for every JSON type; only the fields for type are filled. Objects keep keys and
  // values as parallel vectors in source order, so duplicate keys are kept and get finds the
  // first.
  enum Type { Null, Bool, Number, String, Array, Object } type = Null;
  bool b = false;
  double n = 0;
  std::string s;
  std::vector<Json> items;
  std::vector<std::string> keys;  // object members, in order
  std::vector<Json> values;
  // Linear search; a non-object has no keys, so this returns nullptr for it as for a missing key.
  const Json* get(const std::string& k) const {
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == k) return &values[i];
    return nullptr;
  }
  // Falls back to d for a missing key and for a value of another type, so {"x": "3"} reads as the
  // default.
  double num(const std::string& k, double d) const {
    const Json* j = get(k);
    return j && j->type == Number ? j->n : d;
  }
  std::string str(const std::string& k, const std::string& d = "") const {
    const Json* j = get(k);
    return j && j->type == String ? j->s : d;
  }
};

// Recursive-descent reader with cursor p over t, which is held by reference and must outlive the
// reader; every error throws through fail with the current offset.
struct JsonReader {
  const std::string& t;
  size_t p = 0;
  int depth = 0;
  [[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(p));
  }
  void ws() {
    while (p < t.size() && (t[p] == ' ' || t[p] == '\n' || t[p] == '\r' || t[p] == '\t')) ++p;
  }
  Json value() {
    // Limits nesting to 64 levels so deep input throws instead of exhausting the stack; depth is
    // restored only on a normal return, which is enough because a throw ends the parse.
    if (++depth > 64) fail("nesting too deep");
    ws();
    if (p >= t.size()) fail("unexpected end");
    Json j;
    char c = t[p];
    if (c == '{') {
      j.type = Json::Object;
      ++p;
      ws();
      if (p < t.size() && t[p] == '}') {
        ++p;
      } else {
        while (true) {
          ws();
          if (p >= t.size() || t[p] != '"') fail("expected a name");
          std::string k = string();
          ws();
          if (p >= t.size() || t[p] != ':') fail("expected ':'");
          ++p;
          Json v = value();
          j.keys.push_back(k);
          j.values.push_back(std::move(v));
          ws();
          // After a comma the loop expects another name, so a trailing comma before } fails with
          // "expected a name".
          if (p < t.size() && t[p] == ',') {
            ++p;
            continue;
          }
          if (p < t.size() && t[p] == '}') {
            ++p;
            break;
          }
          fail("expected ',' or '}'");
        }
      }
    } else if (c == '[') {
      j.type = Json::Array;
      ++p;
      ws();
      if (p < t.size() && t[p] == ']') {
        ++p;
      } else {
        while (true) {
          j.items.push_back(value());
          ws();
          if (p < t.size() && t[p] == ',') {
            ++p;
            continue;
          }
          if (p < t.size() && t[p] == ']') {
            ++p;
            break;
          }
          fail("expected ',' or ']'");
        }
      }
    } else if (c == '"') {
      j.type = Json::String;
      j.s = string();
    } else if (t.compare(p, 4, "true") == 0) {
      j.type = Json::Bool;
      j.b = true;
      p += 4;
    } else if (t.compare(p, 5, "false") == 0) {
      j.type = Json::Bool;
      p += 5;
    } else if (t.compare(p, 4, "null") == 0) {
      p += 4;
    } else {
      // Takes the longest run of digits and +-.eE characters and leaves its meaning to strtod,
      // which reads as much of the run as it can: 1.5e3 gives 1500.
      size_t start = p;
      while (p < t.size() && (std::strchr("+-.eE", t[p]) || (t[p] >= '0' && t[p] <= '9'))) ++p;
      if (start == p) fail("unexpected character");
      j.type = Json::Number;
      j.n = std::strtod(t.substr(start, p - start).c_str(), nullptr);
    }
    --depth;
    return j;
  }
  // Entered with p on the opening quote and leaves p past the closing one. n, t, r and u escapes
  // are translated; any other escaped character, quote and backslash included, is kept as itself.
  std::string string() {
    ++p;
    std::string s;
    while (p < t.size() && t[p] != '"') {
      if (t[p] == '\\' && p + 1 < t.size()) {
        char e = t[++p];
        switch (e) {
          case 'n': s += '\n'; break;
          case 't': s += '\t'; break;
          case 'r': s += '\r'; break;
          case 'u': {
            // p is on the u, so the four hex digits at p+1..p+4 must all lie inside the text.
            if (p + 4 >= t.size()) fail("bad escape");
            unsigned cp = static_cast<unsigned>(std::stoul(t.substr(p + 1, 4), nullptr, 16));
            // Leaves p on the last hex digit; the ++p after the switch steps past it.
            p += 4;
            vantor::AppendUtf8(s, cp);
            break;
          }
          default: s += e; break;
        }
        ++p;
      } else {
        s += t[p++];
      }
    }
    if (p >= t.size()) fail("unterminated string");
    ++p;
    return s;
  }
};

// ---- writers ---------------------------------------------------------------------------

void u8(Bytes& b, unsigned v) { b.push_back(static_cast<uint8_t>(v)); }
void u16(Bytes& b, unsigned v) {
  u8(b, v & 0xFF);
  u8(b, (v >> 8) & 0xFF);
}
// Low half first, so the whole value is little-endian: 0x01020304 becomes 04 03 02 01.
void u32(Bytes& b, uint32_t v) {
  u16(b, v & 0xFFFF);
  u16(b, v >> 16);
}
// Copies the bytes as they are, so UTF-8 text stays UTF-8, and adds a terminating zero.
void cstr(Bytes& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
}

// MSB-first bit packer appending to out as each byte fills; bytes written straight to out land
// after whatever was already flushed, so callers flush before mixing in whole bytes, as
// defineShape does.
struct Bits {
  Bytes& out;
  uint32_t acc = 0;
  int n = 0;
  void put(uint32_t v, int count) {
    for (int i = count - 1; i >= 0; --i) {
      acc = (acc << 1) | ((v >> i) & 1);
      if (++n == 8) {
        out.push_back(static_cast<uint8_t>(acc));
        acc = 0;
        n = 0;
      }
    }
  }
  // Pads the partial byte with zero bits and does nothing on a byte boundary, so a second call is
  // harmless.
  void flush() {
    if (n) put(0, 8 - n);
  }
};

// Smallest signed width that holds v, capped at 31: 0 and -1 need 1 bit, 1 needs 2, 100 needs 8
// (range -128..127).
int bitsFor(int32_t v) {
  int n = 1;
  while (n < 31 && (v < -(1 << (n - 1)) || v >= (1 << (n - 1)))) ++n;
  return n;
}

// A 5-bit width, then x0, x1, y0, y1 all at the widest width needed, padded to a byte: 0, 11000,
// 0, 8000 twips need 15 bits each, so 5 + 60 bits fill 9 bytes.
void rect(Bytes& b, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  int n = std::max({bitsFor(x0), bitsFor(x1), bitsFor(y0), bitsFor(y1)});
  Bits w{b};
  w.put(static_cast<uint32_t>(n), 5);
  for (int32_t v : {x0, x1, y0, y1}) w.put(static_cast<uint32_t>(v), n);
  w.flush();
}

// Optional scale and rotate parts in 16.16 fixed point, then a translation in twips. The scale
// part appears whenever scale or rotation differ from identity and holds scale·cos for both axes;
// the rotate part holds sin and -sin. Scale 2 without rotation stores 131072 twice at 19 bits.
void matrix(Bytes& b, double x, double y, double scale, double rotationDeg) {
  Bits w{b};
  double r = rotationDeg * M_PI / 180;
  double a = scale * std::cos(r), rb = scale * std::sin(r);
  auto fixed = [](double v) { return static_cast<int32_t>(std::lround(v * 65536)); };
  if (scale != 1 || rotationDeg != 0) {
    int32_t sa = fixed(a), sd = fixed(a);
    int n = std::max(bitsFor(sa), bitsFor(sd));
    w.put(1, 1);
    w.put(static_cast<uint32_t>(n), 5);
    w.put(static_cast<uint32_t>(sa), n);
    w.put(static_cast<uint32_t>(sd), n);
  } else {
    w.put(0, 1);
  }
  if (rotationDeg != 0) {
    int32_t r0 = fixed(rb), r1 = fixed(-rb);
    int n = std::max(bitsFor(r0), bitsFor(r1));
    w.put(1, 1);
    w.put(static_cast<uint32_t>(n), 5);
    w.put(static_cast<uint32_t>(r0), n);
    w.put(static_cast<uint32_t>(r1), n);
  } else {
    w.put(0, 1);
  }
  // Pixels to twips at 20 per pixel: 10.5 becomes 210.
  int32_t tx = static_cast<int32_t>(std::lround(x * 20)), ty = static_cast<int32_t>(std::lround(y * 20));
  int n = std::max(bitsFor(tx), bitsFor(ty));
  w.put(static_cast<uint32_t>(n), 5);
  w.put(static_cast<uint32_t>(tx), n);
  w.put(static_cast<uint32_t>(ty), n);
  w.flush();
}

// Accepts #rrggbb or #rrggbbaa, appending alpha 0xFF to six digits, so #ff8000 gives ff 80 00 ff.
// Only length and the # are checked; false means no colour to callers.
bool color(const std::string& s, uint8_t rgba[4]) {
  if (s.size() != 7 && s.size() != 9) return false;
  if (s[0] != '#') return false;
  unsigned long v = std::strtoul(s.c_str() + 1, nullptr, 16);
  if (s.size() == 7) v = (v << 8) | 0xFF;
  rgba[0] = static_cast<uint8_t>(v >> 24);
  rgba[1] = static_cast<uint8_t>(v >> 16);
  rgba[2] = static_cast<uint8_t>(v >> 8);
  rgba[3] = static_cast<uint8_t>(v);
  return true;
}

// Each tag gets a 16-bit header of code<<6 | length, with 0x3F meaning a 32-bit length follows.
// Bodies of 63 bytes or more, and codes 36 and 20 at any size, take the long form; code 1 with an
// empty body writes 40 00.
struct Tags {
  Bytes b;
  void tag(unsigned code, const Bytes& body) {
    if (body.size() < 0x3F && code != 36 && code != 20) {
      u16(b, (code << 6) | static_cast<unsigned>(body.size()));
    } else {
      u16(b, (code << 6) | 0x3F);
      u32(b, static_cast<uint32_t>(body.size()));
    }
    b.insert(b.end(), body.begin(), body.end());
  }
};

// ---- shapes ----------------------------------------------------------------------------

struct Outline {
  // Commands in twips: 'M' x y, 'L' x y, 'Q' cx cy x y
  struct Cmd {
    char op;
    int32_t v[4];
  };
  std::vector<Cmd> cmds;
};

// Pixels to twips, rounded to the nearest twip.
int32_t tw(double px) { return static_cast<int32_t>(std::lround(px * 20)); }

// Rect, ellipse and polygon outlines begin with an M, whose point writeEdges and the shape writers
// take as the pen's start; a path's commands are taken in the order written.
Outline outlineOf(const Json& s) {
  Outline o;
  std::string kind = s.str("kind", "rect");
  double x = s.num("x", 0), y = s.num("y", 0), w = s.num("w", 0), h = s.num("h", 0);
  if (kind == "rect") {
    // Runs round the rectangle and ends back at its start, which closes it.
    o.cmds = {{'M', {tw(x), tw(y)}}, {'L', {tw(x + w), tw(y)}}, {'L', {tw(x + w), tw(y + h)}}, {'L', {tw(x), tw(y + h)}}, {'L', {tw(x), tw(y)}}};
  } else if (kind == "ellipse") {
    // Eight quadratic segments; each control point lies at the segment's mid-angle pushed out by
    // 1/cos(π/8), where the tangents at both ends meet, so the curve touches the ellipse every
    // 45°.
    double cx = x + w / 2, cy = y + h / 2, rx = w / 2, ry = h / 2;
    const int n = 8;
    double k = 1 / std::cos(M_PI / n);
    o.cmds.push_back({'M', {tw(cx + rx), tw(cy)}});
    for (int i = 1; i <= n; ++i) {
      double a0 = 2 * M_PI * (i - 0.5) / n, a1 = 2 * M_PI * i / n;
      o.cmds.push_back({'Q', {tw(cx + rx * k * std::cos(a0)), tw(cy + ry * k * std::sin(a0)), tw(cx + rx * std::cos(a1)), tw(cy + ry * std::sin(a1))}});
    }
  } else if (kind == "polygon") {
    const Json* pts = s.get("points");
    if (!pts || pts->type != Json::Array || pts->items.size() < 2) throw std::runtime_error("polygon needs points");
    // Runs one past the last point so the index wraps to point 0 and a final L closes the polygon.
    for (size_t i = 0; i <= pts->items.size(); ++i) {
      const Json& p = pts->items[i % pts->items.size()];
      if (p.type != Json::Array || p.items.size() != 2) throw std::runtime_error("points are [x, y] pairs");
      o.cmds.push_back({i == 0 ? 'M' : 'L', {tw(p.items[0].n), tw(p.items[1].n)}});
    }
  } else if (kind == "path") {
    // Whitespace-separated tokens M x y, L x y, Q cx cy x y and Z; Z draws back to the last M's
    // point, or to 0,0 when no M came before it.
    std::istringstream in(s.str("path"));
    std::string op;
    double first[2] = {0, 0};
    while (in >> op) {
      double v[4] = {0, 0, 0, 0};
      if (op == "M" || op == "L") {
        if (!(in >> v[0] >> v[1])) throw std::runtime_error("path: M and L take x y");
        if (op == "M") first[0] = v[0], first[1] = v[1];
        o.cmds.push_back({op[0], {tw(v[0]), tw(v[1])}});
      } else if (op == "Q") {
        if (!(in >> v[0] >> v[1] >> v[2] >> v[3])) throw std::runtime_error("path: Q takes cx cy x y");
        o.cmds.push_back({'Q', {tw(v[0]), tw(v[1]), tw(v[2]), tw(v[3])}});
      } else if (op == "Z") {
        o.cmds.push_back({'L', {tw(first[0]), tw(first[1])}});
      } else {
        throw std::runtime_error("path: unknown command " + op);
      }
    }
  } else {
    throw std::runtime_error("unknown shape kind " + kind);
  }
  return o;
}

// The edges of an outline after its first point (where the pen already stands), and moves
// to later starting points.
void writeEdges(Bits& w, const Outline& o) {
// The pen is tracked in absolute twips so each record can hold deltas. Moves are non-edge records
// with only the move flag; lines always use the general form with both deltas; curves store
// control minus pen and end minus control. Widths are at least 2 because the stored field is width
// minus 2 in 4 bits.
int32_t cx = o.cmds.front().v[0], cy = o.cmds.front().v[1];
  for (size_t k = 1; k < o.cmds.size(); ++k) {
    const auto& c = o.cmds[k];
    if (c.op == 'M') {
      w.put(0, 1);
      w.put(0x01, 5);
      int m = std::max(bitsFor(c.v[0]), bitsFor(c.v[1]));
      w.put(static_cast<uint32_t>(m), 5);
      w.put(static_cast<uint32_t>(c.v[0]), m);
      w.put(static_cast<uint32_t>(c.v[1]), m);
      cx = c.v[0];
      cy = c.v[1];
    } else if (c.op == 'L') {
      int32_t dx = c.v[0] - cx, dy = c.v[1] - cy;
      // A line from 0,0 to 2000,0 gives dx 2000, which needs 12 bits, stored as 10.
      int m = std::max({bitsFor(dx), bitsFor(dy), 2});
      w.put(1, 1);
      w.put(1, 1);
      w.put(static_cast<uint32_t>(m - 2), 4);
      w.put(1, 1);  // general line
      w.put(static_cast<uint32_t>(dx), m);
      w.put(static_cast<uint32_t>(dy), m);
      cx = c.v[0];
      cy = c.v[1];
    } else {
      int32_t d[4] = {c.v[0] - cx, c.v[1] - cy, c.v[2] - c.v[0], c.v[3] - c.v[1]};
      int m = std::max({bitsFor(d[0]), bitsFor(d[1]), bitsFor(d[2]), bitsFor(d[3]), 2});
      w.put(1, 1);
      w.put(0, 1);
      w.put(static_cast<uint32_t>(m - 2), 4);
      for (int32_t v : d) w.put(static_cast<uint32_t>(v), m);
      cx = c.v[2];
      cy = c.v[3];
    }
  }
}

// DefineShape3 with one fill and/or one line style per outline, each outline its own style list.
Bytes defineShape(uint16_t id, const Json& sym) {
  const Json* shapes = sym.get("shapes");
  if (!shapes || shapes->type != Json::Array || shapes->items.empty()) throw std::runtime_error("shape symbol needs shapes");
  std::vector<Outline> outlines;
  // Bounds start inverted so the first point sets them.
  int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
  double maxLine = 0;
  for (auto& s : shapes->items) {
    outlines.push_back(outlineOf(s));
    // For Q both the control point (v[0], v[1]) and the end point (v[2], v[3]) widen the bounds.
    for (auto& c : outlines.back().cmds)
      for (int k = 0; k < (c.op == 'Q' ? 4 : 2); k += 2) {
        x0 = std::min(x0, c.v[k]);
        x1 = std::max(x1, c.v[k]);
        y0 = std::min(y0, c.v[k + 1]);
        y1 = std::max(y1, c.v[k + 1]);
      }
    // Only shapes with a line key count; the bounds grow by half the widest line so strokes stay
    // inside.
    maxLine = std::max(maxLine, s.get("line") ? s.num("lineWidth", 1) : 0.0);
  }
  int32_t pad = tw(maxLine / 2);
  Bytes b;
  u16(b, id);
  rect(b, x0 - pad, x1 + pad, y0 - pad, y1 + pad);
  u8(b, 0);  // no styles up front: each outline brings its own
  u8(b, 0);
  // One bit stream for all records; it is padded only where new style lists start.
  Bits w{b};
  // Fill and line index widths of zero, matching the empty style lists above.
  w.put(0, 4);
  w.put(0, 4);
  for (size_t i = 0; i < outlines.size(); ++i) {
    const Json& s = shapes->items[i];
    uint8_t fill[4], line[4];
    bool hasFill = color(s.str("fill"), fill);
    bool hasLine = color(s.str("line"), line);
    const auto& first = outlines[i].cmds.front();
    w.put(0, 1);
    w.put(0x10 | 0x01, 5);  // new styles, move to the first point
    int n = std::max(bitsFor(first.v[0]), bitsFor(first.v[1]));
    w.put(static_cast<uint32_t>(n), 5);
    w.put(static_cast<uint32_t>(first.v[0]), n);
    w.put(static_cast<uint32_t>(first.v[1]), n);
    // The new style arrays are whole bytes written straight into b, so the bit stream is aligned
    // first.
    w.flush();
    u8(b, hasFill ? 1 : 0);
    if (hasFill) {
      // Fill type 0, a solid colour, followed by RGBA.
      u8(b, 0);
      b.insert(b.end(), fill, fill + 4);
    }
    u8(b, hasLine ? 1 : 0);
    if (hasLine) {
      u16(b, static_cast<unsigned>(tw(s.num("lineWidth", 1))));
      b.insert(b.end(), line, line + 4);
    }
    // Each outline has at most one style of each kind, so index 1 fits in one bit and both widths
    // become 1 for the records that follow.
    w.put(1, 4);
    w.put(1, 4);
    w.put(0, 1);
    // 0x04 selects fill 1 only when the outline is filled; 0x08 is always present and its bit is 1
    // or 0, so an outline without a line clears the previous one.
    w.put((hasFill ? 0x04 : 0) | 0x08, 5);  // select the new styles
    if (hasFill) w.put(1, 1);
    w.put(hasLine ? 1 : 0, 1);
    writeEdges(w, outlines[i]);
  }
  // Six zero bits: a non-edge record with no flags.
  w.put(0, 6);  // end of shape
  w.flush();
  return b;
}

// ---- fonts and static text ------------------------------------------------------------

// What a text symbol needs of a font defined before it.
struct FontGlyphs {
  std::map<uint16_t, uint16_t> indexOf;  // UTF-16 unit -> glyph index
  std::vector<int> advances;             // em units
};

constexpr double kEmSquare = 1024;

// A glyph outline in em units (y down, the baseline at 0): the SHAPE kinds of shape symbols
// with their coordinates read as em units, inked by fill style 1.
Bytes glyphShape(const Json& glyph) {
  Bytes b;
  Bits w{b};
  w.put(1, 4);  // one fill bit, no line bits
  w.put(0, 4);
  if (const Json* shapes = glyph.get("shapes"))
    for (auto& sh : shapes->items) {
      Outline o = outlineOf(sh);
      for (auto& c : o.cmds)
        for (auto& v : c.v) v /= 20;  // outlineOf works in twips of pixels
      const auto& first = o.cmds.front();
      w.put(0, 1);
      w.put(0x04 | 0x01, 5);  // fill 1, move to the first point
      int n = std::max(bitsFor(first.v[0]), bitsFor(first.v[1]));
      w.put(static_cast<uint32_t>(n), 5);
      w.put(static_cast<uint32_t>(first.v[0]), n);
      w.put(static_cast<uint32_t>(first.v[1]), n);
      // Fill style 1 for this outline.
      w.put(1, 1);
      writeEdges(w, o);
    }
  w.put(0, 6);
  w.flush();
  return b;
}

// DefineFont2 with wide offsets and codes and a layout: {"name", "ascent", "descent",
// "glyphs": [{"char": "A", "advance": 600, "shapes": [SHAPE...]}]} (em square of 1024).
Bytes defineFont(uint16_t id, const Json& sym, FontGlyphs& out) {
  const Json* glyphs = sym.get("glyphs");
  if (!glyphs || glyphs->type != Json::Array || glyphs->items.empty()) throw std::runtime_error("font needs glyphs");
  std::vector<Bytes> shapes;
  std::vector<uint16_t> codes;
  for (auto& g : glyphs->items) {
    std::string ch = g.str("char");
    std::u16string units;
    for (size_t i = 0; i < ch.size();) {  // one UTF-8 character
      unsigned char c0 = static_cast<unsigned char>(ch[i]);
      // The lead byte gives the length; é (C3 A9) decodes to (3 & 0x1F) << 6 | 0x29 = 0xE9.
      int len = c0 < 0x80 ? 1 : c0 < 0xE0 ? 2 : 3;
      uint32_t cp = len == 1 ? c0 : len == 2 ? (c0 & 0x1F) : (c0 & 0x0F);
      for (int k = 1; k < len && i + k < ch.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(ch[i + k]) & 0x3F);
      units += static_cast<char16_t>(cp);
      i += len;
    }
    // The text must decode to exactly one UTF-16 unit.
    if (units.size() != 1) throw std::runtime_error("a glyph's char is one character");
    out.indexOf[units[0]] = static_cast<uint16_t>(codes.size());
    out.advances.push_back(static_cast<int>(g.num("advance", kEmSquare / 2)));
    codes.push_back(units[0]);
    shapes.push_back(glyphShape(g));
  }
  Bytes b;
  u16(b, id);
  u8(b, 0x80 | 0x08 | 0x04);  // layout, wide offsets, wide codes
  u8(b, 0);
  std::string name = sym.str("name", "Font");
  u8(b, static_cast<unsigned>(name.size()));
  b.insert(b.end(), name.begin(), name.end());
  u16(b, static_cast<unsigned>(shapes.size()));
  uint32_t offset = static_cast<uint32_t>(4 * shapes.size() + 4);
  for (auto& sh : shapes) {
    u32(b, offset);
    offset += static_cast<uint32_t>(sh.size());
  }
  u32(b, offset);  // the code table follows the last glyph
  for (auto& sh : shapes) b.insert(b.end(), sh.begin(), sh.end());
  for (uint16_t c : codes) u16(b, c);
  // Layout follows: ascent, descent, a zero leading, one advance per glyph, an empty bounds
  // rectangle per glyph and a zero kerning count.
  u16(b, static_cast<unsigned>(sym.num("ascent", 800)));
  u16(b, static_cast<unsigned>(sym.num("descent", 224)));
  u16(b, 0);
  for (int a : out.advances) u16(b, static_cast<unsigned>(a));
  for (size_t i = 0; i < shapes.size(); ++i) rect(b, 0, 0, 0, 0);
  u16(b, 0);  // no kerning
  return b;
}

// DefineText2: {"runs": [{"font": ID, "size": PIXELS, "color": "#rrggbb[aa]", "x", "y", "text"}]};
// x and y place the baseline's start in pixels; glyphs advance by the font's advances.
Bytes defineText(uint16_t id, const Json& sym, const std::map<uint16_t, FontGlyphs>& fonts) {
  const Json* runs = sym.get("runs");
  if (!runs || runs->type != Json::Array) throw std::runtime_error("text needs runs");
  Bytes records;
  int32_t x0 = INT32_MAX, x1 = INT32_MIN, y0 = INT32_MAX, y1 = INT32_MIN;
  for (auto& r : runs->items) {
    auto f = fonts.find(static_cast<uint16_t>(r.num("font", 0)));
    if (f == fonts.end()) throw std::runtime_error("text run names no font defined before it");
    int32_t size = tw(r.num("size", 12)), x = tw(r.num("x", 0)), y = tw(r.num("y", 0));
    uint8_t c[4];
    if (!color(r.str("color", "#000000"), c)) throw std::runtime_error("bad text colour");
    std::string text = r.str("text");
    // Style record with the font, colour, x offset, y offset and height flags all set.
    u8(records, 0x80 | 0x08 | 0x04 | 0x02 | 0x01);
    u16(records, f->first);
    records.insert(records.end(), c, c + 4);
    u16(records, static_cast<unsigned>(x));
    u16(records, static_cast<unsigned>(y));
    u16(records, static_cast<unsigned>(size));
    if (text.size() > 255) throw std::runtime_error("a text run holds at most 255 glyphs");
    u8(records, static_cast<unsigned>(text.size()));
    Bits w{records};
    int32_t pen = x;
    for (char ch : text) {
      // Text is looked up byte by byte, and its length is a byte count, so one entry per byte.
      auto g = f->second.indexOf.find(static_cast<unsigned char>(ch));
      if (g == f->second.indexOf.end()) throw std::runtime_error(std::string("the font has no glyph for ") + ch);
      int32_t advance = static_cast<int32_t>(std::lround(f->second.advances[g->second] * size / kEmSquare));
      w.put(g->second, 16);
      w.put(static_cast<uint32_t>(advance), 16);
      pen += advance;
    }
    w.flush();
    x0 = std::min(x0, x);
    x1 = std::max(x1, pen);
    y0 = std::min(y0, y - size);
    y1 = std::max(y1, y + size / 4);
  }
  // A zero byte ends the text records.
  u8(records, 0);
  Bytes b;
  u16(b, id);
  // Without runs the bounds stay inverted, so a zero rectangle is written instead.
  if (x0 > x1) x0 = x1 = y0 = y1 = 0;
  rect(b, x0, x1, y0, y1);
  u8(b, 0);  // identity matrix
  u8(b, 16);  // glyph index bits
  u8(b, 16);  // advance bits
  b.insert(b.end(), records.begin(), records.end());
  return b;
}

// DefineEditText: {"font": ID (0: none) or "deviceFont": "_sans" (a font of the system), "size": PIXELS, "color": "#rrggbb[aa]", "x", "y", "w",
// "h", "variable": "name", "text": "initial", "align": "left|right|center|justify",
// "leftMargin", "rightMargin", "indent", "leading" (pixels), "maxChars", and the switches
// "input", "multiline", "wordWrap", "password", "border", "html", "autoSize", "selectable"}.
Bytes defineEditText(uint16_t id, const Json& sym) {
  // Reads j->b whatever the value's type, so a non-boolean counts as false; only a missing key
  // gives dflt.
  auto flag = [&](const char* k, bool dflt = false) {
    const Json* j = sym.get(k);
    return j ? j->b : dflt;
  };
  double x = sym.num("x", 0), y = sym.num("y", 0);
  Bytes b;
  u16(b, id);
  rect(b, tw(x), tw(x + sym.num("w", 100)), tw(y), tw(y + sym.num("h", 20)));
  uint16_t fontId = static_cast<uint16_t>(sym.num("font", 0));
  // A device font name is used only when no font id is given.
  std::string deviceFont = fontId ? "" : sym.str("deviceFont");
  std::string text = sym.str("text");
  bool hasText = sym.get("text") != nullptr;
  unsigned maxChars = static_cast<unsigned>(sym.num("maxChars", 0));
  uint16_t f = (hasText ? 0x8000 : 0) | (flag("wordWrap") ? 0x4000 : 0) | (flag("multiline") ? 0x2000 : 0) |
               (flag("password") ? 0x1000 : 0) | (flag("input") ? 0 : 0x0800) | 0x0400 | (maxChars ? 0x0200 : 0) |
               (fontId ? 0x0100 : 0) | (deviceFont.empty() ? 0 : 0x0080) | (flag("autoSize") ? 0x0040 : 0) | 0x0020 |
               (flag("selectable", true) ? 0 : 0x0010) | (flag("border") ? 0x0008 : 0) | (flag("html") ? 0x0002 : 0) |
               (fontId ? 0x0001 : 0);
  // The flag word goes high byte first, unlike the little-endian fields around it.
  u8(b, f >> 8);
  u8(b, f & 0xFF);
  if (fontId) u16(b, fontId);
  if (!deviceFont.empty()) cstr(b, deviceFont);
  if (fontId || !deviceFont.empty()) u16(b, static_cast<unsigned>(tw(sym.num("size", 12))));
  uint8_t c[4];
  if (!color(sym.str("color", "#000000"), c)) throw std::runtime_error("bad text colour");
  b.insert(b.end(), c, c + 4);
  if (maxChars) u16(b, maxChars);
  static const std::map<std::string, uint8_t> aligns = {{"left", 0}, {"right", 1}, {"center", 2}, {"justify", 3}};
  auto a = aligns.find(sym.str("align", "left"));
  if (a == aligns.end()) throw std::runtime_error("unknown alignment " + sym.str("align"));
  u8(b, a->second);
  u16(b, static_cast<unsigned>(tw(sym.num("leftMargin", 0))));
  u16(b, static_cast<unsigned>(tw(sym.num("rightMargin", 0))));
  u16(b, static_cast<unsigned>(tw(sym.num("indent", 0))));
  u16(b, static_cast<unsigned>(tw(sym.num("leading", 0))));
  cstr(b, sym.str("variable"));
  if (hasText) cstr(b, text);
  return b;
}

// ---- actions ---------------------------------------------------------------------------

void record(Bytes& out, Action code, const Bytes& payload) {
  u8(out, static_cast<uint8_t>(code));
  if (hasPayload(code)) {
    u16(out, static_cast<unsigned>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
  }
}

// Push entry of type 0: a zero-terminated text.
void pushString(Bytes& out, const std::string& s) {
  Bytes p;
  u8(p, 0);
  cstr(p, s);
  record(out, Action::Push, p);
}

// Type 6 double with the high 32 bits first and each half little-endian: 1.0 becomes 00 00 F0 3F
// 00 00 00 00.
void pushNumber(Bytes& out, double d) {
  Bytes p;
  u8(p, 6);
  uint64_t v;
  std::memcpy(&v, &d, 8);
  u32(p, static_cast<uint32_t>(v >> 32));
  u32(p, static_cast<uint32_t>(v));
  record(out, Action::Push, p);
}

// A GetUrl whose URL is FSCommand: plus the command and whose target text carries the arguments.
void fscommand(Bytes& out, const std::string& cmd, const std::string& args) {
  Bytes p;
  cstr(p, "FSCommand:" + cmd);
  cstr(p, args);
  record(out, Action::GetUrl, p);
}

// Each step is an object with one key naming the action; the key's value carries its arguments.
void steps(const Json& list, Bytes& out) {
  if (list.type != Json::Array) throw std::runtime_error("actions are a list of steps");
  for (auto& st : list.items) {
    if (st.type != Json::Object || st.keys.size() != 1) throw std::runtime_error("a step has exactly one key");
    const std::string& k = st.keys[0];
    const Json& v = st.values[0];
    auto pair = [&](std::string& a, std::string& b) {
      if (v.type != Json::Array || v.items.size() != 2 || v.items[0].type != Json::String)
        throw std::runtime_error(k + " takes two strings");
      a = v.items[0].s;
      // A number becomes text through to_string, so 3 is written as 3.000000.
      b = v.items[1].type == Json::String ? v.items[1].s : std::to_string(v.items[1].n);
    };
    if (k == "fscommand") {
      std::string a, b;
      pair(a, b);
      fscommand(out, a, b);
    } else if (k == "setVariable") {
      std::string a, b;
      pair(a, b);
      // Name first, then value, the order SetVariable takes them off the stack.
      pushString(out, a);
      pushString(out, b);
      record(out, Action::SetVariable, {});
    } else if (k == "trace") {
      pushString(out, v.s);
      record(out, Action::Trace, {});
    } else if (k == "stop") {
      record(out, Action::Stop, {});
    } else if (k == "play") {
      record(out, Action::Play, {});
    } else if (k == "gotoFrame") {
      if (v.type != Json::Number || v.n < 1 || v.n > 65535) throw std::runtime_error("gotoFrame takes a frame number from 1");
      Bytes p;
      // Frame numbers are 1-based in the description and 0-based in the action: gotoFrame 1 writes
      // 0.
      u16(p, static_cast<unsigned>(v.n) - 1);
      record(out, Action::GotoFrame, p);
    } else if (k == "gotoLabel") {
      Bytes p;
      cstr(p, v.s);
      record(out, Action::GotoLabel, p);
    } else {
      throw std::runtime_error("unknown step " + k);
    }
  }
}

// A single-byte action by its name in the shared action table (any case).
const ActionInfo* simpleAction(const std::string& name) {
  const ActionInfo* a = findAction(name);
  return a && !hasPayload(a->code) && a->code != Action::End ? a : nullptr;
}

}  // namespace

// One action per line; blank lines and # comments are skipped, and a word ending in : defines a
// label at the current output offset. Jump and if get a zero offset patched once the whole text is
// read, so labels may come after use. function and with push the offset of their body-size field,
// and end fills it. Appends to out, which may already hold bytes; on failure out is left part
// written.
bool assemble(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  std::map<std::string, size_t> labels;
  std::vector<std::pair<size_t, std::string>> fixups;  // offset of the SI16, label
  std::vector<size_t> blocks;  // offsets of the UI16 body sizes of open function/with blocks
  auto fail = [&](const std::string& what) {
    error = "line " + std::to_string(lineNo) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] == '#') continue;
    std::string rest = line.substr(i);
    std::string op = rest.substr(0, rest.find_first_of(" \t"));
    // arg is the rest of the line after the op, leading blanks removed and trailing text kept.
    std::string arg = op.size() < rest.size() ? rest.substr(op.size()) : "";
    arg.erase(0, std::min(arg.size(), arg.find_first_not_of(" \t")));
    for (auto& c : op) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Takes text between matching single or double quotes, without escapes, from the front of a
    // and removes it and the blanks after it; on false a is untouched.
    auto quoted = [&](std::string& a, std::string& s) {
      if (a.empty() || (a[0] != '\'' && a[0] != '"')) return false;
      size_t e = a.find(a[0], 1);
      if (e == std::string::npos) return false;
      s = a.substr(1, e - 1);
      a = a.substr(e + 1);
      a.erase(0, std::min(a.size(), a.find_first_not_of(" \t")));
      return true;
    };
    // The label text has been lowercased with op above.
    if (!op.empty() && op.back() == ':') {
      labels[op.substr(0, op.size() - 1)] = out.size();
      continue;
    }
    if (const ActionInfo* simple = simpleAction(op)) {
      u8(out, static_cast<uint8_t>(simple->code));
    } else if (op == "push") {
      // Quoted text is type 0, true/false type 5 with 1 or 0, null 2, undefined 3; anything
      // starting with a digit, - or . is pushed as a double.
      std::string s;
      if (quoted(arg, s)) pushString(out, s);
      else if (arg == "true" || arg == "false") record(out, Action::Push, {5, static_cast<uint8_t>(arg == "true")});
      else if (arg == "null") record(out, Action::Push, {2});
      else if (arg == "undefined") record(out, Action::Push, {3});
      else if (!arg.empty() && (std::isdigit(static_cast<unsigned char>(arg[0])) || arg[0] == '-' || arg[0] == '.'))
        pushNumber(out, std::strtod(arg.c_str(), nullptr));
      else {
        error = "line " + std::to_string(lineNo) + ": push takes a quoted text, a number, true, false, null or undefined";
        return false;
      }
    } else if (op == "fscommand") {
      std::string c, a;
      if (!quoted(arg, c) || !quoted(arg, a)) {
        error = "line " + std::to_string(lineNo) + ": fscommand takes two quoted texts";
        return false;
      }
      fscommand(out, c, a);
    } else if (op == "gotolabel" || op == "settarget") {
      std::string s;
      if (!quoted(arg, s)) {
        error = "line " + std::to_string(lineNo) + ": " + op + " takes a quoted text";
        return false;
      }
      Bytes p;
      cstr(p, s);
      record(out, op == "gotolabel" ? Action::GotoLabel : Action::SetTarget, p);
    } else if (op == "gotoframe") {
      Bytes p;
      // Frames below 1 and unparsable text become frame 1, written as 0.
      u16(p, static_cast<unsigned>(std::max(1L, std::strtol(arg.c_str(), nullptr, 10))) - 1);
      record(out, Action::GotoFrame, p);
    } else if (op == "function" || op == "function2") {
      // function 'name' 'param'...            (name '' for an anonymous function)
      // function2 'name' REGISTERS FLAGS 'param:register'...
      // The body follows up to the matching `end`.
      std::string name, param;
      if (!quoted(arg, name)) return fail(op + " takes a quoted name");
      Bytes p;
      cstr(p, name);
      unsigned regs = 0, flags = 0;
      if (op == "function2") {
        char* e = nullptr;
        // Base 0 takes decimal, 0x hex or leading-0 octal, so function2 'f' 3 0x2C works.
        regs = static_cast<unsigned>(std::strtoul(arg.c_str(), &e, 0));
        flags = static_cast<unsigned>(std::strtoul(e, &e, 0));
        arg = e;
        arg.erase(0, std::min(arg.size(), arg.find_first_not_of(" \t")));
        if (regs > 255 || flags > 0xFFFF) return fail("function2 takes a register count and flags");
      }
      std::vector<std::string> params;
      while (quoted(arg, param)) params.push_back(param);
      if (!arg.empty()) return fail(op + " parameters are quoted texts");
      u16(p, static_cast<unsigned>(params.size()));
      if (op == "function2") {
        p.push_back(static_cast<uint8_t>(regs));
        u16(p, flags);
      }
      for (auto& q : params) {
        if (op == "function2") {
          size_t colon = q.rfind(':');
          // The register follows the last colon and the name is what precedes it: 'x:2' gives
          // register 2 and name x; without a colon the register is 0.
          p.push_back(static_cast<uint8_t>(colon == std::string::npos ? 0 : std::strtoul(q.c_str() + colon + 1, nullptr, 10)));
          cstr(p, q.substr(0, colon));
        } else {
          cstr(p, q);
        }
      }
      // Placeholder body size patched by the matching end; it is the record's last two bytes,
      // hence out.size() - 2.
      u16(p, 0);
      record(out, op == "function" ? Action::DefineFunction : Action::DefineFunction2, p);
      blocks.push_back(out.size() - 2);
    } else if (op == "with") {
      record(out, Action::With, {0, 0});
      blocks.push_back(out.size() - 2);
    } else if (op == "end") {
      if (blocks.empty()) return fail("end without function or with");
      size_t at = blocks.back();
      blocks.pop_back();
      // Counts the bytes after the size field up to here: a body holding push 'a' (1 + 2 + 3
      // bytes) gives 6.
      size_t len = out.size() - (at + 2);
      if (len > 0xFFFF) return fail("block too long");
      out[at] = static_cast<uint8_t>(len & 0xFF);
      out[at + 1] = static_cast<uint8_t>(len >> 8);
    } else if (op == "geturl2") {
      record(out, Action::GetUrl2, {static_cast<uint8_t>(std::strtoul(arg.c_str(), nullptr, 0))});
    } else if (op == "storeregister") {
      record(out, Action::StoreRegister, {static_cast<uint8_t>(std::strtoul(arg.c_str(), nullptr, 10))});
    } else if (op == "pushregister") {
      record(out, Action::Push, {4, static_cast<uint8_t>(std::strtoul(arg.c_str(), nullptr, 10))});
    } else if (op == "jump" || op == "if") {
      // Payload length 2, then a placeholder offset whose position and label text fixups
      // remembers.
      u8(out, static_cast<uint8_t>(op == "jump" ? Action::Jump : Action::If));
      u16(out, 2);
      fixups.emplace_back(out.size(), arg);
      u16(out, 0);
    } else {
      error = "line " + std::to_string(lineNo) + ": unknown action " + op;
      return false;
    }
  }
  if (!blocks.empty()) {
    error = "function or with block without end";
    return false;
  }
  for (auto& f : fixups) {
    auto it = labels.find(f.second);
    if (it == labels.end()) {
      error = "unknown label " + f.second;
      return false;
    }
    // The offset is relative to the end of the field, that is the next action: a label right after
    // the jump gives 0, a jump to its own label gives -5, stored as two's complement.
    long off = static_cast<long>(it->second) - static_cast<long>(f.first + 2);
    out[f.first] = static_cast<uint8_t>(off & 0xFF);
    out[f.first + 1] = static_cast<uint8_t>((off >> 8) & 0xFF);
  }
  return true;
}

namespace {

// Missing keys keep ToneSpec's defaults; stereo is on only for a key holding true.
ToneSpec toneOf(const Json& j) {
  ToneSpec tone;
  tone.hz = j.num("hz", tone.hz);
  tone.seconds = j.num("seconds", tone.seconds);
  tone.amplitude = j.num("amplitude", tone.amplitude);
  tone.rate = static_cast<uint32_t>(j.num("rate", tone.rate));
  tone.stereo = j.get("stereo") && j.get("stereo")->b;
  return tone;
}

// {"tone": {...}, "encoding": "adpcm"|"raw"} or {"mp3": "file.mp3"}.
Bytes defineSound(uint16_t id, const Json& sym) {
  // A tone wins when both keys are present; its encoding defaults to adpcm.
  if (const Json* tone = sym.get("tone")) return defineSoundBody(id, encodeTone(toneOf(*tone), sym.str("encoding", "adpcm")));
  std::string mp3 = sym.str("mp3");
  if (mp3.empty()) throw std::runtime_error("a sound needs a tone or an mp3 file");
  return defineSoundBody(id, mp3File(mp3));
}

// {"id": N, "loops": 2, "in": samples, "out": samples, "stop": true, "noMultiple": true,
//  "envelope": [position, left, right, ...]}
Bytes startSound(const Json& s) {
  Bytes b;
  u16(b, static_cast<unsigned>(s.num("id", 0)));
  SoundStartRecord start;
  start.stop = s.get("stop") && s.get("stop")->b;
  start.noMultiple = s.get("noMultiple") && s.get("noMultiple")->b;
  start.loops = static_cast<uint32_t>(s.num("loops", 1));
  start.inPoint = static_cast<uint32_t>(s.num("in", 0));
  start.outPoint = static_cast<uint32_t>(s.num("out", 0));
  if (const Json* env = s.get("envelope"))
    for (auto& v : env->items) start.envelope.push_back(static_cast<uint32_t>(v.n));
  Bytes info = soundInfo(start);
  b.insert(b.end(), info.begin(), info.end());
  return b;
}

// Each frame writes, in this order: its stream block if there is a non-empty one, sound starts,
// label, removals, placements, actions, then the frame's closing tag. Frame k takes block k, so
// the blocks must be built for the same frame count.
void frames(const Json& list, Tags& t, int version, const StreamTags* stream = nullptr) {
  if (list.type != Json::Array) throw std::runtime_error("frames are a list");
  size_t index = 0;
  for (auto& f : list.items) {
    // Frames past the tone's end have empty blocks and get no block tag.
    if (stream && index < stream->blocks.size() && !stream->blocks[index].empty()) t.tag(19, stream->blocks[index]);
    ++index;
    if (const Json* sounds = f.get("sounds"))
      for (auto& s : sounds->items) t.tag(15, startSound(s));
    if (const Json* l = f.get("label")) {
      Bytes p;
      cstr(p, l->s);
      t.tag(43, p);
    }
    if (const Json* r = f.get("remove"))
      for (auto& d : r->items) {
        Bytes p;
        u16(p, static_cast<unsigned>(d.n));
        // Removal names only a depth.
        t.tag(28, p);
      }
    if (const Json* pl = f.get("place"))
      for (auto& p : pl->items) {
        Bytes b;
        std::string name = p.str("name");
        bool move = p.get("move") && p.get("move")->b;
        // 0x02 places a new character and 0x01 moves the one at that depth, so a move writes no
        // id; 0x04 marks the matrix, written for every placement, and 0x20 a name.
        u8(b, (move ? 0x01 : 0x02) | 0x04 | (name.empty() ? 0 : 0x20));
        u16(b, static_cast<unsigned>(p.num("depth", 1)));
        if (!move) u16(b, static_cast<unsigned>(p.num("id", 0)));
        matrix(b, p.num("x", 0), p.num("y", 0), p.num("scale", 1), p.num("rotation", 0));
        if (!name.empty()) cstr(b, name);
        t.tag(26, b);
      }
    Bytes code;
    if (const Json* a = f.get("actions")) steps(*a, code);
    if (const Json* a = f.get("asm")) {
      std::string err;
      if (!assemble(a->s, code, err)) throw std::runtime_error(err);
    }
    if (!code.empty()) {
      // A zero byte ends the action list.
      code.push_back(0);
      t.tag(12, code);
    }
    // An empty tag closes every frame, including frames with nothing else.
    t.tag(1, {});
  }
  (void)version;
}

// Each state present adds a record using its bit as both flag and depth. The field after the flags
// byte is the offset from itself to the first condition, records plus its own 2 bytes, or 0 with
// no actions.
Bytes defineButton(uint16_t id, const Json& sym) {
  Bytes b;
  u16(b, id);
  u8(b, 0);
  Bytes recs;
  struct State {
    const char* key;
    uint8_t bit;
  } states[] = {{"up", 1}, {"over", 2}, {"down", 4}, {"hit", 8}};
  for (auto& st : states) {
    if (!sym.get(st.key)) continue;
    u8(recs, st.bit);
    u16(recs, static_cast<unsigned>(sym.num(st.key, 0)));
    u16(recs, st.bit);
    u8(recs, 0);  // identity matrix
    u8(recs, 0);  // no colour transform
  }
  u8(recs, 0);
  const Json* acts = sym.get("actions");
  u16(b, acts && !acts->items.empty() ? static_cast<unsigned>(recs.size() + 2) : 0);
  b.insert(b.end(), recs.begin(), recs.end());
  static const std::map<std::string, uint16_t> conds = {{"rollOver", 0x0001}, {"rollOut", 0x0002}, {"press", 0x0004},
                                                        {"release", 0x0008}, {"releaseOutside", 0x0040}};
  if (acts)
    for (size_t i = 0; i < acts->items.size(); ++i) {
      const Json& a = acts->items[i];
      std::string on = a.str("on", "release");
      auto it = conds.find(on);
      // key:X puts X's byte in bits 9-15: key:A gives 0x41 << 9 = 0x8200.
      uint16_t cond = 0;
      if (it != conds.end()) cond = it->second;
      else if (on.rfind("key:", 0) == 0 && on.size() == 5) cond = static_cast<uint16_t>(static_cast<uint8_t>(on[4]) << 9);
      else throw std::runtime_error("unknown button event " + on);
      Bytes code;
      if (const Json* s = a.get("steps")) steps(*s, code);
      code.push_back(0);
      // The next condition lies this 4-byte header plus the code further on; the last one stores
      // 0.
      u16(b, i + 1 == acts->items.size() ? 0 : static_cast<unsigned>(code.size() + 4));
      u16(b, cond);
      b.insert(b.end(), code.begin(), code.end());
    }
  return b;
}

// {"rollOut": id, "rollOver": id, "press": id, "release": id}: the sound of each transition.
Bytes buttonSounds(uint16_t id, const Json& sounds) {
  Bytes b;
  u16(b, id);
  for (const char* key : {"rollOut", "rollOver", "press", "release"}) {
    unsigned sound = static_cast<unsigned>(sounds.num(key, 0));
    u16(b, sound);
    if (sound) {
      Bytes info = soundInfo(SoundStartRecord());
      b.insert(b.end(), info.begin(), info.end());
    }
  }
  return b;
}

}  // namespace

// Tags go out as background, symbols in list order, exports, stream head, then frames; a text
// symbol can only use fonts listed before it, as fonts fills as symbols are read. The length field
// counts the uncompressed file, body plus 8-byte header, even when the body is compressed. Every
// thrown error becomes false with its message in error.
bool generate(const std::string& json, std::vector<uint8_t>& out, std::string& error) {
  try {
    JsonReader rd{json};
    Json doc = rd.value();
    rd.ws();
    // Anything but whitespace after the document's value is rejected.
    if (rd.p != json.size()) rd.fail("text after the document");
    if (doc.type != Json::Object) throw std::runtime_error("the description is a JSON object");
    int version = static_cast<int>(doc.num("version", 7));
    if (version < 1 || version > 10) throw std::runtime_error("version must be 1 to 10");
    Tags t;
    Bytes bg;
    uint8_t c[4];
    // Written as RGB only; an invalid colour string leaves the tag out.
    if (color(doc.str("background", "#ffffff"), c)) {
      bg.assign(c, c + 3);
      t.tag(9, bg);
    }
    std::map<uint16_t, FontGlyphs> fonts;
    if (const Json* syms = doc.get("symbols"))
      for (auto& s : syms->items) {
        double idv = s.num("id", 0);
        if (idv < 1 || idv > 65535) throw std::runtime_error("symbol ids are 1 to 65535");
        uint16_t id = static_cast<uint16_t>(idv);
        std::string type = s.str("type");
        if (type == "shape") {
          t.tag(32, defineShape(id, s));
        } else if (type == "sprite") {
          Tags inner;
          const Json* fr = s.get("frames");
          if (!fr) throw std::runtime_error("sprite needs frames");
          frames(*fr, inner, version);
          Bytes b;
          u16(b, id);
          u16(b, static_cast<unsigned>(fr->items.size()));
          b.insert(b.end(), inner.b.begin(), inner.b.end());
          u16(b, 0);
          t.tag(39, b);
        } else if (type == "button") {
          t.tag(34, defineButton(id, s));
          if (const Json* sounds = s.get("sounds")) t.tag(17, buttonSounds(id, *sounds));
        } else if (type == "sound") {
          t.tag(14, defineSound(id, s));
        } else if (type == "font") {
          // fonts[id] creates the entry that defineFont fills for later text symbols.
          t.tag(48, defineFont(id, s, fonts[id]));
        } else if (type == "text") {
          t.tag(33, defineText(id, s, fonts));
        } else if (type == "edittext") {
          t.tag(37, defineEditText(id, s));
        } else {
          throw std::runtime_error("unknown symbol type " + type);
        }
      }
    if (const Json* ex = doc.get("exports")) {
      Bytes b;
      // Each export pairs the id in the value with the key as its name.
      u16(b, static_cast<unsigned>(ex->keys.size()));
      for (size_t i = 0; i < ex->keys.size(); ++i) {
        u16(b, static_cast<unsigned>(ex->values[i].n));
        cstr(b, ex->keys[i]);
      }
      t.tag(56, b);
    }
    const Json* fr = doc.get("frames");
    if (!fr || fr->items.empty()) throw std::runtime_error("a movie needs at least one frame");
    StreamTags stream;
    if (const Json* st = doc.get("stream")) {
      const Json* tone = st->get("tone");
      if (!tone) throw std::runtime_error("a stream needs a tone");
      // One block per frame of the movie, at the movie's frame rate.
      stream = toneStream(toneOf(*tone), st->str("encoding", "adpcm"), doc.num("fps", 12), int(fr->items.size()));
      t.tag(45, stream.head);
    }
    frames(*fr, t, version, stream.head.empty() ? nullptr : &stream);
    Bytes body;
    rect(body, 0, tw(doc.num("width", 550)), 0, tw(doc.num("height", 400)));
    // Frame rate in 8.8 fixed point: 12 gives 3072, 24.5 gives 6272.
    u16(body, static_cast<unsigned>(std::lround(doc.num("fps", 12) * 256)));
    u16(body, static_cast<unsigned>(fr->items.size()));
    body.insert(body.end(), t.b.begin(), t.b.end());
    u16(body, 0);
    // Compression is honoured only from version 6; earlier versions are written uncompressed.
    bool compress = doc.get("compress") && doc.get("compress")->b && version >= 6;
    out = {static_cast<uint8_t>(compress ? 'C' : 'F'), 'W', 'S', static_cast<uint8_t>(version)};
    u32(out, static_cast<uint32_t>(body.size() + 8));
    if (compress) {
      // compressBound sizes the buffer; compress2 at level 9 then shrinks n to the bytes actually
      // written.
      uLongf n = compressBound(static_cast<uLong>(body.size()));
      Bytes z(n);
      if (compress2(z.data(), &n, body.data(), static_cast<uLong>(body.size()), 9) != Z_OK)
        throw std::runtime_error("compression failed");
      out.insert(out.end(), z.begin(), z.begin() + static_cast<long>(n));
    } else {
      out.insert(out.end(), body.begin(), body.end());
    }
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

}  // namespace swfgen
