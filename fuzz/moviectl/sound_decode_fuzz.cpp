// The sound decoders on arbitrary data: the first byte picks the format, rate and channels as
// a sound's shape byte does, the rest is the sample data, decoded whole as an event sound and
// in pieces as stream blocks. Decoding must end, stay within the data and keep its promises
// on the number of frames.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "moviectl/sound/mixer.h"
#include "moviectl/sound/sound_decoder.h"

using namespace moviectl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static constexpr SoundFormat kFormats[] = {SoundFormat::RawNativeEndian, SoundFormat::Adpcm, SoundFormat::Mp3,
                                             SoundFormat::RawLittleEndian};
  static constexpr uint32_t kRates[] = {5512, 11025, 22050, 44100};
  SoundDef def;
  def.shape.format = kFormats[data[0] & 3];
  def.shape.rate = kRates[(data[0] >> 2) & 3];
  def.shape.sixteenBit = (data[0] >> 4) & 1;
  def.shape.stereo = (data[0] >> 5) & 1;
  def.sampleCount = uint32_t(data[1]) << 10;
  def.data = data + 2;
  def.size = size - 2;
  auto pcm = decodeSound(def);
  if (pcm->frames() > def.sampleCount) std::abort();

  SoundStreamHead head;
  head.shape = def.shape;
  head.samplesPerFrame = uint16_t(def.sampleCount / 8);
  StreamDecoder stream(head);
  Mixer mixer;
  int key = 0;
  size_t piece = 1 + data[1] % 97;
  for (size_t at = 2; at < size; at += piece) {
    SoundStreamBlock block{data + at, std::min(piece, size - at)};
    mixer.streamAppend(&key, stream.decodeBlock(block), nullptr);
  }
  SoundPlay play;
  play.pcm = pcm;
  play.loops = 2;
  mixer.start(play);
  int16_t out[2 * 512];
  for (int i = 0; i < 8 && mixer.busy(); ++i) mixer.render(out, 512);
  return 0;
}
