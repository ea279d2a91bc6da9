// Icons of a title: an .ico file read and checked, written as the projector's group icons
// (the window's and the tray's), and read back from a title as an .ico file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pe_image.h"

namespace vantor::pack {

// The projector's group icons that a title's icon replaces: the main window's and the tray's.
inline constexpr uint16_t kMainIconGroup = 128;
inline constexpr uint16_t kTrayIconGroup = 198;

struct IconImage {
    uint8_t width = 0, height = 0, colorCount = 0;  // 0 width or height means 256
    uint16_t planes = 0, bitCount = 0;
    std::vector<uint8_t> data;  // PNG or a DIB with its mask

    bool operator==(const IconImage&) const = default;
};

// Every image of an .ico file. Throws InputError "FILE: error: ..." when it is not one.
std::vector<IconImage> ReadIconFile(const std::string& path);
std::vector<IconImage> ParseIconFile(const std::vector<uint8_t>& bytes, const std::string& path);

// Makes `groups` name `images`: the images the old groups used alone are dropped, the new
// ones get free icon ids. The groups keep the language they had (else US English).
void ReplaceGroupIcons(ResourceTree& tree, const std::vector<IconImage>& images, const std::vector<uint16_t>& groups);

// The images of a group icon; nullopt when the group is missing or malformed.
std::optional<std::vector<IconImage>> GroupIconImages(const ResourceTree& tree, uint16_t group);
// An .ico file of those images.
std::vector<uint8_t> IconFile(const std::vector<IconImage>& images);

}  // namespace vantor::pack
