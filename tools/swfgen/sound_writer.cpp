/*
 * Turns synthesised tones and MP3 files into the sample data a movie holds, and writes the tag
 * bodies that define, start and stream sounds. synthesizeTone makes 16-bit samples; encodeSamples
 * packs them as ADPCM, through BitWriter and one AdpcmEncoderChannel per channel, or as raw
 * little-endian words, while mp3File copies whole frames found by readMp3Frame. defineSoundBody
 * and toneStream both go through shapeByte, so an EncodedSound's rate must be one that rateCode
 * accepts. toneStream synthesises one tone, cuts it into per-frame pieces and encodes each piece
 * on its own.
 */
#include "sound_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "moviectl/sound/adpcm_tables.h"

namespace swfgen {

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian with the low byte first, so 0x1234 appends 34 12; bits above 16 are dropped.
void put16(Bytes& b, unsigned v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Gives the 2-bit rate field of the shape byte; any other rate throws, which is also how mp3File
// rejects a 48000 Hz or 32000 Hz file.
unsigned rateCode(uint32_t rate) {
  switch (rate) {
    case 5512: return 0;
    case 11025: return 1;
    case 22050: return 2;
    case 44100: return 3;
    default: throw std::runtime_error("sound rates are 5512, 11025, 22050 or 44100");
  }
}

uint8_t shapeByte(const EncodedSound& s) {
  // Format goes in bits 4-7, the rate code in bits 2-3, the size bit (bit 1) is always set and bit
  // 0 marks stereo; ADPCM at 22050 Hz mono gives 1<<4 | 2<<2 | 2 = 0x1A.
  return uint8_t(s.format << 4 | rateCode(s.rate) << 2 | 1u << 1 | (s.stereo ? 1u : 0u));
}

// Packs values most significant bit first into bytes appended to out_; a partial byte waits in
// acc_ until 8 bits have gathered, so finish must be the last call or up to 7 bits are lost.
class BitWriter {
 public:
  explicit BitWriter(Bytes& out) : out_(out) {}
  void put(uint32_t value, unsigned bits) {
    // i counts down from bits-1 to 0, so the value's top bit enters first: put(2, 2) appends 1
    // then 0.
    for (unsigned i = bits; i-- > 0;) {
      acc_ = uint8_t(acc_ << 1 | ((value >> i) & 1));
      if (++count_ == 8) flush();
    }
  }
  void finish() {
    if (count_) {
      // Left-aligns the leftover bits and zero-fills the rest: after the three bits 101, acc_
      // becomes 10100000.
      acc_ = uint8_t(acc_ << (8 - count_));
      flush();
    }
  }

 private:
  void flush() {
    out_.push_back(acc_);
    acc_ = 0;
    count_ = 0;
  }
  Bytes& out_;
  uint8_t acc_ = 0;
  unsigned count_ = 0;
};

// Chooses each code as the decoder will read it back, so predictor and step index stay in
// step with the decoder's.
struct AdpcmEncoderChannel {
  int predicted = 0;
  int index = 0;

  // The sign goes in the top bit of the code and the magnitude bits are set greedily against a
  // step halved once per bit. If the step at index were 16 and the difference 27, bit 4 is set (11
  // left), bit 2 is set (3 left) and bit 1 is not, giving code 6; the decoder then rebuilds 16 + 8
  // + 2 = 26 and predicted moves up by 26.
  uint32_t encode(int sample, unsigned bits) {
    // For 4-bit codes signBit is 8 and both loops visit the magnitude bits 4, 2 and 1.
    uint32_t signBit = 1u << (bits - 1);
    int difference = sample - predicted;
    uint32_t code = difference < 0 ? signBit : 0;
    difference = std::abs(difference);
    int step = moviectl::kAdpcmStepSizes[index];
    for (uint32_t k = signBit >> 1; k; k >>= 1, step >>= 1)
      if (difference >= step) {
        code |= k;
        difference -= step;
      }
    // What the decoder reconstructs from this code.
    step = moviectl::kAdpcmStepSizes[index];
    int delta = 0;
    for (uint32_t k = signBit >> 1; k; k >>= 1, step >>= 1)
      if (code & k) delta += step;
    // After the loop, step has been halved once per magnitude bit; adding it once more is the
    // decoder's rounding term.
    delta += step;
    // The prediction follows the reconstructed value rather than the input sample, so encoder and
    // decoder keep the same predictor; the clamp keeps it inside the 16-bit range.
    predicted = std::clamp(code & signBit ? predicted - delta : predicted + delta, -32768, 32767);
    // The table row is picked by code width (bits - 2, so row 2 for 4-bit codes) and the column by
    // the magnitude bits alone; the index is held within 0..88.
    index = std::clamp(index + moviectl::kAdpcmIndexMoves[bits - 2][code & (signBit - 1)], 0, 88);
    return code;
  }
};

// After a 2-bit header holding code width minus 2, the first frame of every
// kAdpcmPacketFrames-frame packet carries each channel's raw 16-bit sample and 6-bit step index,
// and resets predicted to that sample; every other frame carries one code per channel. The step
// index carries over from the previous packet. state has room for two channels, so channels must
// be 1 or 2, and a trailing partial frame is dropped by the division.
Bytes encodeAdpcm(const std::vector<int16_t>& samples, int channels) {
  constexpr unsigned kBits = 4;
  Bytes out;
  BitWriter w(out);
  w.put(kBits - 2, 2);
  size_t frames = samples.size() / size_t(channels);
  AdpcmEncoderChannel state[2];
  for (size_t f = 0; f < frames; ++f) {
    if (f % moviectl::kAdpcmPacketFrames == 0) {
      for (int c = 0; c < channels; ++c) {
        state[c].predicted = samples[f * channels + c];
        w.put(uint16_t(samples[f * channels + c]), 16);
        w.put(uint32_t(state[c].index), 6);
      }
      continue;
    }
    for (int c = 0; c < channels; ++c) w.put(state[c].encode(samples[f * channels + c], kBits), kBits);
  }
  w.finish();
  return out;
}

// from and to index samples, not frames; each sample becomes a little-endian 16-bit word.
Bytes rawBytes(const std::vector<int16_t>& samples, size_t from, size_t to) {
  Bytes out;
  for (size_t i = from; i < to; ++i) put16(out, uint16_t(samples[i]));
  return out;
}

// sampleCount counts frames, so 2000 stereo samples report 1000. With no samples this still fills
// format, rate and stereo, which toneStream relies on for its shape bytes, and an unknown encoding
// throws before anything is encoded.
EncodedSound encodeSamples(const std::vector<int16_t>& samples, const ToneSpec& tone, const std::string& encoding) {
  EncodedSound s;
  s.rate = tone.rate;
  s.stereo = tone.stereo;
  s.sampleCount = uint32_t(samples.size() / (tone.stereo ? 2 : 1));
  if (encoding == "adpcm") {
    s.format = 1;
    s.data = encodeAdpcm(samples, tone.stereo ? 2 : 1);
  } else if (encoding == "raw") {
    s.format = 3;
    s.data = rawBytes(samples, 0, samples.size());
  } else {
    throw std::runtime_error("tones are encoded as adpcm or raw");
  }
  return s;
}

// MPEG audio frame header fields this writer needs.
struct Mp3Frame {
  // Bytes from the header's first byte to the next header, padding included.
  size_t length = 0;
  uint32_t rate = 0;
  uint32_t samples = 0;
  bool stereo = false;
};

// Needs the 11 sync bits at at, layer III, a version the comment below lists, and neither a
// reserved bitrate nor a reserved rate index. The rate is halved for MPEG-2 and quartered for
// MPEG-2.5. For MPEG-1 at 128 kbps and 44100 Hz without padding the length is 144 × 128000 / 44100
// = 417 bytes.
bool readMp3Frame(const Bytes& b, size_t at, Mp3Frame& f) {
  if (at + 4 > b.size() || b[at] != 0xFF || (b[at + 1] & 0xE0) != 0xE0) return false;
  unsigned version = (b[at + 1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  unsigned layer = (b[at + 1] >> 1) & 3;    // 1 layer III
  unsigned bitrateIndex = b[at + 2] >> 4, rateIndex = (b[at + 2] >> 2) & 3, padding = (b[at + 2] >> 1) & 1;
  if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return false;
  static const unsigned kBitrates1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static const unsigned kBitrates2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  static const uint32_t kRates[] = {44100, 48000, 32000};
  bool mpeg1 = version == 3;
  f.rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  unsigned kbps = (mpeg1 ? kBitrates1 : kBitrates2)[bitrateIndex];
  f.samples = mpeg1 ? 1152 : 576;
  f.length = (mpeg1 ? 144 : 72) * kbps * 1000 / f.rate + padding;
  // Channel mode 3 in the top two bits of the fourth byte is mono; every other mode counts as
  // stereo.
  f.stereo = (b[at + 3] >> 6) != 3;
  // A length of 4 or less would not move past the header, so such a frame ends the scan.
  return f.length > 4;
}

}  // namespace

std::vector<int16_t> synthesizeTone(const ToneSpec& tone) {
  int channels = tone.stereo ? 2 : 1;
  // The frame count rounds seconds × rate, e.g. 0.5 s at 22050 Hz gives 11025 frames; each value
  // is written once per channel, so stereo channels carry the same samples.
  size_t frames = size_t(std::lround(tone.seconds * tone.rate));
  std::vector<int16_t> out;
  out.reserve(frames * size_t(channels));
  for (size_t i = 0; i < frames; ++i) {
    double v = tone.amplitude * 32767 * std::sin(2 * M_PI * tone.hz * double(i) / tone.rate);
    for (int c = 0; c < channels; ++c) out.push_back(int16_t(std::lround(v)));
  }
  return out;
}

EncodedSound encodeTone(const ToneSpec& tone, const std::string& encoding) {
  return encodeSamples(synthesizeTone(tone), tone, encoding);
}

EncodedSound mp3File(const std::string& path) {
  // The fclose deleter closes the file on every way out, including the throws below.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) throw std::runtime_error("cannot read " + path);
  Bytes b;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) b.insert(b.end(), chunk, chunk + n);
  // Frames are searched from the start unless an ID3 header is present; its size is four 7-bit
  // groups, so size bytes 00 00 02 01 put the first frame at 10 + 2 × 128 + 1 = 267.
  size_t at = 0;
  // An ID3 tag in front of the frames is not part of the sound.
  if (b.size() >= 10 && b[0] == 'I' && b[1] == 'D' && b[2] == '3')
    at = 10 + (size_t(b[6] & 0x7F) << 21 | size_t(b[7] & 0x7F) << 14 | size_t(b[8] & 0x7F) << 7 | (b[9] & 0x7F));
  EncodedSound s;
  s.format = 2;
  put16(s.data, 0);  // no start-up samples to skip
  Mp3Frame f;
  // Frames are copied back to back until a header does not parse or a frame would run past the end
  // of the file; anything after that point is ignored. Rate and channels come from the first frame
  // alone.
  while (readMp3Frame(b, at, f) && at + f.length <= b.size()) {
    if (s.sampleCount == 0) {
      s.rate = f.rate;
      s.stereo = f.stereo;
    }
    s.data.insert(s.data.end(), b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + f.length));
    s.sampleCount += f.samples;
    at += f.length;
  }
  if (s.sampleCount == 0) throw std::runtime_error(path + " holds no MPEG audio frames");
  // Called only for its check: a file whose first frame has a rate other than the four allowed
  // ones throws here.
  rateCode(s.rate);
  return s;
}

// The body is the id, the shape byte, a 32-bit sample count and then the data as encoded;
// shapeByte throws on an unsupported rate.
std::vector<uint8_t> defineSoundBody(uint16_t id, const EncodedSound& sound) {
  Bytes b;
  put16(b, id);
  b.push_back(shapeByte(sound));
  put32(b, sound.sampleCount);
  b.insert(b.end(), sound.data.begin(), sound.data.end());
  return b;
}

// Flag bits: 0x20 stop, 0x10 no multiple, 0x08 envelope, 0x04 loops, 0x02 out point, 0x01 in
// point; each optional field follows only when its flag is set, in the order in, out, loops,
// envelope. A zero point and a loop count of 1 count as absent, so loops 3 alone writes 04 03 00.
std::vector<uint8_t> soundInfo(const SoundStartRecord& start) {
  Bytes b;
  bool envelope = !start.envelope.empty();
  b.push_back(uint8_t((start.stop ? 0x20 : 0) | (start.noMultiple ? 0x10 : 0) | (envelope ? 0x08 : 0) |
                      (start.loops != 1 ? 0x04 : 0) | (start.outPoint ? 0x02 : 0) | (start.inPoint ? 0x01 : 0)));
  if (start.inPoint) put32(b, start.inPoint);
  if (start.outPoint) put32(b, start.outPoint);
  if (start.loops != 1) put16(b, start.loops);
  if (envelope) {
    if (start.envelope.size() % 3) throw std::runtime_error("envelope points are position, left, right");
    // The point count is one byte; each point then writes a 32-bit position and two 16-bit levels.
    b.push_back(uint8_t(start.envelope.size() / 3));
    for (size_t i = 0; i < start.envelope.size(); i += 3) {
      put32(b, start.envelope[i]);
      put16(b, start.envelope[i + 1]);
      put16(b, start.envelope[i + 2]);
    }
  }
  return b;
}

// Block k holds frames floor(k·rate/fps) up to floor((k+1)·rate/fps), clamped to the tone's
// length, so neighbouring blocks neither overlap nor leave gaps. Each block is encoded
// independently, so every ADPCM block begins with its own header and packet start.
StreamTags toneStream(const ToneSpec& tone, const std::string& encoding, double fps, int frames) {
  if (fps <= 0) throw std::runtime_error("a stream needs a frame rate");
  std::vector<int16_t> samples = synthesizeTone(tone);
  int channels = tone.stereo ? 2 : 1;
  size_t total = samples.size() / size_t(channels);
  // Encoding no samples yields only format, rate and channels, which is all the head needs.
  EncodedSound shape = encodeSamples({}, tone, encoding);
  StreamTags t;
  t.head.push_back(shapeByte(shape) & 0x0F);  // playback shape: rate, size, channels
  t.head.push_back(shapeByte(shape));
  // Samples per frame, rounded: 22050 Hz at 12 fps is 1837.5, which lround makes 1838.
  put16(t.head, unsigned(std::lround(tone.rate / fps)));
  for (int k = 0; k < frames; ++k) {
    size_t from = std::min(total, size_t(std::floor(k * tone.rate / fps)));
    size_t to = std::min(total, size_t(std::floor((k + 1) * tone.rate / fps)));
    std::vector<int16_t> piece(samples.begin() + std::ptrdiff_t(from * channels),
                               samples.begin() + std::ptrdiff_t(to * channels));
    t.blocks.push_back(piece.empty() ? Bytes() : encodeSamples(piece, tone, encoding).data);
  }
  return t;
}

}  // namespace swfgen
