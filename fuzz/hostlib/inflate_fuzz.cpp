// StringStream uncompress on arbitrary bytes: a result only for a complete zlib stream, and
// compressing that result again must give data that inflates to the same bytes.
#include <cstdlib>
#include <vector>

#include "hostlib/streams/zlib_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantor::hostlib;
    std::vector<uint8_t> out, again, back;
    if (!InflateBytes({data, size}, out, size_t(1) << 24)) return 0;
    if (!DeflateBytes(out, 6, again) || !InflateBytes(again, back, out.size()) || back != out) std::abort();
    Crc32(out);
    return 0;
}
