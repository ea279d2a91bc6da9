// Any bytes as the icon file a project names and as a version resource a stub or title
// carries: both readers stay within the input, and what they accept writes back the same.
#include <cstddef>
#include <cstdint>

#include "icon_resource.h"
#include "json.h"
#include "version_resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantor::pack;
    std::vector<uint8_t> bytes(data, data + size);
    try {
        std::vector<IconImage> images = ParseIconFile(bytes, "fuzz.ico");
        if (ParseIconFile(IconFile(images), "again.ico") != images) __builtin_trap();
    } catch (const InputError&) {
    }
    if (auto content = ReadVersionResource(bytes)) {
        auto again = ReadVersionResource(VersionResource(content->texts));
        if (!again) __builtin_trap();
    }
    return 0;
}
