// PNG through libpng, with its transformations asking for 8-bit BGRA whatever the file holds
// (in memory that is our 0xAARRGGBB word on little-endian machines). Colour values are taken
// as stored: no gamma conversion, 16-bit samples keep their high byte.
#include "moviectl/format/png_reader.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace moviectl {

namespace {

struct Source {
  const uint8_t* data;
  size_t size, pos;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t n) {
  auto* s = static_cast<Source*>(png_get_io_ptr(png));
  if (n > s->size - s->pos) png_error(png, "truncated");
  std::memcpy(out, s->data + s->pos, n);
  s->pos += n;
}

void ignoreWarning(png_structp, png_const_charp) {}

// Asks libpng to hand every image out as 8-bit BGRA.
void askForBgra(png_structp png, png_infop info) {
  const int type = png_get_color_type(png, info);
  png_set_strip_16(png);
  png_set_packing(png);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
}

}  // namespace

// Variables written after setjmp and read after the jump live outside this function.
bool decodePng(const uint8_t* data, size_t size, int& width, int& height, std::vector<uint32_t>& argb,
               size_t maxPixels) {
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, ignoreWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  Source src{data, size, 0};
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    argb.clear();
    return false;
  }
  png_set_read_fn(png, &src, readFromMemory);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (size_t(w) * h == 0 || size_t(w) * h > maxPixels) png_error(png, "too large");
  askForBgra(png, info);
  argb.assign(size_t(w) * h, 0);
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = reinterpret_cast<png_bytep>(argb.data() + size_t(y) * w);
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

}  // namespace moviectl
