// Writing and reading VS_VERSIONINFO trees: every node is a length, a value length, a type, a
// zero-ended UTF-16 key, then its value and its children, each started on four bytes.
#include "version_resource.h"

#include <cctype>

#include "app/byte_stream.h"
#include "port/byte_order.h"

namespace vantor::pack {

namespace {

constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr uint32_t kFixedStructVersion = 0x00010000;
constexpr uint32_t kFixedFlagsMask = 0x3F;
constexpr uint32_t kOsNtWindows32 = 0x00040004;
constexpr uint32_t kFileTypeApp = 1;
// Thirteen 32-bit fields, matching the count of values FixedInfo writes.
constexpr size_t kFixedInfoSize = 52;
constexpr uint16_t kTypeBinary = 0, kTypeText = 1;
constexpr uint16_t kLanguageUsEnglish = 0x0409, kCodePageUnicode = 1200;
const char16_t kStringTableKey[] = u"040904B0";
constexpr size_t kMaxTextUnits = 255;

// Pads with zero bytes to the next multiple of four, counted from the vector's start, so a node's
// children line up only because every node is itself placed at an aligned offset.
void Pad4(std::vector<uint8_t>& out) {
    while (out.size() % 4) out.push_back(0);
}

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) { PutU16(out, uint16_t(v)), PutU16(out, uint16_t(v >> 16)); }

// Writes the units little-endian, then one zero unit, so "Acme" takes 10 bytes.
void PutUtf16(std::vector<uint8_t>& out, std::u16string_view text) {
    for (char16_t unit : text) PutU16(out, uint16_t(unit));
    PutU16(out, 0);
}

// One node; `valueLength` counts bytes for binary values and UTF-16 units for texts.
std::vector<uint8_t> Node(std::u16string_view key, uint16_t type, const std::vector<uint8_t>& value, uint16_t valueLength,
                          const std::vector<std::vector<uint8_t>>& children = {}) {
    // The six header bytes are zero placeholders, filled in below once the full size is known.
    std::vector<uint8_t> out(6, 0);
    PutUtf16(out, key);
    Pad4(out);
    out.insert(out.end(), value.begin(), value.end());
    for (const auto& child : children) {
        Pad4(out);
        out.insert(out.end(), child.begin(), child.end());
    }
    // The length covers header, key, value and children but no padding after the last child.
    WriteLE16(&out[0], uint16_t(out.size()));
    WriteLE16(&out[2], valueLength);
    WriteLE16(&out[4], type);
    return out;
}

std::vector<uint8_t> TextNode(std::u16string_view key, const std::string& text) {
    std::u16string units = Utf8ToUtf16(text);
    // Node lengths are 16-bit; no shell shows more than this of a text anyway.
    if (units.size() > kMaxTextUnits) units.resize(kMaxTextUnits);
    std::vector<uint8_t> value;
    PutUtf16(value, units);
    // The value length counts units plus the terminator: "Acme" gives 5, with a 10-byte value.
    return Node(key, kTypeText, value, uint16_t(units.size() + 1));
}

std::vector<uint8_t> FixedInfo(const VersionNumber& n) {
    std::vector<uint8_t> out;
    uint32_t high = uint32_t(n[0]) << 16 | n[1], low = uint32_t(n[2]) << 16 | n[3];
    // The order is signature, structure version, file version, product version (the same number
    // twice), flags mask, flags, OS, file type, then three zero fields, 52 bytes in all.
    for (uint32_t v : {kFixedSignature, kFixedStructVersion, high, low, high, low, kFixedFlagsMask, 0u, kOsNtWindows32,
                       kFileTypeApp, 0u, 0u, 0u})
        PutU32(out, v);
    return out;
}

// A bounded view of one node while reading.
struct NodeView {
    std::span<const uint8_t> node;  // the node's own bytes
    std::u16string key;
    uint16_t valueLength = 0, type = 0;
    size_t valueAt = 0;  // offset of the value within `node`
};

// Returns nullopt unless a whole header and a zero-ended key lie inside `bytes`; the value and
// children are left unchecked, and later readers bound them by `node`.
std::optional<NodeView> ReadNode(std::span<const uint8_t> bytes, size_t at) {
    if (at + 6 > bytes.size()) return std::nullopt;
    size_t length = ReadLE16(&bytes[at]);
    // The declared length must cover the header and fit in what remains after `at`.
    if (length < 6 || length > bytes.size() - at) return std::nullopt;
    NodeView v;
    v.node = bytes.subspan(at, length);
    v.valueLength = ReadLE16(&v.node[2]);
    v.type = ReadLE16(&v.node[4]);
    size_t pos = 6;
    for (;;) {
        if (pos + 2 > length) return std::nullopt;
        char16_t unit = char16_t(ReadLE16(&v.node[pos]));
        pos += 2;
        if (!unit) break;
        v.key += unit;
    }
    // Rounds up to four: the key "VS_VERSION_INFO" ends at byte 38, so its value starts at 40.
    v.valueAt = (pos + 3) & ~size_t(3);
    return v;
}

// The children of a node, which start after its value.
std::vector<NodeView> Children(const NodeView& parent, size_t valueBytes) {
    std::vector<NodeView> out;
    // `valueBytes` is given by the caller; the stored value length is not used here.
    size_t at = parent.valueAt + valueBytes;
    while (true) {
        at = (at + 3) & ~size_t(3);
        auto child = ReadNode(parent.node, at);
        // The first node that cannot be read ends the list, and any bytes after it are ignored.
        if (!child) break;
        at += child->node.size();
        out.push_back(std::move(*child));
    }
    return out;
}

// A text value: its units up to the first zero, within the node.
std::string TextValue(const NodeView& v) {
    std::u16string text;
    // Stops at a zero unit or the node's end, whichever comes first, so an unterminated text still
    // reads.
    for (size_t pos = v.valueAt; pos + 2 <= v.node.size(); pos += 2) {
        char16_t unit = char16_t(ReadLE16(&v.node[pos]));
        if (!unit) break;
        text += unit;
    }
    return Utf16ToUtf8(text);
}

}  // namespace

std::optional<VersionNumber> ParseVersionNumber(std::string_view text) {
    VersionNumber n{};
    size_t count = 0, pos = 0;
    while (true) {
        // Fails on an empty text, on a non-digit where a number must start, and on a fifth number:
        // "2.1." and "1.2.3.4.5" both give nullopt.
        if (count == 4 || pos >= text.size() || !std::isdigit(static_cast<unsigned char>(text[pos]))) return std::nullopt;
        uint32_t value = 0;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
            value = value * 10 + uint32_t(text[pos++] - '0');
            // Checked after each digit, so a long run of digits cannot overflow `value`.
            if (value > 0xFFFF) return std::nullopt;
        }
        n[count++] = uint16_t(value);
        // A space ends the number and the rest is ignored; missing parts stay zero from the
        // initialization.
        if (pos == text.size() || text[pos] == ' ') return n;
        if (text[pos] != '.') return std::nullopt;
        ++pos;
    }
}

std::string VersionNumberText(const VersionNumber& n) {
    return std::to_string(n[0]) + "." + std::to_string(n[1]) + "." + std::to_string(n[2]) + "." + std::to_string(n[3]);
}

std::vector<uint8_t> VersionResource(const VersionTexts& t) {
    std::vector<std::vector<uint8_t>> strings;
    auto add = [&](std::u16string_view key, const std::string& value) {
        // Empty texts get no entry, so the table may have no children at all.
        if (!value.empty()) strings.push_back(TextNode(key, value));
    };
    add(u"CompanyName", t.companyName);
    add(u"FileDescription", t.fileDescription);
    add(u"FileVersion", t.version);
    add(u"LegalCopyright", t.legalCopyright);
    add(u"ProductName", t.productName);
    add(u"ProductVersion", t.version);
    std::vector<uint8_t> table = Node(kStringTableKey, kTypeText, {}, 0, strings);
    std::vector<uint8_t> stringInfo = Node(u"StringFileInfo", kTypeText, {}, 0, {table});
    std::vector<uint8_t> translation;
    PutU16(translation, kLanguageUsEnglish), PutU16(translation, kCodePageUnicode);
    std::vector<uint8_t> var = Node(u"Translation", kTypeBinary, translation, uint16_t(translation.size()));
    std::vector<uint8_t> varInfo = Node(u"VarFileInfo", kTypeText, {}, 0, {var});
    // An unparsable version still writes its text entries, but the fixed numbers are 0.0.0.0.
    VersionNumber number = ParseVersionNumber(t.version).value_or(VersionNumber{});
    return Node(u"VS_VERSION_INFO", kTypeBinary, FixedInfo(number), uint16_t(kFixedInfoSize), {stringInfo, varInfo});
}

std::optional<VersionContent> ReadVersionResource(std::span<const uint8_t> bytes) {
    auto root = ReadNode(bytes, 0);
    if (!root || root->key != u"VS_VERSION_INFO") return std::nullopt;
    VersionContent content;
    // This value length is taken as a byte count, so children are looked for after it even when
    // the fixed block is too short to read.
    size_t fixedBytes = root->valueLength;
    if (fixedBytes >= kFixedInfoSize && root->valueAt + kFixedInfoSize <= root->node.size()) {
        const uint8_t* fixed = &root->node[root->valueAt];
        // The signature is checked only when a full fixed block is present; otherwise the version
        // stays 0.0.0.0.
        if (ReadLE32(fixed) != kFixedSignature) return std::nullopt;
        uint32_t high = ReadLE32(fixed + 8), low = ReadLE32(fixed + 12);
        content.fileVersion = {uint16_t(high >> 16), uint16_t(high), uint16_t(low >> 16), uint16_t(low)};
    }
    const std::pair<std::u16string, std::string VersionTexts::*> keys[] = {
        {u"CompanyName", &VersionTexts::companyName},       {u"FileDescription", &VersionTexts::fileDescription},
        {u"FileVersion", &VersionTexts::version},           {u"LegalCopyright", &VersionTexts::legalCopyright},
        {u"ProductName", &VersionTexts::productName}};
    for (const NodeView& info : Children(*root, fixedBytes)) {
        if (info.key != u"StringFileInfo") continue;
        // The value is taken as empty here, so children are looked for right after the key.
        std::vector<NodeView> tables = Children(info, 0);
        if (tables.empty()) break;
        // Only the first table of the first StringFileInfo is read, and a later duplicate key
        // overwrites an earlier one. ProductVersion is not mapped, so `version` comes from
        // FileVersion.
        for (const NodeView& entry : Children(tables.front(), 0))
            for (const auto& [key, member] : keys)
                if (entry.key == key) content.texts.*member = TextValue(entry);
        break;
    }
    return content;
}

}  // namespace vantor::pack
