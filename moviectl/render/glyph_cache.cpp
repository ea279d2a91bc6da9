// Flattening a glyph once per size: the edges of its one fill, fill 1 edges as drawn and fill 0
// edges reversed (as the rasteriser fills shapes), as lines in pixels around the origin.
#include "moviectl/render/glyph_cache.h"

#include "moviectl/render/path_walk.h"

#include <algorithm>
#include <cmath>

namespace moviectl {

namespace {

// Scales by sx and sy through the matrix's a and d fields, then feeds each flattened run of every
// one-sided path into one sink, whose lines become the outline.
void flattenGlyph(const ShapeDef& shape, double sx, double sy, GlyphOutline& out) {
  raster::PathSink sink;
  std::vector<raster::Pt> pts;
  Matrix scale;
  scale.a = sx;
  scale.d = sy;
  for (const ShapePath& p : shape.paths) {
    if ((p.fill0 == 0) == (p.fill1 == 0)) continue;  // no ink, or ink on both sides
    bool reverse = p.fill0 != 0;
    walkPath(p, scale, pts, [&](const std::vector<raster::Pt>& run) { sink.polyline(run, reverse); });
  }
  out.lines = sink.lines();
  out.nonZero = shape.nonZero;
}

}  // namespace

GlyphCache::Entry* GlyphCache::find(const std::shared_ptr<const ShapeDef>& glyph, const Key& key, bool& fresh) {
  auto it = entries_.find(key);
  fresh = false;
  // The key holds a raw pointer, so a freed glyph's address could be reused; comparing the locked
  // weak owner rejects such a stale hit.
  if (it != entries_.end() && it->second.owner.lock() == glyph) return &it->second;
  // The table is only emptied when a new key would be added, and then it is emptied whole, not one
  // entry at a time.
  if (it == entries_.end() && (entries_.size() >= kMaxEntries || bytes_ >= kMaxBytes)) {
    entries_.clear();
    bytes_ = 0;
  }
  Entry& e = entries_[key];
  // Resets a reused slot whose owner no longer matches, so no old outline or mask survives.
  e = Entry();
  e.owner = glyph;
  fresh = true;
  return &e;
}

const GlyphOutline& GlyphCache::outline(const std::shared_ptr<const ShapeDef>& glyph, double sx, double sy) {
  bool fresh;
  // Scales are rounded to millionths, so 0.5 and 0.5000000001 both give 500000 and share one
  // entry.
  Entry* e = find(glyph, Key{glyph.get(), std::llround(sx * 1e6), std::llround(sy * 1e6)}, fresh);
  if (fresh) {
    flattenGlyph(*glyph, sx, sy, e->outline);
    bytes_ += e->outline.lines.size() * sizeof(raster::PathSink::Line);
  }
  return e->outline;
}

const GlyphMask& GlyphCache::mask(const std::shared_ptr<const ShapeDef>& glyph, double sx, double sy, int phaseX,
                                  int phaseY) {
  bool fresh;
  // The phases pick quarter-pixel offsets (phase / 4.0), and each phase pair gets its own mask
  // entry.
  Key key{glyph.get(), std::llround(sx * 1e6), std::llround(sy * 1e6), phaseY * 4 + phaseX};
  Entry* e = find(glyph, key, fresh);
  if (!fresh) return e->mask;
  // A copy: looking the outline up may empty a full table, and the mask's entry with it.
  const GlyphOutline o = outline(glyph, sx, sy);
  // The outline lookup may have cleared the table, leaving e dangling; looking up again gives a
  // live entry.
  e = find(glyph, key, fresh);
  double dx = phaseX / 4.0, dy = phaseY / 4.0;
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  for (const auto& l : o.lines) {
    minX = std::min({minX, l.x0 + dx, l.x1 + dx});
    maxX = std::max({maxX, l.x0 + dx, l.x1 + dx});
    minY = std::min({minY, l.y0 + dy, l.y1 + dy});
    maxY = std::max({maxY, l.y0 + dy, l.y1 + dy});
  }
  GlyphMask& out = e->mask;
  // With no lines, the bounds keep their sentinels, so the mask is left empty.
  if (o.lines.empty()) return out;
  if (!(maxX - minX < kMaxMaskSide && maxY - minY < kMaxMaskSide)) {
    out.tooLarge = true;
    return out;
  }
  out.left = static_cast<int>(std::floor(minX));
  out.top = static_cast<int>(std::floor(minY));
  // For example, minX 2.3 and maxX 5.1 give left 2 and width 6 - 2 + 1 = 5.
  out.width = static_cast<int>(std::ceil(maxX)) - out.left + 1;
  out.height = static_cast<int>(std::ceil(maxY)) - out.top + 1;
  out.cover.assign(static_cast<size_t>(out.width) * out.height, 0);
  bytes_ += out.cover.size() * sizeof(uint16_t);
  sink_.clear();
  for (const auto& l : o.lines)
    sink_.line(l.x0 + dx - out.left, l.y0 + dy - out.top, l.x1 + dx - out.left, l.y1 + dy - out.top);
  // If building fails, the cover stays all zero.
  if (!coverage_.build(sink_, out.width, out.height)) return out;
  // Each run of len pixels with one coverage value is written into the row-major cover.
  coverage_.sweep(o.nonZero, [&](int y, int x, int len, unsigned c) {
    std::fill_n(out.cover.begin() + static_cast<long>(y) * out.width + x, len, static_cast<uint16_t>(c));
  });
  return out;
}

}  // namespace moviectl
