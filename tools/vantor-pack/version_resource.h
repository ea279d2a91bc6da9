// The title's version resource: what Explorer and installers show as its product name,
// company, description, copyright and version.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::pack {

struct VersionTexts {
    std::string productName, companyName, fileDescription, legalCopyright, version;

    bool Empty() const { return productName.empty() && companyName.empty() && fileDescription.empty() && legalCopyright.empty() && version.empty(); }
    bool operator==(const VersionTexts&) const = default;
};

using VersionNumber = std::array<uint16_t, 4>;

// The number a version text starts with: one to four dot-separated numbers up to 65535,
// missing ones zero ("2.1" and "2.1 beta" give 2.1.0.0); nullopt when the text starts otherwise.
std::optional<VersionNumber> ParseVersionNumber(std::string_view text);
std::string VersionNumberText(const VersionNumber& number);

// A VS_VERSIONINFO resource: US English Unicode string table with the texts that are not
// empty (each cut to 255 UTF-16 units) (the version as file and product version) and fixed file information whose numbers
// come from the version text (0.0.0.0 when it starts with none).
std::vector<uint8_t> VersionResource(const VersionTexts& texts);

struct VersionContent {
    VersionTexts texts;
    VersionNumber fileVersion{};
};
// The first string table and the fixed numbers of a version resource; nullopt when the
// resource is malformed. Reads only within `bytes`.
std::optional<VersionContent> ReadVersionResource(std::span<const uint8_t> bytes);

}  // namespace vantor::pack
