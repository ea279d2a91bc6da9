#include "hostlib/streams/zlib_codec.h"

#include <algorithm>
#include <climits>

#include <zlib.h>

#include "port/large_pages.h"

namespace vantor::hostlib {

namespace {

// zlib counts in uInt; feed larger inputs in pieces of this size.
constexpr size_t kMaxPiece = size_t(1) << 30;
// Output grows in steps of this size: large enough that a 50 MB stream costs few calls.
constexpr size_t kOutputStep = size_t(1) << 18;

void FeedInput(z_stream& z, std::span<const uint8_t>& rest) {
    if (z.avail_in != 0 || rest.empty()) return;
    size_t piece = std::min(rest.size(), kMaxPiece);
    z.next_in = const_cast<Bytef*>(rest.data());
    z.avail_in = uInt(piece);
    rest = rest.subspan(piece);
}

// Makes room for at least one more step of output after out's used part.
void OfferOutput(z_stream& z, std::vector<uint8_t>& out, size_t used) {
    out.resize(used + kOutputStep);
    z.next_out = out.data() + used;
    z.avail_out = uInt(kOutputStep);
}

}  // namespace

bool DeflateBytes(std::span<const uint8_t> in, int level, std::vector<uint8_t>& out) {
    z_stream z{};
    if (deflateInit(&z, level) != Z_OK) return false;
    out.clear();
    out.reserve(size_t(deflateBound(&z, uLong(std::min<size_t>(in.size(), ULONG_MAX)))) + 64);
    AdviseLargePages(out.data(), out.capacity());
    std::span<const uint8_t> rest = in;
    size_t used = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        FeedInput(z, rest);
        OfferOutput(z, out, used);
        int flush = rest.empty() ? Z_FINISH : Z_NO_FLUSH;
        status = deflate(&z, flush);
        used += kOutputStep - z.avail_out;
        if (status == Z_BUF_ERROR) status = Z_OK;  // no progress possible this turn: more room
    }
    deflateEnd(&z);
    out.resize(used);
    return status == Z_STREAM_END;
}

bool InflateBytes(std::span<const uint8_t> in, std::vector<uint8_t>& out, size_t maxOut) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    out.clear();
    // Room for a typical ratio at once spares the copies and page faults of growing step by step.
    out.reserve(std::min(maxOut, std::max<size_t>(in.size() * 4, kOutputStep)));
    AdviseLargePages(out.data(), out.capacity());
    std::span<const uint8_t> rest = in;
    size_t used = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        FeedInput(z, rest);
        OfferOutput(z, out, used);
        status = inflate(&z, Z_NO_FLUSH);
        used += kOutputStep - z.avail_out;
        if (used > maxOut) break;
        // Stuck with all input used and room to spare: the stream is cut short.
        if (status == Z_BUF_ERROR && z.avail_in == 0 && rest.empty()) break;
        if (status == Z_BUF_ERROR) status = Z_OK;
    }
    inflateEnd(&z);
    out.resize(std::min(used, out.size()));
    return status == Z_STREAM_END && used <= maxOut;
}

uint32_t Crc32(std::span<const uint8_t> bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    std::span<const uint8_t> rest = bytes;
    while (!rest.empty()) {
        size_t piece = std::min(rest.size(), kMaxPiece);
        crc = crc32(crc, rest.data(), uInt(piece));
        rest = rest.subspan(piece);
    }
    return uint32_t(crc);
}

}  // namespace vantor::hostlib
