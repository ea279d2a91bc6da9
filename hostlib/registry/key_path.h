// Registry key paths as scripts write them: "HKCU\Software\Title" names a root and a sub-key;
// a path whose first part is no root name is a sub-key of the key a method is called on.
#pragma once

#include <cstdint>
#include <string_view>

namespace vantor::hostlib {

enum class RegistryRoot { None, ClassesRoot, CurrentConfig, CurrentUser, LocalMachine, Users, PerformanceData, DynData };

struct KeyPath {
    RegistryRoot root = RegistryRoot::None;
    std::u16string_view subKey;  // the whole path when root is None
};

// The text before the first backslash is compared with the root names without regard to
// letter case; a bare root name without a backslash is no root.
KeyPath SplitKeyPath(std::u16string_view path);

// The access mask `create` takes by index (the masks in alphabetical order of their platform
// names); an index outside 0-9 selects all access.
uint32_t AccessMaskOfIndex(int64_t index);
constexpr uint32_t kAllAccess = 983103;

}  // namespace vantor::hostlib
