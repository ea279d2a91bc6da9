// FileStream's files on POSIX systems, for the native tests, fuzzers and benchmarks: paths
// are UTF-8, the Windows-only mode flags are dropped ("D" becomes an unlink after opening).
#include "hostlib/streams/stream_file.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor::hostlib {

namespace {

// A surrogate pair joins into one code point, so D83D DE00 gives 0x1F600 and four bytes; an
// unpaired surrogate is encoded as a three-byte sequence.
std::string Utf8Path(std::u16string_view path) {
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        uint32_t c = path[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < path.size() && path[i + 1] >= 0xDC00 && path[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (path[++i] - 0xDC00);
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace

bool StreamPathExists(std::u16string_view path) {
    struct stat info;
    std::string name = Utf8Path(path);
    // A UTF-16 NUL would end the C path early, so such names count as absent.
    return name.find('\0') == std::string::npos && ::stat(name.c_str(), &info) == 0;
}

std::FILE* OpenStreamFile(std::u16string_view path, const std::string& mode) {
    std::string name = Utf8Path(path);
    if (name.empty() || name.find('\0') != std::string::npos) return nullptr;
    std::string posixMode;
    // Only r, w, a, + and b pass, so "r+bD" opens as "r+b".
    for (char c : mode)
        if (c == 'r' || c == 'w' || c == 'a' || c == '+' || c == 'b') posixMode.push_back(c);
    std::FILE* file = std::fopen(name.c_str(), posixMode.c_str());
    // On POSIX an unlinked open file stays usable until closed and then disappears, which gives D
    // its delete-on-close effect.
    if (file && mode.find('D') != std::string::npos) ::unlink(name.c_str());
    return file;
}

std::FILE* OpenTemporaryStreamFile() {
    const char* dir = std::getenv("TMP");
    if (!dir || !*dir) dir = std::getenv("TEMP");
    // TMP, then TEMP, then /tmp; mkstemp replaces the six X characters and creates the file
    // exclusively.
    if (!dir || !*dir) dir = "/tmp";
    std::string name = std::string(dir) + "/~vtXXXXXX";
    int fd = ::mkstemp(name.data());
    if (fd < 0) return nullptr;
    ::unlink(name.c_str());
    std::FILE* file = ::fdopen(fd, "w+b");
    // If fdopen fails the descriptor is closed here, since no FILE owns it.
    if (!file) ::close(fd);
    return file;
}

bool RemoveStreamFile(std::u16string_view path) {
    std::string name = Utf8Path(path);
    return !name.empty() && name.find('\0') == std::string::npos && ::unlink(name.c_str()) == 0;
}

// ftello and fseeko take off_t, allowing positions past 2 GiB where off_t is 64-bit.
int64_t StreamTell(std::FILE* file) { return int64_t(::ftello(file)); }

bool StreamSeek(std::FILE* file, int64_t offset) { return ::fseeko(file, off_t(offset), SEEK_SET) == 0; }

int64_t StreamLength(std::FILE* file) {
    // Flushing first makes st_size include bytes still in the FILE buffer.
    if (std::fflush(file) != 0) return -1;
    struct stat info;
    if (::fstat(::fileno(file), &info) != 0) return -1;
    return int64_t(info.st_size);
}

bool StreamTruncate(std::FILE* file, int64_t length) {
    return std::fflush(file) == 0 && ::ftruncate(::fileno(file), off_t(length)) == 0;
}

}  // namespace vantor::hostlib
