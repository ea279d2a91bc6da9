/*
 * Turns script paths into absolute paths with the disk's own spelling, and does the folder
 * listing, sizing, copying and disk-space work for the Folder/File and Drive classes. ForEachEntry
 * is the one enumeration loop: ListFolder, FolderSize and CopyFolder each pass it a visitor, and a
 * visitor returning false stops the walk. FolderSize walks with an explicit stack, while
 * CopyFolder calls itself once per subfolder. Linked folders (reparse points) are never entered.
 * Every path built along the way is held to kMaxPathUnits.
 */
#include "hostlib/files/win/file_system.h"

#include "hostlib/files/path_rules.h"

namespace vantor::hostlib {

namespace {

// Reads a wide string as UTF-16 in place, with no copy, so the path_rules functions can take it;
// this relies on wchar_t being 16 bits on Windows.
std::u16string_view U16(const std::wstring& s) { return {reinterpret_cast<const char16_t*>(s.data()), s.size()}; }

bool IsDots(const wchar_t* name) { return !wcscmp(name, L".") || !wcscmp(name, L".."); }

// Calls visit(found) for every entry of folder\*.* but "." and "..".
template <typename Visit>
bool ForEachEntry(const std::wstring& folder, Visit visit) {
    // The search spec "folder\*.*" matches every entry. The folder must not end in a backslash, or
    // the spec gets a doubled separator.
    std::wstring pattern = folder + L"\\*.*";
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(pattern.c_str(), &found);
    // A folder that is missing or can't be read gives false. A callback returning false also gives
    // false, so callers can't tell the two cases apart.
    if (find == INVALID_HANDLE_VALUE) return false;
    bool going = true;
    do {
        if (!IsDots(found.cFileName)) going = visit(found);
    } while (going && FindNextFileW(find, &found));
    FindClose(find);
    return going;
}

std::wstring AbsolutePath(const std::wstring& given) {
    wchar_t buffer[MAX_PATH];
    // A result of MAX_PATH or more is the buffer size the call needs, not a length it wrote, so it
    // gives an empty string just as a failure (0) does.
    DWORD n = GetFullPathNameW(given.c_str(), MAX_PATH, buffer, nullptr);
    return n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : std::wstring();
}

// The on-disk spelling of the last component of prefix, if it exists.
std::optional<std::wstring> FoundName(const std::wstring& prefix) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(prefix.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return std::nullopt;
    FindClose(find);
    return std::wstring(found.cFileName);
}

}  // namespace

// Worked case: "c:\dir\file.txt" gains a trailing backslash, out starts as "c:\", then each
// backslash closes a component. "dir" is looked up as "c:\dir" and "file.txt" as
// "c:\dir\file.txt", and each is replaced by the found spelling. The final backslash is then
// dropped. A missing component keeps the spelling it was written with.
std::optional<std::wstring> NormalisedPath(const std::wstring& given) {
    std::wstring path = AbsolutePath(given);
    if (path.empty()) return std::nullopt;
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    size_t colon = path.find(L':');
    // No colon, or a colon as the last unit, means there is no "X:\" prefix to build from.
    // Trailing backslashes are dropped, but a single "\" is kept.
    if (colon == std::wstring::npos || colon + 1 >= path.size()) {
        // Network paths have no drive to start from; they keep the system's spelling.
        while (path.size() > 1 && path.back() == L'\\') path.pop_back();
        return path.size() <= kMaxPathUnits ? std::optional(path) : std::nullopt;
    }
    // The trailing backslash lets the loop below treat the last component like every other one.
    if (path.back() != L'\\') path.push_back(L'\\');
    std::wstring out = path.substr(0, colon + 2);
    // Wildcards in a component would let the lookup report some other entry's name.
    for (size_t slash = path.find(L'\\', colon + 2); slash != std::wstring::npos; slash = path.find(L'\\', slash + 1)) {
        // Each component runs from just after the previous backslash to the current one. Because
        // the search starts at colon + 2, the first component starts right after "X:\".
        size_t start = path.rfind(L'\\', slash - 1) + 1;
        std::wstring written = path.substr(start, slash - start);
        std::optional<std::wstring> found;
        if (written.find_first_of(L"*?") == std::wstring::npos) found = FoundName(path.substr(0, slash));
        out += (found ? *found : written) + L"\\";
    }
    // Keeps the backslash only on a bare root such as "C:\" (three units).
    if (out.size() > 3 && out.back() == L'\\') out.pop_back();
    if (out.size() > kMaxPathUnits) return std::nullopt;
    return out;
}

std::vector<std::wstring> ListFolder(const std::wstring& folder, bool wantFolders) {
    std::vector<std::wstring> out;
    // The result of ForEachEntry is ignored, so a missing or unreadable folder simply lists
    // nothing.
    ForEachEntry(folder, [&](const WIN32_FIND_DATAW& found) {
        bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (isFolder == wantFolders) out.push_back(found.cFileName);
        return true;
    });
    return out;
}

uint64_t FolderSize(const std::wstring& folder) {
    uint64_t total = 0;
    // pending is a stack of folders still to visit. Each subfolder found is pushed and walked
    // later, so no recursion is needed, however deep the tree.
    std::vector<std::wstring> pending{folder};
    while (!pending.empty()) {
        std::wstring current = std::move(pending.back());
        pending.pop_back();
        ForEachEntry(current, [&](const WIN32_FIND_DATAW& found) {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) pending.push_back(current + L"\\" + found.cFileName);
            } else {
                // A file's 64-bit size arrives as two 32-bit halves.
                total += (uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
            }
            return true;
        });
    }
    return total;
}

bool CopyFolder(const std::wstring& folder, const std::wstring& dest) {
    std::wstring absoluteDest = AbsolutePath(dest), absoluteFolder = AbsolutePath(folder);
    // Without this check, copying a folder into its own subtree would find the new copy while
    // listing and descend into it again and again.
    if (absoluteDest.empty() || absoluteFolder.empty() || IsSameOrInside(U16(absoluteDest), U16(absoluteFolder))) return false;
    DWORD attributes = GetFileAttributesW(dest.c_str());
    // dest must already be a folder or be creatable as one. A plain file of that name makes
    // CreateDirectoryW fail, so the copy fails.
    if ((attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) &&
        !CreateDirectoryW(dest.c_str(), nullptr))
        return false;
    bool ok = true;
    ForEachEntry(folder, [&](const WIN32_FIND_DATAW& found) {
        std::wstring from = folder + L"\\" + found.cFileName, to = dest + L"\\" + found.cFileName;
        if (from.size() > kMaxPathUnits || to.size() > kMaxPathUnits) {
            ok = false;
        } else if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            // FALSE means an existing file at the target is overwritten.
            ok = CopyFileW(from.c_str(), to.c_str(), FALSE) != 0;
        } else if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            // A subfolder already present at the target is reused, and its contents are copied by
            // the recursive call.
            ok = (CreateDirectoryW(to.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) && CopyFolder(from, to);
        }
        return ok;
    });
    return ok;
}

std::optional<DiskSpace> QueryDiskSpace(const std::wstring& root) {
    ULARGE_INTEGER available, total, free;
    // The extended call is tried first. It gives the bytes the caller may use (available) apart
    // from the bytes free on the volume.
    if (GetDiskFreeSpaceExW(root.c_str(), &available, &total, &free))
        return DiskSpace{available.QuadPart, total.QuadPart, free.QuadPart};
    DWORD sectorsPerCluster, bytesPerSector, freeClusters, totalClusters;
    if (!GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters)) return std::nullopt;
    // The older call reports in clusters. cluster is 64-bit, so the products are taken in 64 bits.
    // Example: 8 sectors of 512 bytes make 4096-byte clusters, and 1000 free clusters give 4096000
    // bytes. This call has no figure for the caller's own share, so available repeats free.
    uint64_t cluster = uint64_t(sectorsPerCluster) * bytesPerSector;
    return DiskSpace{freeClusters * cluster, totalClusters * cluster, freeClusters * cluster};
}

}  // namespace vantor::hostlib
