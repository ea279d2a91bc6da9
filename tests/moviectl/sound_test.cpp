// Sound: the ADPCM and MP3 decoders against tones made by the movie generator and by an
// MP3 encoder, the mixer's resampling, loops, points, envelopes and volume on sample buffers,
// and the player starting, stopping and streaming what movies and scripts ask for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "moviectl/format/swf.h"
#include "moviectl/sound/adpcm_decoder.h"
#include "moviectl/sound/mixer.h"
#include "moviectl/sound/sound_decoder.h"
#include "played_movie.h"
#include "sound_writer.h"

using namespace moviectl;

namespace {

using Played = swftest::PlayedMovie;
using Lines = std::vector<std::string>;

// The frequency with the most energy between 50 Hz and 2 kHz, by a DFT at 1 Hz steps over
// the first channel (enough for a tone of a second).
double dominantFrequency(const std::vector<int16_t>& interleaved, int channels, uint32_t rate) {
  // The window is capped at `rate` frames, so at most one second is analysed; at 44100 Hz that is
  // 44100 frames, which resolves whole hertz. Shorter buffers use every frame they have.
  size_t n = std::min<size_t>(interleaved.size() / size_t(channels), rate);
  double best = 0, bestHz = 0;
  // Each candidate frequency is correlated with a cosine and a sine over the first channel only
  // (index i * channels). The squared length of that pair is the energy at hz.
  for (int hz = 50; hz <= 2000; ++hz) {
    double re = 0, im = 0;
    for (size_t i = 0; i < n; ++i) {
      double x = interleaved[i * size_t(channels)];
      re += x * std::cos(2 * M_PI * hz * double(i) / rate);
      im += x * std::sin(2 * M_PI * hz * double(i) / rate);
    }
    double power = re * re + im * im;
    // The strict comparison keeps the lowest frequency when two tie. An all-zero buffer leaves
    // bestHz at 0.
    if (power > best) best = power, bestHz = hz;
  }
  return bestHz;
}

// Frames from the first to the last sample louder than `floor`.
size_t audibleFrames(const std::vector<int16_t>& interleaved, int channels, int floor = 300) {
  // `first` starts one past the end and `last` at 0, so a buffer with nothing above `floor`
  // returns 0 rather than a span.
  size_t frames = interleaved.size() / size_t(channels), first = frames, last = 0;
  for (size_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      if (std::abs(interleaved[f * size_t(channels) + size_t(c)]) > floor) {
        first = std::min(first, f);
        last = f;
      }
  // The span is inclusive and keeps quiet gaps inside it: first 10 and last 450 give 441.
  return first < frames ? last - first + 1 : 0;
}

std::vector<int16_t> renderAll(Mixer& m, size_t frames) {
  // Two samples per frame: these tests read the output as interleaved stereo, with left at
  // out[2*i] and right at out[2*i+1].
  std::vector<int16_t> out(frames * 2);
  m.render(out.data(), frames);
  return out;
}

TEST(SoundDecoding, AdpcmToneComesBackAtItsPitchLengthAndShape) {
  for (bool stereo : {false, true}) {
    swfgen::ToneSpec tone;
    tone.stereo = stereo;
    tone.seconds = 1;
    swfgen::EncodedSound encoded = swfgen::encodeTone(tone, "adpcm");
    std::vector<int16_t> original = swfgen::synthesizeTone(tone);
    std::vector<int16_t> decoded;
    // The channel count follows the stereo flag, and kMaxSoundFrames bounds how many frames the
    // decoder may produce.
    decodeAdpcm(encoded.data.data(), encoded.data.size(), stereo ? 2 : 1, kMaxSoundFrames, decoded);
    // The decoder must give back exactly as many samples as were synthesized, so every index below
    // lines up with `original`.
    ASSERT_EQ(decoded.size(), original.size()) << "stereo " << stereo;
    EXPECT_NEAR(dominantFrequency(decoded, stereo ? 2 : 1, tone.rate), 440, 1);
    double error = 0, energy = 0;
    for (size_t i = 0; i < decoded.size(); ++i) {
      // Squared error is summed over every sample and compared with the tone's own energy, so the
      // check does not depend on amplitude.
      error += std::pow(decoded[i] - original[i], 2);
      energy += std::pow(original[i], 2);
    }
    EXPECT_LT(error / energy, 0.01) << "4-bit ADPCM keeps a tone within 1 % of its energy";
  }
}

TEST(SoundDecoding, AdpcmDataCutShortEndsTheSoundThere) {
  swfgen::EncodedSound encoded = swfgen::encodeTone(swfgen::ToneSpec{}, "adpcm");
  // Truncation is tried at empty, one byte, three bytes and half the data. Each must yield at most
  // two samples per byte kept, e.g. 3 bytes give no more than 6.
  for (size_t keep : {size_t(0), size_t(1), size_t(3), encoded.data.size() / 2}) {
    std::vector<int16_t> decoded;
    decodeAdpcm(encoded.data.data(), keep, 1, kMaxSoundFrames, decoded);
    EXPECT_LE(decoded.size(), keep * 2) << keep << " bytes give no more than two samples a byte";
  }
  std::vector<int16_t> capped;
  // A frame limit of 100, shorter than the tone, must stop the output at exactly 100 samples.
  decodeAdpcm(encoded.data.data(), encoded.data.size(), 1, 100, capped);
  EXPECT_EQ(capped.size(), 100u);
}

TEST(SoundDecoding, Mp3FromAnEncoderDecodesToItsTone) {
  std::string dir = testing::TempDir();
  std::string wav = dir + "/tone.wav", mp3 = dir + "/tone.mp3";
  {
    std::vector<int16_t> samples = swfgen::synthesizeTone(swfgen::ToneSpec{440, 1, 0.5, 44100, false});
    std::ofstream f(wav, std::ios::binary);
    auto put32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    // This writes a minimal PCM WAV header. The RIFF size is 36 header bytes after "RIFF"+size
    // plus the data. The 16-byte fmt chunk is format 1, one channel, 44100 Hz, 88200 bytes/s
    // (44100 × 2), block align 2 and 16 bits.
    f.write("RIFF", 4), put32(uint32_t(36 + samples.size() * 2)), f.write("WAVEfmt ", 8);
    put32(16), put16(1), put16(1), put32(44100), put32(88200), put16(2), put16(16);
    f.write("data", 4), put32(uint32_t(samples.size() * 2));
    f.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
  }
  // The external lame encoder must be on the path; if the command returns non-zero the test fails
  // rather than skips. Both paths are single-quoted for the shell.
  ASSERT_EQ(std::system(("lame --quiet -b 128 '" + wav + "' '" + mp3 + "'").c_str()), 0) << "lame is installed";
  swfgen::EncodedSound encoded = swfgen::mp3File(mp3);
  // def holds a raw pointer into encoded.data, so that vector must stay alive and unchanged while
  // def is decoded.
  SoundDef def;
  def.shape.format = SoundFormat::Mp3;
  def.shape.rate = encoded.rate;
  def.sampleCount = encoded.sampleCount;
  def.data = encoded.data.data();
  def.size = encoded.data.size();
  auto pcm = decodeSound(def);
  ASSERT_EQ(pcm->rate, 44100u);
  EXPECT_NEAR(dominantFrequency(pcm->samples, pcm->channels, pcm->rate), 440, 2);
  // The audible length may differ from one second by 2 % (882 frames), which allows for encoder
  // padding at either end.
  EXPECT_NEAR(double(audibleFrames(pcm->samples, pcm->channels)), 44100, 44100 * 0.02);
  // Garbage after the frames, and garbage alone, decode to what is there and no more.
  std::vector<uint8_t> noisy = encoded.data;
  // Appending 5000 bytes of the pattern i * 37, truncated to a byte, after the real frames.
  for (int i = 0; i < 5000; ++i) noisy.push_back(uint8_t(i * 37));
  def.data = noisy.data();
  def.size = noisy.size();
  // Neither trailing junk nor pure junk may produce more frames than the declared sampleCount.
  EXPECT_LE(decodeSound(def)->frames(), size_t(encoded.sampleCount));
  std::vector<uint8_t> garbage(4000, 0xFF);
  def.data = garbage.data();
  def.size = garbage.size();
  EXPECT_LE(decodeSound(def)->frames(), size_t(encoded.sampleCount));
}

// All samples are set to `value`, one per frame; `channels` keeps whatever default Pcm gives it.
std::shared_ptr<Pcm> constantPcm(uint32_t rate, size_t frames, int16_t value = 10000) {
  auto pcm = std::make_shared<Pcm>();
  pcm->rate = rate;
  pcm->samples.assign(frames, value);
  return pcm;
}

// Worked values for `want`: 11025 Hz stretched to 44100 is 441 × 4 = 1764. An in point of 141
// leaves 441 − 141 = 300. In 100 / out 300 twice is 200 × 2 = 400. An out point before the in
// point plays nothing. An out point past the end plays to the end (441).
TEST(SoundMixing, PlaysForAsLongAsItsRateLoopsAndPointsSay) {
  struct Case {
    const char* what;
    uint32_t rate;
    size_t frames;
    uint32_t loops, in, out;
    size_t want;  // output frames at 44.1 kHz
  } cases[] = {
      {"same rate", 44100, 441, 1, 0, 0, 441},
      {"quarter rate stretches four times", 11025, 441, 1, 0, 0, 1764},
      {"three loops", 44100, 441, 3, 0, 0, 1323},
      {"in point", 44100, 441, 1, 141, 0, 300},
      {"in and out points, twice", 44100, 441, 2, 100, 300, 400},
      {"out point before in point", 44100, 441, 1, 300, 100, 0},
      {"points beyond the end", 44100, 441, 1, 0, 100000, 441},
  };
  for (const Case& c : cases) {
    Mixer m;
    SoundPlay play;
    play.pcm = constantPcm(c.rate, c.frames);
    play.loops = c.loops;
    play.inPoint = c.in;
    play.outPoint = c.out;
    play.owner = 7;
    m.start(play);
    std::vector<int16_t> out = renderAll(m, 5000);
    EXPECT_EQ(audibleFrames(out, 2), c.want) << c.what;
    // The owner is reported exactly once even when nothing was audible. A second takeFinished
    // after more rendering must be empty.
    EXPECT_EQ(m.takeFinished(), std::vector<uint64_t>{7}) << c.what << ": ends once, with its owner";
    renderAll(m, 10);
    EXPECT_TRUE(m.takeFinished().empty()) << c.what;
  }
}

TEST(SoundMixing, EnvelopeVolumePanAndMuteShapeTheLevels) {
  Mixer m;
  SoundPlay play;
  play.pcm = constantPcm(44100, 44100);
  // Going by the case's comment, 32768 is full level for a channel. Halfway through the ramp,
  // sample 500 gives 10000 × 0.5 = 5000. Past the last point, the level holds, so sample 1500 is
  // the full 10000, and the right channel is full throughout.
  play.envelope = {{0, 0, 32768}, {1000, 32768, 32768}};  // left fades in over 1000 samples
  m.start(play);
  std::vector<int16_t> out = renderAll(m, 2000);
  EXPECT_EQ(out[0], 0);
  EXPECT_NEAR(out[2 * 500], 5000, 2);
  EXPECT_EQ(out[2 * 1500], 10000);
  EXPECT_EQ(out[1], 10000);

  Mixer g;
  int clip = 0;
  play.envelope.clear();
  play.group = &clip;
  g.start(play);
  // Pan 100 sends everything right: left 0, right 10000 × 0.5 = 5000.
  g.setGroupTransform(&clip, 50, 100);  // half volume, all right
  out = renderAll(g, 10);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 5000);
  // The nullptr group sets the global transform, which multiplies with the clip's own: 10000 × 0.5
  // × 0.5 = 2500.
  g.setGroupTransform(nullptr, 50, 0);  // the global volume applies on top
  out = renderAll(g, 10);
  EXPECT_EQ(out[1], 2500);
  g.setMuted(true);
  out = renderAll(g, 10);
  EXPECT_EQ(out[1], 0);
  // Time keeps advancing while muted: three renders of 10 frames give 30.
  EXPECT_EQ(g.elapsed(1), 30u) << "a muted sound still plays on";
}

TEST(SoundMixing, StreamsQueueBlocksAndCountWhatWasPlayed) {
  Mixer m;
  int key = 0;
  Pcm block;
  block.rate = 22050;
  block.samples.assign(100, 2000);
  // Two 100-frame blocks at 22050 Hz become 400 output frames at 44.1 kHz.
  m.streamAppend(&key, block, nullptr);
  m.streamAppend(&key, block, nullptr);
  EXPECT_TRUE(m.streamActive(&key));
  std::vector<int16_t> out = renderAll(m, 1000);
  EXPECT_EQ(audibleFrames(out, 2), 400u) << "two blocks of 100 at half the output rate";
  // streamPlayed counts all 1000 rendered frames, including the 600 of silence after the queue ran
  // dry. The stream then reports inactive.
  EXPECT_EQ(m.streamPlayed(&key), 1000u) << "the clock runs on while the stream waits for more";
  EXPECT_FALSE(m.streamActive(&key));
  m.streamAppend(&key, block, nullptr);
  // Once streamEnd is called and the last block has played out, the stream is dropped and
  // streamPlayed reads 0.
  m.streamEnd(&key);
  renderAll(m, 1000);
  EXPECT_EQ(m.streamPlayed(&key), 0u) << "an ended stream goes once it has played out";
}

// A movie with a 0.1 s tone (id 1) exported as "beep", a button (id 3) that beeps when
// pressed, and `frames` as given.
std::string soundMovie(const std::string& frames, const std::string& extra = "") {
  // `extra` is spliced in before "symbols", so it must end with a comma. At 10 fps one frame lasts
  // 0.1 s, the length of the tone.
  return R"({"version": 7, "width": 100, "height": 100, "fps": 10, )" + extra + R"("symbols": [
    {"id": 1, "type": "sound", "tone": {"hz": 440, "seconds": 0.1, "rate": 22050}, "encoding": "adpcm"},
    {"id": 2, "type": "shape", "shapes": [{"kind": "rect", "x": 0, "y": 0, "w": 100, "h": 100, "fill": "#ff0000"}]},
    {"id": 3, "type": "button", "up": 2, "hit": 2, "sounds": {"press": 1}}],
    "exports": {"beep": 1}, "frames": )" + frames + "}";
}

TEST(SoundPlayback, FramesButtonsAndStopSoundsStartAndStopEventSounds) {
  // Frame 2's noMultiple start adds nothing while frame 1's instance plays, and frame 3's stop
  // record ends it.
  Played p(soundMovie(R"([{"sounds": [{"id": 1}]}, {"sounds": [{"id": 1, "noMultiple": true}]},
                          {"sounds": [{"id": 1, "stop": true}]}, {"asm": "stop"}])"));
  EXPECT_EQ(p.player.mixer().activeCount(), 1u) << "the first frame starts its sound";
  p.player.advance();
  EXPECT_EQ(p.player.mixer().activeCount(), 1u) << "no second instance while one plays";
  p.player.advance();
  EXPECT_EQ(p.player.mixer().activeCount(), 0u) << "a stop record stops every instance";

  Played b(soundMovie(R"([{"place": [{"id": 3, "depth": 1}], "asm": "stop"}])"));
  // The button's hit shape covers the whole 100 × 100 stage, so (50, 50) presses it.
  b.clickAt(50, 50);
  EXPECT_EQ(b.player.mixer().activeCount(), 1u) << "pressing the button plays its sound";
  // Even with 100 loops, stopSounds in the same frame's script leaves no sound playing.
  Played s(soundMovie(R"([{"sounds": [{"id": 1, "loops": 100}], "asm": "stopSounds\nstop"}])"));
  EXPECT_EQ(s.player.mixer().activeCount(), 0u) << "stopSounds ends what the frame started";
}

TEST(SoundPlayback, SoundObjectStartsItsSoundAndHearsItEndOnce) {
  // s = new Sound(); s.onSoundComplete = function () { trace("complete"); };
  // s.attachSound("beep"); trace(s.duration); s.start(0, 2);
  const char* script =
      "push 's'\npush 0\npush 'Sound'\nnewObject\ndefineLocal\n"
      "push 's'\ngetVariable\npush 'onSoundComplete'\nfunction ''\npush 'complete'\ntrace\nend\nsetMember\n"
      "push 'beep'\npush 1\npush 's'\ngetVariable\npush 'attachSound'\ncallMethod\npop\n"
      "push 's'\ngetVariable\npush 'duration'\ngetMember\ntrace\n"
      "push 2\npush 0\npush 2\npush 's'\ngetVariable\npush 'start'\ncallMethod\npop\nstop";
  // Calls push their arguments last-first, then the count, the object and the method name. So
  // "push 2, push 0, push 2" before 'start' is start(0, 2).
  Played p(soundMovie(std::string(R"([{"asm": ")") + script + R"("}])"));
  EXPECT_EQ(p.takeTrace(), (Lines{"100"})) << "duration in milliseconds";
  ASSERT_EQ(p.player.mixer().activeCount(), 1u);
  std::vector<int16_t> out(44100 * 2);
  p.player.mixer().render(out.data(), 44100);
  // Two loops of 0.1 s at 44.1 kHz output are 2 × 4410 = 8820 audible frames, with a tolerance of
  // 10.
  EXPECT_NEAR(double(audibleFrames(out, 2)), 8820, 10) << "two loops of 0.1 s";
  // Rendering alone does not run the script; the completion handler reaches it only through
  // advances, and must trace exactly once.
  p.player.advance();
  p.player.advance();
  EXPECT_EQ(p.takeTrace(), (Lines{"complete"}));
  EXPECT_EQ(p.player.soundObjectsWaiting(), 0u);
}

TEST(SoundPlayback, StoppedSoundsLeaveNoObjectWaitingForThem) {
  // Frame 1: s = new Sound(_root); s.attachSound("beep"). Frame 2 ("again"): s.start(); s.stop().
  const char* first =
      "push 's'\npush '_root'\ngetVariable\npush 1\npush 'Sound'\nnewObject\ndefineLocal\n"
      "push 'beep'\npush 1\npush 's'\ngetVariable\npush 'attachSound'\ncallMethod\npop\nstop";
  const char* again =
      "push 0\npush 's'\ngetVariable\npush 'start'\ncallMethod\npop\n"
      "push 0\npush 's'\ngetVariable\npush 'stop'\ncallMethod\npop";
  Played p(soundMovie(std::string(R"([{"asm": ")") + first + R"("}, {"label": "again", "asm": ")" + again + R"("}])"));
  for (int i = 0; i < 100; ++i) {
    // Each round runs the script at label "again" and then advances. After 100 start/stop pairs,
    // nothing plays and no Sound object is left pending.
    ASSERT_TRUE(p.player.callLabel("", "again"));
    p.player.advance();
  }
  EXPECT_EQ(p.player.mixer().activeCount(), 0u);
  EXPECT_EQ(p.player.soundObjectsWaiting(), 0u) << "a hundred stopped starts keep nothing waiting";
}

TEST(SoundPlayback, SoundObjectVolumeAndPanShapeWhatItsTargetPlays) {
  // s = new Sound(); s.attachSound("beep"); s.setVolume(50); s.setPan(-100);
  // trace(s.getVolume()); trace(s.getPan()); s.start();
  const char* script =
      "push 's'\npush 0\npush 'Sound'\nnewObject\ndefineLocal\n"
      "push 'beep'\npush 1\npush 's'\ngetVariable\npush 'attachSound'\ncallMethod\npop\n"
      "push 50\npush 1\npush 's'\ngetVariable\npush 'setVolume'\ncallMethod\npop\n"
      "push -100\npush 1\npush 's'\ngetVariable\npush 'setPan'\ncallMethod\npop\n"
      "push 0\npush 's'\ngetVariable\npush 'getVolume'\ncallMethod\ntrace\n"
      "push 0\npush 's'\ngetVariable\npush 'getPan'\ncallMethod\ntrace\n"
      "push 0\npush 's'\ngetVariable\npush 'start'\ncallMethod\npop\nstop";
  Played p(soundMovie(std::string(R"([{"asm": ")") + script + R"("}])"));
  EXPECT_EQ(p.takeTrace(), (Lines{"50", "-100"}));
  std::vector<int16_t> out(4410 * 2);
  p.player.mixer().render(out.data(), 4410);
  int left = 0, right = 0;
  // Peak absolute level per channel of the interleaved output.
  for (size_t i = 0; i < out.size(); i += 2) left = std::max(left, std::abs(out[i])), right = std::max(right, std::abs(out[i + 1]));
  // setVolume(50) halves a half-scale tone to about 8192, with 800 of slack for ADPCM error. Pan
  // −100 must leave the right channel at exactly 0.
  EXPECT_NEAR(left, 0.5 * 0.5 * 32767, 800) << "half of a half-scale tone, all on the left";
  EXPECT_EQ(right, 0);
}

TEST(SoundPlayback, StreamQueuesABlockPerFrameAndPacesTheFrames) {
  // Ten empty frames, with a 1 s stream tone given through `extra`, so each 0.1 s frame carries
  // one block.
  Played p(soundMovie(R"([{}, {}, {}, {}, {}, {}, {}, {}, {}, {}])",
                      R"("stream": {"tone": {"hz": 440, "seconds": 1, "rate": 22050}, "encoding": "adpcm"}, )"));
  Mixer& m = p.player.mixer();
  DisplayObject* root = p.player.root();
  EXPECT_TRUE(m.streamActive(root));
  EXPECT_EQ(p.player.framesBehindSound(), 0) << "nothing heard yet";
  std::vector<int16_t> out(4410 * 2);
  // 4410 output frames are 0.1 s, one frame at 10 fps, so the player is one frame behind until it
  // advances.
  m.render(out.data(), 4410);  // a frame's worth heard: the next block is due
  EXPECT_EQ(p.player.framesBehindSound(), 1);
  EXPECT_NEAR(dominantFrequency(out, 2, 44100), 440, 2);
  p.player.advance();
  EXPECT_EQ(p.player.framesBehindSound(), 0);
  // The frames fell behind: the stream's clock runs on through the gap, and the player is
  // told how many frames to run at once.
  for (int i = 0; i < 3; ++i) m.render(out.data(), 4410);
  EXPECT_EQ(p.player.framesBehindSound(), 3);
  for (int i = 0; i < 3; ++i) p.player.advance();
  EXPECT_EQ(p.player.framesBehindSound(), 0);
}

TEST(SoundPlayback, AStreamThatEndsOrStopsNoLongerPacesTheFrames) {
  Played p(soundMovie(R"([{}, {}, {}, {}, {}, {}, {}, {}, {}, {}])",
                      R"("stream": {"tone": {"hz": 440, "seconds": 0.2, "rate": 22050}, "encoding": "adpcm"}, )"));
  Mixer& m = p.player.mixer();
  p.player.advance();
  // A 0.2 s stream fills only two frames' blocks, so reaching frame 3 ends the stream.
  p.player.advance();  // the third frame has no block: the stream has ended
  std::vector<int16_t> out(44100 * 2);
  // A full second is rendered, far past both blocks, yet an ended stream leaves framesBehindSound
  // at 0.
  m.render(out.data(), 44100);
  EXPECT_EQ(p.player.framesBehindSound(), 0);
  EXPECT_NEAR(double(audibleFrames(out, 2)), 8820, 20) << "both blocks were heard to their end";
  EXPECT_FALSE(m.streamActive(p.player.root()));
}

}  // namespace
