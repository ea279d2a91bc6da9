// Glyphs kept per glyph and size: text draws the same few glyphs at the same sizes again and
// again, so each is flattened once into device-space lines, and its coverage is computed once
// for each of 16 positions within a pixel (quarters across and down) and then only stamped at
// its place on the baseline. Only transforms without rotation or skew are cached (the scale
// fixes the outline; the translation is added when drawing); glyphs larger than
// kMaxMaskSide pixels keep their outline only.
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

// The coverage of a glyph whose origin sits `phase` quarters of a pixel right of and below a
// pixel corner: `width` x `height` values (0..256) whose first one covers the pixel at
// (left, top) from that corner.
struct GlyphMask {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint16_t> cover;
  bool tooLarge = false;  // not kept: the glyph is drawn as a shape
};

class GlyphCache {
 public:
  static constexpr size_t kMaxEntries = 8192;
  static constexpr size_t kMaxBytes = 32u << 20;  // outlines and masks kept; past it the cache starts over
  static constexpr double kMaxMaskSide = 160;     // pixels

  // The outline of `glyph` scaled by sx, sy (em units to pixels).
  const GlyphOutline& outline(const std::shared_ptr<const ShapeDef>& glyph, double sx, double sy);
  // Its coverage at one of the 4 x 4 positions within a pixel.
  const GlyphMask& mask(const std::shared_ptr<const ShapeDef>& glyph, double sx, double sy, int phaseX, int phaseY);
  size_t size() const { return entries_.size(); }

 private:
  struct Key {
    const ShapeDef* shape;
    int64_t sx, sy;  // scale in millionths
    int phase = -1;  // -1: the outline; else 4 * phaseY + phaseX of a mask
    bool operator==(const Key& o) const { return shape == o.shape && sx == o.sx && sy == o.sy && phase == o.phase; }
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      return std::hash<const void*>()(k.shape) ^ (std::hash<int64_t>()(k.sx) * 31) ^ (std::hash<int64_t>()(k.sy) * 131) ^
             (static_cast<size_t>(k.phase + 1) * 0x9E3779B9u);
    }
  };
  struct Entry {
    std::weak_ptr<const ShapeDef> owner;  // a freed glyph whose address is reused is not taken for it
    GlyphOutline outline;
    GlyphMask mask;
  };
  Entry* find(const std::shared_ptr<const ShapeDef>& glyph, const Key& key, bool& fresh);
  std::unordered_map<Key, Entry, KeyHash> entries_;
  size_t bytes_ = 0;
  raster::Coverage coverage_;
  raster::PathSink sink_;
};

}  // namespace moviectl
