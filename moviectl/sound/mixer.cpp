/*
 * Mixes sounds into 16-bit stereo at the Mixer's output rate. There are two kinds of source.
 * Instances are decoded sounds played with in and out points, loops, an envelope and a group.
 * Streams are queues of samples already converted by toOutputRate. Positions inside a sound are
 * 32.32 fixed-point source frames, and each output frame advances them by rate/kRate. Every public
 * call holds lock_, so render, usually on the audio side, can run beside start, stop and stream
 * calls. Instances that end record their owner, and takeFinished hands those owners over.
 */
#include "moviectl/sound/mixer.h"

#include <algorithm>
#include <cmath>

namespace moviectl {

namespace {

int16_t frameSample(const Pcm& pcm, uint64_t frame, int channel) {
  // A channel the sound lacks reads channel 0, so a mono sound is heard equally on both sides.
  return pcm.samples[size_t(frame) * size_t(pcm.channels) + size_t(channel < pcm.channels ? channel : 0)];
}

// Linear interpolation between a frame and the next one (the last frame holds its value).
double interpolate(const Pcm& pcm, uint64_t frame, uint64_t last, double fraction, int channel) {
  double a = frameSample(pcm, frame, channel);
  double b = frame + 1 <= last ? frameSample(pcm, frame + 1, channel) : a;
  return a + (b - a) * fraction;
}

int16_t clampSample(int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); }

}  // namespace

std::vector<int16_t> toOutputRate(const Pcm& pcm) {
  std::vector<int16_t> out;
  size_t frames = pcm.frames();
  if (frames == 0 || pcm.rate == 0) return out;
  // The step is the source rate divided by the output rate in 32.32 form. A source at half the
  // output rate gives a step of 0x80000000, so each source frame is used twice.
  uint64_t step = (uint64_t(pcm.rate) << 32) / Mixer::kRate;
  // The count is rounded up, so every source frame is reached; the last output frames hold the
  // final value instead of reading past it.
  uint64_t count = ((uint64_t(frames) << 32) + step - 1) / step;
  out.reserve(size_t(count) * 2);
  for (uint64_t i = 0, pos = 0; i < count; ++i, pos += step) {
    uint64_t f = pos >> 32;
    double fraction = double(pos & 0xFFFFFFFFu) / 4294967296.0;
    out.push_back(int16_t(std::lround(interpolate(pcm, f, frames - 1, fraction, 0))));
    out.push_back(int16_t(std::lround(interpolate(pcm, f, frames - 1, fraction, 1))));
  }
  return out;
}

int Mixer::start(SoundPlay play) {
  std::lock_guard<std::mutex> hold(lock_);
  Instance in;
  size_t frames = play.pcm ? play.pcm->frames() : 0;
  uint32_t rate = play.pcm ? play.pcm->rate : kRate;
  // Points count output-rate samples; the sound's own frames are at its rate.
  auto toSource = [&](uint32_t point) { return std::min<uint64_t>(uint64_t(point) * rate / kRate, frames); };
  in.begin = toSource(play.inPoint);
  // An outPoint of 0 means the sound plays to its end. A window that ends before it begins is made
  // empty, and the first render then removes it.
  in.end = play.outPoint ? toSource(play.outPoint) : frames;
  if (in.end < in.begin) in.end = in.begin;
  in.position = in.begin << 32;
  // A loop count of 0 plays the sound once.
  in.loopsLeft = std::max<uint32_t>(play.loops, 1);
  in.play = std::move(play);
  int id = nextId_++;
  // The id counter goes back to 1 rather than handing out zero or negative ids.
  if (nextId_ <= 0) nextId_ = 1;
  instances_[id] = std::move(in);
  return id;
}

void Mixer::stop(int id) {
  std::lock_guard<std::mutex> hold(lock_);
  instances_.erase(id);
}

void Mixer::stopSource(const void* source) {
  std::lock_guard<std::mutex> hold(lock_);
  std::erase_if(instances_, [&](const auto& kv) { return kv.second.play.source == source; });
}

void Mixer::stopGroup(const void* group) {
  std::lock_guard<std::mutex> hold(lock_);
  std::erase_if(instances_, [&](const auto& kv) { return kv.second.play.group == group; });
}

void Mixer::stopAll() {
  std::lock_guard<std::mutex> hold(lock_);
  instances_.clear();
  streams_.clear();
}

bool Mixer::playing(const void* source) const {
  std::lock_guard<std::mutex> hold(lock_);
  return std::any_of(instances_.begin(), instances_.end(),
                     [&](const auto& kv) { return kv.second.play.source == source; });
}

bool Mixer::playingId(int id) const {
  std::lock_guard<std::mutex> hold(lock_);
  return instances_.count(id) != 0;
}

uint64_t Mixer::elapsed(int id) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = instances_.find(id);
  return it == instances_.end() ? 0 : it->second.elapsed;
}

void Mixer::streamAppend(const void* key, const Pcm& block, const void* group) {
  // Resampling happens before the lock is taken, so it does not stall render.
  std::vector<int16_t> samples = toOutputRate(block);
  std::lock_guard<std::mutex> hold(lock_);
  Stream& s = streams_[key];
  s.group = group;
  // Appending to a stream cancels an earlier streamEnd.
  s.ending = false;
  // Drop what was played before appending, so a long stream does not keep all its samples.
  if (s.readAt > 0) {
    s.queued.erase(s.queued.begin(), s.queued.begin() + std::ptrdiff_t(s.readAt));
    s.readAt = 0;
  }
  s.queued.insert(s.queued.end(), samples.begin(), samples.end());
}

void Mixer::streamStop(const void* key) {
  std::lock_guard<std::mutex> hold(lock_);
  streams_.erase(key);
}

void Mixer::streamEnd(const void* key) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = streams_.find(key);
  if (it != streams_.end()) it->second.ending = true;
}

uint64_t Mixer::streamPlayed(const void* key) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = streams_.find(key);
  return it == streams_.end() ? 0 : it->second.played;
}

bool Mixer::streamActive(const void* key) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = streams_.find(key);
  return it != streams_.end() && it->second.readAt < it->second.queued.size();
}

void Mixer::setGroupTransform(const void* group, double volume, double pan) {
  std::lock_guard<std::mutex> hold(lock_);
  double v = std::max(0.0, volume) / 100.0;
  double p = std::clamp(pan, -100.0, 100.0);
  // Panning only lowers the far side. With volume 100 and pan 50, left is 0.5 and right is 1; pan
  // -100 silences the right.
  groups_[group] = Gains{v * (p > 0 ? (100 - p) / 100 : 1), v * (p < 0 ? (100 + p) / 100 : 1)};
}

void Mixer::setMuted(bool muted) {
  std::lock_guard<std::mutex> hold(lock_);
  muted_ = muted;
}

bool Mixer::muted() const {
  std::lock_guard<std::mutex> hold(lock_);
  return muted_;
}

size_t Mixer::activeCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return instances_.size();
}

bool Mixer::busy() const {
  std::lock_guard<std::mutex> hold(lock_);
  return !instances_.empty() || !streams_.empty();
}

// This takes no lock; it is called from render and mixInstance while they already hold lock_.
Mixer::Gains Mixer::gainsOf(const void* group) const {
  Gains g;
  // The entry keyed by nullptr acts as a global volume and multiplies every group's own gains.
  if (auto global = groups_.find(nullptr); global != groups_.end()) g = global->second;
  if (group) {
    if (auto own = groups_.find(group); own != groups_.end()) {
      g.left *= own->second.left;
      g.right *= own->second.right;
    }
  }
  return g;
}

double Mixer::envelopeAt(const std::vector<EnvelopePoint>& env, uint64_t at, bool left) {
  if (env.empty()) return 1.0;
  auto level = [&](const EnvelopePoint& p) { return (left ? p.left : p.right) / 32768.0; };
  if (at <= env.front().position) return level(env.front());
  for (size_t i = 1; i < env.size(); ++i) {
    if (at <= env[i].position) {
      const EnvelopePoint& a = env[i - 1];
      const EnvelopePoint& b = env[i];
      // Points at the same position take the later level. For example, with levels 32768 at 0 and
      // 0 at 100, frame 25 gives 0.75.
      double t = b.position > a.position ? double(at - a.position) / double(b.position - a.position) : 1.0;
      return level(a) + (level(b) - level(a)) * t;
    }
  }
  return level(env.back());
}

// Adds one instance's next frames to the accumulator; false once it has ended.
bool Mixer::mixInstance(Instance& in, int32_t* acc, size_t frames) {
  const Pcm* pcm = in.play.pcm.get();
  if (!pcm || in.end <= in.begin) return false;
  uint64_t step = (uint64_t(pcm->rate) << 32) / kRate;
  Gains g = gainsOf(in.play.group);
  for (size_t i = 0; i < frames; ++i) {
    // A while loop handles each loop restart before reading. When loopsLeft reaches zero, the
    // instance has ended.
    while ((in.position >> 32) >= in.end) {
      if (--in.loopsLeft == 0) return false;
      in.position = in.begin << 32;
    }
    uint64_t f = in.position >> 32;
    double fraction = double(in.position & 0xFFFFFFFFu) / 4294967296.0;
    // Passing end-1 as the last frame keeps interpolation from reading past the out point.
    double l = interpolate(*pcm, f, in.end - 1, fraction, 0);
    double r = interpolate(*pcm, f, in.end - 1, fraction, 1);
    if (!in.play.envelope.empty()) {
      // The envelope is indexed by elapsed output frames, which keep counting across loops.
      l *= envelopeAt(in.play.envelope, in.elapsed, true);
      r *= envelopeAt(in.play.envelope, in.elapsed, false);
    }
    acc[2 * i] += int32_t(std::lround(l * g.left));
    acc[2 * i + 1] += int32_t(std::lround(r * g.right));
    in.position += step;
    ++in.elapsed;
  }
  return true;
}

void Mixer::render(int16_t* out, size_t frames) {
  std::lock_guard<std::mutex> hold(lock_);
  // Sums are kept in 32 bits so that several loud sources can overlap before the clamp at the end.
  scratch_.assign(frames * 2, 0);
  int32_t* acc = scratch_.data();
  for (auto it = instances_.begin(); it != instances_.end();) {
    if (mixInstance(it->second, acc, frames)) {
      ++it;
    } else {
      if (it->second.play.owner) finished_.push_back(it->second.play.owner);
      it = instances_.erase(it);
    }
  }
  for (auto it = streams_.begin(); it != streams_.end();) {
    Stream& s = it->second;
    Gains g = gainsOf(s.group);
    size_t available = (s.queued.size() - s.readAt) / 2;
    size_t n = std::min(frames, available);
    for (size_t i = 0; i < n; ++i) {
      acc[2 * i] += int32_t(std::lround(s.queued[s.readAt + 2 * i] * g.left));
      acc[2 * i + 1] += int32_t(std::lround(s.queued[s.readAt + 2 * i + 1] * g.right));
    }
    s.readAt += n * 2;
    // An open stream counts the whole buffer even during an underrun, so played keeps wall-clock
    // time. Once ending, it counts only the frames it really had, and it is removed when drained.
    s.played += s.ending ? n : frames;
    if (s.ending && n == available)
      it = streams_.erase(it);
    else
      ++it;
  }
  // Muting zeroes the output but still advances every position.
  for (size_t i = 0; i < frames * 2; ++i) out[i] = muted_ ? 0 : clampSample(acc[i]);
}

bool Mixer::ownerPending(uint64_t owner) const {
  std::lock_guard<std::mutex> hold(lock_);
  // An owner stays pending while its instance plays and after it ends, until takeFinished collects
  // it.
  return std::find(finished_.begin(), finished_.end(), owner) != finished_.end() ||
         std::any_of(instances_.begin(), instances_.end(), [&](const auto& kv) { return kv.second.play.owner == owner; });
}

std::vector<uint64_t> Mixer::takeFinished() {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<uint64_t> done;
  done.swap(finished_);
  return done;
}

}  // namespace moviectl
