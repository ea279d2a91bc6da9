// What makes a title its author's program: version numbers, the version resource read back
// (ours and one made by the resource compiler), .ico files and their errors, and group icons
// replaced without losing images other groups share.
#include <gtest/gtest.h>

#include <functional>

#include "icon_resource.h"
#include "json.h"
#include "port/byte_order.h"
#include "version_resource.h"

using namespace vantor;
using namespace vantor::pack;

// Each text is read from its start as one to four dot-separated numbers of at most 65535 each, and
// missing parts are filled with zeros, so "7" becomes 7.0.0.0. A space may follow the numbers but
// a letter may not, so "2.1 beta" parses and "2.1beta" does not. Empty parts ("1..2", "2.", ".2"),
// a fifth part, 65536 and a twenty-digit number all give no value.
TEST(PackVersion, NumbersComeFromTheStartOfTheText) {
    struct Case {
        const char* text;
        std::optional<VersionNumber> expected;
    } cases[] = {
        {"2.1", VersionNumber{2, 1, 0, 0}},
        {"1.2.3.4", VersionNumber{1, 2, 3, 4}},
        {"2.1 beta", VersionNumber{2, 1, 0, 0}},
        {"65535.0.0.65535", VersionNumber{65535, 0, 0, 65535}},
        {"7", VersionNumber{7, 0, 0, 0}},
        {"", std::nullopt},
        {"beta 2", std::nullopt},
        {"1..2", std::nullopt},
        {"2.", std::nullopt},
        {".2", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"65536", std::nullopt},
        {"2.1beta", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    // The text is streamed into the failure message so a failing case can be told apart inside the
    // single loop.
    for (const Case& c : cases) EXPECT_EQ(ParseVersionNumber(c.text), c.expected) << c.text;
}

TEST(PackVersion, TheResourceReadsBackAndCutsNowhere) {
    // The product name carries a multi-byte UTF-8 sequence, so it must survive conversion into the
    // resource's strings and back.
    VersionTexts texts{"Ocean Atlas \xE2\x80\x94 deluxe", "Northwind Media", "Ocean Atlas player", "(c) Northwind", "2.1 beta"};
    std::vector<uint8_t> bytes = VersionResource(texts);
    // The resource is padded to a multiple of four bytes, and its first little-endian 16-bit word,
    // the root node's length, equals the whole size.
    EXPECT_EQ(bytes.size() % 4, 0u);
    EXPECT_EQ(ReadLE16(&bytes[0]), bytes.size());
    auto content = ReadVersionResource(bytes);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->texts, texts);
    // The file version is taken from the leading numbers of the fifth text, "2.1 beta".
    EXPECT_EQ(content->fileVersion, (VersionNumber{2, 1, 0, 0}));

    // Empty texts are left out; a text that starts with no number gives 0.0.0.0.
    auto sparse = ReadVersionResource(VersionResource({"Atlas", "", "", "", "final"}));
    ASSERT_TRUE(sparse);
    EXPECT_EQ(sparse->texts, (VersionTexts{"Atlas", "", "", "", "final"}));
    EXPECT_EQ(sparse->fileVersion, (VersionNumber{0, 0, 0, 0}));

    // Over-long texts are cut so that every node length fits its 16 bits.
    auto longOne = ReadVersionResource(VersionResource({std::string(70000, 'x'), "", "", std::string(300, 'y'), "1"}));
    ASSERT_TRUE(longOne);
    // Both over-long texts come back as exactly 255 characters, whether they started at 70000 or
    // at 300.
    EXPECT_EQ(longOne->texts.productName, std::string(255, 'x'));
    EXPECT_EQ(longOne->texts.legalCopyright, std::string(255, 'y'));

    // A resource cut short anywhere is refused, never read beyond.
    for (size_t n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE(ReadVersionResource(std::span<const uint8_t>(bytes.data(), n))) << n;
}

namespace {

// Builds little-endian bytes. Each method appends and returns the builder so calls chain, and the
// wider writers split into low byte first.
struct IconBytes {
    std::vector<uint8_t> v;
    IconBytes& u8(uint8_t x) {
        v.push_back(x);
        return *this;
    }
    IconBytes& u16(uint16_t x) { return u8(uint8_t(x)).u8(uint8_t(x >> 8)); }
    IconBytes& u32(uint32_t x) { return u16(uint16_t(x)).u16(uint16_t(x >> 16)); }
};

// Builds a 32-bit icon bitmap: a 40-byte info header whose height is twice the side (colour rows
// plus mask rows), one plane, 32 bits per pixel and six zero fields. Then come side*side opaque
// pixels with all three colour bytes set to the shade, and side*4 zero mask bytes; for side 16
// that is 16 mask rows of 4 bytes.
std::vector<uint8_t> Dib(uint8_t side, uint8_t shade) {
    IconBytes b;
    b.u32(40).u32(side).u32(2u * side).u16(1).u16(32).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
    for (int i = 0; i < side * side; ++i) b.u8(shade).u8(shade).u8(shade).u8(255);
    for (int i = 0; i < side * 4; ++i) b.u8(0);
    return b.v;
}

// An .ico file of images; `spoil` edits the finished bytes.
std::vector<uint8_t> Ico(const std::vector<std::vector<uint8_t>>& images, uint16_t type = 1) {
    // Writes the 6-byte header (reserved 0, the type where 1 is an icon and 2 a cursor, then the
    // image count), one 16-byte directory entry per image, and the image data back to back. With
    // two images the first image's data starts at offset 38.
    IconBytes b;
    b.u16(0).u16(type).u16(uint16_t(images.size()));
    uint32_t offset = uint32_t(6 + 16 * images.size());
    for (const auto& image : images) {
        // The entry's width and height come from the bitmap's width field at byte 4, truncated to
        // one byte.
        uint8_t side = uint8_t(ReadLE32(&image[4]));
        b.u8(side).u8(side).u8(0).u8(0).u16(1).u16(32).u32(uint32_t(image.size())).u32(offset);
        offset += uint32_t(image.size());
    }
    for (const auto& image : images) b.v.insert(b.v.end(), image.begin(), image.end());
    return b.v;
}

// Returns the formatted message of the InputError thrown by ParseIconFile, or "no error" if
// parsing succeeds; any other exception escapes and fails the test.
std::string IconError(const std::vector<uint8_t>& bytes) {
    try {
        ParseIconFile(bytes, "art/title.ico");
    } catch (const InputError& e) {
        return e.Describe();
    }
    return "no error";
}

}  // namespace

// The cases rely on good's layout. Image 1's entry is at 6, image 2's at 22 and image 1's data at
// 38; inside an entry, byte 8 is the data size and byte 12 the data offset, and byte 12 of a
// bitmap header is the plane count. A count of 0xFFFF asks for 6+16*65535 directory bytes, and a
// size of zero counts as lying outside the file.
TEST(PackIcon, BadIconFilesAreRefusedClearly) {
    std::vector<uint8_t> good = Ico({Dib(16, 1), Dib(32, 2)});
    ASSERT_EQ(ParseIconFile(good, "x").size(), 2u);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
        const char* expected;
    } cases[] = {
        {"too short", [](auto& b) { b.resize(4); }, "not an icon file"},
        {"a bitmap file", [](auto& b) { b[0] = 'B', b[1] = 'M'; }, "not an icon file"},
        {"a cursor", [](auto& b) { b[2] = 2; }, "a cursor file, not an icon file"},
        {"no images", [](auto& b) { b[4] = 0; }, "the icon file holds no images"},
        {"directory cut", [](auto& b) { b[4] = 0xFF, b[5] = 0xFF; }, "the icon file ends inside its directory"},
        {"image beyond the end", [](auto& b) { WriteLE32(&b[6 + 16 + 12], 0xFFFFFFF0u); }, "image 2 of 2 lies outside the file"},
        {"size beyond the end", [](auto& b) { WriteLE32(&b[6 + 8], 0x7FFFFFFFu); }, "image 1 of 2 lies outside the file"},
        {"empty image", [](auto& b) { WriteLE32(&b[6 + 8], 0); }, "image 1 of 2 lies outside the file"},
        {"not a picture", [](auto& b) { std::fill(b.begin() + 38, b.begin() + 78, 0x41); }, "image 1 of 2 is neither a PNG nor a bitmap image"},
        {"two planes", [](auto& b) { b[38 + 12] = 2; }, "image 1 of 2 is neither a PNG nor a bitmap image"},
    };
    for (const Case& c : cases) {
        // Each case spoils a fresh copy, so no edit carries over into the next case.
        std::vector<uint8_t> bytes = good;
        c.spoil(bytes);
        EXPECT_EQ(IconError(bytes), std::string("art/title.ico: error: ") + c.expected) << c.what;
    }
}

TEST(PackIcon, ReplacingGroupsKeepsImagesOthersShare) {
    // Group entries end in a 16-bit image id instead of the .ico file's 32-bit offset, so each
    // entry is 14 bytes; the size field here is a fixed filler.
    auto group = [](std::vector<uint16_t> ids) {
        IconBytes b;
        b.u16(0).u16(1).u16(uint16_t(ids.size()));
        for (uint16_t id : ids) b.u8(16).u8(16).u8(0).u8(0).u16(1).u16(32).u32(100).u16(id);
        return Payload::FromBytes(b.v);
    };
    const uint16_t german = 0x0407;
    ResourceTree tree;
    // Type 3 holds images 1, 2, 3 and 9 and type 14 holds the groups. Group 1 shares image 2 with
    // group 128, and group 198 alone uses image 3.
    for (uint16_t id : {1, 2, 3, 9}) tree[ResKey::Id(3)][ResKey::Id(id)][german] = ResLeaf{Payload::FromBytes(Dib(16, uint8_t(id))), 0};
    tree[ResKey::Id(14)][ResKey::Id(1)][german] = ResLeaf{group({2}), 0};
    tree[ResKey::Id(14)][ResKey::Id(128)][german] = ResLeaf{group({1, 2}), 0};
    tree[ResKey::Id(14)][ResKey::Id(198)][german] = ResLeaf{group({3}), 0};

    std::vector<IconImage> images = ParseIconFile(Ico({Dib(16, 7), Dib(32, 8), Dib(48, 9)}), "x");
    ReplaceGroupIcons(tree, images, {kMainIconGroup, kTrayIconGroup});

    EXPECT_EQ(GroupIconImages(tree, kMainIconGroup), images);
    EXPECT_EQ(GroupIconImages(tree, kTrayIconGroup), images);
    // Image 2 stays for group 1 and image 9 belonged to no replaced group; 1 and 3 were free
    // again, so the new images take 1, 3 and 4.
    auto kept = GroupIconImages(tree, 1);
    ASSERT_TRUE(kept);
    // Group 1 still finds its 16-pixel image of shade 2, so the shared image was neither moved nor
    // overwritten.
    EXPECT_EQ((*kept)[0].data, Dib(16, 2));
    std::vector<uint16_t> ids;
    for (const auto& [name, langs] : tree.at(ResKey::Id(3))) {
        ids.push_back(name.id);
        EXPECT_TRUE(langs.count(german)) << name.id;
    }
    EXPECT_EQ(ids, (std::vector<uint16_t>{1, 2, 3, 4, 9}));
    // Group 128's entry still exists under its language after the replacement.
    EXPECT_TRUE(tree.at(ResKey::Id(14)).at(ResKey::Id(128)).count(german));

    // Written as an .ico file, the images read back the same.
    EXPECT_EQ(ParseIconFile(IconFile(images), "y"), images);

    // A stub without icons gets both groups.
    ResourceTree bare;
    ReplaceGroupIcons(bare, images, {kMainIconGroup, kTrayIconGroup});
    EXPECT_EQ(GroupIconImages(bare, kTrayIconGroup), images);
    // In an empty tree the three new images take three ids, and nothing else is added under type
    // 3.
    EXPECT_EQ(bare.at(ResKey::Id(3)).size(), 3u);
}
