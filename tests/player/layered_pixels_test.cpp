// The transparent window's alpha from the two renderings of the movie.
#include <gtest/gtest.h>

#include "player/layered_pixels.h"

namespace vantor {
namespace {

TEST(LayeredPixels, AlphaFromTheTwoRenderings) {
    struct Case {
        uint32_t onBlack, onWhite, expected;
        const char* what;
    } cases[] = {
        {0x00123456, 0x00123456, 0xFF123456, "opaque in both: alpha 255, colour kept"},
        {0x00000000, 0x00FFFFFF, 0x00000000, "black on black, white on white: fully clear"},
        {0x00800000, 0x00FF7F7F, 0x80800000, "half-covered red"},
        {0x00FFFFFF, 0x00000000, 0xFFFFFFFF, "white darker than black (a frame changed between): clamped"},
        {0x00C0C010, 0x00FFFFF0, 0x1F1F1F10, "colour above alpha is cut to alpha"},
        {0xAB000000, 0x00FFFFFF, 0x00000000, "the unused top byte is ignored"},
    };
    // Half-covered red: each channel differs by 0x7F between the renderings, so alpha is 0x80 and
    // red stays 0x80; in the cut case blue gives alpha 0x1F, so red and green of 0xC0 drop to 0x1F
    // while blue's 0x10 stays.
    for (const Case& c : cases) {
        uint32_t pixel = c.onBlack;
        // The buffer that held the render on black is overwritten in place with the result; the
        // last argument is a pixel count.
        ComposeLayeredPixels(&pixel, &c.onWhite, 1);
        EXPECT_EQ(pixel, c.expected) << c.what;
    }
}

}  // namespace
}  // namespace vantor
