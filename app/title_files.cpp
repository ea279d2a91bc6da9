// Run folder, executable location and safe joining of stored names.
#include "app/title_files.h"
#include "port/file.h"

#include <system_error>

namespace vantor {


namespace {

// Function-local statics, created on first use, so they can be read before the setters run; both
// start empty.
std::string& RunFolderSlot() {
    static std::string folder;
    return folder;
}

std::string& ExecutableSlot() {
    static std::string path;
    return path;
}


}  // namespace

const std::string& RunFolder() { return RunFolderSlot(); }

void SetRunFolder(std::string folder) {
    // A trailing separator is added so callers can append names directly. An empty folder stays
    // empty.
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += kPathSeparator;
    RunFolderSlot() = std::move(folder);
}

const std::string& ExecutablePath() { return ExecutableSlot(); }
void SetExecutablePath(std::string path) { ExecutableSlot() = std::move(path); }

std::string ExecutableFolder() {
    const std::string& path = ExecutablePath();
    size_t cut = path.find_last_of("\\/");
    // The result keeps its trailing separator. A path without any separator gives an empty string.
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// Rejects absolute paths, anything containing ':' and any ".." component; empty and "." parts are
// dropped. Example: "a//./b" gives {"a","b"}, while "a/../b" and "C:x" give nullopt.
std::optional<std::vector<std::string>> SafeRelativePath(std::string_view name) {
    if (name.empty() || name.front() == '\\' || name.front() == '/') return std::nullopt;
    if (name.find(':') != std::string_view::npos) return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 0;
    // The `<=` also visits the empty part after a trailing separator, which is then dropped.
    while (start <= name.size()) {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(start, end - start);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.emplace_back(part);
        start = end + 1;
    }
    if (parts.empty()) return std::nullopt;
    return parts;
}

std::string JoinSafe(const std::string& folder, std::string_view name) {
    auto parts = SafeRelativePath(name);
    if (!parts) return {};
    std::string out = folder;
    for (size_t i = 0; i < parts->size(); ++i) {
        // No separator is added between folder and the first part, so folder must already end in
        // one, as RunFolder does.
        if (i) out += kPathSeparator;
        out += (*parts)[i];
    }
    return out;
}

std::string PlaceFile(const std::string& folder, std::string_view name, std::span<const uint8_t> bytes) {
    std::string path = JoinSafe(folder, name);
    if (path.empty()) return {};
    size_t cut = path.find_last_of("\\/");
    // Only folders below `folder` are created; the `cut >= folder.size()` test keeps folder's own
    // parents from being created.
    if (cut != std::string::npos && cut >= folder.size() && !MakeDirectories(path.substr(0, cut))) return {};
    if (!WriteWholeFile(path, bytes)) {
        // A failed write removes the partial file, so no truncated file is left behind under the
        // returned name.
        RemoveFile(path);
        return {};
    }
    return path;
}

bool FileExists(const std::string& path) { return KindOfPath(path) != PathKind::Missing; }

bool IsDirectory(const std::string& path) { return KindOfPath(path) == PathKind::Directory; }

bool MakeDirectories(const std::string& path) {
    if (path.empty()) return false;
    // Each folder along the path that is missing, parents first (a drive's "C:" is not one).
    for (size_t cut = path.find_first_of("\\/", 1); cut != std::string::npos;
         cut = path.find_first_of("\\/", cut + 1)) {
        std::string parent = path.substr(0, cut);
        // Failures along the way are ignored; only the last step's result is returned. Starting
        // the search at index 1 skips a leading separator.
        if (parent.back() != ':' && !IsDirectory(parent)) MakeOneDirectory(parent);
    }
    return MakeOneDirectory(path);
}

bool WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes) {
    CStdFile out(path, CStdFile::Mode::WriteTruncate);
    if (!out) return false;
    bool written = out.Write(bytes.data(), bytes.size());
    // Close's result counts, so data that fails to flush is reported as a failure.
    return out.Close() && written;
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
    CStdFile in(path, CStdFile::Mode::Read);
    return in.ReadRest();
}

bool RemoveFile(const std::string& path) { return RemovePath(path); }

std::string FileNamePart(std::string_view path) {
    size_t cut = path.find_last_of("\\/");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace vantor
