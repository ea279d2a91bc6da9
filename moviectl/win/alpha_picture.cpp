/*
 * Creates, keeps and frees a top-down 32-bit bitmap and the memory DC it is selected into. prepare
 * reuses both while the size stays and otherwise rebuilds them, and release puts back the DC's
 * previous object before deleting anything.
 */
#include "moviectl/win/alpha_picture.h"

namespace moviectl {

bool AlphaPicture::prepare(int w, int h) {
  if (bits_ && w == w_ && h == h_) return true;
  release();
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  // A negative height makes row 0 the top row of the bits.
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  dc_ = CreateCompatibleDC(nullptr);
  bitmap_ = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dc_ || !bitmap_ || !bits) {
    release();
    return false;
  }
  previous_ = SelectObject(dc_, bitmap_);
  bits_ = static_cast<uint32_t*>(bits);
  w_ = w, h_ = h;
  return true;
}

void AlphaPicture::release() {
  if (dc_ && previous_) SelectObject(dc_, previous_);
  if (bitmap_) DeleteObject(bitmap_);
  if (dc_) DeleteDC(dc_);
  dc_ = nullptr, bitmap_ = nullptr, previous_ = nullptr, bits_ = nullptr;
  w_ = h_ = 0;
}

}  // namespace moviectl
