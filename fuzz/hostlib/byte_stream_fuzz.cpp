// The readers of StringStream on arbitrary content: lines, NUL-ended strings and UTF-16
// strings. Every call must make progress or report the end, and never read past the content.
#include <cstdlib>
#include <string>
#include <vector>

#include "hostlib/streams/byte_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantor::hostlib;
    if (size == 0) return 0;
    int reader = data[0] % 3;
    ByteStream s(std::vector<uint8_t>(data + 1, data + size));
    std::string text;
    std::u16string units;
    size_t calls = 0;
    while (true) {
        size_t before = s.ReadPos();
        bool got = reader == 0 ? s.ReadLine(text) : reader == 1 ? s.ReadUntilNul(text) : s.ReadUnitsUntilZero(units);
        if (!got) break;
        if (s.ReadPos() <= before || s.ReadPos() > size - 1 || ++calls > size) std::abort();
    }
    if (!s.Eof() && size > 1) std::abort();
    return 0;
}
