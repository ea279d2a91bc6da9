/*
 * Splits a script key path into a root and a sub-key by matching the text before the first
 * backslash against short root names, and maps the access index given to create to a mask from a
 * fixed table.
 */
#include "hostlib/registry/key_path.h"

namespace vantor::hostlib {

namespace {

struct RootName {
    std::u16string_view name;
    RegistryRoot root;
};

constexpr RootName kRootNames[] = {
    {u"HKCR", RegistryRoot::ClassesRoot}, {u"HKCC", RegistryRoot::CurrentConfig}, {u"HKCU", RegistryRoot::CurrentUser},
    {u"HKLM", RegistryRoot::LocalMachine}, {u"HKU", RegistryRoot::Users},         {u"HKPD", RegistryRoot::PerformanceData},
    {u"HKDD", RegistryRoot::DynData},
};

constexpr uint32_t kAccessMasks[] = {983103, 32, 4, 8, 131097, 16, 1, 131097, 2, 131078};

// Only a is folded to upper case, so b must already be in capitals, as the root names are; "hkcu"
// matches "HKCU".
bool SameLetters(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i] >= u'a' && a[i] <= u'z' ? char16_t(a[i] - 32) : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

}  // namespace

KeyPath SplitKeyPath(std::u16string_view path) {
    size_t slash = path.find(u'\\');
    if (slash != std::u16string_view::npos) {
        for (const RootName& r : kRootNames)
            if (SameLetters(path.substr(0, slash), r.name)) return {r.root, path.substr(slash + 1)};
    }
    return {RegistryRoot::None, path};
}

// Indices 10 and -1 both give kAllAccess.
uint32_t AccessMaskOfIndex(int64_t index) {
    return index >= 0 && index < int64_t(std::size(kAccessMasks)) ? kAccessMasks[index] : kAllAccess;
}

}  // namespace vantor::hostlib
