// Opening by UTF-8 path with the wide-character C library call, so that any file name works.
#include <windows.h>

#include "port/file.h"

namespace vantor {

std::FILE* OpenStdFile(const std::string& utf8Path, CStdFile::Mode mode) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8Path.data(), int(utf8Path.size()), nullptr, 0);
    if (n <= 0) return nullptr;
    std::wstring wide(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8Path.data(), int(utf8Path.size()), wide.data(), n);
    return _wfopen(wide.c_str(), mode == CStdFile::Mode::Read ? L"rb" : L"wb");
}

}  // namespace vantor
