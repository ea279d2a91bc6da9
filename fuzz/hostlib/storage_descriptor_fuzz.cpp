// The disk descriptor reader on any bytes a driver might return: texts stay within their
// field sizes and come only from the bytes given.
#include <cstdlib>

#include "hostlib/shell/disk_identity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto id = vantor::hostlib::ParseStorageDescriptor({data, size});
    if (id && (id->modelNumber.size() > 40 || id->serialNumber.size() > 20 || id->revisionNumber.size() > 8)) std::abort();
    return 0;
}
