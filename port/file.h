// Files by UTF-8 path through C stdio (wide paths on Windows): whole-file reads and writes
// and reads at an offset, for code that must not bring the stream library into the shipped
// programs (its locale machinery alone is most of a megabyte there).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace vantor {

class CStdFile {
public:
    enum class Mode { Read, WriteTruncate };

    CStdFile(const std::string& utf8Path, Mode mode);
    CStdFile(const CStdFile&) = delete;
    CStdFile& operator=(const CStdFile&) = delete;
    ~CStdFile() { Close(); }

    explicit operator bool() const { return file_ != nullptr; }
    // The file's length in bytes, or nullopt.
    std::optional<uint64_t> Size();
    // Exactly count bytes at offset; false when fewer are there.
    bool ReadAt(uint64_t offset, void* out, size_t count);
    // Everything from the current position to the end.
    std::optional<std::vector<uint8_t>> ReadRest();
    bool Write(const void* data, size_t count);
    // Flushes and closes; false when anything written did not reach the file.
    bool Close();

private:
    bool Seek(uint64_t offset);
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

// What a UTF-8 path names, without following it further than the system does.
enum class PathKind { Missing, File, Directory };
PathKind KindOfPath(const std::string& utf8Path);
// One folder whose parent exists; true when it was made or was there already.
bool MakeOneDirectory(const std::string& utf8Path);
// A file, or a folder that is empty; false when nothing was removed.
bool RemovePath(const std::string& utf8Path);

// The C stdio file at a UTF-8 path ("rb" or "wb"), for callers that keep it open themselves;
// null when it cannot be opened.
std::FILE* OpenStdFile(const std::string& utf8Path, CStdFile::Mode mode);

}  // namespace vantor
