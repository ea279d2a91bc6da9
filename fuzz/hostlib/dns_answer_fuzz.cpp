// The MX answer reader on any message: names stay within the length a name may have.
#include <cstdlib>

#include "hostlib/net/dns_mx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto records = vantor::hostlib::net::ParseMxAnswer({data, size});
    if (records)
        for (const auto& r : *records)
            if (r.name.size() > 255 || r.preference < 0 || r.preference > 65535) std::abort();
    return 0;
}
