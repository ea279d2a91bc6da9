// Sounds for generated movies: test tones synthesised at a rate, encoded as the movie
// format's ADPCM or as raw samples, MP3 files taken as they are, and the tags that define,
// start and stream them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace swfgen {

struct ToneSpec {
  double hz = 440;
  double seconds = 1;
  double amplitude = 0.5;  // of full scale
  uint32_t rate = 22050;   // 5512, 11025, 22050 or 44100
  bool stereo = false;
};

// Sample data in one of the encodings a movie can hold.
struct EncodedSound {
  unsigned format = 3;  // 1 ADPCM, 2 MP3, 3 raw little-endian
  uint32_t rate = 22050;
  bool stereo = false;
  uint32_t sampleCount = 0;
  std::vector<uint8_t> data;
};

std::vector<int16_t> synthesizeTone(const ToneSpec& tone);
// encoding: "adpcm" (4-bit codes) or "raw".
EncodedSound encodeTone(const ToneSpec& tone, const std::string& encoding);
// An MP3 file (frames only, as encoders write them) with its sample count and shape read from
// the frame headers; throws on a file without MPEG audio frames.
EncodedSound mp3File(const std::string& path);

std::vector<uint8_t> defineSoundBody(uint16_t id, const EncodedSound& sound);

struct SoundStartRecord {
  bool stop = false, noMultiple = false;
  uint32_t loops = 1;
  uint32_t inPoint = 0, outPoint = 0;  // 0: none
  std::vector<uint32_t> envelope;      // position, left level, right level, repeated
};
std::vector<uint8_t> soundInfo(const SoundStartRecord& start);

// A stream of a tone over `frames` frames at `fps`: the head tag's body and one block body
// per frame (empty blocks once the tone has ended).
struct StreamTags {
  std::vector<uint8_t> head;
  std::vector<std::vector<uint8_t>> blocks;
};
StreamTags toneStream(const ToneSpec& tone, const std::string& encoding, double fps, int frames);

}  // namespace swfgen
