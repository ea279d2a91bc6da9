// From the file's sample data to Pcm: event sounds decoded whole (once, then shared by every
// playing instance), streams block by block as their frames are shown.
#pragma once

#include <memory>

#include "moviectl/format/sound_tags.h"
#include "moviectl/sound/mp3_decoder.h"
#include "moviectl/sound/pcm.h"

namespace moviectl {

// Ten minutes at the highest rate: a declared count beyond it is cut (a hostile file cannot
// make one sound take gigabytes).
constexpr size_t kMaxSoundFrames = size_t(44100) * 600;

// Formats other than raw, ADPCM and MP3 give an empty sound (the movie plays on, silent).
std::shared_ptr<const Pcm> decodeSound(const SoundDef& def);

class StreamDecoder {
 public:
  explicit StreamDecoder(const SoundStreamHead& head) : head_(head) {}
  // The block's samples, in the stream's shape.
  Pcm decodeBlock(const SoundStreamBlock& block);
  const SoundStreamHead& head() const { return head_; }

 private:
  SoundStreamHead head_;
  std::unique_ptr<Mp3Decoder> mp3_;
};

}  // namespace moviectl
