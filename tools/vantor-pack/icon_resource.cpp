// .ico files and RT_GROUP_ICON / RT_ICON resources. An .ico file is a 6-byte header (0, type
// 1, count) and 16-byte entries pointing at the images; a group icon holds the same entries
// with a 2-byte icon id in place of the file offset.
#include "icon_resource.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "json.h"
#include "port/byte_order.h"

namespace vantor::pack {

namespace {

// Reads and checks .ico files into IconImage lists, writes such lists back as .ico bytes, and
// moves images in and out of a ResourceTree's group-icon (type 14) and icon (type 3) tables. File
// entries and group entries share their first 12 bytes, so width, height, colour count, planes,
// bit count and size are copied the same way in both directions. Only the last field differs: a
// file entry has a 4-byte data offset there, and a group entry has a 2-byte icon id.
constexpr uint16_t kIconType = 3, kGroupIconType = 14;
constexpr uint16_t kLanguageUsEnglish = 0x0409;
constexpr size_t kFileHeader = 6, kFileEntry = 16, kGroupEntry = 14;
const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// A PNG image, or a DIB whose header Windows accepts for icons.
bool PlausibleImage(const std::vector<uint8_t>& data) {
    // A PNG signature is accepted on its own. Anything else must parse as a DIB info header of at
    // least 40 bytes that fits in the data, with positive sizes, one plane and one of the listed
    // bit counts.
    if (data.size() >= sizeof kPngSignature && std::memcmp(data.data(), kPngSignature, sizeof kPngSignature) == 0) return true;
    if (data.size() < 40) return false;
    uint32_t headerSize = ReadLE32(&data[0]);
    int32_t width = int32_t(ReadLE32(&data[4])), height = int32_t(ReadLE32(&data[8]));
    uint16_t planes = ReadLE16(&data[12]), bits = ReadLE16(&data[14]);
    bool knownBits = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    return headerSize >= 40 && headerSize <= data.size() && width > 0 && height > 0 && planes == 1 && knownBits;
}

ResKey Id(uint16_t id) { return ResKey::Id(id); }

// The icon ids a group names (empty when it is malformed).
std::vector<uint16_t> GroupIds(const std::vector<uint8_t>& group) {
    std::vector<uint16_t> ids;
    if (group.size() < kFileHeader) return ids;
    size_t count = ReadLE16(&group[4]);
    // The whole directory must fit. Two entries need 6 + 2 * 14 = 34 bytes, and a shorter group
    // yields no ids at all rather than a partial list.
    if (kFileHeader + count * kGroupEntry > group.size()) return ids;
    for (size_t i = 0; i < count; ++i) ids.push_back(ReadLE16(&group[kFileHeader + i * kGroupEntry + 12]));
    return ids;
}

}  // namespace

std::vector<IconImage> ParseIconFile(const std::vector<uint8_t>& bytes, const std::string& path) {
    auto fail = [&](const std::string& why) -> void { throw InputError(path, {0, 0}, why); };
    if (bytes.size() < kFileHeader || ReadLE16(&bytes[0]) != 0) fail("not an icon file");
    uint16_t type = ReadLE16(&bytes[2]), count = ReadLE16(&bytes[4]);
    if (type == 2) fail("a cursor file, not an icon file");
    if (type != 1) fail("not an icon file");
    if (count == 0) fail("the icon file holds no images");
    // Three entries need 6 + 3 * 16 = 54 bytes before any image is looked at.
    if (kFileHeader + size_t(count) * kFileEntry > bytes.size()) fail("the icon file ends inside its directory");
    std::vector<IconImage> images;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = &bytes[kFileHeader + i * kFileEntry];
        uint32_t size = ReadLE32(e + 8), offset = ReadLE32(e + 12);
        std::string which = "image " + std::to_string(i + 1) + " of " + std::to_string(count);
        // Offset is checked against the length first, so size can be compared with the remaining
        // length without offset + size overflowing. Empty images are rejected too.
        if (size == 0 || offset > bytes.size() || size > bytes.size() - offset) fail(which + " lies outside the file");
        // Byte 3 of the entry is skipped. The image bytes are copied into the IconImage, and any
        // failing image aborts the whole parse.
        IconImage image{e[0], e[1], e[2], ReadLE16(e + 4), ReadLE16(e + 6), {bytes.begin() + offset, bytes.begin() + offset + size}};
        if (!PlausibleImage(image.data)) fail(which + " is neither a PNG nor a bitmap image");
        images.push_back(std::move(image));
    }
    return images;
}

std::vector<IconImage> ReadIconFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw InputError(path, {0, 0}, "cannot read the icon file");
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return ParseIconFile(bytes, path);
}

void ReplaceGroupIcons(ResourceTree& tree, const std::vector<IconImage>& images, const std::vector<uint16_t>& groups) {
    auto& groupTable = tree[Id(kGroupIconType)];
    auto& iconTable = tree[Id(kIconType)];
    // US English is used only when no listed group is found. Otherwise the language comes from the
    // first listed group, and the last of its languages wins if it has several.
    uint16_t language = kLanguageUsEnglish;
    // Images that a group we keep still names must stay.
    std::set<uint16_t> dropped, kept;
    for (const auto& [name, langs] : groupTable) {
        // Only numeric groups listed in groups are replaced. Named groups and unlisted ids stay,
        // and the icons they name are counted as kept.
        bool replaced = !name.named && std::find(groups.begin(), groups.end(), name.id) != groups.end();
        for (const auto& [lang, leaf] : langs) {
            if (replaced && name.id == groups.front()) language = lang;
            for (uint16_t id : GroupIds(leaf.data.Read())) (replaced ? dropped : kept).insert(id);
        }
    }
    // Ids named by both a replaced and a kept group stay. If group 128 names icons 1 and 2 and a
    // kept group 5 names 2, only icon 1 is erased.
    for (uint16_t id : dropped)
        if (!kept.count(id)) iconTable.erase(Id(id));
    for (uint16_t group : groups) groupTable.erase(Id(group));

    std::vector<uint8_t> group(kFileHeader, 0);
    WriteLE16(&group[2], 1);
    WriteLE16(&group[4], uint16_t(images.size()));
    // Ids start at 1 and skip those still in use, so freed ids are reused. With icons 1 and 3
    // left, three images get 2, 4 and 5.
    uint16_t next = 1;
    for (const IconImage& image : images) {
        while (iconTable.count(Id(next))) ++next;
        iconTable[Id(next)][language] = ResLeaf{Payload::FromBytes(image.data), 0};
        uint8_t entry[kGroupEntry] = {image.width, image.height, image.colorCount, 0};
        WriteLE16(entry + 4, image.planes);
        WriteLE16(entry + 6, image.bitCount);
        WriteLE32(entry + 8, uint32_t(image.data.size()));
        // The icon id takes the place of the file's 4-byte offset, which is why a group entry is
        // two bytes shorter.
        WriteLE16(entry + 12, next);
        group.insert(group.end(), entry, entry + kGroupEntry);
        ++next;
    }
    for (uint16_t id : groups) groupTable[Id(id)][language] = ResLeaf{Payload::FromBytes(group), 0};
}

std::optional<std::vector<IconImage>> GroupIconImages(const ResourceTree& tree, uint16_t groupId) {
    auto groups = tree.find(Id(kGroupIconType));
    auto icons = tree.find(Id(kIconType));
    if (groups == tree.end() || icons == tree.end()) return std::nullopt;
    auto group = groups->second.find(Id(groupId));
    if (group == groups->second.end() || group->second.empty()) return std::nullopt;
    // Only the first language entry of the group, and of each icon, is used.
    std::vector<uint8_t> bytes = group->second.begin()->second.data.Read();
    std::vector<uint16_t> ids = GroupIds(bytes);
    if (ids.empty()) return std::nullopt;
    std::vector<IconImage> images;
    for (size_t i = 0; i < ids.size(); ++i) {
        auto icon = icons->second.find(Id(ids[i]));
        // One missing icon makes the whole result nullopt rather than a shorter list.
        if (icon == icons->second.end() || icon->second.empty()) return std::nullopt;
        const uint8_t* e = &bytes[kFileHeader + i * kGroupEntry];
        images.push_back({e[0], e[1], e[2], ReadLE16(e + 4), ReadLE16(e + 6), icon->second.begin()->second.data.Read()});
    }
    return images;
}

std::vector<uint8_t> IconFile(const std::vector<IconImage>& images) {
    std::vector<uint8_t> out(kFileHeader + images.size() * kFileEntry, 0);
    WriteLE16(&out[2], 1);
    WriteLE16(&out[4], uint16_t(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        uint8_t* e = &out[kFileHeader + i * kFileEntry];
        e[0] = images[i].width, e[1] = images[i].height, e[2] = images[i].colorCount;
        WriteLE16(e + 4, images[i].planes);
        WriteLE16(e + 6, images[i].bitCount);
        WriteLE32(e + 8, uint32_t(images[i].data.size()));
        // The offset is the current length, which is where this image's data goes next. With two
        // images, the first starts at 6 + 2 * 16 = 38 and the second at 38 plus the first's size.
        WriteLE32(e + 12, uint32_t(out.size()));
        out.insert(out.end(), images[i].data.begin(), images[i].data.end());
    }
    return out;
}

}  // namespace vantor::pack
