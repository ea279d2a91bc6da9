// Clip-shape mask files are checked before the system sees them.
#include <gtest/gtest.h>

#include <vector>

#include "player/mask_data.h"

namespace vantor {
namespace {

// Appends v as four bytes, lowest first, so 0x01020304 becomes 04 03 02 01; every field of the
// mask is written this way.
void PutU32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A mask of the given rectangles; the header's fields can be spoiled.
std::vector<uint8_t> Mask(uint32_t rectangles, uint32_t claimed, uint32_t headerSize = 32, uint32_t type = 1,
                          int countAdjust = 0) {
    // The data is a 32-byte header of eight words (header size, type, claimed rectangle count,
    // rectangle bytes, four zeros) followed by 16 bytes per rectangle, so Mask(3, 3) gives 32 + 48
    // = 80 bytes.
    std::vector<uint8_t> data;
    PutU32(data, headerSize);
    PutU32(data, type);
    PutU32(data, claimed);
    PutU32(data, rectangles * 16);
    for (int i = 0; i < 4; ++i) PutU32(data, 0);
    for (uint32_t r = 0; r < rectangles; ++r)
        for (uint32_t v : {0u, r, 10u, r + 1}) PutU32(data, v);
    std::vector<uint8_t> file;
    // The leading count covers the data and the 32 spare bytes added below, so with countAdjust 0
    // it equals the bytes after it: 80 + 32 = 112 for three rectangles.
    PutU32(file, uint32_t(int(data.size()) + 32 + countAdjust));
    file.insert(file.end(), data.begin(), data.end());
    file.resize(file.size() + 32);
    return file;
}

TEST(MaskData, WellFormedMasksPassWithTheirDataOnly) {
    std::vector<uint8_t> file = Mask(3, 3);
    std::optional<std::span<const uint8_t>> data = MaskRegionData(file);
    ASSERT_TRUE(data);
    // The result starts just after the 4-byte count and stops before the spare bytes: 32 + 48 =
    // 80.
    EXPECT_EQ(data->size(), 32u + 3 * 16);
    EXPECT_EQ(data->data(), file.data() + 4);
    EXPECT_TRUE(MaskRegionData(Mask(0, 0))) << "an empty region";
}

TEST(MaskData, MalformedMasksGiveNothing) {
    struct Case {
        std::vector<uint8_t> file;
        const char* what;
    } cases[] = {
        {{}, "empty file"},
        {{1, 2, 3}, "shorter than the count"},
        {Mask(2, 2, 32, 1, 1), "count one byte beyond the file"},
        {Mask(2, 2, 32, 1, -100), "count below header and spare bytes"},
        {Mask(2, 2, 40), "header of the wrong size"},
        {Mask(2, 2, 32, 2), "not rectangles"},
        {Mask(2, 3), "one rectangle more than the data holds"},
        {Mask(2, 0x10000001), "a rectangle count whose byte size wraps 32 bits"},
    };
    // In the last case 0x10000001 × 16 is 0x100000010, whose low 32 bits are 16, below the 32
    // rectangle bytes actually present.
    for (const Case& c : cases) EXPECT_FALSE(MaskRegionData(c.file)) << c.what;
}

}  // namespace
}  // namespace vantor
