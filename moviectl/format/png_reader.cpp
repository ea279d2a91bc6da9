// PNG reader for the images movies carry in their bitmap tags and for reference images.
#include "moviectl/format/png_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace moviectl {

bool decodePng(const uint8_t* data, size_t size, int& width, int& height, std::vector<uint32_t>& argb) {
  static const uint8_t sig[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  if (size < 8 || std::memcmp(data, sig, 8) != 0) return false;
  size_t pos = 8;
  uint32_t w = 0, h = 0;
  int depth = 0, type = 0, interlace = 0;
  std::vector<uint8_t> idat, palette, trns;
  auto be32 = [&](size_t p) { return (uint32_t(data[p]) << 24) | (uint32_t(data[p + 1]) << 16) | (uint32_t(data[p + 2]) << 8) | data[p + 3]; };
  while (pos + 8 <= size) {
    uint32_t len = be32(pos);
    const uint8_t* tag = data + pos + 4;
    if (len > size - pos - 8) return false;
    const uint8_t* body = data + pos + 8;
    if (!std::memcmp(tag, "IHDR", 4) && len >= 13) {
      w = be32(pos + 8);
      h = be32(pos + 12);
      depth = body[8];
      type = body[9];
      interlace = body[12];
    } else if (!std::memcmp(tag, "PLTE", 4)) {
      palette.assign(body, body + len);
    } else if (!std::memcmp(tag, "tRNS", 4)) {
      trns.assign(body, body + len);
    } else if (!std::memcmp(tag, "IDAT", 4)) {
      idat.insert(idat.end(), body, body + len);
    } else if (!std::memcmp(tag, "IEND", 4)) {
      break;
    }
    pos += 12 + len;
  }
  if (interlace != 0 || w == 0 || h == 0 || w > 16384 || h > 16384) return false;
  int channels = type == 0 ? 1 : type == 2 ? 3 : type == 3 ? 1 : type == 4 ? 2 : type == 6 ? 4 : 0;
  if (!channels) return false;
  // Grey and palette images may pack 1, 2 or 4 bits per pixel; 16-bit samples keep their
  // high byte.
  bool packed = depth == 1 || depth == 2 || depth == 4;
  if (!(depth == 8 || (depth == 16 && type != 3) || (packed && (type == 0 || type == 3)))) return false;
  size_t stride = (size_t(w) * channels * depth + 7) / 8;
  size_t step = std::max<size_t>(1, size_t(channels) * depth / 8);  // filter distance in bytes
  std::vector<uint8_t> raw((stride + 1) * h);
  uLongf rawLen = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &rawLen, idat.data(), static_cast<uLong>(idat.size())) != Z_OK || rawLen != raw.size()) return false;
  std::vector<uint8_t> img(stride * h);
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t filter = raw[y * (stride + 1)];
    const uint8_t* src = raw.data() + y * (stride + 1) + 1;
    uint8_t* out = img.data() + y * stride;
    const uint8_t* prev = y ? img.data() + (y - 1) * stride : nullptr;
    for (size_t x = 0; x < stride; ++x) {
      int a = x >= step ? out[x - step] : 0;
      int b = prev ? prev[x] : 0;
      int c = prev && x >= step ? prev[x - step] : 0;
      int v = src[x];
      switch (filter) {
        case 0: break;
        case 1: v += a; break;
        case 2: v += b; break;
        case 3: v += (a + b) / 2; break;
        case 4: {
          int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          v += (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c;
          break;
        }
        default: return false;
      }
      out[x] = static_cast<uint8_t>(v);
    }
  }
  // Sample `ch` of pixel i as 0..255 (palette images: the index).
  auto sample = [&](size_t i, int ch) -> uint32_t {
    size_t y = i / w, x = i % w;
    const uint8_t* row = img.data() + y * stride;
    if (depth == 8) return row[x * channels + ch];
    if (depth == 16) return row[(x * channels + ch) * 2];
    size_t bit = x * depth;
    uint32_t v = (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
    return type == 3 ? v : v * 255 / ((1u << depth) - 1);
  };
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  argb.resize(size_t(w) * h);
  for (size_t i = 0; i < argb.size(); ++i) {
    uint32_t r, g, b, a = 255;
    switch (type) {
      case 0: r = g = b = sample(i, 0); break;
      case 4: r = g = b = sample(i, 0); a = sample(i, 1); break;
      case 2: r = sample(i, 0); g = sample(i, 1); b = sample(i, 2); break;
      case 6: r = sample(i, 0); g = sample(i, 1); b = sample(i, 2); a = sample(i, 3); break;
      default: {
        size_t k = sample(i, 0);
        r = k * 3 + 2 < palette.size() ? palette[k * 3] : 0;
        g = k * 3 + 2 < palette.size() ? palette[k * 3 + 1] : 0;
        b = k * 3 + 2 < palette.size() ? palette[k * 3 + 2] : 0;
        a = k < trns.size() ? trns[k] : 255;
      }
    }
    argb[i] = (a << 24) | (r << 16) | (g << 8) | b;
  }
  return true;
}

}  // namespace moviectl
