/*
 * Decodes the sound tag bodies into the plain structs declared in the header, reading each field
 * in file order through ByteReader. readShape handles the one-byte format, rate, sample-size and
 * channel field that both DefineSound and the stream head use. readSoundInfo falls back to a
 * default record when the tag is truncated.
 */
#include "moviectl/format/sound_tags.h"

#include "moviectl/format/swf.h"

namespace moviectl {

namespace {

constexpr uint32_t kRates[4] = {5512, 11025, 22050, 44100};
// A hostile envelope cannot make every sound carry thousands of points.
constexpr unsigned kMaxEnvelopePoints = 64;

SoundShape readShape(ByteReader& r) {
  SoundShape s;
  s.format = static_cast<SoundFormat>(r.ub(4));
  // The two rate bits index kRates, so every value from 0 to 3 maps to a listed rate. For example,
  // 2 gives 22050.
  s.rate = kRates[r.ub(2)];
  s.sixteenBit = r.ub(1) != 0;
  s.stereo = r.ub(1) != 0;
  r.align();
  return s;
}

}  // namespace

bool readDefineSound(ByteReader& r, SoundDef& out) {
  out.id = r.u16();
  out.shape = readShape(r);
  out.sampleCount = r.u32();
  if (r.overrun()) return false;
  // The data pointer points into the reader's buffer, so the SoundDef is valid only while the
  // movie's bytes live. Its size is every byte left in the tag.
  out.data = r.data() + r.pos();
  out.size = r.remaining();
  return true;
}

SoundInfo readSoundInfo(ByteReader& r) {
  SoundInfo info;
  r.ub(2);  // reserved
  info.syncStop = r.ub(1) != 0;
  info.syncNoMultiple = r.ub(1) != 0;
  bool hasEnvelope = r.ub(1) != 0;
  bool hasLoops = r.ub(1) != 0;
  info.hasOutPoint = r.ub(1) != 0;
  info.hasInPoint = r.ub(1) != 0;
  r.align();
  if (info.hasInPoint) info.inPoint = r.u32();
  if (info.hasOutPoint) info.outPoint = r.u32();
  if (hasLoops) info.loops = r.u16();
  if (hasEnvelope) {
    unsigned n = r.u8();
    for (unsigned i = 0; i < n && !r.overrun(); ++i) {
      EnvelopePoint p;
      p.position = r.u32();
      p.left = r.u16();
      p.right = r.u16();
      // Points past the cap are still read, which keeps the reader in step, but they are not
      // stored.
      if (!r.overrun() && info.envelope.size() < kMaxEnvelopePoints) info.envelope.push_back(p);
    }
  }
  // A truncated record falls back to the defaults: one loop, no envelope and no in or out points.
  if (r.overrun()) info = SoundInfo();
  return info;
}

bool readStreamHead(ByteReader& r, SoundStreamHead& out) {
  readShape(r);  // how the author wanted it played back; the stream's own shape follows
  out.shape = readShape(r);
  out.samplesPerFrame = r.u16();
  // The latency field is read only for MP3 and only when two bytes remain.
  if (out.shape.format == SoundFormat::Mp3 && r.remaining() >= 2) out.latencySeek = r.s16();
  return !r.overrun();
}

}  // namespace moviectl
