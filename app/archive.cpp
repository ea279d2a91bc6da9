// Walking and extracting the appended archive of additional files.
#include "app/archive.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "app/app_exception.h"
#include "app/byte_stream.h"
#include "app/packed_block.h"
#include "app/title_files.h"
#include "port/byte_order.h"

namespace vantor {

namespace {

// Both the input and the output buffer of InflateEntry have this size and live on the stack, so
// one extraction needs twice this much buffer memory however large the entry is.
constexpr size_t kChunk = 4096;
// Depth 0 is the folder ExtractFolder is first called on, so levels 0 through 200 (201 in all) are
// extracted and anything deeper is silently left out.
constexpr int kMaxFolderDepth = 200;

// Reads a little-endian 32-bit word; on a short read `value` is left untouched and false is
// returned, so callers must test the result before using it.
bool ReadU32(CRandomAccess& file, uint64_t offset, uint32_t& value) {
    uint8_t b[4];
    if (!file.ReadAt(offset, b, 4)) return false;
    value = ReadLE32(b);
    return true;
}

// Reads a stored text at `offset` within [offset, end); advances offset.
bool ReadText(CRandomAccess& file, uint64_t& offset, uint64_t end, std::string& out) {
    uint32_t count;
    // The 4-byte prefix counts UTF-16 units, not bytes. The room check comes before the read, so
    // the text cannot run past `end` even when the file itself goes on further.
    if (end - offset < 4 || !ReadU32(file, offset, count)) return false;
    offset += 4;
    // Widening to 64 bits before doubling matters: a count of 0x80000000 doubled in 32 bits would
    // wrap to 0 and pass. The count is also checked against the range before the buffer is
    // allocated.
    if (uint64_t(count) * 2 > end - offset) return false;
    std::vector<uint8_t> raw(size_t(count) * 2);
    if (!file.ReadAt(offset, raw.data(), raw.size())) return false;
    offset += raw.size();
    std::u16string units;
    for (uint32_t i = 0; i < count; ++i) {
        char16_t unit = char16_t(ReadLE16(&raw[2 * i]));
        // A zero unit ends the text early, but `offset` has already moved past all `count` units,
        // so the next field is still found where it belongs. Example: count 5 holding "ab" and
        // three zeros yields "ab" and advances offset by 4 + 10 bytes.
        if (unit == 0) break;
        units += unit;
    }
    out = Utf16ToUtf8(units);
    return true;
}

// Folds byte by byte with std::tolower under the current C locale, so multi-byte UTF-8 characters
// match only when their bytes are identical. The unsigned char cast keeps bytes above 0x7F out of
// tolower's negative-argument range.
bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// True only when SafeRelativePath splits the name into exactly one part equal to the whole name.
// This rejects empty names, ".", "..", names containing ':' or separators, and names such as "a/"
// that reduce to one part but differ from the input.
bool PlainComponent(const std::string& name) {
    auto parts = SafeRelativePath(name);
    return parts && parts->size() == 1 && (*parts)[0] == name;
}


// Streams the entry's zlib data through fixed buffers into `sink`; checks the stored CRC.
template <typename Sink>
bool InflateEntry(CRandomAccess& file, const CArchiveEntry& entry, Sink&& sink) {
    if (entry.folder || entry.size < 4) return false;
    // The last 4 bytes hold the CRC, so only size - 4 bytes are given to zlib. With size 4 the
    // stream is empty: the first inflate returns Z_BUF_ERROR, the early-end check breaks out, and
    // the result is false.
    uint64_t streamLength = entry.size - 4;
    z_stream z{};
    // A failed init is thrown as a memory error, so callers see it the same way as any other
    // inflate error rather than as a short stream.
    if (inflateInit(&z) != Z_OK) throw CZipException(ZlibMessage(Z_MEM_ERROR));
    uint8_t in[kChunk], out[kChunk];
    uint64_t consumed = 0;
    // Running CRC-32 of the inflated bytes, started from zlib's initial value and compared with
    // the stored word once the stream has ended.
    uLong crc = crc32(0, nullptr, 0);
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        // Input is refilled only after zlib has used up the previous chunk, and never past
        // streamLength, so the CRC bytes never reach inflate. A failed read leaves the loop with a
        // result other than Z_STREAM_END, which makes the function return false.
        if (z.avail_in == 0 && consumed < streamLength) {
            size_t n = size_t(std::min<uint64_t>(kChunk, streamLength - consumed));
            if (!file.ReadAt(entry.offset + consumed, in, n)) break;
            consumed += n;
            z.next_in = in;
            z.avail_in = uInt(n);
        }
        z.next_out = out;
        z.avail_out = kChunk;
        // Each call fills at most one output buffer. Z_BUF_ERROR only means no progress was
        // possible this round and is not treated as fatal.
        result = inflate(&z, Z_NO_FLUSH);
        // Data, memory and other hard errors free the zlib state first and then throw, so nothing
        // leaks on the exception path.
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
            inflateEnd(&z);
            throw CZipException(ZlibMessage(result));
        }
        size_t produced = kChunk - z.avail_out;
        if (produced) {
            // The CRC covers exactly the bytes handed to the sink. A sink that returns false stops
            // the extraction with false, and no CRC is compared.
            crc = crc32(crc, out, uInt(produced));
            if (!sink(out, produced)) {
                inflateEnd(&z);
                return false;
            }
        }
        // No input left and nothing more to produce: the stream ends early.
        if (result == Z_BUF_ERROR && z.avail_in == 0 && consumed == streamLength) break;
    }
    inflateEnd(&z);
    uint32_t stored;
    // The loop can also end through a failed read or the early-end break; only a completed stream
    // goes on to compare the stored CRC. Any bytes left between the stream's end and the CRC word
    // are ignored.
    if (result != Z_STREAM_END || !ReadU32(file, entry.offset + streamLength, stored)) return false;
    return stored == uint32_t(crc);
}

// Optional-header magic values that choose between the 32-bit and the 64-bit field layout in
// FindCertificateTable.
constexpr uint16_t kPe32Magic = 0x10B, kPe32PlusMagic = 0x20B;
// Index of the security entry in the optional header's data directory array. Each entry is 8 bytes
// (offset, size), so this entry starts 32 bytes into the array.
constexpr uint32_t kSecurityDirectory = 4;
constexpr uint32_t kCertificateHeaderSize = 8;  // dwLength, wRevision, wCertificateType

// Where an archive trailer may end: the end of the appended data, and in a signed image also
// up to seven zero bytes before it, where signing padded the file to eight bytes.
std::vector<uint64_t> TrailerEnds(CRandomAccess& file) {
    auto table = FindCertificateTable(file);
    // An unsigned image has a single candidate end: the end of the file.
    if (!table) return {file.Size()};
    uint64_t end = table->offset;
    std::vector<uint64_t> ends{end};
    uint8_t tail[7];
    // When the table starts within the first 7 bytes of the file, only that many bytes are
    // checked, which keeps end - n from going below zero.
    size_t n = size_t(std::min<uint64_t>(sizeof tail, end));
    if (!file.ReadAt(end - n, tail, n)) return ends;
    // Candidates are added nearest first while the bytes before the table stay zero. Example:
    // three zero bytes before the table, with a non-zero byte ahead of them, give {end, end-1,
    // end-2, end-3}.
    for (size_t k = 1; k <= n && tail[n - k] == 0; ++k) ends.push_back(end - k);
    return ends;
}

// Pairs the archive's whole byte range with its root directory range, both obtained from one parse
// of the header.
struct CLocatedArchive {
    CArchiveSpan span;
    CArchiveDirectory root;
};

// The archive whose trailer ends at `end`, when its header is well formed.
std::optional<CLocatedArchive> ArchiveEndingAt(CRandomAccess& file, uint64_t trailerEnd) {
    uint32_t marker, length;
    // Below 8 there is no room for the length and marker words. A zero marker means that no
    // archive ends at this position.
    if (trailerEnd < 8 || !ReadU32(file, trailerEnd - 4, marker) || marker == 0) return std::nullopt;
    // The stated length may not reach back before the start of the file.
    if (!ReadU32(file, trailerEnd - 8, length) || length > trailerEnd - 8) return std::nullopt;
    // Example: with trailerEnd 1000 and length 200, the header starts at 792 and the content runs
    // to 992, where the 8-byte length and marker trailer begins.
    uint64_t start = trailerEnd - 8 - length, end = trailerEnd - 8, at = start;
    uint8_t magic[4];
    uint32_t nonZero, dirLength;
    std::string tag;
    // The 4-byte comparison includes the string's terminating zero. It is followed by a word that
    // must be non-zero.
    if (end - at < 8 || !file.ReadAt(at, magic, 4) || std::memcmp(magic, "VAF", 4) != 0) return std::nullopt;
    if (!ReadU32(file, at + 4, nonZero) || nonZero == 0) return std::nullopt;
    at += 8;
    // The tag is matched without regard to case, through EqualNoCase.
    if (!ReadText(file, at, end, tag) || !EqualNoCase(tag, "Application")) return std::nullopt;
    if (end - at < 4 || !ReadU32(file, at, dirLength)) return std::nullopt;
    at += 4;
    // The root directory starts right after its length word and must end before the trailer. The
    // returned span runs to trailerEnd, so it includes the trailer.
    if (dirLength > end - at) return std::nullopt;
    return CLocatedArchive{{start, trailerEnd}, {at, dirLength}};
}

// Tries the candidate ends in TrailerEnds' order and takes the first one with a well-formed
// header, so the unpadded end wins when padding candidates would also parse.
std::optional<CLocatedArchive> Locate(CRandomAccess& file) {
    for (uint64_t end : TrailerEnds(file))
        if (auto found = ArchiveEndingAt(file, end)) return found;
    return std::nullopt;
}

// Extracts every file below a folder entry; sub-folders are created, damaged files skipped.
void ExtractFolder(CRandomAccess& file, const CArchiveDirectory& dir, const std::string& target, int depth = 0) {
    // Each level costs a few bytes, so a hostile archive could nest deep enough to exhaust
    // the stack; no real title comes near this.
    if (depth > kMaxFolderDepth) return;
    // The folder is created even when its directory does not parse. ReadArchiveDirectory's result
    // is ignored, so any entries read before a fault are still extracted.
    MakeDirectories(target);
    std::vector<CArchiveEntry> entries;
    ReadArchiveDirectory(file, dir, entries);
    for (const CArchiveEntry& entry : entries) {
        // ReadArchiveDirectory keeps only single plain component names, so every path built here
        // stays directly inside target.
        std::string path = target + kPathSeparator + entry.name;
        if (entry.folder) {
            ExtractFolder(file, FolderContents(entry), path, depth + 1);
        } else if (!FileExists(path)) {
            // One damaged file must not keep the rest of the folder from being extracted.
            try {
                // Files already on disk are left as they are, so repeated requests during a run
                // skip them. A false result (CRC mismatch or early end) is ignored as well; that
                // file has already been removed.
                ExtractArchiveFile(file, entry, path);
            } catch (const CZipException&) {
            }
        }
    }
}

}  // namespace

// The offset is checked before the subtraction, so offset + count cannot wrap. A zero count at
// offset == size succeeds without touching `out`.
bool CMemoryAccess::ReadAt(uint64_t offset, void* out, size_t count) {
    if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
    if (count) std::memcpy(out, bytes_.data() + offset, count);
    return true;
}

// Open() stays false unless the size can be determined, so a file that opened but reports no size
// is treated as unreadable.
CFileAccess::CFileAccess(const std::string& path) : file_(path, CStdFile::Mode::Read) {
    std::optional<uint64_t> size = file_.Size();
    if (!size) return;
    size_ = *size;
    open_ = true;
}

bool CFileAccess::ReadAt(uint64_t offset, void* out, size_t count) {
    // Every read fails while the file is not open. The range check uses the size taken at
    // construction.
    if (!open_ || offset > size_ || count > size_ - offset) return false;
    return file_.ReadAt(offset, out, count);
}

std::optional<CCertificateTable> FindCertificateTable(CRandomAccess& file) {
    uint8_t dos[64];
    // Only the 64-byte DOS header is read; its little-endian word at 0x3C gives the offset of the
    // PE header.
    if (!file.ReadAt(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return std::nullopt;
    uint64_t pe = ReadLE32(dos + 0x3C);
    uint8_t head[26];
    // 26 bytes cover the 4-byte signature, the 20-byte file header (whose optional-header size
    // sits at +20) and the optional header's 2-byte magic at +24.
    if (!file.ReadAt(pe, head, sizeof head) || std::memcmp(head, "PE\0\0", 4) != 0) return std::nullopt;
    uint16_t optionalSize = ReadLE16(head + 20), magic = ReadLE16(head + 24);
    uint64_t countAt, directoriesAt;
    // Offsets are relative to the start of the optional header. In the 64-bit layout the directory
    // count and the directory array lie 16 bytes later (108/112) than in the 32-bit layout
    // (92/96).
    if (magic == kPe32PlusMagic) {
        countAt = 108, directoriesAt = 112;
    } else if (magic == kPe32Magic) {
        countAt = 92, directoriesAt = 96;
    } else {
        return std::nullopt;
    }
    // The security entry lies at 96 + 8 * 4 = 128 in a 32-bit image and at 112 + 32 = 144 in a
    // 64-bit one.
    uint64_t entryAt = directoriesAt + 8 * kSecurityDirectory;
    uint32_t count, offset, size;
    uint64_t optional = pe + 24;
    // The optional header must be large enough to hold the whole entry, and it must declare more
    // than four directories so that index 4 exists.
    if (optionalSize < entryAt + 8 || !ReadU32(file, optional + countAt, count) || count <= kSecurityDirectory) return std::nullopt;
    if (!ReadU32(file, optional + entryAt, offset) || !ReadU32(file, optional + entryAt + 4, size)) return std::nullopt;
    // The directory holds a file offset; a table that does not close the file, overlaps the
    // headers or lacks a certificate header is not one signing appended.
    if (size < kCertificateHeaderSize || uint64_t(offset) + size != file.Size() || offset < optional + optionalSize)
        return std::nullopt;
    uint8_t cert[kCertificateHeaderSize];
    if (!file.ReadAt(offset, cert, sizeof cert)) return std::nullopt;
    uint32_t length = ReadLE32(cert);
    uint16_t revision = ReadLE16(cert + 4), type = ReadLE16(cert + 6);
    // The first certificate's length must fit inside the table, its revision must be one of the
    // two accepted values, and its type must be 1 to 4.
    if (length < kCertificateHeaderSize || length > size || (revision != 0x0100 && revision != 0x0200) || type == 0 || type > 4)
        return std::nullopt;
    return CCertificateTable{offset, size};
}

// Uses the same certificate check as TrailerEnds but gives no padding candidates, only the start
// of the table.
uint64_t AppendedDataEnd(CRandomAccess& file) {
    auto table = FindCertificateTable(file);
    return table ? table->offset : file.Size();
}

// Only the marker word is tested, not the header, so this can be true where LocateArchive finds
// nothing. Any candidate end with a non-zero word before it is enough.
bool HasArchiveMarker(CRandomAccess& file) {
    for (uint64_t end : TrailerEnds(file)) {
        uint32_t marker;
        if (end >= 4 && ReadU32(file, end - 4, marker) && marker != 0) return true;
    }
    return false;
}

// Each call repeats the whole search. LocateArchiveSpan does the same.
std::optional<CArchiveDirectory> LocateArchive(CRandomAccess& file) {
    auto found = Locate(file);
    if (!found) return std::nullopt;
    return found->root;
}

std::optional<CArchiveSpan> LocateArchiveSpan(CRandomAccess& file) {
    auto found = Locate(file);
    if (!found) return std::nullopt;
    return found->span;
}

bool ReadArchiveDirectory(CRandomAccess& file, const CArchiveDirectory& dir, std::vector<CArchiveEntry>& entries) {
    // `end < at` catches a sum that wrapped. The whole range must also lie within the file.
    uint64_t at = dir.offset, end = dir.offset + dir.length;
    if (end < at || end > file.Size()) return false;
    while (at < end) {
        uint32_t kind, size;
        std::string name;
        // Each entry is kind, name, size and then size bytes. Every read is bounded by `end`, so
        // an entry cannot reach into the bytes after this directory.
        if (end - at < 4 || !ReadU32(file, at, kind)) return false;
        at += 4;
        if (!ReadText(file, at, end, name)) return false;
        if (end - at < 4 || !ReadU32(file, at, size)) return false;
        at += 4;
        if (size > end - at) return false;
        // Names that are not one plain component are dropped, but their bytes are still stepped
        // over so the entries after them stay aligned. Any non-zero kind counts as a folder.
        if (PlainComponent(name)) entries.push_back({kind != 0, name, at, size});
        at += size;
    }
    return true;
}

bool ExtractArchiveFile(CRandomAccess& file, const CArchiveEntry& entry, const std::string& target) {
    // WriteTruncate replaces any file already at target.
    CStdFile out(target, CStdFile::Mode::WriteTruncate);
    if (!out) return false;
    bool ok;
    try {
        ok = InflateEntry(file, entry, [&](const uint8_t* data, size_t n) { return out.Write(data, n); });
    } catch (const CZipException&) {
        out.Close();
        RemoveFile(target);  // a partial file would be taken as extracted by the next request
        throw;
    }
    // Close runs even when inflating failed, and a failed close also counts as failure, for
    // example when buffered data cannot be flushed.
    ok = out.Close() && ok;
    if (!ok) RemoveFile(target);
    return ok;
}

bool InflateArchiveFile(CRandomAccess& file, const CArchiveEntry& entry, std::vector<uint8_t>& out) {
    // `out` is cleared first; after a false result or an exception it holds whatever was inflated
    // before the failure.
    out.clear();
    return InflateEntry(file, entry, [&](const uint8_t* data, size_t n) {
        out.insert(out.end(), data, data + n);
        return true;
    });
}

std::string GetAdditionalFile(const std::string& relative) {
    // Both separators are accepted by turning every '/' into a backslash, the only separator the
    // archive walk below splits on.
    std::string path = relative;
    for (char& c : path)
        if (c == '/') c = '\\';

    CFileAccess file(ExecutablePath());
    // When the executable cannot be read or carries no well-formed archive, the path is resolved
    // beside the executable instead.
    std::optional<CArchiveDirectory> root = file.Open() ? LocateArchive(file) : std::nullopt;
    if (!root) {
        // Leading backslashes are dropped so the path is relative to ExecutableFolder. A path made
        // only of separators reduces to the folder itself, whose existence then decides the
        // result.
        size_t skip = path.find_first_not_of('\\');
        std::string local = ExecutableFolder();
        for (char c : path.substr(skip == std::string::npos ? path.size() : skip)) local += c == '\\' ? kPathSeparator : c;
        return FileExists(local) ? local : std::string();
    }

    // When set, RunFolder ends in a separator (see SetRunFolder), so "_extra" lies inside it.
    std::string target = RunFolder() + "_extra";
    MakeDirectories(target);
    CArchiveDirectory dir = *root;
    size_t start = 0;
    while (start < path.size()) {
        // Empty components produced by doubled or leading backslashes are skipped.
        size_t cut = path.find('\\', start);
        if (cut == std::string::npos) cut = path.size();
        std::string component = path.substr(start, cut - start);
        start = cut + 1;
        if (component.empty()) continue;
        std::vector<CArchiveEntry> entries;
        // Each level parses its directory again. A malformed directory gives only the entries read
        // before the fault.
        ReadArchiveDirectory(file, dir, entries);
        const CArchiveEntry* found = nullptr;
        for (const CArchiveEntry& e : entries)
            if (EqualNoCase(e.name, component)) {
                found = &e;
                break;
            }
        if (!found) return {};
        target += kPathSeparator + found->name;
        // A file ends the walk at once and later components are ignored. Example: "docs\a.txt\x"
        // returns the extracted path of a.txt.
        if (!found->folder) {
            // A file extracted earlier in the run is returned as it is, without checking its
            // content.
            if (FileExists(target)) return target;
            return ExtractArchiveFile(file, *found, target) ? target : std::string();
        }
        MakeDirectories(target);
        dir = FolderContents(*found);
    }
    // The walk ended on a folder (or on the root, for an empty path), so the whole subtree below
    // it is extracted.
    ExtractFolder(file, dir, target);
    return target;
}

// The choice rests on the marker alone, so "_extra" is returned even before anything has been
// extracted into it.
std::string GetAttachmentsFolder() {
    CFileAccess file(ExecutablePath());
    if (file.Open() && HasArchiveMarker(file)) return RunFolder() + "_extra" + kPathSeparator;
    return ExecutableFolder();
}

}  // namespace vantor
