/*
 * Reads and writes the packed menu resource. CMenuReader walks a byte span with a cursor and
 * checks the bytes left before every read, so bad data just makes a call return false.
 * ParseMenuResource skips the header, then reads the item tree through Items and Item, which call
 * each other for pop-ups. The Put functions write the same layout in the same order, so
 * SerializeMenuResource's output parses back to the same items.
 */
#include "hostlib/window/menu_resource.h"

namespace vantor::hostlib {

namespace {

// The smallest an item can be: its flag word, two skipped words and three empty strings.
constexpr size_t kMinItemSize = 6 * 4;

class CMenuReader {
public:
    explicit CMenuReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    bool Word(uint32_t& value) {
        if (Left() < 4) return false;
        const uint8_t* p = bytes_.data() + at_;
        // Little-endian: the bytes 01 02 00 00 read as 0x201.
        value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        at_ += 4;
        return true;
    }

    bool Text(std::u16string& text) {
        uint32_t count;
        // Checking count against Left()/2 rejects a length the remaining bytes cannot hold before
        // resize allocates room for it.
        if (!Word(count) || count > Left() / 2) return false;
        text.resize(count);
        for (uint32_t i = 0; i < count; ++i, at_ += 2)
            text[i] = char16_t(bytes_[at_] | bytes_[at_ + 1] << 8);
        return true;
    }

    bool Skip(int words) {
        uint32_t ignored;
        for (int i = 0; i < words; ++i)
            if (!Word(ignored)) return false;
        return true;
    }

    bool Items(std::vector<CMenuItemSpec>& items, int depth) {
        uint32_t count;
        // Each item takes at least kMinItemSize bytes, so 100 bytes left allow at most 4 items.
        // This bounds the resize when the data holds a huge count.
        if (depth > kMaxMenuDepth || !Word(count) || count > Left() / kMinItemSize) return false;
        items.resize(count);
        for (CMenuItemSpec& item : items)
            if (!Item(item, depth)) return false;
        return true;
    }

private:
    bool Item(CMenuItemSpec& item, int depth) {
        if (!Word(item.flags) || !Skip(2) || !Text(item.id) || !Text(item.caption) || !Text(item.iconFile))
            return false;
        // Only pop-ups carry a nested list, read one level deeper so the depth check applies.
        return !(item.flags & MenuItemPopup) || Items(item.children, depth + 1);
    }

    size_t Left() const { return bytes_.size() - at_; }

    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

void PutWord(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(value >> shift));
}

void PutText(std::vector<uint8_t>& out, std::u16string_view text) {
    PutWord(out, uint32_t(text.size()));
    for (char16_t unit : text) {
        out.push_back(uint8_t(unit));
        out.push_back(uint8_t(unit >> 8));
    }
}

void PutItems(std::vector<uint8_t>& out, const std::vector<CMenuItemSpec>& items) {
    PutWord(out, uint32_t(items.size()));
    for (const CMenuItemSpec& item : items) {
        PutWord(out, item.flags);
        // The two words the reader skips are written as zero.
        PutWord(out, 0);
        PutWord(out, 0);
        PutText(out, item.id);
        PutText(out, item.caption);
        PutText(out, item.iconFile);
        if (item.flags & MenuItemPopup) PutItems(out, item.children);
    }
}

}  // namespace

std::optional<std::vector<CMenuItemSpec>> ParseMenuResource(std::span<const uint8_t> bytes) {
    CMenuReader reader(bytes);
    std::u16string ignored;
    if (!reader.Skip(3) || !reader.Text(ignored) || !reader.Text(ignored) || !reader.Text(ignored))
        return std::nullopt;
    std::vector<CMenuItemSpec> items;
    if (!reader.Items(items, 0)) return std::nullopt;
    return items;
}

std::vector<uint8_t> SerializeMenuResource(const std::vector<CMenuItemSpec>& items) {
    std::vector<uint8_t> out;
    // The header is three zero words and three empty strings, matching what ParseMenuResource
    // skips.
    for (int i = 0; i < 3; ++i) PutWord(out, 0);
    for (int i = 0; i < 3; ++i) PutText(out, u"");
    PutItems(out, items);
    return out;
}

}  // namespace vantor::hostlib
