// Rasteriser: shapes, strokes, gradients, bitmaps, colour transforms and clip layers drawn
// into a premultiplied ARGB surface.
#include "moviectl/render/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "moviectl/core/scope_guards.h"
#include "moviectl/format/morph_shape.h"
#include "moviectl/render/glyph_cache.h"
#include "moviectl/render/path_walk.h"
#include "moviectl/render/scan_convert.h"
#include "moviectl/render/text_layout.h"
#include "moviectl/timeline/drawing.h"
#include "moviectl/timeline/text_field.h"

namespace moviectl {

namespace {

using raster::Pt;

// ---- pixel arithmetic on packed premultiplied ARGB -----------------------------------------

// Every channel of `px` times f/255 (f 0..255), rounded to nearest. The four channels are
// spread over 16-bit lanes of one 64-bit word so that one multiply scales them all.
inline uint32_t scalePixel(uint32_t px, uint32_t f) {
  const uint64_t lanes = 0x00FF00FF00FF00FFull;
  uint64_t x = (px & 0x00FF00FFu) | (static_cast<uint64_t>(px & 0xFF00FF00u) << 24);
  uint64_t t = x * f + 0x0080008000800080ull;
  t = ((t + ((t >> 8) & lanes)) >> 8) & lanes;
  return static_cast<uint32_t>((t & 0x00FF00FFu) | ((t >> 24) & 0xFF00FF00u));
}

// Premultiplied source over destination.
inline uint32_t over(uint32_t src, uint32_t dst) { return src + scalePixel(dst, 255 - (src >> 24)); }

// A translucent colour over a run of pixels: four at a time where SSE2 is there.
void overSpan(uint32_t* px, int len, uint32_t src) {
  const unsigned inv = 255 - (src >> 24);
  int k = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128(), vinv = _mm_set1_epi16(static_cast<short>(inv)),
                half = _mm_set1_epi16(128), vsrc = _mm_set1_epi32(static_cast<int>(src));
  // x * inv / 255 rounded, per 16-bit lane: t = x * inv + 128, (t + (t >> 8)) >> 8.
  auto scale = [&](__m128i v) {
    __m128i t = _mm_add_epi16(_mm_mullo_epi16(v, vinv), half);
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  };
  for (; k + 4 <= len; k += 4) {
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + k));
    __m128i lo = scale(_mm_unpacklo_epi8(d, zero)), hi = scale(_mm_unpackhi_epi8(d, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(px + k), _mm_add_epi8(_mm_packus_epi16(lo, hi), vsrc));
  }
#endif
  for (; k < len; ++k) px[k] = src + scalePixel(px[k], inv);
}

// Draws `src` over `dst` with coverage c (0..256).
inline void blend(uint32_t& dst, uint32_t src, unsigned c) {
  if (c < 256) src = scalePixel(src, (c * 255 + 128) >> 8);
  unsigned a = src >> 24;
  if (a == 255)
    dst = src;
  else if (a)
    dst = over(src, dst);
}

inline uint8_t to8(double v) { return static_cast<uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : static_cast<int>(v + 0.5)); }

// A colour with the colour transform applied, premultiplied.
uint32_t transformColor(const RGBA& c, const ColorTransform& cx) {
  double r = c.r * cx.rm + cx.ra, g = c.g * cx.gm + cx.ga, b = c.b * cx.bm + cx.ba, a = c.a * cx.am + cx.aa;
  double fa = std::clamp(a / 255.0, 0.0, 1.0);
  auto ch = [&](double v) { return static_cast<uint32_t>(to8(std::clamp(v / 255.0, 0.0, 1.0) * fa * 255)); };
  return (static_cast<uint32_t>(to8(fa * 255)) << 24) | (ch(r) << 16) | (ch(g) << 8) | ch(b);
}

// What the drawing in progress trades for speed (see RenderOptions); shapes drawn on their own
// get the full quality.
struct Quality {
  bool antiAlias = true;
  bool smoothBitmaps = true;
};

Quality& quality() {
  thread_local Quality q;
  return q;
}

// ---- paints ----------------------------------------------------------------------------------

// Colour values as stored (sRGB) to light intensity and back, for gradients that blend in
// linear light.
struct LightTables {
  static constexpr int kSteps = 4096;
  double linear[256];
  uint8_t stored[kSteps];
  LightTables() {
    for (int v = 0; v < 256; ++v) {
      double c = v / 255.0;
      linear[v] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    for (int i = 0; i < kSteps; ++i) {
      double c = static_cast<double>(i) / (kSteps - 1);
      double v = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
      stored[i] = to8(v * 255);
    }
  }
};

const LightTables& lightTables() {
  static const LightTables tables;
  return tables;
}

// Gradient colours are looked up in a table four times finer than the 256 ratios, so that
// long gradients change smoothly from pixel to pixel instead of in visible steps.
constexpr int kGradientSteps = 1024;

// What a covered pixel is painted with.
struct Paint {
  enum Kind { Solid, Gradient, Bitmap } kind = Solid;
  uint32_t color = 0;  // premultiplied (Solid)
  bool radial = false;
  double focal = 0;  // focal point of a radial gradient, -1..1 along its x axis
  uint8_t spread = 0;
  Matrix inv;          // device -> gradient or texel space
  uint32_t lut[kGradientSteps];  // premultiplied gradient colours
  const BitmapDef* bitmap = nullptr;
  bool repeat = true;
  bool smooth = false;
  bool plainBitmap = true;  // the colour transform leaves texels unchanged
  ColorTransform cx;
};

// Column or row `f` of a bitmap `size` texels wide: wrapped for repeating fills, clamped
// to the edge for clipped ones.
inline long texelIndex(double f, long size, bool repeat) {
  // Wrap in floating point first: texel coordinates of far-off pixels can exceed a long.
  if (repeat) f -= std::floor(f / size) * size;
  if (!(f >= 0)) return 0;  // also catches NaN
  return f >= size - 1 ? size - 1 : static_cast<long>(f);
}

// The colour transform works on straight colour; texels with no alpha at all stay clear
// (an alpha offset does not make the empty parts of an image appear).
uint32_t transformTexel(const Paint& p, uint32_t px) {
  unsigned a = px >> 24;
  if (p.plainBitmap || a == 0) return px;
  RGBA c;
  c.r = static_cast<uint8_t>(std::min(255u, ((px >> 16) & 0xFF) * 255 / a));
  c.g = static_cast<uint8_t>(std::min(255u, ((px >> 8) & 0xFF) * 255 / a));
  c.b = static_cast<uint8_t>(std::min(255u, (px & 0xFF) * 255 / a));
  c.a = static_cast<uint8_t>(a);
  return transformColor(c, p.cx);
}

uint32_t bitmapTexel(const Paint& p, double gx, double gy) {
  const BitmapDef* b = p.bitmap;
  const long w = b->width, h = b->height;
  auto at = [&](long tx, long ty) { return b->pixels[static_cast<size_t>(ty) * b->width + static_cast<size_t>(tx)]; };
  if (!p.smooth) {
    return transformTexel(p, at(texelIndex(std::floor(gx), w, p.repeat), texelIndex(std::floor(gy), h, p.repeat)));
  }
  // Smoothed fills blend the four texels around the point, weighted by distance to their
  // centres (premultiplied, so clear texels do not darken their neighbours).
  double u = gx - 0.5, v = gy - 0.5, fu = std::floor(u), fv = std::floor(v);
  if (!std::isfinite(fu) || !std::isfinite(fv)) return transformTexel(p, at(0, 0));
  long x0 = texelIndex(fu, w, p.repeat), x1 = texelIndex(fu + 1, w, p.repeat);
  long y0 = texelIndex(fv, h, p.repeat), y1 = texelIndex(fv + 1, h, p.repeat);
  unsigned wx = static_cast<unsigned>((u - fu) * 256), wy = static_cast<unsigned>((v - fv) * 256);
  uint32_t q[4] = {at(x0, y0), at(x1, y0), at(x0, y1), at(x1, y1)};
  uint32_t out = 0;
  for (int sh = 0; sh < 32; sh += 8) {
    unsigned top = (q[0] >> sh & 0xFF) * (256 - wx) + (q[1] >> sh & 0xFF) * wx;
    unsigned bottom = (q[2] >> sh & 0xFF) * (256 - wx) + (q[3] >> sh & 0xFF) * wx;
    out |= ((top * (256 - wy) + bottom * wy + 32768) >> 16) << sh;
  }
  return transformTexel(p, out);
}

// How far a point is from the focal point towards the rim of a radial gradient (1 on the
// rim), in units of the gradient circle: the root of |F + (P - F) / t| = 1.
inline double focalRatio(double px, double py, double f) {
  double dx = px - f, dy = py, a = dx * dx + dy * dy, b = f * dx;
  double root = std::sqrt(b * b - a * (f * f - 1));
  return a > 0 ? a / (root - b) : 0;
}

inline uint32_t gradientColor(const Paint& p, double gx, double gy) {
  double t;
  if (!p.radial)
    t = (gx + 16384.0) / 32768.0;
  else if (p.focal == 0)
    t = std::sqrt(gx * gx + gy * gy) / 16384.0;
  else
    t = focalRatio(gx / 16384.0, gy / 16384.0, p.focal);
  if (p.spread == 1) {  // reflect
    t = std::fmod(std::fabs(t), 2.0);
    if (t > 1) t = 2 - t;
  } else if (p.spread == 2) {  // repeat
    t = t - std::floor(t);
  }
  // The 256 ratios split the gradient square into equal cells, each ratio at the centre of
  // its cell.
  double r = t * 256 - 0.5;
  r = std::isfinite(r) ? std::clamp(r, 0.0, 255.0) : 0.0;
  return p.lut[static_cast<int>(r * ((kGradientSteps - 1) / 255.0) + 0.5)];
}

// Paints a run of pixels that share a coverage (1..256) with a gradient or bitmap.
void paintTextureRun(const Paint& p, uint32_t* row, int y, int x, int len, unsigned cover) {
  uint32_t* px = row + x;
  // Texture coordinates step linearly along the row from the first pixel centre.
  double gx, gy;
  p.inv.apply(x + 0.5, y + 0.5, gx, gy);
  const double sx = p.inv.a, sy = p.inv.b;
  for (int k = 0; k < len; ++k, gx += sx, gy += sy)
    blend(px[k], p.kind == Paint::Gradient ? gradientColor(p, gx, gy) : bitmapTexel(p, gx, gy), cover);
}

// Paints a run of pixels that share a coverage (1..256).
inline void paintRun(const Paint& p, uint32_t* row, int y, int x, int len, unsigned cover) {
  uint32_t* px = row + x;
  if (p.kind == Paint::Solid) {
    uint32_t src = cover >= 256 ? p.color : scalePixel(p.color, (cover * 255 + 128) >> 8);
    unsigned a = src >> 24;
    if (a == 255)
      std::fill(px, px + len, src);
    else if (a == 0)
      return;
    else if (len == 1)
      px[0] = over(src, px[0]);
    else
      overSpan(px, len, src);
    return;
  }
  paintTextureRun(p, row, y, x, len, cover);
}

void makePaint(const FillStyle& f, const MovieDef* movie, const Matrix& m, const ColorTransform& cx, Paint& p) {
  p.cx = cx;
  switch (f.type) {
    case FillStyle::Solid:
      p.kind = Paint::Solid;
      p.color = transformColor(f.color, cx);
      break;
    case FillStyle::Linear:
    case FillStyle::Radial:
    case FillStyle::Focal: {
      const auto& st = f.gradient.stops;
      if (st.empty()) {
        // A gradient without stops draws nothing.
        p.kind = Paint::Solid;
        p.color = 0;
        break;
      }
      p.kind = Paint::Gradient;
      p.radial = f.type != FillStyle::Linear;
      // A focal point on the rim would make the colour jump; keep it just inside.
      p.focal = f.type == FillStyle::Focal && std::isfinite(f.gradient.focal) ? std::clamp(f.gradient.focal, -0.98, 0.98) : 0;
      p.spread = f.gradient.spread;
      p.inv = (m * f.matrix).inverted();
      // Where each stop sits: a stop never sits before the one ahead of it, and stops that
      // share a ratio (or go backwards) take one ratio step each after it, so every stop
      // keeps a band of its own.
      std::vector<int> place(st.size());
      for (size_t k = 0; k < st.size(); ++k) place[k] = k ? std::max<int>(st[k].ratio, place[k - 1] + 1) : st[k].ratio;
      for (int step = 0; step < kGradientSteps; ++step) {
        double i = step * 255.0 / (kGradientSteps - 1);  // position in ratio units
        // The colour comes from the first stop at or past the position, blended with the
        // stop before it. Before the first stop and past all of them the colour is flat.
        RGBA c;
        size_t k = 0;
        while (k < st.size() && place[k] < i) ++k;
        if (k == 0) {
          c = st.front().color;
        } else if (k == st.size()) {
          c = st.back().color;
        } else {
          const auto& a = st[k - 1];
          const auto& b = st[k];
          double t = (i - place[k - 1]) / static_cast<double>(place[k] - place[k - 1]);  // place[k-1] < i <= place[k]
          auto mix = [&](uint8_t x, uint8_t y) { return static_cast<uint8_t>(std::lround(x + (y - x) * t)); };
          auto mixLight = [&](uint8_t x, uint8_t y) {
            const LightTables& lt = lightTables();
            double v = lt.linear[x] + (lt.linear[y] - lt.linear[x]) * t;
            return lt.stored[static_cast<int>(std::clamp(v, 0.0, 1.0) * (LightTables::kSteps - 1) + 0.5)];
          };
          if (f.gradient.interpolation == 1)
            c = RGBA{mixLight(a.color.r, b.color.r), mixLight(a.color.g, b.color.g), mixLight(a.color.b, b.color.b),
                     mix(a.color.a, b.color.a)};
          else
            c = RGBA{mix(a.color.r, b.color.r), mix(a.color.g, b.color.g), mix(a.color.b, b.color.b), mix(a.color.a, b.color.a)};
        }
        p.lut[step] = transformColor(c, cx);
      }
      break;
    }
    case FillStyle::Bitmap: {
      const Character* ch = movie ? movie->character(f.bitmapId) : nullptr;
      const BitmapDef* b = ch && ch->bitmap ? ch->bitmap.get() : nullptr;
      if (b && b->width > 0 && b->height > 0 && b->pixels.size() >= static_cast<size_t>(b->width) * b->height) {
        p.kind = Paint::Bitmap;
        p.bitmap = b;
        p.repeat = f.repeat;
        p.smooth = f.smooth && quality().smoothBitmaps;
        p.plainBitmap = cx.identity();
        p.inv = (m * f.matrix).inverted();
      } else {
        // A fill naming a missing bitmap draws nothing visible.
        p.kind = Paint::Solid;
        p.color = 0;
      }
      break;
    }
  }
}

// ---- shapes ----------------------------------------------------------------------------------

// The paths that bound each fill style of a style group, found in one pass over the group's
// paths (a counting sort), so a shape with thousands of styles is not walked once per style.
struct StylePaths {
  std::vector<uint32_t> start;  // paths of style s: entries[start[s] .. start[s + 1])
  std::vector<uint32_t> entries;

  void build(const std::vector<ShapePath>& paths, size_t from, size_t to, size_t styles) {
    start.assign(styles + 2, 0);
    auto bounds = [&](const ShapePath& p, uint32_t style) { return style >= 1 && style <= styles && p.fill0 != p.fill1; };
    for (size_t k = from; k < to; ++k) {
      const ShapePath& p = paths[k];
      if (bounds(p, p.fill0)) ++start[p.fill0 + 1];
      if (bounds(p, p.fill1)) ++start[p.fill1 + 1];
    }
    for (size_t s = 1; s < start.size(); ++s) start[s] += start[s - 1];
    entries.resize(start.back());
    std::vector<uint32_t>& next = cursor;
    next.assign(start.begin(), start.end());
    for (size_t k = from; k < to; ++k) {
      const ShapePath& p = paths[k];
      if (bounds(p, p.fill0)) entries[next[p.fill0]++] = static_cast<uint32_t>(k);
      if (bounds(p, p.fill1)) entries[next[p.fill1]++] = static_cast<uint32_t>(k);
    }
  }

 private:
  std::vector<uint32_t> cursor;
};

// Buffers reused from shape to shape so drawing allocates nothing once they have grown.
struct Scratch {
  raster::PathSink sink;
  raster::Coverage coverage;
  std::vector<Pt> pts;
  StylePaths stylePaths;
  GlyphCache glyphs;
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

void fillSink(const raster::PathSink& sink, bool nonZero, const Paint& paint, Surface& dst, Scratch& s) {
  if (paint.kind == Paint::Solid && !(paint.color >> 24)) return;  // invisible
  if (!s.coverage.build(sink, dst.width, dst.height)) return;
  const bool antiAlias = quality().antiAlias;
  s.coverage.sweep(nonZero, [&](int y, int x, int len, unsigned cover) {
    // Without anti-aliasing a pixel belongs to the fill when the fill covers its centre half.
    if (!antiAlias) cover = cover >= 128 ? 256 : 0;
    if (cover) paintRun(paint, dst.pixels.data() + static_cast<size_t>(y) * dst.width, y, x, len, cover);
  });
}

}  // namespace

void renderShape(const ShapeDef& shape, const MovieDef* movie, const Matrix& m, const ColorTransform& cx,
                 Surface& dst) {
  if (dst.width <= 0 || dst.height <= 0) return;
  Scratch& s = scratch();
  double scale = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
  // Style groups: paths that share a style table draw their fills, then their lines.
  size_t i = 0;
  while (i < shape.paths.size()) {
    auto fills = shape.paths[i].fills;
    size_t j = i;
    while (j < shape.paths.size() && shape.paths[j].fills == fills) ++j;
    size_t nFills = fills ? fills->size() : 0;
    // Edges with one style on both sides are inside it and bound nothing.
    s.stylePaths.build(shape.paths, i, j, nFills);
    for (size_t style = 1; style <= nFills; ++style) {
      s.sink.clear();
      for (uint32_t e = s.stylePaths.start[style]; e < s.stylePaths.start[style + 1]; ++e) {
        const ShapePath& p = shape.paths[s.stylePaths.entries[e]];
        bool reverse = p.fill0 == style;
        walkPath(p, m, s.pts, [&](const std::vector<Pt>& run) { s.sink.polyline(run, reverse); });
      }
      if (s.sink.empty()) continue;
      Paint paint;
      makePaint((*fills)[style - 1], movie, m, cx, paint);
      fillSink(s.sink, shape.nonZero, paint, dst, s);
    }
    auto lines = shape.paths[i].lines;
    size_t nLines = lines ? lines->size() : 0;
    for (size_t style = 1; style <= nLines; ++style) {
      const LineStyle& ls = (*lines)[style - 1];
      double half = std::max(0.5, ls.width * scale / 2);
      s.sink.clear();
      for (size_t k = i; k < j; ++k) {
        const ShapePath& p = shape.paths[k];
        if (p.line != style) continue;
        walkPath(p, m, s.pts, [&](const std::vector<Pt>& run) { raster::strokeOutline(run, half, s.sink); });
      }
      if (s.sink.empty()) continue;
      Paint paint;
      if (ls.hasFill)
        makePaint(ls.fill, movie, m, cx, paint);
      else
        paint.color = transformColor(ls.color, cx);
      fillSink(s.sink, true, paint, dst, s);
    }
    i = j;
  }
}

namespace {

// ---- text -------------------------------------------------------------------------------------

// A glyph in one colour: from the cache where the transform only scales and moves, else drawn
// as the shape it is.
void drawGlyph(const std::shared_ptr<const ShapeDef>& glyph, const MovieDef* movie, const Matrix& m, uint32_t color,
               const ColorTransform& tint, Surface& target, bool cached) {
  if (!(color >> 24) || glyph->paths.empty()) return;
  if (!cached || m.b != 0 || m.c != 0) {
    renderShape(*glyph, movie, m, tint, target);
    return;
  }
  if (!(std::fabs(m.tx) < 1e9 && std::fabs(m.ty) < 1e9)) return;  // far off any surface
  // The glyph's coverage at the nearest quarter pixel, stamped in its colour.
  double fx = std::floor(m.tx * 4 + 0.5), fy = std::floor(m.ty * 4 + 0.5);
  long ix = static_cast<long>(std::floor(fx / 4)), iy = static_cast<long>(std::floor(fy / 4));
  int px = static_cast<int>(fx - ix * 4.0), py = static_cast<int>(fy - iy * 4.0);
  const GlyphMask& mask = scratch().glyphs.mask(glyph, m.a, m.d, px, py);
  if (mask.tooLarge) {
    renderShape(*glyph, movie, m, tint, target);
    return;
  }
  for (int r = 0; r < mask.height; ++r) {
    long y = iy + mask.top + r;
    if (y < 0 || y >= target.height) continue;
    long x0 = std::max(0L, ix + mask.left), x1 = std::min<long>(target.width, ix + mask.left + mask.width);
    const uint16_t* cover = mask.cover.data() + static_cast<size_t>(r) * mask.width;
    uint32_t* row = target.pixels.data() + static_cast<size_t>(y) * target.width;
    for (long x = x0; x < x1; ++x)
      if (unsigned c = cover[x - ix - mask.left]) blend(row[x], color, c);
  }
}

// Turns white ink into the colour c.
ColorTransform inkOf(RGBA c) {
  ColorTransform t;
  t.rm = t.gm = t.bm = 0;
  t.ra = c.r;
  t.ga = c.g;
  t.ba = c.b;
  t.am = c.a / 255.0;
  return t;
}

// A rectangle of the local space, filled (or, with `frame` > 0, only its frame that wide).
void fillRect(const Rect& r, double frame, const Matrix& m, uint32_t color, Surface& target) {
  if (!(color >> 24) || r.xmax < r.xmin || r.ymax < r.ymin) return;
  Scratch& s = scratch();
  s.sink.clear();
  auto contour = [&](double x0, double y0, double x1, double y1) {
    std::vector<Pt> pts(5);
    double xs[5] = {x0, x1, x1, x0, x0}, ys[5] = {y0, y0, y1, y1, y0};
    for (int k = 0; k < 5; ++k) m.apply(xs[k], ys[k], pts[k].x, pts[k].y);
    s.sink.polyline(pts);
  };
  contour(r.xmin, r.ymin, r.xmax, r.ymax);
  if (frame > 0 && r.xmax - r.xmin > 2 * frame && r.ymax - r.ymin > 2 * frame)
    contour(r.xmin + frame, r.ymin + frame, r.xmax - frame, r.ymax - frame);
  Paint paint;
  paint.color = color;
  fillSink(s.sink, false, paint, target, s);
}

// Each glyph is its outline scaled from the font's em square to the run's height at the
// glyph's place on the baseline, in the run's colour.
void drawStaticText(const StaticTextDef& text, const MovieDef* movie, const Matrix& m, const ColorTransform& cx,
                    Surface& target, bool cached) {
  if (!movie) return;
  Matrix base = m * text.matrix;
  for (const TextRun& run : text.runs) {
    const Character* f = movie->character(run.fontId);
    if (!f || !f->font || run.height == 0) continue;
    const FontDef& font = *f->font;
    double scale = double(run.height) / font.emSquare;
    uint32_t color = transformColor(run.color, cx);
    ColorTransform tint = cx * inkOf(run.color);
    double x = run.x;
    for (const auto& g : run.glyphs) {
      if (g.index < font.glyphs.size() && font.glyphs[g.index]) {
        Matrix place;
        place.a = place.d = scale;
        place.tx = x;
        place.ty = run.y;
        drawGlyph(font.glyphs[g.index], movie, base * place, color, tint, target, cached);
      }
      x += g.advance;
    }
  }
}

// An edit field: background and border, the lines from the scroll position down that fit the
// box (the first always), underlines, and while it has the focus the caret, or the selection
// as white text on black.
void drawField(Player& player, DisplayObject* d, const Matrix& m, const ColorTransform& cx, Surface& target,
               bool cached) {
  TextField& tf = *d->field;
  const TextLayout& l = player.fieldLayout(d);
  const Rect& b = tf.box;
  if (tf.background) fillRect(b, 0, m, transformColor(tf.backgroundColor, cx), target);
  if (tf.border) fillRect(b, 20, m, transformColor(tf.borderColor, cx), target);
  if (l.lines.empty()) return;
  size_t first = static_cast<size_t>(std::clamp(tf.scroll, 1, static_cast<int>(l.lines.size())) - 1);
  double dy = l.lines[first].top - kFieldGutter, room = b.ymax - b.ymin;
  size_t last = first;
  const bool focused = player.focusedField() == d;
  const size_t selFrom = focused ? tf.selectionBegin() : 0, selTo = focused ? tf.selectionEnd() : 0;
  const RGBA white{255, 255, 255, 255}, black{0, 0, 0, 255};
  for (size_t li = first; li < l.lines.size(); ++li) {
    const TextLine& line = l.lines[li];
    if (li > first && line.top - dy + line.height > room) break;
    last = li;
    double baseline = b.ymin + line.baseline - dy;
    for (const PlacedChar& pc : line.chars) {
      if (pc.index < selFrom || pc.index >= selTo) continue;
      Rect r{static_cast<int32_t>(b.xmin + pc.x), static_cast<int32_t>(b.xmin + pc.x + pc.advance),
             static_cast<int32_t>(b.ymin + line.top - dy), static_cast<int32_t>(b.ymin + line.top - dy + line.height)};
      fillRect(r, 0, m, transformColor(black, cx), target);
    }
    for (const PlacedChar& pc : line.chars) {
      const bool selected = pc.index >= selFrom && pc.index < selTo;
      const TextStyle& st = tf.styles[pc.style];
      const RGBA& ink = selected ? white : st.color;
      if (st.underline && pc.glyph >= 0) {
        double t = std::max(20.0, st.size / 20);
        Rect u{static_cast<int32_t>(b.xmin + pc.x), static_cast<int32_t>(b.xmin + pc.x + pc.advance),
               static_cast<int32_t>(baseline + t), static_cast<int32_t>(baseline + 2 * t)};
        fillRect(u, 0, m, transformColor(ink, cx), target);
      }
      if (pc.glyph < 0 || !st.font || st.font->emSquare <= 0) continue;
      const auto& glyph = st.font->glyphs[static_cast<size_t>(pc.glyph)];
      if (!glyph) continue;
      Matrix place;
      place.a = place.d = st.size / st.font->emSquare;
      place.tx = b.xmin + pc.x;
      place.ty = baseline;
      drawGlyph(glyph, d->movie.get(), m * place, transformColor(ink, cx), cx * inkOf(ink), target, cached);
    }
  }
  if (focused && tf.input && selFrom == selTo) {
    size_t li = lineOf(l, tf.caret);
    if (li < first || li > last) return;
    const TextLine& line = l.lines[li];
    double x = b.xmin + caretX(l, tf.caret);
    Rect caret{static_cast<int32_t>(x), static_cast<int32_t>(x + 20), static_cast<int32_t>(b.ymin + line.top - dy),
               static_cast<int32_t>(b.ymin + line.top - dy + line.height)};
    RGBA ink = tf.newFormat.color;
    fillRect(caret, 0, m, transformColor(ink, cx), target);
  }
}

struct Drawer {
  Player& player;
  Surface& dst;
  Matrix view;
  bool cachedGlyphs = true;
  int depth = 0;

  void drawObject(DisplayObject* d, const Matrix& parent, const ColorTransform& pcx, Surface& target, bool asMask) {
    if (d->removed || (!d->visible && !asMask)) return;
    if (!asMask && masksAClip(d)) return;
    if (!asMask && hasLiveMask(d)) {
      drawThroughScriptMask(d, parent, pcx, target);
      return;
    }
    drawContent(d, parent, pcx, target, asMask);
  }

  static bool hasLiveMask(const DisplayObject* d) {
    return d->scriptMask && !d->scriptMask->removed && d->scriptMask->maskedClip == d;
  }
  static bool masksAClip(const DisplayObject* d) { return d->maskedClip && hasLiveMask(d->maskedClip); }

  // A clip masked by script: drawn into a layer that shows only where the mask clip, placed
  // where it stands on the stage, has ink.
  void drawThroughScriptMask(DisplayObject* d, const Matrix& parent, const ColorTransform& pcx, Surface& target) {
    Surface layer(target.width, target.height), mask(target.width, target.height);
    drawContent(d, parent, pcx, layer, false);
    DisplayObject* maskClip = d->scriptMask;
    Matrix maskParent = maskClip->parent ? view * player.worldMatrix(maskClip->parent) : view;
    drawContent(maskClip, maskParent, ColorTransform(), mask, true);
    composite(layer, mask, target);
  }

  void drawContent(DisplayObject* d, const Matrix& parent, const ColorTransform& pcx, Surface& target, bool asMask) {
    Matrix m = parent * d->matrix;
    ColorTransform cx = asMask ? ColorTransform() : pcx * d->cxform;
    const Character* ch = d->character;
    switch (d->kind) {
      case DisplayObject::Shape:
        if (ch && ch->shape) renderShape(*ch->shape, d->movie.get(), m, asMask ? maskCx() : cx, target);
        break;
      case DisplayObject::Morph:
        if (ch && ch->morph) renderShape(*morphShapeAt(*ch->morph, d->ratio), d->movie.get(), m, asMask ? maskCx() : cx, target);
        break;
      case DisplayObject::Clip:
        if (d->drawing && !d->drawing->empty())
          renderShape(d->drawing->shape(), d->movie.get(), m, asMask ? maskCx() : cx, target);
        drawChildren(d, m, cx, target, asMask);
        break;
      case DisplayObject::Text:
        if (d->field)
          drawField(player, d, m, asMask ? maskCx() : cx, target, cachedGlyphs);
        else if (ch && ch->staticText)
          drawStaticText(*ch->staticText, d->movie.get(), m, asMask ? maskCx() : cx, target, cachedGlyphs);
        break;
      case DisplayObject::Button:
        if (ch && ch->button) {
          uint8_t state = d->buttonState == 2 ? 4 : d->buttonState == 1 ? 2 : 1;
          for (auto& rec : ch->button->records) {
            if (!(rec.states & state)) continue;
            const Character* c = d->movie ? d->movie->character(rec.characterId) : nullptr;
            if (!c) continue;
            ColorTransform rcx = asMask ? maskCx() : cx * rec.cxform;
            drawStateContent(c, d->movie.get(), m * rec.matrix, rcx, target, 0, cachedGlyphs);
          }
        }
        break;
      default:
        break;
    }
  }

  // What a button state shows of a character: shapes, static text, and sprites as their
  // first frame (a state holds no playing clip).
  static void drawStateContent(const Character* c, const MovieDef* movie, const Matrix& m, const ColorTransform& cx,
                               Surface& target, int nesting, bool cached) {
    if (!c || !movie || nesting > 16) return;
    if (c->shape) renderShape(*c->shape, movie, m, cx, target);
    if (c->morph) renderShape(*morphShapeAt(*c->morph, 0), movie, m, cx, target);
    if (c->staticText) drawStaticText(*c->staticText, movie, m, cx, target, cached);
    if (c->sprite)
      for (auto& kv : firstFramePlacements(*c->sprite))
        drawStateContent(movie->character(kv.second.characterId), movie, m * kv.second.matrix, cx * kv.second.cxform,
                         target, nesting + 1, cached);
  }

  static ColorTransform maskCx() {
    ColorTransform c;
    c.rm = c.gm = c.bm = 0;
    c.ra = c.ga = c.ba = 255;
    c.am = 0;
    c.aa = 255;
    return c;
  }

  // Clip layers: a mask shows the objects above it, up to its clip depth, only where it
  // covers. A mask that starts inside another mask's range is itself cut to that mask, and
  // keeps the cut for all its own range (even past the outer range). The objects under one
  // mask are drawn together into a layer, which then goes through the mask.
  struct Clip {
    int limit;
    std::unique_ptr<Surface> mask;  // alpha = how much shows
  };

  static void composite(const Surface& layer, const Surface& mask, Surface& target) {
    for (size_t p = 0; p < layer.pixels.size(); ++p) {
      uint32_t src = layer.pixels[p];
      if (!src) continue;
      unsigned a = mask.pixels[p] >> 24;
      if (a) blend(target.pixels[p], src, a == 255 ? 256 : a);
    }
  }

  void drawChildren(DisplayObject* d, const Matrix& m, const ColorTransform& cx, Surface& target, bool asMask) {
    if (++depth > 100) {
      --depth;
      return;
    }
    std::vector<Clip> clips;
    std::unique_ptr<Surface> layer;  // objects waiting to go through the innermost mask
    auto flush = [&]() {
      if (layer && !clips.empty()) composite(*layer, *clips.back().mask, target);
      layer.reset();
    };
    for (auto& entry : d->children) {
      const int objectDepth = entry.first;
      DisplayObject* c = entry.second;
      // Masks whose range has ended no longer clip.
      size_t before = clips.size();
      bool innermostEnded = !clips.empty() && clips.back().limit < objectDepth;
      if (innermostEnded) flush();
      clips.erase(std::remove_if(clips.begin(), clips.end(), [&](const Clip& k) { return k.limit < objectDepth; }),
                  clips.end());
      if (!innermostEnded && clips.size() != before) flush();
      if (c->isMask) {
        auto mask = std::make_unique<Surface>(target.width, target.height);
        drawObject(c, m, cx, *mask, true);
        if (!clips.empty()) {
          const Surface& outer = *clips.back().mask;
          for (size_t p = 0; p < mask->pixels.size(); ++p)
            if (uint32_t px = mask->pixels[p]) mask->pixels[p] = scalePixel(px, outer.pixels[p] >> 24);
        }
        flush();
        clips.push_back({c->clipDepth, std::move(mask)});
        continue;
      }
      if (clips.empty()) {
        drawObject(c, m, cx, target, asMask);
        continue;
      }
      if (!layer) layer = std::make_unique<Surface>(target.width, target.height);
      drawObject(c, m, cx, *layer, asMask);
    }
    flush();
    --depth;
  }
};

}  // namespace

Matrix stageTransform(const Rect& frame, int width, int height, ScaleMode mode, unsigned align) {
  double mw = std::max(1, frame.xmax - frame.xmin), mh = std::max(1, frame.ymax - frame.ymin);
  double sx = width / mw, sy = height / mh;
  switch (mode) {
    case ScaleMode::ShowAll: sx = sy = std::min(sx, sy); break;
    case ScaleMode::NoBorder: sx = sy = std::max(sx, sy); break;
    case ScaleMode::ExactFit: break;
    case ScaleMode::NoScale: sx = sy = 1.0 / 20; break;
  }
  double w = mw * sx, h = mh * sy;
  double ox = (align & AlignLeft) ? 0 : (align & AlignRight) ? width - w : (width - w) / 2;
  double oy = (align & AlignTop) ? 0 : (align & AlignBottom) ? height - h : (height - h) / 2;
  Matrix m;
  m.a = sx;
  m.d = sy;
  m.tx = ox - frame.xmin * sx;
  m.ty = oy - frame.ymin * sy;
  return m;
}

void renderPlayer(Player& player, Surface& target, const RenderOptions& options) {
  auto movie = player.movie();
  if (options.drawBackground) {
    RGBA bg = options.hasBackgroundOverride ? options.backgroundOverride
              : movie && movie->hasBackground ? movie->background
                                              : RGBA{255, 255, 255, 255};
    target.clear((0xFFu << 24) | (uint32_t(bg.r) << 16) | (uint32_t(bg.g) << 8) | bg.b);
  }
  ScopedValue antiAlias(quality().antiAlias, options.antiAlias);
  ScopedValue smooth(quality().smoothBitmaps, options.smoothBitmaps);
  Drawer dr{player, target, options.view, options.glyphCache};
  for (DisplayObject* level : player.levels()) dr.drawObject(level, options.view, ColorTransform(), target, false);
}

}  // namespace moviectl
