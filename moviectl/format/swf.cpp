// SWF container: header, decompression, tag walk and the decoding of the tags the player
// uses into a MovieDef. Unknown tags are skipped by their length; every tag body is read
// through its own ByteReader so a malformed tag cannot disturb its neighbours.
#include "moviectl/format/swf.h"

#include "port/code_page.h"
#include "port/utf8.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "moviectl/format/image_codec.h"
#include "moviectl/format/morph_shape.h"

namespace moviectl {

// ---------------------------------------------------------------------------------------
// Geometry helpers

Matrix Matrix::operator*(const Matrix& m) const {
  // The product is this transform applied after m. The linear parts multiply, and m's translation
  // passes through this matrix's a, b, c and d before this translation is added, matching the x' =
  // a·x + c·y + tx form that inverted assumes.
  Matrix r;
  r.a = a * m.a + c * m.b;
  r.b = b * m.a + d * m.b;
  r.c = a * m.c + c * m.d;
  r.d = b * m.c + d * m.d;
  r.tx = a * m.tx + c * m.ty + tx;
  r.ty = b * m.tx + d * m.ty + ty;
  return r;
}

Matrix Matrix::inverted() const {
  double det = a * d - b * c;
  Matrix r;
  // A singular or non-finite matrix has no inverse. The result maps every point to (-tx, -ty)
  // instead of dividing by zero, so callers always get finite linear terms.
  if (det == 0 || !std::isfinite(det)) {
    r.a = r.d = 0;
    r.b = r.c = 0;
    r.tx = -tx;
    r.ty = -ty;
    return r;
  }
  r.a = d / det;
  r.b = -b / det;
  r.c = -c / det;
  r.d = a / det;
  // The inverse translation is the original translation carried through the inverted linear part
  // and negated. For example, scale 2 with tx 10 gives a = 0.5 and tx = -5.
  r.tx = -(r.a * tx + r.c * ty);
  r.ty = -(r.b * tx + r.d * ty);
  return r;
}

Rect transformRect(const Matrix& m, const Rect& r) {
  double xs[4], ys[4];
  // All four corners are transformed because rotation or skew can put any of them at an extreme.
  // The result is the box around their images.
  m.apply(r.xmin, r.ymin, xs[0], ys[0]);
  m.apply(r.xmax, r.ymin, xs[1], ys[1]);
  m.apply(r.xmin, r.ymax, xs[2], ys[2]);
  m.apply(r.xmax, r.ymax, xs[3], ys[3]);
  // Far-off or broken transforms saturate instead of overflowing the integer fields.
  auto clamp = [](double v) {
    // The negated comparisons also catch NaN, which fails every comparison and so comes out as
    // INT32_MIN.
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    return static_cast<int32_t>(v);
  };
  Rect o;
  // Minimum sides round down and maximum sides round up, so the integer box contains every
  // transformed corner that is in range.
  o.xmin = clamp(std::floor(*std::min_element(xs, xs + 4)));
  o.xmax = clamp(std::ceil(*std::max_element(xs, xs + 4)));
  o.ymin = clamp(std::floor(*std::min_element(ys, ys + 4)));
  o.ymax = clamp(std::ceil(*std::max_element(ys, ys + 4)));
  return o;
}

ColorTransform ColorTransform::operator*(const ColorTransform& in) const {
  ColorTransform r;
  r.rm = rm * in.rm;
  r.gm = gm * in.gm;
  r.bm = bm * in.bm;
  r.am = am * in.am;
  // Composition applies `in` first. Multipliers multiply, and in's additive term is scaled by this
  // multiplier before this one's own term is added. For example, rm 0.5 and ra 10 over in.ra 20
  // give ra = 0.5·20 + 10 = 20.
  r.ra = rm * in.ra + ra;
  r.ga = gm * in.ga + ga;
  r.ba = bm * in.ba + ba;
  r.aa = am * in.aa + aa;
  return r;
}

std::map<uint16_t, StaticPlacement> firstFramePlacements(const Timeline& timeline) {
  std::map<uint16_t, StaticPlacement> out;
  // Only frame 0 is examined, and an empty timeline gives an empty map.
  const Frame* f = timeline.frame(0);
  if (!f) return out;
  for (const FrameTag& t : f->tags) {
    if (t.kind == FrameTag::Remove) {
      out.erase(t.depth);
      continue;
    }
    if (t.kind != FrameTag::Place || !t.place) continue;
    const PlaceInfo& p = *t.place;
    auto it = out.find(p.depth);
    // A place tag without move and without a character changes nothing. One without move may only
    // fill an empty depth, and a move only edits a depth already present. Fields whose flag is
    // clear keep what the depth had.
    if (!p.move && !p.hasCharacter) continue;
    if (!p.move && it != out.end()) continue;  // an occupied depth keeps its character
    if (p.move && it == out.end()) continue;
    StaticPlacement& sp = out[p.depth];
    if (p.hasCharacter) sp.characterId = p.characterId;
    if (p.hasMatrix) sp.matrix = p.matrix;
    if (p.hasCxform) sp.cxform = p.cxform;
  }
  return out;
}

int Timeline::findLabel(const std::string& label) const {
  // Only ASCII A–Z are lowered, so the match ignores case for plain letters and is byte-exact for
  // everything else, UTF-8 included.
  auto lower = [](std::string s) {
    for (auto& ch : s)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return s;
  };
  std::string want = lower(label);
  // The first frame that carries a matching label wins, and -1 means no frame does.
  for (size_t i = 0; i < frames.size(); ++i)
    for (auto& l : frames[i].labels)
      if (lower(l) == want) return static_cast<int>(i);
  return -1;
}

// ---------------------------------------------------------------------------------------
// ByteReader

void ByteReader::skip(size_t n) {
  // A skip past the end parks the reader at the end and sets overrun. Later byte reads then return
  // 0.
  align();
  if (n > remaining()) {
    pos_ = n_;
    overrun_ = true;
  } else {
    pos_ += n;
  }
}

uint8_t ByteReader::u8() {
  align();
  // Reading past the end yields 0 and sets the overrun flag, which nothing shown here clears. This
  // lets callers check overrun() once after a group of reads.
  if (pos_ >= n_) {
    overrun_ = true;
    return 0;
  }
  return p_[pos_++];
}

uint16_t ByteReader::u16() {
  // Values are little-endian, with the first byte as the low one. If only one byte 0x34 is left,
  // the result is 0x0034 with overrun set.
  uint16_t lo = u8();
  uint16_t hi = u8();
  return static_cast<uint16_t>(lo | (hi << 8));
}

uint32_t ByteReader::u32() {
  uint32_t lo = u16();
  uint32_t hi = u16();
  return lo | (hi << 16);
}

float ByteReader::f32() {
  uint32_t v = u32();
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// Each 32-bit half is little-endian, but the high word comes first, so the eight bytes are not in
// plain little-endian order.
double ByteReader::f64Swapped() {
  uint64_t hi = u32();
  uint64_t lo = u32();
  uint64_t v = (hi << 32) | lo;
  double d;
  std::memcpy(&d, &v, 8);
  return d;
}

std::string ByteReader::cstr() {
  align();
  // The string ends at the NUL, which is consumed. With no NUL, the rest of the buffer is returned
  // and overrun is set.
  size_t start = pos_;
  while (pos_ < n_ && p_[pos_] != 0) ++pos_;
  std::string s(reinterpret_cast<const char*>(p_ + start), pos_ - start);
  if (pos_ < n_)
    ++pos_;
  else
    overrun_ = true;
  return s;
}

// Bits are taken most significant first from a one-byte buffer that refills from the data. Past
// the end it refills with zero bits and sets overrun, so a field read there comes out as 0.
uint32_t ByteReader::ub(unsigned bits) {
  uint32_t v = 0;
  for (unsigned i = 0; i < bits; ++i) {
    if (bitCount_ == 0) {
      if (pos_ >= n_) {
        overrun_ = true;
        bitBuf_ = 0;
      } else {
        bitBuf_ = p_[pos_++];
      }
      bitCount_ = 8;
    }
    --bitCount_;
    // For example, buffer 0b10110000 read with ub(3) yields the bits 1, 0, 1, giving 5 and leaving
    // five bits for the next call.
    v = (v << 1) | ((bitBuf_ >> bitCount_) & 1);
  }
  return v;
}

int32_t ByteReader::sb(unsigned bits) {
  // A width of 0 returns 0 at once, which also keeps the sign test below from shifting by an
  // out-of-range amount.
  if (bits == 0) return 0;
  uint32_t v = ub(bits);
  // If the field's top bit is set, every higher bit is filled with ones. For example, sb(3) on 101
  // reads 5, bit 2 is set, and the result is -3. A 32-bit field needs no extension.
  if (bits < 32 && (v & (1u << (bits - 1)))) v |= ~0u << bits;
  return static_cast<int32_t>(v);
}

Rect ByteReader::rect() {
  align();
  // One 5-bit width (0–31) is shared by all four fields, which are stored in the order xmin, xmax,
  // ymin, ymax.
  unsigned n = ub(5);
  Rect r;
  r.xmin = sb(n);
  r.xmax = sb(n);
  r.ymin = sb(n);
  r.ymax = sb(n);
  align();
  return r;
}

Matrix ByteReader::matrix() {
  align();
  Matrix m;
  // The scale pair and the rotate/skew pair are each optional behind a one-bit flag and have their
  // own 5-bit width. Fields whose flag is clear keep Matrix's defaults, while the translation is
  // always present.
  if (ub(1)) {
    unsigned n = ub(5);
    m.a = fb(n);
    m.d = fb(n);
  }
  if (ub(1)) {
    unsigned n = ub(5);
    m.b = fb(n);
    m.c = fb(n);
  }
  unsigned n = ub(5);
  m.tx = sb(n);
  m.ty = sb(n);
  align();
  return m;
}

ColorTransform ByteReader::cxform(bool withAlpha) {
  align();
  ColorTransform c;
  // The add flag comes before the multiply flag, and one 4-bit width serves every term.
  // Multipliers are in 1/256 units, so 256 reads as 1.0, while additive terms stay plain integers.
  bool hasAdd = ub(1), hasMult = ub(1);
  unsigned n = ub(4);
  if (hasMult) {
    c.rm = sb(n) / 256.0;
    c.gm = sb(n) / 256.0;
    c.bm = sb(n) / 256.0;
    if (withAlpha) c.am = sb(n) / 256.0;
  }
  if (hasAdd) {
    c.ra = sb(n);
    c.ga = sb(n);
    c.ba = sb(n);
    if (withAlpha) c.aa = sb(n);
  }
  align();
  return c;
}

RGBA ByteReader::rgb() {
  RGBA c;
  c.r = u8();
  c.g = u8();
  c.b = u8();
  return c;
}

RGBA ByteReader::rgba() {
  RGBA c = rgb();
  c.a = u8();
  return c;
}

// ---------------------------------------------------------------------------------------
// Header and decompression

const char* loadErrorText(LoadError e) {
  switch (e) {
    case LoadError::None: return "no error";
    case LoadError::TooShort: return "file too short for a movie header";
    case LoadError::BadSignature: return "not a movie file";
    case LoadError::Lzma: return "LZMA-compressed movies are not supported";
    case LoadError::BadVersion: return "unsupported movie version";
    case LoadError::BadCompression: return "damaged compressed movie";
  }
  // Values outside the enum fall through the switch to this generic text.
  return "unknown error";
}

static bool checkSignature(const uint8_t* p, size_t n, LoadError& err) {
  if (n < 8) {
    err = LoadError::TooShort;
    return false;
  }
  // The first byte selects the container: F is uncompressed, C is zlib and Z is LZMA, which is
  // refused below. Bytes 1 and 2 must be W and S.
  if (p[1] != 'W' || p[2] != 'S' || (p[0] != 'F' && p[0] != 'C' && p[0] != 'Z')) {
    err = LoadError::BadSignature;
    return false;
  }
  if (p[0] == 'Z') {
    err = LoadError::Lzma;
    return false;
  }
  // Byte 3 is the version, and zero is rejected.
  if (p[3] == 0) {
    err = LoadError::BadVersion;
    return false;
  }
  return true;
}

// Inflates the body of a CWS file. A truncated or damaged stream keeps what was inflated.
static bool inflateBody(const uint8_t* p, size_t n, size_t want, Bytes& out) {
  // Up to `want` bytes are inflated and appended to `out`, and the output is then resized to what
  // was actually produced.
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  size_t old = out.size();
  out.resize(old + want);
  zs.next_in = const_cast<Bytes::value_type*>(p);
  // avail_in is a 32-bit uInt, so a larger input is offered only up to 0x7fffffff bytes.
  zs.avail_in = static_cast<uInt>(std::min<size_t>(n, 0x7fffffff));
  zs.next_out = out.data() + old;
  zs.avail_out = static_cast<uInt>(want);
  int rc = Z_OK;
  while (zs.avail_out > 0 && rc == Z_OK) rc = inflate(&zs, Z_NO_FLUSH);
  size_t got = want - zs.avail_out;
  inflateEnd(&zs);
  out.resize(old + got);
  // Apart from an init failure, the call fails only when nothing came out and the stream did not
  // end cleanly.
  return got > 0 || rc == Z_STREAM_END;
}

static void parseHeaderFields(ByteReader& r, SwfHeader& h) {
  // The header fixes the order: frame rectangle, then the 16-bit frame rate and frame count.
  h.frameSize = r.rect();
  h.frameRateRaw = r.u16();
  h.frameCount = r.u16();
}

bool readSwfHeader(const uint8_t* p, size_t n, SwfHeader& out, LoadError* errOut) {
  LoadError err = LoadError::None;
  bool ok = checkSignature(p, n, err);
  if (ok) {
    Bytes head(p, p + 8);
    if (p[0] == 'C') {
      // Only 64 body bytes are needed. The largest frame rectangle is 5 + 4·31 = 129 bits, which
      // is 17 bytes, plus 4 bytes of rate and count.
      if (!inflateBody(p + 8, n - 8, 64, head)) {
        err = LoadError::BadCompression;
        ok = false;
      }
    } else {
      // An uncompressed body is copied up to those 64 bytes. A short file just gives a short
      // reader whose missing fields read as zero.
      head.insert(head.end(), p + 8, p + std::min<size_t>(n, 8 + 64));
    }
    if (ok) {
      std::memcpy(out.signature, p, 3);
      out.version = p[3];
      // The file length is little-endian. The top byte is widened to uint32_t before the shift so
      // the shift cannot overflow a signed int.
      out.fileLength = p[4] | (p[5] << 8) | (p[6] << 16) | (uint32_t(p[7]) << 24);
      ByteReader r(head.data() + 8, head.size() - 8);
      parseHeaderFields(r, out);
    }
  }
  if (errOut) *errOut = err;
  return ok;
}

std::string ansiToUtf8(const std::string& s) { return vantor::Utf16ToUtf8(vantor::AnsiToWide(s)); }

// ---------------------------------------------------------------------------------------
// Tag decoding

namespace {

// Holds the state of one loadSwf call: the movie being filled, the limits, and the whole-file
// buffer that action code points into. It also holds an edge budget spent across every shape the
// movie parses (sprites and morphs included) and the most recent shared JPEG tables.
struct Parser {
  MovieDef& movie;
  const ParseLimits& limits;
  std::shared_ptr<const Bytes> data;
  size_t edgeBudget;
  Bytes jpegTables;  // shared tables of DefineBits images

  std::string text(ByteReader& r) {
    std::string s = r.cstr();
    // Movies of version 5 or below store strings in the system code page, so they are converted to
    // UTF-8. Later versions are kept as read.
    return movie.version() <= 5 ? ansiToUtf8(s) : s;
  }

  ActionCode codeAt(size_t offset, size_t length) {
    ActionCode c;
    // Action code is not copied. It keeps the whole-file buffer plus an offset and a length into
    // it, both narrowed to 32 bits.
    c.data = data;
    c.offset = static_cast<uint32_t>(offset);
    c.length = static_cast<uint32_t>(length);
    return c;
  }

  // Offset of a reader position inside the whole-file buffer.
  size_t absolute(const ByteReader& r) const { return static_cast<size_t>(r.data() - data->data()) + r.pos(); }

  void parseClipActions(ByteReader& r, PlaceInfo& p) {
    bool wide = movie.version() >= 6;
    // Skips the reserved 16-bit field and the all-events mask, which is 32 bits from version 6 on
    // and 16 bits before.
    r.u16();
    if (wide)
      r.u32();
    else
      r.u16();
    // At most 4096 records are read, and a zero event mask ends the list.
    for (int guard = 0; guard < 4096 && r.remaining() > 0; ++guard) {
      uint32_t flags = wide ? r.u32() : r.u16();
      if (flags == 0 || r.overrun()) break;
      uint32_t size = r.u32();
      ClipAction a;
      // Bytes come little-endian: byte0 in bits 0-7 already matches the enum layout.
      a.events = flags;
      size_t start = r.pos();
      // With a key-press event, a key-code byte comes before the code and counts toward the record
      // size. The size therefore drops by one and the code starts one byte later; for example,
      // size 10 gives a key code and 9 bytes of code.
      if (flags & EvKeyPress) {
        a.keyCode = r.u8();
        if (size > 0) --size;
        ++start;
      }
      // The code length is clamped to the bytes left. Seeking past the code keeps the next record
      // aligned even though the code is not parsed here.
      size_t len = std::min<size_t>(size, r.remaining());
      a.code = codeAt(absolute(r), len);
      r.seek(start + len);
      p.clipActions.push_back(std::move(a));
    }
  }

  std::shared_ptr<PlaceInfo> parsePlace(ByteReader& r, int version) {
    auto p = std::make_shared<PlaceInfo>();
    p->tagVersion = version;
    // Version 1 has no flags. Character, depth and matrix are always present, and a colour
    // transform without alpha follows only when bytes remain.
    if (version == 1) {
      p->hasCharacter = true;
      p->characterId = r.u16();
      p->depth = r.u16();
      p->hasMatrix = true;
      p->matrix = r.matrix();
      if (r.remaining() > 0) {
        p->hasCxform = true;
        p->cxform = r.cxform(false);
      }
      return p;
    }
    // Versions 2 and 3 start with a flag byte, and version 3 adds a second one. Each flag decides
    // whether its field follows, in the fixed order read below.
    uint8_t f = r.u8();
    uint8_t f2 = version == 3 ? r.u8() : 0;
    p->depth = r.u16();
    p->move = f & 0x01;
    p->hasCharacter = f & 0x02;
    p->hasMatrix = f & 0x04;
    p->hasCxform = f & 0x08;
    p->hasRatio = f & 0x10;
    p->hasName = f & 0x20;
    p->hasClipDepth = f & 0x40;
    bool hasActions = f & 0x80;
    if (version == 3 && ((f2 & 0x08) || ((f2 & 0x10) && p->hasCharacter))) r.cstr();  // class name
    if (p->hasCharacter) p->characterId = r.u16();
    if (p->hasMatrix) p->matrix = r.matrix();
    if (p->hasCxform) p->cxform = r.cxform(true);
    if (p->hasRatio) p->ratio = r.u16();
    if (p->hasName) p->name = text(r);
    if (p->hasClipDepth) p->clipDepth = r.u16();
    if (version == 3) {
      // Filters, blend mode, bitmap caching and visibility are SWF 8 display features this
      // player does not draw; their bytes are skipped only where actions follow.
      if (hasActions) {
        if (f2 & 0x01) {
          uint8_t count = r.u8();
          for (int i = 0; i < count && !r.overrun(); ++i) skipFilter(r);
        }
        if (f2 & 0x02) r.u8();
        if (f2 & 0x04) r.u8();
        if (f2 & 0x20) {
          r.u8();
          r.u32();
        }
      }
    }
    // Clip actions are read only while the reader is intact, since they begin where the preceding
    // optional fields end.
    if (hasActions && !r.overrun()) parseClipActions(r, *p);
    return p;
  }

  // Each filter id has a fixed body size, with two exceptions. The gradient kinds add 5 bytes per
  // entry of their count byte, and convolution adds 4 bytes per cell, so 3×3 gives 8 + 36 + 5 =
  // 49. An unknown id consumes the rest of the tag because its size cannot be known.
  static void skipFilter(ByteReader& r) {
    uint8_t id = r.u8();
    switch (id) {
      case 0: r.skip(23); break;  // drop shadow
      case 1: r.skip(9); break;   // blur
      case 2: r.skip(15); break;  // glow
      case 3: r.skip(27); break;  // bevel
      case 4:
      case 7: {  // gradient glow / bevel
        uint8_t n = r.u8();
        r.skip(n * 5u + 19);
        break;
      }
      case 5: {  // convolution
        uint8_t x = r.u8(), y = r.u8();
        r.skip(8 + 4u * x * y + 5);
        break;
      }
      case 6: r.skip(80); break;  // colour matrix
      default: r.skip(r.remaining()); break;
    }
  }

  FillStyle parseFill(ByteReader& r, int shapeVersion) {
    FillStyle f;
    uint8_t type = r.u8();
    // Solid colours carry alpha from shape version 3 on.
    if (type == 0x00) {
      f.type = FillStyle::Solid;
      f.color = shapeVersion >= 3 ? r.rgba() : r.rgb();
    } else if (type == 0x10 || type == 0x12 || type == 0x13) {
      f.type = type == 0x10 ? FillStyle::Linear : type == 0x12 ? FillStyle::Radial : FillStyle::Focal;
      f.matrix = r.matrix();
      r.align();
      // Spread, interpolation and the stop count share one byte, and the 4-bit count allows at
      // most 15 stops.
      f.gradient.spread = static_cast<uint8_t>(r.ub(2));
      f.gradient.interpolation = static_cast<uint8_t>(r.ub(2));
      unsigned n = r.ub(4);
      for (unsigned i = 0; i < n; ++i) {
        Gradient::Stop s;
        s.ratio = r.u8();
        s.color = shapeVersion >= 3 ? r.rgba() : r.rgb();
        f.gradient.stops.push_back(s);
      }
      // Only the focal kind adds a signed 8.8 focal value, so 128 reads as 0.5.
      if (type == 0x13) f.gradient.focal = r.s16() / 256.0;
    } else if (type >= 0x40 && type <= 0x43) {
      f.type = FillStyle::Bitmap;
      f.bitmapId = r.u16();
      f.matrix = r.matrix();
      // Of the four bitmap types, 0x40 and 0x42 repeat, and 0x40 and 0x41 smooth.
      f.repeat = type == 0x40 || type == 0x42;
      f.smooth = type == 0x40 || type == 0x41;
    } else {
      // Unknown fill type: the rest of the style list cannot be trusted.
      r.skip(r.remaining());
    }
    return f;
  }

  void parseStyles(ByteReader& r, int v, std::vector<FillStyle>& fills,
                   std::vector<LineStyle>& lines) {
    // From shape version 2 on, a count byte of 0xFF means a 16-bit count follows. In version 1,
    // 0xFF is simply a count of 255.
    unsigned n = r.u8();
    if (n == 0xFF && v >= 2) n = r.u16();
    for (unsigned i = 0; i < n && !r.overrun(); ++i) fills.push_back(parseFill(r, v));
    n = r.u8();
    if (n == 0xFF && v >= 2) n = r.u16();
    for (unsigned i = 0; i < n && !r.overrun(); ++i) {
      LineStyle l;
      l.width = r.u16();
      // Version 4 line styles place a bit field between width and colour. Only the join kind and
      // the fill flag are kept, and join kind 2 carries one more 16-bit field, which is skipped.
      if (v == 4) {
        r.align();
        r.ub(2);
        unsigned join = r.ub(2);
        bool hasFill = r.ub(1);
        r.ub(11);
        if (join == 2) r.u16();
        if (hasFill) {
          l.hasFill = true;
          l.fill = parseFill(r, v);
          // A filled line still gets a colour: the solid colour, else the first gradient stop,
          // else opaque black when there are no stops.
          l.color = l.fill.type == FillStyle::Solid ? l.fill.color
                    : l.fill.gradient.stops.empty() ? RGBA{0, 0, 0, 255}
                                                    : l.fill.gradient.stops[0].color;
        } else {
          l.color = r.rgba();
        }
      } else {
        l.color = v >= 3 ? r.rgba() : r.rgb();
      }
      lines.push_back(l);
    }
  }

  // Shape records follow the styles and two 4-bit index widths. Edges are stored as absolute
  // coordinates, built by adding each delta to the pen position. A run of edges that shares one
  // style selection becomes one ShapePath.
  std::shared_ptr<ShapeDef> parseShape(ByteReader& r, int v, bool hasStyles) {
    auto shape = std::make_shared<ShapeDef>();
    // Each path holds a shared pointer to the style lists in force when it was drawn, so a later
    // style change leaves earlier paths untouched.
    auto fills = std::make_shared<std::vector<FillStyle>>();
    auto lines = std::make_shared<std::vector<LineStyle>>();
    if (hasStyles) parseStyles(r, v, *fills, *lines);
    r.align();
    unsigned fillBits = r.ub(4), lineBits = r.ub(4);
    ShapePath cur;
    cur.fills = fills;
    cur.lines = lines;
    int32_t x = 0, y = 0;
    auto flush = [&]() {
      if (!cur.edges.empty()) shape->paths.push_back(cur);
      cur.edges.clear();
    };
    while (!r.overrun()) {
      // In an edge record, the next bit chooses straight or curved. A straight edge is a general
      // line when its next flag is set; otherwise a second flag chooses vertical (dy only) or
      // horizontal (dx only).
      if (r.ub(1)) {
        Edge e{};
        e.x0 = x;
        e.y0 = y;
        if (r.ub(1)) {
          // Delta fields are ub(4) + 2 bits wide, so 2 to 17. For example, a width code of 3 gives
          // 5-bit signed deltas.
          unsigned n = r.ub(4) + 2;
          int32_t dx = 0, dy = 0;
          if (r.ub(1)) {
            dx = r.sb(n);
            dy = r.sb(n);
          } else if (r.ub(1)) {
            dy = r.sb(n);
          } else {
            dx = r.sb(n);
          }
          x += dx;
          y += dy;
          e.curve = false;
        } else {
          unsigned n = r.ub(4) + 2;
          // A curve's control point is relative to the pen, and its end point is relative to the
          // control point.
          e.cx = x + r.sb(n);
          e.cy = y + r.sb(n);
          x = e.cx + r.sb(n);
          y = e.cy + r.sb(n);
          e.curve = true;
        }
        e.x1 = x;
        e.y1 = y;
        // edgeBudget is shared by every shape of the movie. Once it is spent, this shape and every
        // later one stop at their next edge and keep the paths read so far.
        if (edgeBudget == 0) break;
        --edgeBudget;
        cur.edges.push_back(e);
        continue;
      }
      // A style-change record has five flags, and all zero marks the end of the shape.
      unsigned flags = r.ub(5);
      if (flags == 0) break;
      // Any style change closes the current path, so each path has a single fill0, fill1 and line
      // choice.
      flush();
      if (flags & 0x01) {
        unsigned n = r.ub(5);
        // A move sets the pen absolutely, not relative to the current position.
        x = r.sb(n);
        y = r.sb(n);
      }
      if (flags & 0x02) cur.fill0 = r.ub(fillBits);
      if (flags & 0x04) cur.fill1 = r.ub(fillBits);
      if (flags & 0x08) cur.line = r.ub(lineBits);
      // New style lists are honoured only when styles are parsed at all. They replace the lists
      // for the paths that follow, reset the three indices to 0 and bring new index widths.
      if ((flags & 0x10) && hasStyles) {
        fills = std::make_shared<std::vector<FillStyle>>();
        lines = std::make_shared<std::vector<LineStyle>>();
        parseStyles(r, v, *fills, *lines);
        cur.fills = fills;
        cur.lines = lines;
        cur.fill0 = cur.fill1 = cur.line = 0;
        r.align();
        fillBits = r.ub(4);
        lineBits = r.ub(4);
      }
    }
    flush();
    return shape;
  }

  // --- fonts and static text ---------------------------------------------------------

  // A glyph's outline: shape records without styles whose fill 1 is the glyph's ink.
  std::shared_ptr<const ShapeDef> glyphShape(const uint8_t* p, size_t n) {
    // Glyphs are parsed as version-1 shapes without styles. Each path's fill list is then replaced
    // by one shared list holding a single opaque white fill.
    ByteReader r(p, n);
    auto shape = parseShape(r, 1, false);
    auto ink = std::make_shared<std::vector<FillStyle>>(1);
    (*ink)[0].color = RGBA{255, 255, 255, 255};
    for (auto& path : shape->paths) path.fills = ink;
    return shape;
  }

  // Glyph outlines at the offsets of an offset table (relative to `table`, which spans `size`
  // bytes of the tag); an offset outside the tag gives an empty glyph.
  void readGlyphs(const uint8_t* table, size_t size, const std::vector<uint32_t>& offsets, size_t end,
                  FontDef& font) {
    for (size_t i = 0; i < offsets.size(); ++i) {
      // Glyph i runs from its own offset to the next one, and the last glyph runs to `end`; all
      // are clamped to the tag. For example, offsets {4, 10} with end 30 give bytes 4–10 and
      // 10–30.
      size_t from = offsets[i], to = i + 1 < offsets.size() ? offsets[i + 1] : end;
      to = std::min(to, size);
      font.glyphs.push_back(from < to ? glyphShape(table + from, to - from) : std::make_shared<ShapeDef>());
    }
  }

  void addFont(uint16_t id, std::shared_ptr<FontDef> font) {
    Character c;
    c.kind = Character::Font;
    c.id = id;
    c.font = std::move(font);
    movie.characters[id] = std::move(c);
  }

  void defineFont(ByteReader& r) {
    uint16_t id = r.u16();
    auto font = std::make_shared<FontDef>();
    const uint8_t* table = r.data() + r.pos();
    size_t size = r.remaining();
    // The first offset also gives the glyph count, since the table holds one 16-bit offset per
    // glyph before the first outline. A first offset of 8 therefore means 4 glyphs.
    size_t first = size >= 2 ? r.u16() : 0;
    size_t count = std::min(first / 2, limits.maxGlyphsPerFont);
    std::vector<uint32_t> offsets;
    if (count > 0) offsets.push_back(static_cast<uint32_t>(first));
    for (size_t i = 1; i < count && !r.overrun(); ++i) offsets.push_back(r.u16());
    // The last glyph ends at the end of the tag.
    readGlyphs(table, size, offsets, size, *font);
    addFont(id, std::move(font));
  }

  void defineFont2(ByteReader& r, bool three) {
    uint16_t id = r.u16();
    auto font = std::make_shared<FontDef>();
    uint8_t flags = r.u8();
    // Bit 0x80 signals layout data, 0x08 signals 32-bit offsets and 0x04 signals 16-bit codes.
    bool layout = flags & 0x80, wideOffsets = flags & 0x08, wideCodes = flags & 0x04;
    font->italic = flags & 0x02;
    font->bold = flags & 0x01;
    if (three) font->emSquare = 20480;
    r.u8();  // language
    size_t nameLength = r.u8();
    std::string name(reinterpret_cast<const char*>(r.data() + r.pos()), std::min(nameLength, r.remaining()));
    r.skip(nameLength);
    // c_str() cuts the name at its first NUL, so a NUL-terminated name loses its terminator and
    // anything after it.
    font->name = movie.version() <= 5 ? ansiToUtf8(name.c_str()) : std::string(name.c_str());
    size_t count = std::min<size_t>(r.u16(), limits.maxGlyphsPerFont);
    size_t tableStart = r.pos();
    const uint8_t* table = r.data() + tableStart;
    size_t size = r.remaining();
    std::vector<uint32_t> offsets;
    for (size_t i = 0; i < count && !r.overrun(); ++i) offsets.push_back(wideOffsets ? r.u32() : r.u16());
    // After the offsets comes the code-table offset, which also ends the last glyph's outline.
    size_t codeTable = wideOffsets ? r.u32() : r.u16();
    // If the offsets ran out, the glyph count shrinks to the offsets read, so codes and advances
    // stay one per glyph.
    if (r.overrun()) count = offsets.size();
    readGlyphs(table, size, offsets, codeTable, *font);
    // Offsets are relative to the start of the offset table, so the code table lies at tableStart
    // plus its offset, clamped to the tag.
    r.seek(tableStart + std::min(codeTable, size));
    for (size_t i = 0; i < count && r.remaining() > 0; ++i) font->codes.push_back(wideCodes ? r.u16() : r.u8());
    if (layout && r.remaining() > 0) {
      font->hasLayout = true;
      font->ascent = r.u16();
      font->descent = r.u16();
      font->leading = r.s16();
      for (size_t i = 0; i < count && r.remaining() > 0; ++i) font->advances.push_back(r.s16());
      // Per-glyph bounds are read only to step past them.
      for (size_t i = 0; i < count && r.remaining() > 0; ++i) r.rect();
      size_t kerns = r.remaining() >= 2 ? r.u16() : 0;
      for (size_t i = 0; i < kerns && r.remaining() > 0; ++i) {
        uint16_t left = wideCodes ? r.u16() : r.u8();
        uint16_t right = wideCodes ? r.u16() : r.u8();
        int16_t adjust = r.s16();
        // Kerning is keyed by the pair of codes. A pair cut off by the tag end is dropped, and a
        // repeated pair keeps its last value.
        if (!r.overrun()) font->kerning[{left, right}] = adjust;
      }
    }
    addFont(id, std::move(font));
  }

  // The code table (and name and style) of a DefineFont font, given after it.
  void defineFontInfo(ByteReader& r, bool second) {
    auto it = movie.characters.find(r.u16());
    // The font must already be defined by an earlier tag; otherwise this tag is ignored.
    if (it == movie.characters.end() || !it->second.font) return;
    FontDef& font = *it->second.font;
    size_t nameLength = r.u8();
    std::string name(reinterpret_cast<const char*>(r.data() + r.pos()), std::min(nameLength, r.remaining()));
    r.skip(nameLength);
    font.name = movie.version() <= 5 ? ansiToUtf8(name.c_str()) : std::string(name.c_str());
    uint8_t flags = r.u8();
    font.italic = flags & 0x04;
    font.bold = flags & 0x02;
    // The second form always uses 16-bit codes and has a language byte after the flags.
    bool wideCodes = second || (flags & 0x01);
    if (second) r.u8();  // language
    font.codes.clear();
    // Codes replace any earlier ones, one per glyph already read, and stop early if the tag ends.
    for (size_t i = 0; i < font.glyphs.size() && r.remaining() > 0; ++i)
      font.codes.push_back(wideCodes ? r.u16() : r.u8());
  }

  void defineText(ByteReader& r, bool withAlpha) {
    Character c;
    c.kind = Character::Text;
    c.id = r.u16();
    c.bounds = r.rect();
    auto text = std::make_shared<StaticTextDef>();
    text->matrix = r.matrix();
    // The glyph-index and advance widths apply to every glyph record. Widths above 32 stop the
    // loop before any run is read.
    unsigned glyphBits = r.u8(), advanceBits = r.u8();
    TextRun style;  // font, colour, position and height carry over from run to run
    int32_t x = 0;
    while (r.remaining() > 0 && glyphBits <= 32 && advanceBits <= 32) {
      uint8_t flags = r.u8();
      if (flags == 0) break;
      // A font change also carries a height, which comes after the colour and offsets. The 0x08
      // flag is therefore tested twice to keep file order.
      if (flags & 0x08) style.fontId = r.u16();
      if (flags & 0x04) style.color = withAlpha ? r.rgba() : r.rgb();
      // x persists across runs. Unless a run sets it, a run begins where the previous run's
      // advances left off.
      if (flags & 0x01) x = r.s16();
      if (flags & 0x02) style.y = r.s16();
      if (flags & 0x08) style.height = r.u16();
      TextRun run = style;
      run.x = x;
      unsigned count = r.u8();
      for (unsigned i = 0; i < count && !r.overrun(); ++i) {
        TextRun::Glyph g;
        g.index = r.ub(glyphBits);
        g.advance = r.sb(advanceBits);
        x += g.advance;
        run.glyphs.push_back(g);
      }
      r.align();
      // A run cut short by the tag end is dropped, together with anything after it.
      if (r.overrun()) break;
      text->runs.push_back(std::move(run));
    }
    c.staticText = std::move(text);
    movie.characters[c.id] = std::move(c);
  }

  void defineShape(ByteReader& r, int v) {
    Character c;
    c.kind = Character::Shape;
    c.id = r.u16();
    c.bounds = r.rect();
    bool nonZero = false;
    // Version 4 adds a second bounds rectangle, read only to pass it, and a flag byte whose 0x04
    // bit sets nonZero.
    if (v == 4) {
      r.rect();
      nonZero = r.u8() & 0x04;
    }
    auto shape = parseShape(r, v, true);
    shape->bounds = c.bounds;
    shape->nonZero = nonZero;
    c.shape = shape;
    movie.characters[c.id] = std::move(c);
  }

  void defineBitsLossless(ByteReader& r, int v) {
    Character c;
    c.kind = Character::Bitmap;
    c.id = r.u16();
    uint8_t format = r.u8();
    uint32_t w = r.u16(), h = r.u16();
    auto bmp = std::make_shared<BitmapDef>();
    // Bounds are in twentieths of a pixel, so a 10×5 bitmap spans 200×100.
    c.bounds = Rect{0, static_cast<int32_t>(w * 20), 0, static_cast<int32_t>(h * 20)};
    // Empty, oversized or truncated-header bitmaps keep an empty BitmapDef but still get their
    // character and bounds.
    if (size_t(w) * h <= limits.maxBitmapPixels && w > 0 && h > 0 && !r.overrun()) {
      // Format 3 is palette-indexed, with a count byte one less than the palette size. Format 4
      // holds 16-bit pixels, and any other format is read as 4 bytes per pixel.
      unsigned paletteSize = format == 3 ? r.u8() + 1u : 0;
      size_t colorBytes = v == 2 ? 4 : 3;
      // Rows are padded to four bytes. A width of 5 gives stride 8 for format 3 and stride 12 for
      // format 4.
      size_t stride = format == 3 ? (w + 3) & ~size_t(3)
                      : format == 4 ? (w * 2 + 3) & ~size_t(3)
                                    : w * 4;
      // The inflated data holds the palette, then the rows. Version 2 palette entries have a
      // fourth byte used as alpha.
      size_t want = paletteSize * colorBytes + stride * h;
      Bytes raw;
      inflateBody(r.data() + r.pos(), r.remaining(), want, raw);
      // Rows the data does not reach are all zero bytes: they are one colour, filled at once
      // below instead of converted pixel by pixel (a tiny file may declare a huge bitmap).
      size_t present = raw.size();
      raw.resize(want, 0);
      bmp->width = w;
      bmp->height = h;
      bmp->pixels.assign(size_t(w) * h, 0);
      auto premul = [](uint32_t a, uint32_t r_, uint32_t g, uint32_t b) {
        if (a < 255) {
          // Lossless2 data is premultiplied already in spirit but files often store colour
          // above alpha; clamp so the pixel stays valid premultiplied ARGB.
          r_ = std::min(r_, a);
          g = std::min(g, a);
          b = std::min(b, a);
        }
        return (a << 24) | (r_ << 16) | (g << 8) | b;
      };
      size_t header = paletteSize * colorBytes;
      // A partial row counts as having data. For example, header 0, stride 8 and 20 bytes present
      // give 3 rows with data.
      uint32_t rowsWithData = present <= header ? 0 : uint32_t(std::min<size_t>(h, (present - header + stride - 1) / stride));
      // The first row without data converts like any other; the rest copy its colour.
      uint32_t convertRows = std::min(h, rowsWithData + 1);
      for (uint32_t yy = 0; yy < convertRows; ++yy) {
        const uint8_t* row = raw.data() + header + stride * yy;
        for (uint32_t xx = 0; xx < w; ++xx) {
          uint32_t px = 0;
          if (format == 3) {
            unsigned idx = row[xx];
            if (idx < paletteSize) {
              const uint8_t* pc = raw.data() + idx * colorBytes;
              // Indices beyond the palette leave the pixel at 0.
              px = v == 2 ? premul(pc[3], pc[0], pc[1], pc[2]) : premul(255, pc[0], pc[1], pc[2]);
            }
          } else if (format == 4) {
            // Format 4 pixels are big-endian, with 5-bit channels scaled to 0–255, so 31 becomes
            // 255 and 16 becomes 131.
            unsigned pix = (row[xx * 2] << 8) | row[xx * 2 + 1];
            unsigned rr = (pix >> 10) & 31, gg = (pix >> 5) & 31, bb = pix & 31;
            px = premul(255, rr * 255 / 31, gg * 255 / 31, bb * 255 / 31);
          } else {
            const uint8_t* pc = row + xx * 4;
            // In the 4-byte form, the first byte is alpha for version 2. For version 1 that byte
            // is ignored and alpha is forced to 255.
            px = v == 2 ? premul(pc[0], pc[1], pc[2], pc[3]) : premul(255, pc[1], pc[2], pc[3]);
          }
          bmp->pixels[size_t(yy) * w + xx] = px;
        }
      }
      // The fill copies the first pixel of the last converted row, a row made entirely of zero
      // bytes, so it matches every pixel of the remaining rows. For example, h 100 with 10 rows of
      // data converts 11 rows and fills 89.
      if (convertRows < h)
        std::fill(bmp->pixels.begin() + std::ptrdiff_t(size_t(convertRows) * w), bmp->pixels.end(),
                  bmp->pixels[size_t(convertRows - 1) * w]);
    }
    c.bitmap = bmp;
    movie.characters[c.id] = std::move(c);
  }

  // Sounds of a button defined earlier, one per transition.
  void defineButtonSound(ByteReader& r) {
    // Sound records attach to a button defined earlier. An unknown id or a non-button character
    // makes the tag ignored.
    auto it = movie.characters.find(r.u16());
    if (it == movie.characters.end() || !it->second.button) return;
    ButtonDef& b = *it->second.button;
    // Each slot of the button's sound list takes a sound id, followed by a sound-info record only
    // when the id is non-zero.
    for (ButtonSound& sound : b.sounds) {
      sound.soundId = r.u16();
      // A slot cut off by the tag end is reset to its defaults, and no later slot is read.
      if (r.overrun()) {
        sound = ButtonSound();
        break;
      }
      if (sound.soundId) sound.info = readSoundInfo(r);
    }
  }

  void defineButton(ByteReader& r, int v) {
    Character c;
    c.kind = Character::Button;
    c.id = r.u16();
    auto b = std::make_shared<ButtonDef>();
    size_t actionOffset = 0;
    size_t actionBase = 0;
    if (v == 2) {
      // The second form begins with a menu-tracking bit and a 16-bit action offset counted from
      // the offset field itself. That is why actionBase is taken before the offset is read.
      b->trackAsMenu = r.u8() & 1;
      actionBase = r.pos();
      actionOffset = r.u16();
    }
    while (!r.overrun()) {
      // Records run until a zero flag byte, and the low four bits choose the states the record
      // appears in.
      uint8_t f = r.u8();
      if (f == 0) break;
      ButtonRecord rec;
      rec.states = f & 0x0F;
      rec.characterId = r.u16();
      rec.depth = r.u16();
      rec.matrix = r.matrix();
      if (v == 2) {
        // Second-form records add a colour transform with alpha, optional filters (skipped) and,
        // with flag 0x20, one more byte.
        rec.cxform = r.cxform(true);
        if (f & 0x10) {
          uint8_t n = r.u8();
          for (int i = 0; i < n && !r.overrun(); ++i) skipFilter(r);
        }
        if (f & 0x20) r.u8();
      }
      b->records.push_back(rec);
    }
    // In the first form, the rest of the tag is a single action block.
    if (v == 1) {
      ButtonCondAction a;
      a.conditions = 0x08;  // released over the button
      a.code = codeAt(absolute(r), r.remaining());
      b->actions.push_back(a);
    } else if (actionOffset != 0) {
      // Each condition block starts with its own size, which is the distance to the next block,
      // then a 16-bit condition mask. Size 0 marks the last block, whose code runs to the tag end.
      // For example, a block at 10 with size 20 has code at 14–30, and the next block starts at
      // 30. At most 4096 blocks are read.
      size_t pos = actionBase + actionOffset;
      for (int guard = 0; guard < 4096 && pos + 4 <= r.size(); ++guard) {
        r.seek(pos);
        uint16_t size = r.u16();
        ButtonCondAction a;
        a.conditions = r.u16();
        size_t start = r.pos();
        size_t end = size ? std::min(pos + size, r.size()) : r.size();
        // A size under 4 would put the end before the code start, so the code is made empty
        // instead.
        if (end < start) end = start;
        a.code = codeAt(absolute(r), end - start);
        b->actions.push_back(a);
        if (size == 0) break;
        pos += size;
      }
    }
    c.button = b;
    movie.characters[c.id] = std::move(c);
  }

  void defineEditText(ByteReader& r) {
    Character c;
    c.kind = Character::EditText;
    c.id = r.u16();
    c.bounds = r.rect();
    auto t = std::make_shared<TextDef>();
    t->bounds = c.bounds;
    // The 16 flag bits are read as two bytes, with the first as the high byte, to match the masks
    // below.
    uint16_t f = static_cast<uint16_t>((r.u8() << 8) | r.u8());
    t->hasText = f & 0x8000;
    t->wordWrap = f & 0x4000;
    t->multiline = f & 0x2000;
    t->password = f & 0x1000;
    t->readOnly = f & 0x0800;
    t->autoSize = f & 0x0040;
    t->noSelect = f & 0x0010;
    t->border = f & 0x0008;
    t->html = f & 0x0002;
    t->useOutlines = f & 0x0001;
    bool hasColor = f & 0x0400, hasMax = f & 0x0200, hasFont = f & 0x0100;
    bool hasFontClass = f & 0x0080, hasLayout = f & 0x0020;
    if (hasFont) t->fontId = r.u16();
    if (hasFontClass) t->fontClass = text(r);
    // A height follows whenever a font is named, either by id or by class.
    if (hasFont || hasFontClass) t->height = r.u16();
    if (hasColor) {
      t->hasColor = true;
      t->color = r.rgba();
    }
    if (hasMax) t->maxLength = r.u16();
    if (hasLayout) {
      // Alignment is clamped to 3, the largest value kept.
      t->align = std::min<uint8_t>(r.u8(), 3);
      t->leftMargin = r.u16();
      t->rightMargin = r.u16();
      t->indent = r.u16();
      t->leading = r.s16();
    }
    // The variable name is always present, while the initial text follows only with the has-text
    // flag.
    t->variableName = text(r);
    if (t->hasText) t->initialText = text(r);
    c.text = t;
    movie.characters[c.id] = std::move(c);
  }

  // Walks tags until the end tag or the end of the data, building frames and defining characters.
  // Sprites recurse into their own timeline with the same Parser, so they share the character
  // table and the edge budget.
  void parseTimeline(ByteReader& r, Timeline& tl, int declared, int nesting) {
    Frame cur;
    bool pending = false;
    while (r.remaining() >= 2) {
      // In the tag header, the top 10 bits are the code and the low 6 bits are the length, with
      // 0x3F meaning a 32-bit length follows. For example, 0x0043 is code 1 with length 3.
      uint16_t head = r.u16();
      unsigned code = head >> 6;
      size_t len = head & 0x3F;
      if (len == 0x3F) len = r.u32();
      if (r.overrun()) break;
      // The length is clamped to the bytes left. The body gets its own reader t, and the outer
      // reader skips the whole body before decoding, so nothing inside can move it.
      len = std::min(len, r.remaining());
      size_t start = r.pos();
      ByteReader t(r.data() + start, len);
      r.skip(len);
      if (code == 0) break;
      switch (code) {
        case 1:  // ShowFrame
          // Frames beyond maxFrames are dropped, but parsing continues, so later definitions are
          // still read.
          if (tl.frames.size() < limits.maxFrames) tl.frames.push_back(std::move(cur));
          cur = Frame();
          pending = false;
          // continue skips the pending mark below, since nothing new is waiting for a ShowFrame.
          continue;
        case 4:
        case 26:
        case 70: {
          FrameTag ft;
          ft.kind = FrameTag::Place;
          ft.place = parsePlace(t, code == 4 ? 1 : code == 26 ? 2 : 3);
          cur.tags.push_back(std::move(ft));
          break;
        }
        case 5:
        case 28: {
          FrameTag ft;
          ft.kind = FrameTag::Remove;
          // Code 5 has a character id before the depth, which is read and discarded.
          if (code == 5) t.u16();
          ft.depth = t.u16();
          cur.tags.push_back(std::move(ft));
          break;
        }
        case 12: {
          FrameTag ft;
          ft.kind = FrameTag::Action;
          // The whole tag body is one block of action code.
          ft.action = codeAt(absolute(t), len);
          cur.tags.push_back(std::move(ft));
          break;
        }
        case 59: {
          uint16_t id = t.u16();
          // The first two bytes are a sprite id, and the rest of the body is the code paired with
          // it.
          if (len >= 2) cur.initActions.emplace_back(id, codeAt(absolute(t), len - 2));
          break;
        }
        case 43:
          cur.labels.push_back(text(t));
          break;
        case 9:
          // Only the root timeline sets the background, and only the first such tag counts.
          if (nesting == 0 && !movie.hasBackground) {
            movie.background = t.rgb();
            movie.hasBackground = true;
          }
          break;
        case 69:
          // Only the root timeline's flag byte is consulted, and its bit 0x08 sets movie.as3.
          if (nesting == 0 && (t.u8() & 0x08)) movie.as3 = true;
          break;
        case 72:
        case 82:
          movie.as3 = true;
          break;
        case 2: defineShape(t, 1); break;
        case 22: defineShape(t, 2); break;
        case 32: defineShape(t, 3); break;
        case 83: defineShape(t, 4); break;
        case 20: defineBitsLossless(t, 1); break;
        case 36: defineBitsLossless(t, 2); break;
        case 7: defineButton(t, 1); break;
        case 34: defineButton(t, 2); break;
        case 23: {
          uint16_t id = t.u16();
          ColorTransform cx = t.cxform(false);
          auto it = movie.characters.find(id);
          // The transform replaces the transform of every record of an already defined button.
          // Otherwise the tag is ignored.
          if (it != movie.characters.end() && it->second.button)
            for (auto& rec : it->second.button->records) rec.cxform = cx;
          break;
        }
        case 37: defineEditText(t); break;
        case 11:
        case 33: defineText(t, code == 33); break;
        case 46:
        case 84: {
          Character c;
          c.kind = Character::Morph;
          c.id = t.u16();
          // The start bounds come first. Edge lists are then read as version-3 shapes without
          // styles, spending the shared edge budget.
          c.bounds = t.rect();
          c.morph = parseMorphShape(t, code == 84 ? 2 : 1, c.bounds,
                                    [&](ByteReader& r) { return parseShape(r, 3, false); });
          movie.characters[c.id] = std::move(c);
          break;
        }
        case 8:
          // The tables are kept for later code-6 image tags, and a later tag of this kind replaces
          // them.
          jpegTables.assign(t.data() + t.pos(), t.data() + t.pos() + t.remaining());
          break;
        case 6:
        case 21:
        case 35: {
          Character c;
          c.kind = Character::Bitmap;
          c.id = t.u16();
          // Code 35 gives the JPEG size explicitly and passes the bytes after it separately. Codes
          // 6 and 21 treat the whole rest as JPEG data, and only code 6 uses the shared tables.
          size_t jpegSize = code == 35 ? t.u32() : t.remaining();
          const uint8_t* p = t.data() + t.pos();
          size_t n = std::min(jpegSize, t.remaining());
          c.bitmap = decodeBitmapTag(code == 6 ? &jpegTables : nullptr, p, n, p + n, t.remaining() - n,
                                     limits.maxBitmapPixels);
          // A failed decode leaves the character with no bitmap, and this tag sets no bounds for
          // it.
          if (c.bitmap) c.bounds = Rect{0, int32_t(c.bitmap->width * 20), 0, int32_t(c.bitmap->height * 20)};
          movie.characters[c.id] = std::move(c);
          break;
        }
        case 14: {
          auto def = std::make_shared<SoundDef>();
          // A sound whose header runs past the tag end is not defined.
          if (readDefineSound(t, *def)) {
            Character c;
            c.kind = Character::Sound;
            c.id = def->id;
            c.sound = std::move(def);
            movie.characters[c.id] = std::move(c);
          }
          break;
        }
        case 15: {
          SoundStart start;
          start.soundId = t.u16();
          start.info = readSoundInfo(t);
          cur.sounds.push_back(std::move(start));
          break;
        }
        case 89: {
          SoundStart start;
          // This form names the sound by class name instead of by id.
          start.className = text(t);
          start.info = readSoundInfo(t);
          cur.sounds.push_back(std::move(start));
          break;
        }
        case 17: defineButtonSound(t); break;
        case 18:
        case 45: {
          auto head = std::make_shared<SoundStreamHead>();
          // Only the first stream head of a timeline is kept.
          if (!tl.stream && readStreamHead(t, *head)) tl.stream = std::move(head);
          break;
        }
        case 19:
          // The block points at the tag body in the movie's bytes, and a second block in the same
          // frame replaces the first.
          cur.streamBlock = SoundStreamBlock{t.data(), len};
          break;
        case 10: defineFont(t); break;
        case 48:
        case 75: defineFont2(t, code == 75); break;
        case 13:
        case 62: defineFontInfo(t, code == 62); break;
        case 56: {
          unsigned n = t.u16();
          // Export names are lowered for ASCII letters only, the same folding findLabel uses, and
          // a repeated name keeps its last id.
          for (unsigned i = 0; i < n && !t.overrun(); ++i) {
            uint16_t id = t.u16();
            std::string name = text(t);
            for (auto& ch : name)
              if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
            movie.exports[name] = id;
          }
          break;
        }
        case 39:
          // Sprites nested 8 deep or more are skipped whole, which bounds the recursion; the outer
          // reader has already passed the tag.
          if (nesting < 8) {
            Character c;
            c.kind = Character::Sprite;
            c.id = t.u16();
            // The declared frame count is passed on and matters only if the sprite ends up with no
            // frames.
            int count = t.u16();
            auto sub = std::make_shared<Timeline>();
            ByteReader body(t.data() + t.pos(), t.remaining());
            parseTimeline(body, *sub, count, nesting + 1);
            c.sprite = sub;
            movie.characters[c.id] = std::move(c);
          }
          break;
        default:
          break;
      }
      // Any tag other than ShowFrame leaves content waiting for a frame.
      pending = true;
    }
    // Tags after the last ShowFrame still belong to a frame the player reaches.
    if (pending && (!cur.tags.empty() || !cur.labels.empty() || !cur.initActions.empty()) &&
        tl.frames.size() < limits.maxFrames)
      tl.frames.push_back(std::move(cur));
    // Playback follows the frames really present; the declared count only matters when a
    // timeline has none.
    int count = !tl.frames.empty() ? static_cast<int>(tl.frames.size()) : declared;
    // For example, a sprite with no ShowFrame and a declared count of 0 still gets frameCount 1.
    tl.frameCount = std::max(1, count);
  }
};

}  // namespace

std::shared_ptr<MovieDef> loadSwf(const uint8_t* p, size_t n, LoadError& err,
                                  const ParseLimits& limits) {
  err = LoadError::None;
  // Validation is the same as in readSwfHeader. On failure, err says why and nullptr is returned.
  if (!checkSignature(p, n, err)) return nullptr;
  uint32_t fileLength = p[4] | (p[5] << 8) | (p[6] << 16) | (uint32_t(p[7]) << 24);
  // The body size comes from the header's file length and never exceeds maxUncompressed. A length
  // of 8 or less asks for no body.
  size_t bodyWant = fileLength > 8 ? fileLength - 8 : 0;
  bodyWant = std::min(bodyWant, limits.maxUncompressed);
  // The buffer keeps the 8 header bytes, so the offsets stored in action code are offsets into the
  // whole uncompressed file.
  auto data = std::make_shared<Bytes>(p, p + 8);
  if (p[0] == 'C') {
    if (!inflateBody(p + 8, n - 8, bodyWant, *data)) {
      err = LoadError::BadCompression;
      return nullptr;
    }
  } else {
    // An uncompressed body is cut to the declared length. checkSignature has already ensured n ≥
    // 8.
    size_t take = std::min(n - 8, bodyWant);
    data->insert(data->end(), p + 8, p + 8 + take);
  }
  auto movie = std::make_shared<MovieDef>();
  movie->data = data;
  std::memcpy(movie->header.signature, p, 3);
  movie->header.version = p[3];
  movie->header.fileLength = fileLength;
  ByteReader r(data->data() + 8, data->size() - 8);
  parseHeaderFields(r, movie->header);
  // The edge budget for the whole movie is four times the per-shape limit.
  Parser parser{*movie, limits, data, limits.maxEdgesPerShape * 4, {}};
  // Tags start right after the frame rectangle, rate and count.
  ByteReader tags(data->data() + 8 + r.pos(), r.remaining());
  parser.parseTimeline(tags, movie->root, movie->header.frameCount, 0);
  return movie;
}

}  // namespace moviectl
