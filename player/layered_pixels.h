// The transparent window's pixels: the movie is drawn twice, once on black and once on white;
// what differs between the two renderings is how much of the background shows through.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantor {

// Turns the rendering on black (32-bit BGRA words, top byte unused) into premultiplied
// pixels with alpha, using the rendering on white. Alpha is 255 minus the difference of the
// blue channels, clamped to 0..255; no colour channel exceeds the alpha, so the result is
// valid premultiplied data even where the two renderings disagree (rounding, animation).
void ComposeLayeredPixels(uint32_t* onBlack, const uint32_t* onWhite, size_t count);

}  // namespace vantor
