// The movie format's ADPCM: packets of 4096 samples per channel, each opening with a
// 16-bit sample and a step index per channel, then 2- to 5-bit codes per sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace moviectl {

// Appends the decoded samples (interleaved by channel) to `out`, at most `maxFrames` frames;
// data that ends inside a packet ends the sound there.
void decodeAdpcm(const uint8_t* data, size_t size, int channels, size_t maxFrames, std::vector<int16_t>& out);

}  // namespace moviectl
