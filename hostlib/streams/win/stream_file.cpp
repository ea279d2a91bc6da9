// FileStream's files on Windows: wide-character paths, so names outside the ANSI code page
// open; 64-bit positions and lengths; temporary files made with an exclusive create.
#include "hostlib/streams/stream_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace vantor::hostlib {

namespace {

std::wstring WidePath(std::u16string_view path) { return std::wstring(path.begin(), path.end()); }

std::wstring TemporaryFolder() {
    wchar_t buffer[MAX_PATH + 1];
    for (const wchar_t* name : {L"TMP", L"TEMP"}) {
        DWORD n = GetEnvironmentVariableW(name, buffer, MAX_PATH + 1);
        if (n > 0 && n <= MAX_PATH) return std::wstring(buffer, n);
    }
    UINT n = GetWindowsDirectoryW(buffer, MAX_PATH + 1);
    return n > 0 && n <= MAX_PATH ? std::wstring(buffer, n) : std::wstring();
}

}  // namespace

bool StreamPathExists(std::u16string_view path) {
    std::wstring name = WidePath(path);
    return name.find(L'\0') == std::wstring::npos && GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::FILE* OpenStreamFile(std::u16string_view path, const std::string& mode) {
    std::wstring name = WidePath(path);
    if (name.empty() || name.find(L'\0') != std::wstring::npos) return nullptr;
    std::wstring wideMode(mode.begin(), mode.end());
    return _wfopen(name.c_str(), wideMode.c_str());
}

// The names are those of the platform's temporary-name function with the prefix "~vt" and
// the unique numbers 1, 2, 3...; the create fails on a name that exists, so the file taken is
// always a new one and no other program can slip one in between choosing and opening it.
std::FILE* OpenTemporaryStreamFile() {
    std::wstring folder = TemporaryFolder();
    if (folder.empty()) return nullptr;
    wchar_t name[MAX_PATH + 1];
    for (UINT unique = 1; unique <= 0xFFFF; ++unique) {
        if (!GetTempFileNameW(folder.c_str(), L"~vt", unique, name)) return nullptr;
        HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) continue;
            return nullptr;
        }
        int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
        if (fd < 0) {
            CloseHandle(handle);
            return nullptr;
        }
        std::FILE* file = _fdopen(fd, "w+b");
        if (!file) _close(fd);
        return file;
    }
    return nullptr;
}

bool RemoveStreamFile(std::u16string_view path) {
    std::wstring name = WidePath(path);
    return !name.empty() && name.find(L'\0') == std::wstring::npos && DeleteFileW(name.c_str());
}

int64_t StreamTell(std::FILE* file) { return _ftelli64(file); }

bool StreamSeek(std::FILE* file, int64_t offset) { return _fseeki64(file, offset, SEEK_SET) == 0; }

int64_t StreamLength(std::FILE* file) {
    if (std::fflush(file) != 0) return -1;
    return _filelengthi64(_fileno(file));
}

bool StreamTruncate(std::FILE* file, int64_t length) {
    return std::fflush(file) == 0 && _chsize_s(_fileno(file), length) == 0;
}

}  // namespace vantor::hostlib
