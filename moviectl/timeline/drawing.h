// What scripts draw into a clip with lineStyle, beginFill, moveTo, lineTo, curveTo and
// endFill: a shape built edge by edge, drawn under the clip's children.
//
// Each fill begun opens a new group of styles, so a fill and the lines drawn with it paint
// over everything drawn before them. An open fill is closed with a straight edge back to where
// its outline started whenever the pen jumps (moveTo), another fill begins, or it ends.
#pragma once

#include <cstddef>
#include <memory>

#include "moviectl/format/swf.h"

namespace moviectl {

class Drawing {
 public:
  // Edges a drawing keeps at most: a script that draws in a loop frame after frame stops
  // growing the shape there instead of exhausting memory.
  static constexpr size_t kMaxEdges = 1u << 20;

  // Coordinates are twips in the clip's space. `width` 0 is a hairline.
  void lineStyle(uint16_t width, RGBA color);
  void noLineStyle();
  // Paints the strokes of the current line style with a gradient instead of their colour.
  void lineFill(const FillStyle& fill);
  void beginFill(const FillStyle& fill);
  void endFill();
  void moveTo(int32_t x, int32_t y);
  void lineTo(int32_t x, int32_t y);
  void curveTo(int32_t cx, int32_t cy, int32_t x, int32_t y);
  void clear();

  const ShapeDef& shape() const { return shape_; }
  bool empty() const { return shape_.paths.empty(); }

 private:
  void addEdge(const Edge& e);
  void closeFill();
  void newGroup();
  ShapePath& pathFor(uint32_t fill, uint32_t line);
  void include(int32_t x, int32_t y, int32_t pad);

  ShapeDef shape_;
  std::shared_ptr<std::vector<FillStyle>> fills_;
  std::shared_ptr<std::vector<LineStyle>> lines_;
  uint32_t fill_ = 0, line_ = 0;  // current styles in the current group (0: none)
  int32_t penX_ = 0, penY_ = 0;
  int32_t startX_ = 0, startY_ = 0;  // where the open fill's outline began
  size_t edges_ = 0;
  bool hasBounds_ = false;
};

}  // namespace moviectl
