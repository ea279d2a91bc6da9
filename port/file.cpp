/*
 * Implements CStdFile over a C stdio stream opened by OpenStdFile, with 64-bit seeks on both
 * platforms. On systems other than Windows it also holds the POSIX versions of opening, path
 * classification, folder creation and removal. A failed write is latched in failed_, so later
 * writes and Close still report it after calls that succeed.
 */
#include "port/file.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vantor {

CStdFile::CStdFile(const std::string& utf8Path, Mode mode) : file_(OpenStdFile(utf8Path, mode)) {}

bool CStdFile::Seek(uint64_t offset) {
    // An offset above INT64_MAX would turn negative as a signed seek position, so it is refused.
    if (offset > uint64_t(INT64_MAX)) return false;
#ifdef _WIN32
    return _fseeki64(file_, int64_t(offset), SEEK_SET) == 0;
#else
    return fseeko(file_, off_t(offset), SEEK_SET) == 0;
#endif
}

// Size leaves the position at the end of the file, so ReadRest called right after it returns
// nothing until ReadAt seeks elsewhere.
std::optional<uint64_t> CStdFile::Size() {
    if (!file_) return std::nullopt;
#ifdef _WIN32
    if (_fseeki64(file_, 0, SEEK_END) != 0) return std::nullopt;
    int64_t end = _ftelli64(file_);
#else
    if (fseeko(file_, 0, SEEK_END) != 0) return std::nullopt;
    int64_t end = int64_t(ftello(file_));
#endif
    if (end < 0) return std::nullopt;
    return uint64_t(end);
}

bool CStdFile::ReadAt(uint64_t offset, void* out, size_t count) {
    if (!file_ || !Seek(offset)) return false;
    // A read that runs past the end fails, even though the bytes that were there have been copied
    // into out.
    return std::fread(out, 1, count, file_) == count;
}

std::optional<std::vector<uint8_t>> CStdFile::ReadRest() {
    if (!file_) return std::nullopt;
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    // Reading stops when fread returns zero. ferror then separates a read error from a normal end
    // of file.
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file_)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    if (std::ferror(file_)) return std::nullopt;
    return bytes;
}

bool CStdFile::Write(const void* data, size_t count) {
    if (!file_) return false;
    // A zero-count write never calls fwrite; once a write fails, every later call returns false.
    if (count && std::fwrite(data, 1, count, file_) != count) failed_ = true;
    return !failed_;
}

bool CStdFile::Close() {
    if (!file_) return false;
    // Flushing first makes buffered write errors count. fclose runs even after a failed flush, and
    // file_ is cleared so the destructor's Close returns at once.
    bool ok = !failed_ && std::fflush(file_) == 0;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    return ok;
}

#ifndef _WIN32
std::FILE* OpenStdFile(const std::string& utf8Path, CStdFile::Mode mode) {
    return std::fopen(utf8Path.c_str(), mode == CStdFile::Mode::Read ? "rb" : "wb");
}

PathKind KindOfPath(const std::string& utf8Path) {
    struct stat info {};
    if (utf8Path.empty() || stat(utf8Path.c_str(), &info) != 0) return PathKind::Missing;
    return S_ISDIR(info.st_mode) ? PathKind::Directory : PathKind::File;
}

bool MakeOneDirectory(const std::string& utf8Path) {
    // mkdir fails on an existing path; the check turns an existing folder into success, but an
    // existing file still gives false.
    return mkdir(utf8Path.c_str(), 0777) == 0 || KindOfPath(utf8Path) == PathKind::Directory;
}

bool RemovePath(const std::string& utf8Path) {
    // rmdir removes only empty folders; every other path goes to unlink.
    if (KindOfPath(utf8Path) == PathKind::Directory) return rmdir(utf8Path.c_str()) == 0;
    return unlink(utf8Path.c_str()) == 0;
}
#endif

}  // namespace vantor
