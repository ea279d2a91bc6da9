/*
 * Implements the same functions with the Windows loader and ReadProcessMemory. System error codes
 * become text through FormatMessageA, and module paths are read with a buffer that grows until the
 * whole path fits.
 */
#include "hostlib/dll/system_library.h"

#include <windows.h>

#include <cwctype>
#include <vector>

namespace vantor::hostlib {

namespace {

std::string ErrorText(DWORD code) {
    char text[512] = "";
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) --n;
    return std::string(text, n);
}

}  // namespace

LibraryHandle OpenLibrary(const std::u16string& name, std::string* error) {
    // Copied unit by unit; wchar_t is 16-bit on Windows.
    std::wstring wide(name.begin(), name.end());
    HMODULE module = LoadLibraryW(wide.c_str());
    if (!module && error) *error = ErrorText(GetLastError());
    return module;
}

void CloseLibrary(LibraryHandle library) { FreeLibrary(static_cast<HMODULE>(library)); }

void* LibrarySymbol(LibraryHandle library, const std::string& name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name.c_str()));
}

std::u16string LibraryKey(LibraryHandle library, void*) {
    std::vector<wchar_t> path(MAX_PATH);
    DWORD n;
    // A return equal to the buffer size means the path was cut off, so the buffer doubles (260,
    // 520, ...) until the path fits or the size reaches 32768.
    while ((n = GetModuleFileNameW(static_cast<HMODULE>(library), path.data(), DWORD(path.size()))) == path.size() &&
           path.size() < 32768)
        path.resize(path.size() * 2);
    std::u16string key;
    for (DWORD i = 0; i < n; ++i) key.push_back(char16_t(std::towlower(path[i])));
    return key;
}

// Succeeds only when every requested byte was read.
bool ReadOwnMemory(uintptr_t address, void* out, size_t count) {
    SIZE_T read = 0;
    return ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(address), out, count, &read) &&
           read == count;
}

}  // namespace vantor::hostlib
