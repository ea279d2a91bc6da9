// Device fonts from GDI: each glyph's native outline (lines and quadratic B-splines in 16.16
// fixed point, y up) becomes the edges of a glyph shape (y down, origin on the baseline).
#include "moviectl/win/device_fonts.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "moviectl/win/handle_owners.h"

namespace moviectl {

namespace {

// Fonts are created with a character height of this many units and glyph outlines are read
// untransformed, so every coordinate and advance below is in units of a 1024-unit em square.
constexpr int kEm = 1024;

// The three generic names map to fixed faces; any other name is converted from UTF-8, and an empty
// name or a failed conversion gives an empty string, which loadDeviceFont rejects.
std::wstring faceOf(const std::string& name) {
  if (name == "_sans") return L"Arial";
  if (name == "_serif") return L"Times New Roman";
  if (name == "_typewriter") return L"Courier New";
  int n = MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, nullptr, 0);
  std::wstring w(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, w.data(), n);
  return w;
}

// Rounds a 16.16 value to the nearest unit: value 3 with fract 32768 is 3.5 and gives 4.
int32_t unitsOf(const FIXED& f) { return static_cast<int32_t>(std::lround(f.value + f.fract / 65536.0)); }

// Keeps the pen position so that each edge starts where the last one ended; the final flag tells a
// quadratic edge (with its control point) from a straight one.
struct OutlineBuilder {
  ShapePath path;
  int32_t x = 0, y = 0;
  void moveTo(int32_t nx, int32_t ny) { x = nx, y = ny; }
  void lineTo(int32_t nx, int32_t ny) {
    path.edges.push_back({x, y, 0, 0, nx, ny, false});
    x = nx, y = ny;
  }
  void curveTo(int32_t cx, int32_t cy, int32_t nx, int32_t ny) {
    path.edges.push_back({x, y, cx, cy, nx, ny, true});
    x = nx, y = ny;
  }
};

// The contours of one glyph's native outline buffer.
void readOutline(const std::vector<char>& buf, OutlineBuilder& out) {
  size_t at = 0;
  auto pt = [](const POINTFX& p, int32_t& x, int32_t& y) {
    x = unitsOf(p.x);
    // GDI outlines have y pointing up, so y is negated to point down.
    y = -unitsOf(p.y);
  };
  while (at + sizeof(TTPOLYGONHEADER) <= buf.size()) {
    const auto* head = reinterpret_cast<const TTPOLYGONHEADER*>(buf.data() + at);
    // A header whose size is too small or runs past the buffer ends the parsing, keeping the
    // contours read so far.
    if (head->cb < sizeof(TTPOLYGONHEADER) || at + head->cb > buf.size()) return;
    int32_t sx, sy;
    pt(head->pfxStart, sx, sy);
    out.moveTo(sx, sy);
    size_t c = at + sizeof(TTPOLYGONHEADER), end = at + head->cb;
    // TTPOLYCURVE already holds one point, so a record with n points takes sizeof(TTPOLYCURVE)
    // plus n - 1 further points; for n = 3 that is two extra POINTFX.
    while (c + sizeof(TTPOLYCURVE) - sizeof(POINTFX) <= end) {
      const auto* curve = reinterpret_cast<const TTPOLYCURVE*>(buf.data() + c);
      size_t n = curve->cpfx;
      size_t size = sizeof(TTPOLYCURVE) + (n ? n - 1 : 0) * sizeof(POINTFX);
      if (c + size > end) return;
      for (size_t i = 0; i < n; ++i) {
        int32_t px, py;
        pt(curve->apfx[i], px, py);
        if (curve->wType == TT_PRIM_LINE) {
          out.lineTo(px, py);
        } else if (i + 1 < n) {
          // A control point; the point on the curve is halfway to the next control point,
          // or the last point of the spline.
          int32_t qx, qy;
          pt(curve->apfx[i + 1], qx, qy);
          // For a spline with points A, B, C: at i = 0 the curve goes via A to the midpoint of A
          // and B; at i = 1 it goes via B to C and C is skipped.
          if (i + 2 < n)
            out.curveTo(px, py, (px + qx) / 2, (py + qy) / 2);
          else
            out.curveTo(px, py, qx, qy), ++i;
        }
      }
      c += size;
    }
    // Closes the contour with a straight edge when its last point is not its start.
    if (out.x != sx || out.y != sy) out.lineTo(sx, sy);
    at = end;
  }
}

std::shared_ptr<const ShapeDef> glyphOf(HDC dc, wchar_t ch, GLYPHMETRICS& gm,
                                        const std::shared_ptr<std::vector<FillStyle>>& ink) {
  // MAT2 fields are FIXED values with fract first, so {0, 1} is 1.0 and the matrix leaves the
  // outline unchanged.
  static const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  auto shape = std::make_shared<ShapeDef>();
  shape->nonZero = true;
  // With no buffer the call only returns the size the outline needs.
  DWORD size = GetGlyphOutlineW(dc, ch, GGO_NATIVE | GGO_UNHINTED, &gm, 0, nullptr, &identity);
  if (size == GDI_ERROR) return nullptr;
  // An empty shape, unlike null, still lets the character be added with its advance.
  if (size == 0 || size > (1u << 20)) return shape;  // a blank glyph such as the space
  std::vector<char> buf(size);
  if (GetGlyphOutlineW(dc, ch, GGO_NATIVE | GGO_UNHINTED, &gm, size, buf.data(), &identity) == GDI_ERROR)
    return nullptr;
  OutlineBuilder b;
  b.path.fills = ink;
  b.path.fill1 = 1;
  readOutline(buf, b);
  // Bounds start inverted and take only edge end points, not control points.
  Rect r{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
  for (const Edge& e : b.path.edges)
    for (auto [x, y] : {std::pair{e.x0, e.y0}, std::pair{e.x1, e.y1}}) {
      r.xmin = std::min(r.xmin, x), r.xmax = std::max(r.xmax, x);
      r.ymin = std::min(r.ymin, y), r.ymax = std::max(r.ymax, y);
    }
  if (!b.path.edges.empty()) shape->bounds = r;
  shape->paths.push_back(std::move(b.path));
  return shape;
}

}  // namespace

std::shared_ptr<const FontDef> loadDeviceFont(const std::string& name, bool bold, bool italic) {
  std::wstring face = faceOf(name);
  // The face name must fit in LOGFONT with its terminator.
  if (face.empty() || face.size() >= LF_FACESIZE) return nullptr;
  LOGFONTW lf{};
  lf.lfHeight = -kEm;
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = italic;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfOutPrecision = OUT_TT_ONLY_PRECIS;
  lf.lfQuality = ANTIALIASED_QUALITY;
  wcsncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  ScopedGdiObject font(CreateFontIndirectW(&lf));
  ScopedDc dc(CreateCompatibleDC(nullptr));
  if (!font || !dc) return nullptr;
  ScopedSelection selected(dc.get(), font.get());
  TEXTMETRICW tm;
  if (!GetTextMetricsW(dc.get(), &tm)) return nullptr;
  auto def = std::make_shared<FontDef>();
  def->name = name;
  def->bold = bold;
  def->italic = italic;
  def->emSquare = kEm;
  def->hasLayout = true;
  def->ascent = tm.tmAscent;
  def->descent = tm.tmDescent;
  def->leading = static_cast<int>(tm.tmExternalLeading);
  // One white fill style is shared by every glyph shape of this font.
  auto ink = std::make_shared<std::vector<FillStyle>>(1);
  (*ink)[0].color = RGBA{255, 255, 255, 255};
  // Glyphs, codes and advances are pushed together, so their indices stay matched and codes
  // ascend; characters whose outline fails are left out.
  auto add = [&](wchar_t first, wchar_t last) {
    for (wchar_t ch = first; ch <= last; ++ch) {
      GLYPHMETRICS gm{};
      auto glyph = glyphOf(dc.get(), ch, gm, ink);
      if (!glyph) continue;
      def->glyphs.push_back(glyph);
      def->codes.push_back(static_cast<uint16_t>(ch));
      def->advances.push_back(static_cast<int16_t>(gm.gmCellIncX));
    }
  };
  // Printable ASCII, then U+00A0 to U+017F.
  add(0x20, 0x7E);
  add(0xA0, 0x17F);
  if (def->glyphs.empty()) return nullptr;
  return def;
}

}  // namespace moviectl
