// Shapes drawn by scripts, kept as the same edges and style tables a shape tag gives, so the
// rasteriser, bounds and hit tests treat them like any other shape.
#include "moviectl/timeline/drawing.h"

#include <algorithm>

namespace moviectl {

// Starts new fill and line tables. The current line style is copied in as entry 1, so strokes
// carry on unchanged, while earlier paths keep their old tables through the shared pointers.
void Drawing::newGroup() {
  auto lines = std::make_shared<std::vector<LineStyle>>();
  if (line_) {
    lines->push_back((*lines_)[line_ - 1]);
    line_ = 1;
  }
  fills_ = std::make_shared<std::vector<FillStyle>>();
  lines_ = std::move(lines);
  fill_ = 0;
}

void Drawing::lineStyle(uint16_t width, RGBA color) {
  // Before the first fill or line style there are no tables yet, so a group is created.
  if (!lines_) newGroup();
  LineStyle ls;
  ls.width = width;
  ls.color = color;
  lines_->push_back(ls);
  // line_ is a 1-based index into lines_; 0 means no stroke.
  line_ = static_cast<uint32_t>(lines_->size());
}

void Drawing::noLineStyle() { line_ = 0; }

void Drawing::lineFill(const FillStyle& fill) {
  if (!line_) return;
  // A copy of the current style is appended instead of edited in place, so edges already drawn
  // keep their old paint.
  LineStyle ls = (*lines_)[line_ - 1];
  ls.hasFill = true;
  ls.fill = fill;
  lines_->push_back(ls);
  line_ = static_cast<uint32_t>(lines_->size());
}

void Drawing::beginFill(const FillStyle& fill) {
  // The previous fill is closed in its own group before the new tables replace it; the new fill is
  // entry 1 and its outline starts at the pen.
  closeFill();
  newGroup();
  fills_->push_back(fill);
  fill_ = 1;
  startX_ = penX_;
  startY_ = penY_;
}

void Drawing::endFill() {
  closeFill();
  fill_ = 0;
}

void Drawing::moveTo(int32_t x, int32_t y) {
  // The open fill is closed before the pen jumps, and the jump point starts the next outline.
  closeFill();
  penX_ = startX_ = x;
  penY_ = startY_ = y;
}

void Drawing::lineTo(int32_t x, int32_t y) {
  addEdge(Edge{penX_, penY_, 0, 0, x, y, false});
  penX_ = x;
  penY_ = y;
}

void Drawing::curveTo(int32_t cx, int32_t cy, int32_t x, int32_t y) {
  addEdge(Edge{penX_, penY_, cx, cy, x, y, true});
  penX_ = x;
  penY_ = y;
}

// Resetting to a fresh Drawing also resets the edge count and the bounds.
void Drawing::clear() { *this = Drawing(); }

// The open fill's outline ends where it began; the closing edge carries no stroke.
void Drawing::closeFill() {
  if (!fill_ || (penX_ == startX_ && penY_ == startY_)) return;
  const uint32_t line = line_;
  // With line_ cleared, the closing edge lands in an unstroked path and gets no stroke padding in
  // the bounds.
  line_ = 0;
  addEdge(Edge{penX_, penY_, 0, 0, startX_, startY_, false});
  line_ = line;
  penX_ = startX_;
  penY_ = startY_;
}

ShapePath& Drawing::pathFor(uint32_t fill, uint32_t line) {
  auto& paths = shape_.paths;
  // Consecutive edges with the same tables, fill and line share one path; any change starts a new
  // path.
  if (paths.empty() || paths.back().fills != fills_ || paths.back().fill1 != fill || paths.back().line != line) {
    ShapePath p;
    p.fills = fills_;
    p.lines = lines_;
    p.fill1 = fill;
    p.line = line;
    paths.push_back(std::move(p));
  }
  return paths.back();
}

void Drawing::addEdge(const Edge& e) {
  // Edges with neither fill nor stroke are dropped, and so is every edge past kMaxEdges, although
  // lineTo and curveTo still move the pen.
  if ((!fill_ && !line_) || edges_ >= kMaxEdges) return;
  ++edges_;
  pathFor(fill_, line_).edges.push_back(e);
  // Bounds are padded by half the stroke width, rounded up: width 5 gives 3.
  const int32_t pad = line_ ? ((*lines_)[line_ - 1].width + 1) / 2 : 0;
  include(e.x0, e.y0, pad);
  include(e.x1, e.y1, pad);
  if (e.curve) include(e.cx, e.cy, pad);
}

void Drawing::include(int32_t x, int32_t y, int32_t pad) {
  Rect& b = shape_.bounds;
  // The first point starts the bounds; later points widen them.
  if (!hasBounds_) {
    b = Rect{x - pad, x + pad, y - pad, y + pad};
    hasBounds_ = true;
    return;
  }
  b.xmin = std::min(b.xmin, x - pad);
  b.xmax = std::max(b.xmax, x + pad);
  b.ymin = std::min(b.ymin, y - pad);
  b.ymax = std::max(b.ymax, y + pad);
}

}  // namespace moviectl
