// The menu resources a title carries (type "MENUS", a packed block): a little-endian stream
// of a header to skip, an item count and the items, each with its flag word, its string
// identifier, caption and icon file, and for a pop-up its own items. Reading is bounded by
// the bytes at hand: a count the remaining bytes cannot hold, a string running past the end
// or nesting deeper than a menu can sensibly go is a read error, never a read beyond the data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantor::hostlib {

enum MenuItemFlags : uint32_t {
    MenuItemSeparator = 0x1,
    MenuItemPopup = 0x2,
    MenuItemDisabled = 0x4,
    MenuItemChecked = 0x8,
    MenuItemGrayed = 0x10,
    MenuItemDefault = 0x40,
};

struct CMenuItemSpec {
    uint32_t flags = 0;
    std::u16string id;
    std::u16string caption;
    std::u16string iconFile;
    std::vector<CMenuItemSpec> children;  // a pop-up's items
};

// Pop-ups nest at most this deep; deeper data is refused.
inline constexpr int kMaxMenuDepth = 32;

// The top-level items of an unpacked menu resource, or nullopt on a read error.
std::optional<std::vector<CMenuItemSpec>> ParseMenuResource(std::span<const uint8_t> bytes);

// The resource form of a menu (what the title builder writes), for tools and tests.
std::vector<uint8_t> SerializeMenuResource(const std::vector<CMenuItemSpec>& items);

}  // namespace vantor::hostlib
