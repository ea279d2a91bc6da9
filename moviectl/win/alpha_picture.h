// The bitmap the control's transparent view is blended from: a top-down 32-bit bitmap with its
// own memory DC, kept from one drawing to the next while the size stays (a new bitmap's pages
// cost more to fault in than the drawing itself).
#pragma once

#include <windows.h>

#include <cstdint>

namespace moviectl {

class AlphaPicture {
 public:
  AlphaPicture() = default;
  ~AlphaPicture() { release(); }
  AlphaPicture(const AlphaPicture&) = delete;
  AlphaPicture& operator=(const AlphaPicture&) = delete;

  // Makes (or keeps) a w x h bitmap; false when the system refuses one.
  bool prepare(int w, int h);
  HDC dc() const { return dc_; }
  uint32_t* bits() const { return bits_; }

 private:
  void release();

  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  uint32_t* bits_ = nullptr;
  int w_ = 0, h_ = 0;
};

}  // namespace moviectl
