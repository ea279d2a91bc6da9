// The file-system work behind Folder/File and Drive, over the wide-character functions.
// Paths never pass the classic 259-character limit: a longer one is refused, not cut into
// another path.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantor::hostlib {

constexpr size_t kMaxPathUnits = MAX_PATH - 1;

// The absolute form of a path with the on-disk letter case of every existing component,
// backslashes, and no trailing one except for a root; nothing when it would be too long.
std::optional<std::wstring> NormalisedPath(const std::wstring& given);

// Entries of a folder ("." and ".." left out) that are folders (wantFolders) or files.
std::vector<std::wstring> ListFolder(const std::wstring& folder, bool wantFolders);

// The bytes of every file below the folder; linked folders (reparse points) are not entered,
// so the sum stays within the tree.
uint64_t FolderSize(const std::wstring& folder);

// Copies the folder's contents into dest (made if missing); false at the first failure, or
// at once when dest lies inside the folder itself. Linked folders are not entered.
bool CopyFolder(const std::wstring& folder, const std::wstring& dest);

struct DiskSpace {
    uint64_t available = 0, total = 0, free = 0;
};
std::optional<DiskSpace> QueryDiskSpace(const std::wstring& root);

}  // namespace vantor::hostlib
