// The sound mixer: every playing event sound and every timeline stream, resampled to the
// output rate, shaped by its envelope and its group's volume and pan, summed into 16-bit
// stereo. The output side (an audio device, or a clock when there is none) pulls with
// render() from its own thread; the player starts and stops sounds from the movie's thread,
// so every member takes the mixer's lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "moviectl/format/sound_tags.h"
#include "moviectl/sound/pcm.h"

namespace moviectl {

// One instance to play. Points and envelope positions count samples at 44.1 kHz.
struct SoundPlay {
  std::shared_ptr<const Pcm> pcm;
  const void* source = nullptr;  // which sound this is, for stopping it and for no-multiple
  const void* group = nullptr;   // whose volume and pan apply (null: the global ones only)
  uint32_t inPoint = 0;
  uint32_t outPoint = 0;         // 0: the end
  uint32_t loops = 1;
  std::vector<EnvelopePoint> envelope;
  uint64_t owner = 0;            // given back by takeFinished() when it ends by itself
};

class Mixer {
 public:
  static constexpr uint32_t kRate = 44100;

  // Returns the instance's id (never 0).
  int start(SoundPlay play);
  void stop(int id);
  void stopSource(const void* source);
  void stopGroup(const void* group);
  void stopAll();
  bool playing(const void* source) const;
  bool playingId(int id) const;
  // Output frames played since the instance started (loops included), 0 when it is gone.
  uint64_t elapsed(int id) const;

  // Streams, one per key (a timeline): blocks are queued as their frames are shown.
  void streamAppend(const void* key, const Pcm& block, const void* group);
  void streamStop(const void* key);
  // No more blocks will come: the stream plays what it holds, then goes.
  void streamEnd(const void* key);
  // The stream's clock: output frames since it started, counting the silence while it waits
  // for a late block (so a movie that falls behind can tell), but not after it ended; and
  // whether queued samples are left.
  uint64_t streamPlayed(const void* key) const;
  bool streamActive(const void* key) const;

  // Volume in percent (0 and up; 100 is as recorded) and pan from -100 (left) to 100 (right).
  void setGroupTransform(const void* group, double volume, double pan);
  void setMuted(bool muted);
  bool muted() const;

  // Mixes the next `frames` output frames (stereo, interleaved) into `out`.
  void render(int16_t* out, size_t frames);
  // Owners of instances that ended by themselves since the last call, in the order they ended.
  std::vector<uint64_t> takeFinished();
  // Whether an instance of this owner still plays or has ended without being taken yet (an
  // owner whose instances were all stopped will never be reported).
  bool ownerPending(uint64_t owner) const;
  size_t activeCount() const;
  // Anything playing or queued: event sounds or streams.
  bool busy() const;

 private:
  struct Instance {
    SoundPlay play;
    uint64_t position = 0;  // in source frames, 32.32 fixed point
    uint64_t end = 0;       // source frames
    uint64_t begin = 0;
    uint32_t loopsLeft = 1;
    uint64_t elapsed = 0;   // output frames
  };
  struct Stream {
    std::vector<int16_t> queued;  // stereo at the output rate
    size_t readAt = 0;
    uint64_t played = 0;
    const void* group = nullptr;
    bool ending = false;
  };
  struct Gains {
    double left = 1, right = 1;
  };

  Gains gainsOf(const void* group) const;
  bool mixInstance(Instance& in, int32_t* acc, size_t frames);
  static double envelopeAt(const std::vector<EnvelopePoint>& env, uint64_t at, bool left);

  mutable std::mutex lock_;
  std::map<int, Instance> instances_;
  std::map<const void*, Stream> streams_;
  std::map<const void*, Gains> groups_;
  std::vector<uint64_t> finished_;
  std::vector<int32_t> scratch_;
  int nextId_ = 1;
  bool muted_ = false;
};

// Resamples a block to stereo at the output rate (linear interpolation).
std::vector<int16_t> toOutputRate(const Pcm& pcm);

}  // namespace moviectl
