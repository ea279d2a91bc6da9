// MPEG audio through libmpg123, fed in pieces: an event sound is fed at once, a stream block
// by block (the decoder keeps what one frame borrows from the previous ones).
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviectl/sound/pcm.h"

namespace moviectl {

class Mp3Decoder {
 public:
  Mp3Decoder();
  ~Mp3Decoder();
  Mp3Decoder(const Mp3Decoder&) = delete;
  Mp3Decoder& operator=(const Mp3Decoder&) = delete;

  // Appends what the bytes decode to, at most `maxFrames` frames. The first decoded frame
  // sets `out`'s rate and channels when `out` is still empty; later frames with another channel
  // count are converted to it. Damaged data is skipped by the decoder's own resynchronisation.
  void feed(const uint8_t* data, size_t size, Pcm& out, size_t maxFrames);

 private:
  struct Handle;
  Handle* handle_;
};

}  // namespace moviectl
