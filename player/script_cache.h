// The compiled-script cache of the command bridge: images of NERVA resources by name, loaded
// on first use and kept for the whole run. 17 buckets of singly linked entries, new entries
// at the head, names compared without regard to case.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

struct CCachedScript {
    std::string name;
    std::vector<uint8_t> image;
    uint32_t loaderState = 0;  // handed to the image loader on each run and taken back
    std::unique_ptr<CCachedScript> next;
};

class CScriptCache {
public:
    static constexpr uint32_t kBuckets = 17;
    // Unpacks the image of a named script; nullopt when there is none or it is broken.
    using Loader = std::function<std::optional<std::vector<uint8_t>>(const std::string& name)>;

    explicit CScriptCache(Loader loader) : loader_(std::move(loader)) {}

    // The entry for the name, loading it on a miss; null when it cannot be loaded (the cache
    // is then unchanged).
    CCachedScript* Find(std::string_view name);
    size_t Size() const { return size_; }

    static uint32_t BucketOf(std::string_view name);

private:
    Loader loader_;
    std::unique_ptr<CCachedScript> buckets_[kBuckets];
    size_t size_ = 0;
};

}  // namespace vantor
