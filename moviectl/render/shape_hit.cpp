// Point-in-shape tests: each fill's edges are followed as the rasteriser fills them (fill 1
// as drawn, fill 0 reversed) and a ray to the right counts their windings; strokes hit within
// half their width (at least half a pixel, so hairlines can be hit at all).
#include "moviectl/render/shape_hit.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace moviectl {

namespace {

constexpr int kCurveSteps = 8;  // straight pieces per quadratic curve
constexpr double kMinHalfWidth = 10;  // twips

struct Segment {
  double x0, y0, x1, y1;
};

// The edges of a path as straight segments.
void segmentsOf(const ShapePath& p, std::vector<Segment>& out) {
  out.clear();
  for (const Edge& e : p.edges) {
    if (!e.curve) {
      out.push_back({double(e.x0), double(e.y0), double(e.x1), double(e.y1)});
      continue;
    }
    double px = e.x0, py = e.y0;
    for (int k = 1; k <= kCurveSteps; ++k) {
      double t = double(k) / kCurveSteps, u = 1 - t;
      double qx = u * u * e.x0 + 2 * u * t * e.cx + t * t * e.x1;
      double qy = u * u * e.y0 + 2 * u * t * e.cy + t * t * e.y1;
      out.push_back({px, py, qx, qy});
      px = qx;
      py = qy;
    }
  }
}

// +1 or -1 when the segment crosses the ray from (x, y) to the right going down or up, else 0.
int crossing(const Segment& s, double x, double y) {
  if ((s.y0 <= y) == (s.y1 <= y)) return 0;
  double xi = s.x0 + (y - s.y0) * (s.x1 - s.x0) / (s.y1 - s.y0);
  if (xi <= x) return 0;
  return s.y1 > s.y0 ? 1 : -1;
}

double distanceSquared(const Segment& s, double x, double y) {
  double dx = s.x1 - s.x0, dy = s.y1 - s.y0, len = dx * dx + dy * dy;
  double t = len > 0 ? std::clamp(((x - s.x0) * dx + (y - s.y0) * dy) / len, 0.0, 1.0) : 0;
  double ex = s.x0 + t * dx - x, ey = s.y0 + t * dy - y;
  return ex * ex + ey * ey;
}

struct Winding {
  const void* table;
  uint32_t style;
  int count;
};

void addWinding(std::vector<Winding>& w, const void* table, uint32_t style, int delta) {
  for (auto& k : w)
    if (k.table == table && k.style == style) {
      k.count += delta;
      return;
    }
  w.push_back({table, style, delta});
}

}  // namespace

bool shapeContains(const ShapeDef& shape, double x, double y) {
  const Rect& b = shape.bounds;
  if (!b.empty() && (x < b.xmin || x > b.xmax || y < b.ymin || y > b.ymax)) return false;
  std::vector<Segment> segs;
  std::vector<Winding> windings;
  for (const ShapePath& p : shape.paths) {
    bool filled = p.fill0 != p.fill1 && (p.fill0 || p.fill1);
    const LineStyle* line = p.lines && p.line > 0 && p.line <= p.lines->size() ? &(*p.lines)[p.line - 1] : nullptr;
    if (!filled && !line) continue;
    segmentsOf(p, segs);
    if (line) {
      double half = std::max(kMinHalfWidth, line->width / 2.0);
      for (const Segment& s : segs)
        if (distanceSquared(s, x, y) <= half * half) return true;
    }
    if (!filled) continue;
    int w = 0;
    for (const Segment& s : segs) w += crossing(s, x, y);
    if (w == 0) continue;
    if (p.fill1) addWinding(windings, p.fills.get(), p.fill1, w);
    if (p.fill0) addWinding(windings, p.fills.get(), p.fill0, -w);
  }
  for (const Winding& k : windings)
    if (shape.nonZero ? k.count != 0 : (k.count & 1) != 0) return true;
  return false;
}

}  // namespace moviectl
