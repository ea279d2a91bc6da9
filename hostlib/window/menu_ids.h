// Command identifiers of script menu items. A string identifier hashes to a first candidate
// in 47000..47190, further candidates follow 191 apart up to 53998, and when those are taken
// the first free identifier of 54000..56998 is used. The same string twice gets two
// identifiers; the string is what scripts see.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>

namespace vantor::hostlib {

inline constexpr uint32_t kFirstMenuCommand = 47000, kLastMenuCommand = 56999;

// The item hash over the identifier's bytes.
uint32_t MenuIdHash(std::string_view bytes);

class CMenuCommandIds {
public:
    // A free identifier for the string, now taken; nullopt when every one is in use.
    std::optional<uint32_t> Allocate(std::string_view bytes);
    void Release(uint32_t id) { used_.erase(id); }
    bool InUse(uint32_t id) const { return used_.count(id) != 0; }

private:
    std::unordered_set<uint32_t> used_;
};

}  // namespace vantor::hostlib
