// Opening by UTF-8 path with the wide-character C library call, so that any file name works.
#include <windows.h>

#include "port/file.h"

namespace vantor {

namespace {

// Empty for an empty or undecodable path, which names nothing.
std::wstring WidePath(const std::string& utf8Path) {
    // The first call, with no buffer, only measures. The length excludes a terminator because the
    // byte count is passed explicitly, and an empty path yields zero.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8Path.data(), int(utf8Path.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8Path.data(), int(utf8Path.size()), wide.data(), n);
    return wide;
}

}  // namespace

std::FILE* OpenStdFile(const std::string& utf8Path, CStdFile::Mode mode) {
    std::wstring wide = WidePath(utf8Path);
    // A path that converts to nothing opens nothing, and _wfopen is never called with it.
    if (wide.empty()) return nullptr;
    return _wfopen(wide.c_str(), mode == CStdFile::Mode::Read ? L"rb" : L"wb");
}

PathKind KindOfPath(const std::string& utf8Path) {
    std::wstring wide = WidePath(utf8Path);
    // An empty wide path is forced to the invalid-attributes value, so it reports Missing without
    // a system call.
    DWORD attributes = wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Directory : PathKind::File;
}

bool MakeOneDirectory(const std::string& utf8Path) {
    std::wstring wide = WidePath(utf8Path);
    if (wide.empty()) return false;
    // CreateDirectoryW fails on an existing path; the follow-up check counts an existing folder as
    // success, but an existing file still fails.
    return CreateDirectoryW(wide.c_str(), nullptr) || KindOfPath(utf8Path) == PathKind::Directory;
}

bool RemovePath(const std::string& utf8Path) {
    std::wstring wide = WidePath(utf8Path);
    if (wide.empty()) return false;
    // RemoveDirectoryW removes only empty folders; any non-folder goes to DeleteFileW.
    if (KindOfPath(utf8Path) == PathKind::Directory) return RemoveDirectoryW(wide.c_str()) != FALSE;
    return DeleteFileW(wide.c_str()) != FALSE;
}

}  // namespace vantor
