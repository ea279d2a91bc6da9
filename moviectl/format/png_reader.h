// Minimal PNG reader (non-interlaced; every colour type and bit depth). Returns false for
// anything else. Pixels come out as straight (not premultiplied) ARGB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace moviectl {

bool decodePng(const uint8_t* data, size_t size, int& width, int& height, std::vector<uint32_t>& argb);

}  // namespace moviectl
