/*
 * Builds the layered window's pixels from two renderings. For example, blue 0x40 on black and 0xC0
 * on white give a difference of 128, so alpha is 127 and every channel is capped at 127.
 */
#include "player/layered_pixels.h"

#include <algorithm>

namespace vantor {

void ComposeLayeredPixels(uint32_t* onBlack, const uint32_t* onWhite, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint32_t black = onBlack[i];
        int difference = int(onWhite[i] & 0xFF) - int(black & 0xFF);
        uint32_t alpha = uint32_t(std::clamp(255 - difference, 0, 255));
        uint32_t b = std::min(black & 0xFF, alpha);
        uint32_t g = std::min((black >> 8) & 0xFF, alpha);
        uint32_t r = std::min((black >> 16) & 0xFF, alpha);
        onBlack[i] = (alpha << 24) | (r << 16) | (g << 8) | b;
    }
}

}  // namespace vantor
