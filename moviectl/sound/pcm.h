// Decoded sound: 16-bit samples, interleaved by channel, at the rate the sound was made at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace moviectl {

struct Pcm {
  uint32_t rate = 44100;
  int channels = 1;
  std::vector<int16_t> samples;
  size_t frames() const { return channels > 0 ? samples.size() / size_t(channels) : 0; }
};

}  // namespace moviectl
