// PNG images, as movies carry them in their bitmap tags and as reference images come, read
// through libpng: every colour type and bit depth, interlaced or not. Pixels come out as
// straight (not premultiplied) ARGB. False for anything libpng refuses and for images of more
// than `maxPixels` pixels (checked before any pixel memory is taken).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace moviectl {

bool decodePng(const uint8_t* data, size_t size, int& width, int& height, std::vector<uint32_t>& argb,
               size_t maxPixels = size_t(1) << 26);

}  // namespace moviectl
