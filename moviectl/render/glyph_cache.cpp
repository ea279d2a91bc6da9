// Flattening a glyph once per size: the edges of its one fill, fill 1 edges as drawn and fill 0
// edges reversed (as the rasteriser fills shapes), as lines in pixels around the origin.
#include "moviectl/render/glyph_cache.h"

#include "moviectl/render/path_walk.h"

#include <cmath>

namespace moviectl {

namespace {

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

const GlyphOutline& GlyphCache::outline(const std::shared_ptr<const ShapeDef>& glyph, double sx, double sy) {
  Key key{glyph.get(), std::llround(sx * 1e6), std::llround(sy * 1e6)};
  auto it = entries_.find(key);
  if (it != entries_.end() && it->second.owner.lock() == glyph) return it->second.outline;
  if (it == entries_.end() && entries_.size() >= kMaxEntries) entries_.clear();
  Entry& e = entries_[key];
  e.owner = glyph;
  e.outline = GlyphOutline();
  flattenGlyph(*glyph, sx, sy, e.outline);
  return e.outline;
}

}  // namespace moviectl
