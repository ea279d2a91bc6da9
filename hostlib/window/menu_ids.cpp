/*
 * Hands out menu command identifiers, keeping the taken ones in a set. A string's hash picks a
 * chain of candidates, and a fixed spare range serves once every candidate in that chain is taken.
 */
#include "hostlib/window/menu_ids.h"

namespace vantor::hostlib {

namespace {

constexpr uint32_t kHashSpread = 191, kLastHashed = 53998, kFirstSpare = 54000, kLastSpare = 56998;

}  // namespace

uint32_t MenuIdHash(std::string_view bytes) {
    uint32_t h = 0;
    for (unsigned char byte : bytes) h = (h >> 7) ^ (h >> 16) ^ byte ^ (h << 5);
    return h;
}

std::optional<uint32_t> CMenuCommandIds::Allocate(std::string_view bytes) {
    // For example, a hash remainder of 5 tries 47005, then 47196, then 47387, and so on, taking
    // the first that is free.
    for (uint32_t n = MenuIdHash(bytes) % kHashSpread + kFirstMenuCommand; n <= kLastHashed; n += kHashSpread) {
        if (used_.insert(n).second) return n;
    }
    for (uint32_t n = kFirstSpare; n <= kLastSpare; ++n) {
        if (used_.insert(n).second) return n;
    }
    return std::nullopt;
}

}  // namespace vantor::hostlib
