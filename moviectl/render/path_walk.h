// Shape paths in device space: the edges of a path under a transform, as runs of connected
// points (curves flattened), shared by the rasteriser and the glyph cache.
#pragma once

#include <cmath>
#include <vector>

#include "moviectl/format/swf.h"
#include "moviectl/render/scan_convert.h"

namespace moviectl {

// Walks the edges of a path in device space, calling emit(points) for each run of connected
// edges (a move between edges starts a new run).
template <class Emit>
void walkPath(const ShapePath& p, const Matrix& m, std::vector<raster::Pt>& pts, Emit&& emit) {
  pts.clear();
  if (p.edges.empty()) return;
  auto dev = [&](int32_t x, int32_t y) {
    raster::Pt q;
    m.apply(x, y, q.x, q.y);
    return q;
  };
  pts.push_back(dev(p.edges.front().x0, p.edges.front().y0));
  for (const Edge& e : p.edges) {
    raster::Pt start = dev(e.x0, e.y0);
    if (std::fabs(start.x - pts.back().x) > 1e-6 || std::fabs(start.y - pts.back().y) > 1e-6) {
      emit(pts);
      pts.clear();
      pts.push_back(start);
    }
    if (e.curve)
      raster::flattenQuad(start, dev(e.cx, e.cy), dev(e.x1, e.y1), pts);
    else
      pts.push_back(dev(e.x1, e.y1));
  }
  emit(pts);
}

}  // namespace moviectl
