/*
 * Builds storage descriptor buffers byte by byte and checks what ParseStorageDescriptor reads from
 * them: model, serial and revision texts found through offsets in the 36-byte fixed part, plus the
 * removable flag. Descriptor appends each text with its NUL and keeps both that text's offset
 * field and the size field at byte 4 in step with the buffer. Tests then spoil one offset, cut the
 * buffer or lower the size field, to show that only the affected text is lost. A buffer or size
 * field shorter than the fixed part gives no result at all.
 */
#include "hostlib/shell/disk_identity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/byte_order.h"

namespace vantor::hostlib {
namespace {

// A descriptor as the storage query returns it: the fixed part, then the texts the offsets
// name (each with its NUL).
struct Descriptor {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(36, 0);

    Descriptor() { WriteLE32(bytes.data() + 4, 36); }
    // The offset is set to the current end, where the text then goes. The size field is rewritten
    // after each append so it covers the whole buffer.
    Descriptor& Text(size_t field, const std::string& text) {
        WriteLE32(bytes.data() + field, uint32_t(bytes.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        WriteLE32(bytes.data() + 4, uint32_t(bytes.size()));
        return *this;
    }
    Descriptor& Field(size_t at, uint32_t value) {
        WriteLE32(bytes.data() + at, value);
        return *this;
    }
};

constexpr size_t kVendor = 12, kProduct = 16, kRevision = 20, kSerial = 24, kSize = 4;

TEST(DiskIdentity, ReadsTheTextsTheOffsetsName) {
    Descriptor d;
    // Vendor and product are each trimmed of spaces and joined by one space to form the model; the
    // serial is trimmed too.
    d.Text(kVendor, "ACME    ").Text(kProduct, "  Disk 9000 ").Text(kRevision, "1.0A").Text(kSerial, "  SN123 ");
    // A nonzero byte 10 marks the disk removable.
    d.bytes[10] = 1;
    std::optional<DiskIdentity> id = ParseStorageDescriptor(d.bytes);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->modelNumber, "ACME Disk 9000");
    EXPECT_EQ(id->serialNumber, "SN123");
    EXPECT_EQ(id->revisionNumber, "1.0A");
    EXPECT_TRUE(id->removable);
}

TEST(DiskIdentity, TextsAreCappedAtTheirFieldSizes) {
    Descriptor d;
    d.Text(kProduct, std::string(60, 'M')).Text(kSerial, std::string(30, 'S')).Text(kRevision, "REVISION12");
    std::optional<DiskIdentity> id = ParseStorageDescriptor(d.bytes);
    ASSERT_TRUE(id);
    // Model, serial and revision stop at 40, 20 and 8 characters.
    EXPECT_EQ(id->modelNumber, std::string(40, 'M'));
    EXPECT_EQ(id->serialNumber, std::string(20, 'S'));
    EXPECT_EQ(id->revisionNumber, "REVISION");
    EXPECT_FALSE(id->removable);
}

// A driver's offsets are not trusted: each bad one costs its text, never a read outside the
// bytes returned.
TEST(DiskIdentity, BadOffsetsGiveEmptyTexts) {
    Descriptor base;
    base.Text(kProduct, "Good");
    struct Case {
        const char* what;
        size_t field;
        uint32_t offset;
    } cases[] = {
        {"beyond the bytes", kVendor, 5000},
        {"at the very end", kVendor, 0},  // replaced below by the size of the bytes
        {"inside the fixed part", kSerial, 8},
        {"largest offset", kRevision, 0xFFFFFFFFu},
    };
    for (Case c : cases) {
        // Each case spoils one offset of a copy of the same descriptor. Serial and revision
        // offsets that are never set stay at zero, inside the fixed part, so those texts are empty
        // in every case.
        Descriptor d = base;
        d.Field(c.field, c.offset ? c.offset : uint32_t(d.bytes.size()));
        std::optional<DiskIdentity> id = ParseStorageDescriptor(d.bytes);
        ASSERT_TRUE(id) << c.what;
        EXPECT_EQ(id->modelNumber, "Good") << c.what;
        EXPECT_EQ(id->serialNumber, "") << c.what;
        EXPECT_EQ(id->revisionNumber, "") << c.what;
    }
}

// A text counts only if its NUL lies within both the buffer and the length the size field gives.
TEST(DiskIdentity, TextsEndWithTheBytesTheSizeFieldCovers) {
    Descriptor d;
    d.Text(kProduct, "Model").Text(kSerial, "Serial");
    std::vector<uint8_t> cut(d.bytes.begin(), d.bytes.end() - 1);  // the serial's NUL is missing
    std::optional<DiskIdentity> id = ParseStorageDescriptor(cut);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->modelNumber, "Model");
    EXPECT_EQ(id->serialNumber, "");

    d.Field(kSize, uint32_t(d.bytes.size() - 3));  // the size field ends the serial early
    id = ParseStorageDescriptor(d.bytes);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->serialNumber, "");
}

TEST(DiskIdentity, TooShortForADescriptorGivesNothing) {
    Descriptor d;
    // 35 bytes (one short of the fixed part), a size field of 20, and no bytes at all each give no
    // descriptor.
    EXPECT_FALSE(ParseStorageDescriptor(std::span(d.bytes).first(35)));
    EXPECT_FALSE(ParseStorageDescriptor(d.Field(kSize, 20).bytes));
    EXPECT_FALSE(ParseStorageDescriptor({}));
}

}  // namespace
}  // namespace vantor::hostlib
