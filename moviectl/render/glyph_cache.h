// Glyph outlines kept as device-space lines per glyph and size: text draws the same few glyphs
// at the same sizes again and again, so each is flattened once and then only moved to its
// place on the baseline. Only transforms without rotation or skew are cached (the scale
// fixes the outline; the translation is added when drawing).
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "moviectl/format/swf.h"
#include "moviectl/render/scan_convert.h"

namespace moviectl {

struct GlyphOutline {
  std::vector<raster::PathSink::Line> lines;  // pixels, origin at the glyph's origin, oriented for filling
  bool nonZero = false;
};

class GlyphCache {
 public:
  static constexpr size_t kMaxEntries = 8192;

  // The outline of `glyph` scaled by sx, sy (em units to pixels).
  const GlyphOutline& outline(const std::shared_ptr<const ShapeDef>& glyph, double sx, double sy);
  size_t size() const { return entries_.size(); }

 private:
  struct Key {
    const ShapeDef* shape;
    int64_t sx, sy;  // scale in millionths
    bool operator==(const Key& o) const { return shape == o.shape && sx == o.sx && sy == o.sy; }
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      return std::hash<const void*>()(k.shape) ^ (std::hash<int64_t>()(k.sx) * 31) ^ (std::hash<int64_t>()(k.sy) * 131);
    }
  };
  struct Entry {
    std::weak_ptr<const ShapeDef> owner;  // a freed glyph whose address is reused is not taken for it
    GlyphOutline outline;
  };
  std::unordered_map<Key, Entry, KeyHash> entries_;
};

}  // namespace moviectl
