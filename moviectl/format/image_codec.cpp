// JPEG through libjpeg-turbo: the parts a movie stores joined into one stream, then decoded
// with errors caught and warnings about damaged data ignored.
#include "moviectl/format/image_codec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <zlib.h>

#include "moviectl/format/png_reader.h"

namespace moviectl {

namespace {

// A progressive image may hold any number of scans, each a pass over the whole image; real
// images use about ten, hostile ones millions.
constexpr int kMaxScans = 256;

bool isFrameMarker(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// Appends the marker segments of `p` up to its first scan to `out`, leaving out start and end
// markers (the parts of a movie's image each have their own, and older tools put a stray pair
// in front of the data). With `scan` the scan and everything after it are appended too.
// False when the bytes are no marker segments; `frame` is set to the frame marker seen.
bool appendSegments(const uint8_t* p, size_t n, bool scan, Bytes& out, uint8_t& frame, bool& sawScan) {
  size_t pos = 0;
  while (pos + 1 < n) {
    if (p[pos] != 0xFF) return false;
    const uint8_t m = p[pos + 1];
    if (m == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (m == 0xD8 || m == 0xD9 || (m >= 0xD0 && m <= 0xD7) || m == 0x01) {
      pos += 2;
      continue;
    }
    if (m == 0xDA) {
      sawScan = true;
      if (scan) out.insert(out.end(), p + pos, p + n);
      return true;
    }
    if (pos + 4 > n) return false;
    const size_t len = (size_t(p[pos + 2]) << 8) | p[pos + 3];
    if (len < 2 || pos + 2 + len > n) return false;
    if (isFrameMarker(m)) frame = m;
    out.insert(out.end(), p + pos, p + pos + 2 + len);
    pos += 2 + len;
  }
  return true;
}

// libjpeg reports fatal errors through a callback that must not return: it jumps back to the
// decoder, which gives up (or keeps the rows it has).
struct ErrorTrap {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

[[noreturn]] void onError(j_common_ptr c) { std::longjmp(reinterpret_cast<ErrorTrap*>(c->err)->jump, 1); }

void onMessage(j_common_ptr, int) {}

void onProgress(j_common_ptr c) {
  if (reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > kMaxScans) onError(c);
}

// Rows not decoded yet show grey, as players show the part of a damaged image they could not read.
constexpr uint32_t kUnread = 0xFF808080;

// Decodes one joined stream. Variables written after setjmp and read after the jump are
// volatile or live outside this function.
bool decodeStream(const Bytes& stream, size_t maxPixels, JpegImage& out) {
  jpeg_decompress_struct cinfo;
  ErrorTrap trap;
  jpeg_progress_mgr progress;
  cinfo.err = jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = onError;
  trap.mgr.emit_message = onMessage;
  volatile bool started = false;
  volatile size_t rowsRead = 0;
  if (setjmp(trap.jump)) {
    jpeg_destroy_decompress(&cinfo);
    if (started) std::fill(out.pixels.begin() + static_cast<long>(rowsRead * out.width), out.pixels.end(), kUnread);
    return started;
  }
  jpeg_create_decompress(&cinfo);
  progress.progress_monitor = onProgress;
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, stream.data(), static_cast<unsigned long>(stream.size()));
  const bool header = jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK;
  const size_t pixels = size_t(cinfo.image_width) * cinfo.image_height;
  if (!header || (cinfo.num_components != 1 && cinfo.num_components != 3) || pixels == 0 || pixels > maxPixels) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = JCS_EXT_BGRA;  // our 0xAARRGGBB words, alpha filled in
  jpeg_start_decompress(&cinfo);
  out.width = cinfo.output_width;
  out.height = cinfo.output_height;
  out.pixels.clear();
  out.pixels.resize(size_t(out.width) * out.height);
  started = true;
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(out.pixels.data() + size_t(cinfo.output_scanline) * out.width);
    rowsRead = rowsRead + jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

// Sequential and progressive Huffman-coded images are what players show; arithmetic-coded,
// lossless and hierarchical ones are refused.
bool decodeJpeg(const uint8_t* tables, size_t tablesSize, const uint8_t* data, size_t size, size_t maxPixels,
                JpegImage& out) {
  Bytes stream = {0xFF, 0xD8};
  uint8_t frame = 0;
  bool sawScan = false, tablesScan = false;
  if (tables && tablesSize && !appendSegments(tables, tablesSize, false, stream, frame, tablesScan)) return false;
  if (!data || !appendSegments(data, size, true, stream, frame, sawScan) || !sawScan) return false;
  if (frame != 0xC0 && frame != 0xC1 && frame != 0xC2) return false;
  return decodeStream(stream, maxPixels, out);
}

std::shared_ptr<BitmapDef> decodeBitmapTag(const Bytes* tables, const uint8_t* data, size_t size,
                                           const uint8_t* alpha, size_t alphaSize, size_t maxPixels) {
  auto bmp = std::make_shared<BitmapDef>();
  static const uint8_t pngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  if (size >= 8 && std::memcmp(data, pngSignature, 8) == 0) {
    // Later movies may carry a PNG image in the same tags.
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    if (!decodePng(data, size, w, h, px) || size_t(w) * h > maxPixels) return nullptr;
    bmp->width = w;
    bmp->height = h;
    bmp->pixels = std::move(px);
    for (uint32_t& p : bmp->pixels) {
      uint32_t a = p >> 24;
      auto m = [&](int sh) { return ((p >> sh & 0xFF) * a + 127) / 255; };
      p = (a << 24) | (m(16) << 16) | (m(8) << 8) | m(0);
    }
    return bmp;
  }
  JpegImage img;
  if (!decodeJpeg(tables ? tables->data() : nullptr, tables ? tables->size() : 0, data, size, maxPixels, img))
    return nullptr;
  bmp->width = img.width;
  bmp->height = img.height;
  bmp->pixels = std::move(img.pixels);
  if (alpha && alphaSize) {
    // One alpha byte per pixel, compressed; what the data does not cover stays opaque.
    std::vector<uint8_t> a(bmp->pixels.size(), 255);
    z_stream zs{};
    if (inflateInit(&zs) == Z_OK) {
      zs.next_in = const_cast<uint8_t*>(alpha);
      zs.avail_in = static_cast<uInt>(std::min<size_t>(alphaSize, 0x7fffffff));
      zs.next_out = a.data();
      zs.avail_out = static_cast<uInt>(a.size());
      int rc = Z_OK;
      while (zs.avail_out > 0 && rc == Z_OK) rc = inflate(&zs, Z_NO_FLUSH);
      inflateEnd(&zs);
    }
    // The colour data of such images is premultiplied already; channels above their alpha
    // (compression noise) are clamped so the pixel stays valid.
    for (size_t i = 0; i < a.size(); ++i) {
      uint32_t p = bmp->pixels[i], k = a[i];
      auto m = [&](int sh) { return std::min(p >> sh & 0xFF, k); };
      bmp->pixels[i] = (k << 24) | (m(16) << 16) | (m(8) << 8) | m(0);
    }
  }
  return bmp;
}

}  // namespace moviectl
