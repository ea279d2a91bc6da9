/*
 * Decodes the movie format's ADPCM sound into interleaved 16-bit samples. BitReader reads the data
 * most significant bit first. The stream opens with 2 bits that give the code size. Each packet
 * then gives, for each channel, a 16-bit sample and a 6-bit step index, which seed a ChannelState.
 * Up to 4095 codes per channel follow, each read in turn by ChannelState::step. That state carries
 * over from code to code until the next packet header replaces it.
 */
#include "moviectl/sound/adpcm_decoder.h"

#include <algorithm>

#include "moviectl/sound/adpcm_tables.h"

namespace moviectl {

namespace {

class BitReader {
 public:
  BitReader(const uint8_t* p, size_t n) : p_(p), bits_(n * 8) {}
  size_t left() const { return bits_ - pos_; }
  // take does not check bounds, so callers must check left() first.
  uint32_t take(unsigned n) {
    uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i, ++pos_) v = (v << 1) | ((p_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1);
    return v;
  }

 private:
  const uint8_t* p_;
  size_t bits_;
  size_t pos_ = 0;
};

struct ChannelState {
  int sample = 0;
  int index = 0;

  int16_t step(uint32_t code, unsigned bits, const int* moves) {
    uint32_t signBit = 1u << (bits - 1);
    int step = kAdpcmStepSizes[index];
    int difference = 0;
    // The magnitude bits add the step halved once per bit position. With 4-bit code 0101,
    // difference is step/2... more exactly step>>2 + step>>3 plus the final quarter-step term,
    // applied as sample plus difference because the sign bit is clear.
    for (uint32_t k = signBit >> 1; k; k >>= 1, step >>= 1)
      if (code & k) difference += step;
    difference += step;
    sample = std::clamp(code & signBit ? sample - difference : sample + difference, -32768, 32767);
    // The index follows the moves row for the magnitude and stays within 0..88, which matches the
    // 89 step sizes.
    index = std::clamp(index + moves[code & (signBit - 1)], 0, 88);
    return int16_t(sample);
  }
};

}  // namespace

void decodeAdpcm(const uint8_t* data, size_t size, int channels, size_t maxFrames, std::vector<int16_t>& out) {
  if (channels < 1 || channels > 2 || size == 0) return;
  BitReader in(data, size);
  unsigned bits = in.take(2) + 2;
  const int* moves = kAdpcmIndexMoves[bits - 2];
  ChannelState state[2];
  size_t frames = 0;
  // A packet header needs 22 bits per channel, and a shorter tail ends decoding.
  while (frames < maxFrames && in.left() >= size_t(22 * channels)) {
    for (int c = 0; c < channels; ++c) {
      // The int16_t cast sign-extends the 16 raw bits into the signed seed sample.
      state[c].sample = int16_t(in.take(16));
      state[c].index = std::min<int>(int(in.take(6)), 88);
      out.push_back(int16_t(state[c].sample));
    }
    ++frames;
    // The header sample counts as the packet's first frame, so codes fill the remaining 4095
    // frames.
    for (size_t i = 1; i < kAdpcmPacketFrames && frames < maxFrames && in.left() >= size_t(bits) * channels; ++i) {
      for (int c = 0; c < channels; ++c) out.push_back(state[c].step(in.take(bits), bits, moves));
      ++frames;
    }
  }
}

}  // namespace moviectl
