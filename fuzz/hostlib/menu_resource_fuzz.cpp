// The title's menu resources on any bytes: a menu is either refused or read within the data,
// nested no deeper than allowed, and written back to bytes that read as the same menu.
#include <cstdlib>
#include <span>

#include "hostlib/window/menu_resource.h"

using vantor::hostlib::CMenuItemSpec;

namespace {

int Depth(const std::vector<CMenuItemSpec>& items) {
    int deepest = 0;
    for (const CMenuItemSpec& item : items) {
        int below = Depth(item.children);
        if (below + (item.children.empty() ? 0 : 1) > deepest) deepest = below + (item.children.empty() ? 0 : 1);
    }
    return deepest;
}

bool Same(const std::vector<CMenuItemSpec>& a, const std::vector<CMenuItemSpec>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].flags != b[i].flags || a[i].id != b[i].id || a[i].caption != b[i].caption ||
            a[i].iconFile != b[i].iconFile || !Same(a[i].children, b[i].children))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto items = vantor::hostlib::ParseMenuResource(std::span<const uint8_t>(data, size));
    if (!items) return 0;
    if (Depth(*items) > vantor::hostlib::kMaxMenuDepth + 1) std::abort();
    auto again = vantor::hostlib::ParseMenuResource(vantor::hostlib::SerializeMenuResource(*items));
    if (!again || !Same(*items, *again)) std::abort();
    return 0;
}
