// The appended archive: locating it, walking it, streamed extraction with CRC check, once per
// run, and the fall-back beside the executable.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "app/app_exception.h"
#include "app/archive.h"
#include "port/byte_order.h"
#include "title_test_util.h"

using namespace vantor;
using namespace vantor::test;

namespace {

// A tree entry that Entries turns into archive bytes. badCrc stores a checksum that is off by one
// bit, and badStream damages the compressed bytes; the tests below expect an empty path for the
// first and a CZipException for the second.
struct Node {
    std::string name;
    std::vector<uint8_t> content;  // file content
    std::vector<Node> children;    // folder entries
    bool folder = false;
    bool badCrc = false;
    bool badStream = false;
};

// Both helpers leave badCrc and badStream false, so SampleTree builds its damaged entries with
// braces to set them.
Node File(std::string name, std::vector<uint8_t> content) { return {std::move(name), std::move(content), {}, false, false, false}; }
Node Folder(std::string name, std::vector<Node> children) { return {std::move(name), {}, std::move(children), true, false, false}; }

// Writes the nodes in order, each as a folder flag (1 or 0), the name, a u32 body length and then
// the body. A folder's body is its children's entries, built recursively, so one length spans the
// whole subtree.
std::vector<uint8_t> Entries(const std::vector<Node>& nodes) {
    Bytes out;
    for (const Node& n : nodes) {
        out.u32(n.folder ? 1 : 0).text(n.name);
        std::vector<uint8_t> body;
        if (n.folder) {
            body = Entries(n.children);
        } else {
            body = Deflate(n.content);
            // Flips the middle byte and forces byte 2 to 0xFF so the compressed stream cannot
            // decode. The CRC below is still computed from the intact content.
            if (n.badStream) body[body.size() / 2] ^= 0xFF, body[2] = 0xFF;
            Bytes crc;
            // The CRC covers the uncompressed content and follows the compressed bytes. The XOR
            // with 1 spoils it only for badCrc nodes.
            crc.u32(Crc(n.content) ^ (n.badCrc ? 1u : 0u));
            body.insert(body.end(), crc.v.begin(), crc.v.end());
        }
        // The length includes the 4 CRC bytes, so a file body's length is its compressed size plus
        // 4.
        out.u32(uint32_t(body.size())).raw(body);
    }
    return out.v;
}

// Lays out a 21-byte prefix text, then the archive, then a trailer. The archive holds the
// four-byte magic "VAF" with its NUL, a u32 1, the text Application, the directory length and the
// directory. The trailer holds the archive length and a u32 1. Later tests spoil bytes at offsets
// counted from this layout.
std::vector<uint8_t> Executable(const std::vector<Node>& root) {
    Bytes exe;
    exe.raw("MZ pretend executable");
    std::vector<uint8_t> dir = Entries(root);
    Bytes archive;
    archive.raw(std::string("VAF", 4)).u32(1).text("Application").u32(uint32_t(dir.size())).raw(dir);
    exe.raw(archive.v).u32(uint32_t(archive.v.size())).u32(1);
    return exe.v;
}

// Produces 100000 bytes from a linear congruential step, keeping bits 24..31 of each state. The
// fixed seed makes every call return the same bytes, so tests compare extracted files with a fresh
// Big().
std::vector<uint8_t> Big() {
    std::vector<uint8_t> data(100000);
    uint32_t x = 1;
    for (auto& b : data) b = uint8_t((x = x * 1103515245 + 12345) >> 24);
    return data;
}

// Covers a plain file, nested folders, a CRC-damaged file, a stream-damaged file and a file named
// "..". The tests check that the ".." file is never written outside the extraction folder.
std::vector<Node> SampleTree() {
    return {File("readme.txt", ToBytes("hello")),
            Folder("Media", {File("big.bin", Big()), Folder("Deep", {File("x.txt", ToBytes("x"))})}),
            {"broken.txt", ToBytes("broken content"), {}, false, true, false},
            {"garbled.txt", ToBytes("garbled content garbled content"), {}, false, false, true},
            File("..", ToBytes("escape"))};
}

}  // namespace

// Lookup ignores case and accepts either separator and a leading one. The returned path uses the
// archive's spelling under RunFolder() + "_extra".
TEST(Archive, FilesAreExtractedOnceWithEitherSeparator) {
    ScratchFolder folder;
    WriteFile(folder.Exe(), Executable(SampleTree()));
    std::string slash = GetAdditionalFile("media/BIG.bin");
    std::string backslash = GetAdditionalFile("\\Media\\big.bin");
    EXPECT_EQ(slash, RunFolder() + "_extra" + kPathSeparator + "Media" + kPathSeparator + "big.bin");
    EXPECT_EQ(slash, backslash);
    EXPECT_EQ(ReadFile(slash), Big());

    // Asked again, the extracted file is reused, not written anew.
    WriteFile(slash, ToBytes("already here"));
    // A file already on disk is returned as it is rather than extracted again, so the bytes
    // written just before survive.
    EXPECT_EQ(GetAdditionalFile("Media/big.bin"), slash);
    EXPECT_EQ(ReadFile(slash), ToBytes("already here"));

    EXPECT_EQ(GetAdditionalFile("readme.txt"), RunFolder() + "_extra" + kPathSeparator + "readme.txt");
    EXPECT_EQ(GetAttachmentsFolder(), RunFolder() + "_extra" + kPathSeparator);
}

// Naming a folder extracts its whole subtree, nested folders included. The returned path has no
// trailing separator.
TEST(Archive, FoldersAreExtractedWhole) {
    ScratchFolder folder;
    WriteFile(folder.Exe(), Executable(SampleTree()));
    std::string media = GetAdditionalFile("Media");
    EXPECT_EQ(media, RunFolder() + "_extra" + kPathSeparator + "Media");
    EXPECT_EQ(ReadFile(folder.Run() / "_extra" / "Media" / "big.bin"), Big());
    EXPECT_EQ(ReadFile(folder.Run() / "_extra" / "Media" / "Deep" / "x.txt"), ToBytes("x"));
}

TEST(Archive, MissingNamesAndCorruptEntriesGiveEmptyPaths) {
    ScratchFolder folder;
    WriteFile(folder.Exe(), Executable(SampleTree()));
    WriteFile(folder.Exe().parent_path() / "beside.txt", ToBytes("beside"));
    // While an archive is present, a file beside the executable is not found.
    EXPECT_EQ(GetAdditionalFile("beside.txt"), "");  // the archive decides, not the folder
    EXPECT_EQ(GetAdditionalFile("Media/nothing.txt"), "");
    // Path parts after a file name are ignored, so both calls give readme.txt's path.
    EXPECT_EQ(GetAdditionalFile("readme.txt/more"), GetAdditionalFile("readme.txt"));

    // A CRC mismatch gives an empty path and leaves no file behind. A stream that fails to inflate
    // throws instead, and also leaves no file.
    EXPECT_EQ(GetAdditionalFile("broken.txt"), "");
    EXPECT_FALSE(std::filesystem::exists(folder.Run() / "_extra" / "broken.txt"));

    EXPECT_THROW(GetAdditionalFile("garbled.txt"), CZipException);
    EXPECT_FALSE(std::filesystem::exists(folder.Run() / "_extra" / "garbled.txt"));

    // Extracting the whole root skips the damaged files and never writes the entry "..".
    EXPECT_EQ(GetAdditionalFile(".."), "");
    // The empty name extracts the root and returns the folder without the trailing separator that
    // GetAttachmentsFolder adds.
    EXPECT_EQ(GetAdditionalFile(""), RunFolder() + "_extra");
    EXPECT_EQ(ReadFile(folder.Run() / "_extra" / "Media" / "Deep" / "x.txt"), ToBytes("x"));
    EXPECT_FALSE(std::filesystem::exists(folder.Run() / "_extra" / "garbled.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder.Run() / "escape"));
}

TEST(Archive, WithoutMarkerFilesResolveBesideTheExecutable) {
    ScratchFolder folder;
    std::vector<uint8_t> exe = Executable(SampleTree());
    // Zeroes the trailing u32 1, so no archive is located. GetAdditionalFile then resolves names
    // against ExecutableFolder(), archive-only names give empty paths, and _extra is never
    // created.
    std::fill(exe.end() - 4, exe.end(), 0);
    WriteFile(folder.Exe(), exe);
    WriteFile(folder.Exe().parent_path() / "sub" / "beside.txt", ToBytes("beside"));
    // A leading backslash and mixed separators still resolve beside the executable.
    EXPECT_EQ(GetAdditionalFile("\\sub/beside.txt"), ExecutableFolder() + "sub" + kPathSeparator + "beside.txt");
    EXPECT_EQ(GetAdditionalFile("readme.txt"), "");
    EXPECT_EQ(GetAttachmentsFolder(), ExecutableFolder());
    EXPECT_FALSE(std::filesystem::exists(folder.Run() / "_extra"));
}

// Trailers that lie about lengths are not archives; directories that lie stop cleanly.
TEST(Archive, LyingLengthsStopCleanly) {
    // Two one-byte files give exactly the two directory entries the second half of this test
    // needs.
    std::vector<uint8_t> good = Executable({File("a.txt", ToBytes("a")), File("b.txt", ToBytes("b"))});
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
        bool locates;
    };
    // Each spoil edits an offset taken from Executable's layout. The trailer's length field starts
    // 8 bytes from the end, the archive and its magic start at 21, and the text after magic and
    // the 1 lies near 21+12. Per its case name, 21+8+4+24 reaches the directory length field.
    std::vector<Case> cases = {
        {"length beyond the file", [](auto& b) { b[b.size() - 8 + 3] = 0x7F; }, false},
        {"wrong magic", [](auto& b) { b[21] = 'X'; }, false},
        {"wrong tag", [](auto& b) { b[21 + 12] = 'B'; }, false},
        {"directory length beyond", [](auto& b) { b[21 + 8 + 4 + 24 + 3] = 0x40; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        c.spoil(bytes);
        CMemoryAccess file(bytes);
        EXPECT_EQ(LocateArchive(file).has_value(), c.locates);
    }
    // An entry size beyond its directory: the entries before it remain.
    std::vector<uint8_t> bytes = good;
    CMemoryAccess probe(bytes);
    auto root = LocateArchive(probe);
    ASSERT_TRUE(root);
    std::vector<CArchiveEntry> entries;
    ASSERT_TRUE(ReadArchiveDirectory(probe, *root, entries));
    ASSERT_EQ(entries.size(), 2u);
    // This treats entries[1].offset as the start of the second body, so the 4 bytes before it are
    // that entry's size. Writing 0x10 at +3 makes the size exceed the directory.
    size_t secondSize = size_t(entries[1].offset - 4);
    bytes[secondSize + 3] = 0x10;
    CMemoryAccess spoiled(bytes);
    entries.clear();
    // The reader reports failure but keeps the entry read before the bad one, and that entry still
    // inflates.
    EXPECT_FALSE(ReadArchiveDirectory(spoiled, *root, entries));
    EXPECT_EQ(entries.size(), 1u);
    std::vector<uint8_t> content;
    EXPECT_TRUE(InflateArchiveFile(spoiled, entries[0], content));
    EXPECT_EQ(content, ToBytes("a"));
}

namespace {

// The headers of a 64-bit image as far as the security directory, then the archive, `pad`
// zero bytes and a certificate table whose last bytes are non-zero (as a signature's are).
struct SignedImage {
    // Number of zero bytes placed between the archive and the certificate table.
    size_t pad = 0;
    // This is also the default directory size and certificate length. The filler loop writes from
    // byte 8 up to this size.
    uint32_t certificateSize = 64;
    uint16_t revision = 0x0200;
    // Directory values; by default the table's offset and size.
    std::optional<uint32_t> directoryOffset, directorySize;
    // The certificate header's own length; by default the table's size.
    std::optional<uint32_t> declaredLength;
};

// Covers the 0x40-byte DOS header, the 24 bytes of PE signature and file header, and the 240-byte
// optional header. The archive begins right after, which span->start is checked against.
constexpr size_t kHeaders = 0x40 + 24 + 240;

std::vector<uint8_t> Image(const std::vector<Node>& root, const SignedImage& s, bool withArchive = true) {
    Bytes head;
    // The DOS header's field at 0x3C, written after "MZ" and 0x3A zeros, points to the PE
    // signature at 0x40.
    head.raw(std::string("MZ")).raw(std::vector<uint8_t>(0x3A, 0)).u32(0x40);
    // Sets the x64 machine, no sections, a 240-byte optional header and characteristics 0x22.
    head.raw(std::string("PE\0\0", 4)).u16(0x8664).u16(0).u32(0).u32(0).u32(0).u16(240).u16(0x22);
    std::vector<uint8_t> optional(240, 0);
    // 0x020B marks a PE32+ optional header. Its offset 108 holds the data directory count, set to
    // 16.
    optional[0] = 0x0B, optional[1] = 0x02;
    optional[108] = 16;
    head.raw(optional);
    std::vector<uint8_t> archive = Executable(root);
    // Drops Executable's 21-byte prefix text so the archive starts at kHeaders.
    archive.erase(archive.begin(), archive.begin() + 21);  // the stand-in's own prefix
    std::vector<uint8_t> bytes = head.v;
    if (withArchive) bytes.insert(bytes.end(), archive.begin(), archive.end());
    bytes.resize(bytes.size() + s.pad, 0);
    uint32_t offset = uint32_t(bytes.size());
    Bytes cert;
    // Writes a certificate header (length, revision, type 2) followed by filler from byte 8. The
    // filler values 0x30..0x36 are all non-zero.
    cert.u32(s.declaredLength.value_or(s.certificateSize)).u16(s.revision).u16(2);
    for (uint32_t i = 8; i < s.certificateSize; ++i) cert.u8(uint8_t(0x30 + i % 7));
    bytes.insert(bytes.end(), cert.v.begin(), cert.v.end());
    // Data directory 4, the security entry, starts at optional-header offset 112+32. Its offset
    // field is a file offset.
    WriteLE32(&bytes[0x40 + 24 + 112 + 32], s.directoryOffset.value_or(offset));
    WriteLE32(&bytes[0x40 + 24 + 112 + 36], s.directorySize.value_or(s.certificateSize));
    return bytes;
}

}  // namespace

// Signing appends a certificate table after the archive; the archive is found before it, also
// behind the zero padding signing adds, and directory values that lie are not believed.
TEST(Archive, SignedImagesKeepTheirArchive) {
    std::vector<Node> root = {File("a.txt", ToBytes("alpha")), Folder("sub", {File("b.txt", ToBytes("beta"))})};
    struct Case {
        const char* what;
        std::function<void(SignedImage&)> tweak;
        bool signature;
        bool locates;
    };
    // Padding of up to 7 zero bytes is looked past, but 8 is not. Every spoiled directory value or
    // certificate header makes FindCertificateTable fail, and then no archive is located.
    std::vector<Case> cases = {
        {"table right after the archive", [](SignedImage&) {}, true, true},
        {"three bytes of padding", [](SignedImage& i) { i.pad = 3; }, true, true},
        {"seven bytes of padding", [](SignedImage& i) { i.pad = 7; }, true, true},
        {"eight bytes of padding", [](SignedImage& i) { i.pad = 8; }, true, false},
        {"table smaller than a certificate header", [](SignedImage& i) { i.directorySize = 4; }, false, false},
        {"table beyond the file", [](SignedImage& i) { i.directorySize = 0x7FFFFFF0u; }, false, false},
        {"table not at the end", [](SignedImage& i) { i.directorySize = 32; }, false, false},
        {"offset inside the headers", [](SignedImage& i) { i.directoryOffset = 0x40; }, false, false},
        {"offset beyond the file", [](SignedImage& i) { i.directoryOffset = 0x7FFFFFF0u; }, false, false},
        {"unknown certificate revision", [](SignedImage& i) { i.revision = 0x0300; }, false, false},
        {"certificate longer than its table", [](SignedImage& i) { i.declaredLength = 72; }, false, false},
        {"certificate shorter than its header", [](SignedImage& i) { i.declaredLength = 4; }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SignedImage image;
        c.tweak(image);
        std::vector<uint8_t> bytes = Image(root, image);
        CMemoryAccess file(bytes);
        EXPECT_EQ(FindCertificateTable(file).has_value(), c.signature);
        auto found = LocateArchive(file);
        ASSERT_EQ(found.has_value(), c.locates);
        if (!found) continue;
        std::vector<CArchiveEntry> entries;
        ASSERT_TRUE(ReadArchiveDirectory(file, *found, entries));
        ASSERT_EQ(entries.size(), 2u);
        std::vector<uint8_t> content;
        EXPECT_TRUE(InflateArchiveFile(file, entries[0], content));
        EXPECT_EQ(content, ToBytes("alpha"));
        auto span = LocateArchiveSpan(file);
        ASSERT_TRUE(span);
        EXPECT_EQ(span->start, kHeaders);
        // The archive span runs from the end of the headers to the padding in front of the table.
        EXPECT_EQ(span->end + image.pad, FindCertificateTable(file)->offset);
    }
}

TEST(Archive, SignedTitlesExtractTheirFilesAndUnarchivedOnesStayBesideTheExecutable) {
    ScratchFolder folder;
    // Uses 5 bytes of padding, a 72-byte certificate and the default directory values.
    WriteFile(folder.Exe(), Image({Folder("docs", {File("readme.txt", ToBytes("read me"))})}, SignedImage{5, 72, 0x0200, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(ReadFile(GetAdditionalFile("docs/readme.txt")), ToBytes("read me"));
    EXPECT_EQ(GetAttachmentsFolder(), RunFolder() + "_extra" + kPathSeparator);

    // Without an archive the table's last bytes are no marker.
    WriteFile(folder.Exe(), Image({}, {}, false));
    // In this image there is no archive, so the table is found but its final bytes do not count as
    // an archive marker. Attachments therefore stay beside the executable.
    CFileAccess file(folder.Exe().string());
    EXPECT_TRUE(FindCertificateTable(file));
    EXPECT_FALSE(HasArchiveMarker(file));
    EXPECT_EQ(GetAttachmentsFolder(), ExecutableFolder());
}
