// Sounds as the file describes them: event sounds (DefineSound), how a frame or a button
// starts one (the sound-info record), and a timeline's stream (its head and one block per
// frame). Sample data stays where it is in the movie's bytes; the sound layer decodes it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace moviectl {

class ByteReader;

enum class SoundFormat : uint8_t {
  RawNativeEndian = 0,
  Adpcm = 1,
  Mp3 = 2,
  RawLittleEndian = 3,
  Nellymoser16k = 4,
  Nellymoser8k = 5,
  Nellymoser = 6,
  Speex = 11,
};

// The shape of sample data: format, rate and channels.
struct SoundShape {
  SoundFormat format = SoundFormat::RawLittleEndian;
  uint32_t rate = 44100;  // 5512, 11025, 22050 or 44100
  bool sixteenBit = true;
  bool stereo = false;
  int channels() const { return stereo ? 2 : 1; }
};

struct SoundDef {
  uint16_t id = 0;
  SoundShape shape;
  uint32_t sampleCount = 0;  // frames of samples, as declared
  const uint8_t* data = nullptr;  // inside the owning movie's bytes
  size_t size = 0;
};

// A point of a volume envelope: a position in samples at 44.1 kHz from the sound's start and
// the level of each channel (32768 is full).
struct EnvelopePoint {
  uint32_t position = 0;
  uint16_t left = 32768, right = 32768;
};

struct SoundInfo {
  bool syncStop = false;        // stop every playing instance instead of starting one
  bool syncNoMultiple = false;  // do not start while one is playing
  bool hasInPoint = false, hasOutPoint = false;
  uint32_t inPoint = 0, outPoint = 0;  // samples at 44.1 kHz
  uint16_t loops = 1;
  std::vector<EnvelopePoint> envelope;
};

// A sound a frame starts: by character id (StartSound) or by linkage name (StartSound2).
struct SoundStart {
  uint16_t soundId = 0;
  std::string className;
  SoundInfo info;
};

struct SoundStreamHead {
  SoundShape shape;
  uint16_t samplesPerFrame = 0;
  int16_t latencySeek = 0;  // MP3 only
};

// One frame's share of a stream: where its bytes are (inside the movie's bytes).
struct SoundStreamBlock {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

bool readDefineSound(ByteReader& r, SoundDef& out);
SoundInfo readSoundInfo(ByteReader& r);
bool readStreamHead(ByteReader& r, SoundStreamHead& out);

}  // namespace moviectl
