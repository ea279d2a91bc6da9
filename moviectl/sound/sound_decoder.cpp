#include "moviectl/sound/sound_decoder.h"

#include <algorithm>

#include "moviectl/sound/adpcm_decoder.h"

namespace moviectl {

namespace {

void decodeRaw(const uint8_t* p, size_t n, const SoundShape& shape, size_t maxFrames, std::vector<int16_t>& out) {
  size_t bytesPerSample = shape.sixteenBit ? 2 : 1;
  size_t count = std::min(n / bytesPerSample, maxFrames * size_t(shape.channels()));
  out.reserve(out.size() + count);
  for (size_t i = 0; i < count; ++i) {
    if (shape.sixteenBit)
      out.push_back(int16_t(p[2 * i] | (p[2 * i + 1] << 8)));
    else
      out.push_back(int16_t((int(p[i]) - 128) << 8));  // 8-bit samples are unsigned
  }
}

// Decodes `size` bytes of any supported format into `out` (empty: rate and channels set).
void decodeData(const uint8_t* p, size_t n, const SoundShape& shape, size_t maxFrames, Pcm& out,
                Mp3Decoder* mp3) {
  switch (shape.format) {
    case SoundFormat::RawNativeEndian:
    case SoundFormat::RawLittleEndian: decodeRaw(p, n, shape, maxFrames, out.samples); break;
    case SoundFormat::Adpcm: decodeAdpcm(p, n, shape.channels(), maxFrames, out.samples); break;
    case SoundFormat::Mp3:
      if (mp3) mp3->feed(p, n, out, maxFrames);
      break;
    default: break;
  }
}

int16_t readS16(const uint8_t* p) { return int16_t(p[0] | (p[1] << 8)); }

}  // namespace

std::shared_ptr<const Pcm> decodeSound(const SoundDef& def) {
  auto pcm = std::make_shared<Pcm>();
  pcm->rate = def.shape.rate;
  pcm->channels = def.shape.channels();
  size_t wanted = std::min<size_t>(def.sampleCount, kMaxSoundFrames);
  if (def.shape.format == SoundFormat::Mp3) {
    // MP3 data opens with the number of samples the decoder's start-up delay adds.
    if (def.size < 2) return pcm;
    int seek = std::max<int>(0, readS16(def.data));
    Mp3Decoder decoder;
    decoder.feed(def.data + 2, def.size - 2, *pcm, wanted + size_t(seek));
    size_t skip = std::min(pcm->samples.size(), size_t(seek) * size_t(pcm->channels));
    pcm->samples.erase(pcm->samples.begin(), pcm->samples.begin() + std::ptrdiff_t(skip));
  } else {
    decodeData(def.data, def.size, def.shape, wanted, *pcm, nullptr);
  }
  return pcm;
}

Pcm StreamDecoder::decodeBlock(const SoundStreamBlock& block) {
  Pcm pcm;
  pcm.rate = head_.shape.rate;
  pcm.channels = head_.shape.channels();
  const uint8_t* p = block.data;
  size_t n = block.size;
  // A frame holds a little over a frame's worth of samples; more than a second is damage.
  size_t maxFrames = std::max<size_t>(head_.samplesPerFrame, 1) * 4 + pcm.rate;
  if (head_.shape.format == SoundFormat::Mp3) {
    // Each block opens with its sample count and a seek count before the MPEG frames.
    if (n < 4) return pcm;
    p += 4;
    n -= 4;
    if (!mp3_) mp3_ = std::make_unique<Mp3Decoder>();
    // The stream's shape rules: samples of another shape are converted by the decoder.
    mp3_->feed(p, n, pcm, maxFrames);
    return pcm;
  }
  decodeData(p, n, head_.shape, maxFrames, pcm, nullptr);
  return pcm;
}

}  // namespace moviectl
