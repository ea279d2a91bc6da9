/*
 * Wraps an mpg123 handle in feed mode. The constructor creates the handle and limits its output to
 * 16-bit signed samples at the listed rates. feed() pushes bytes in and reads decoded blocks until
 * the decoder asks for more, and append() copies each block into the caller's Pcm. The handle
 * keeps the last format the decoder announced, so a later feed() into an empty Pcm takes that rate
 * and channel count before any new-format event. If creating or opening the handle fails, it stays
 * null and feed() produces nothing.
 */
#include "moviectl/sound/mp3_decoder.h"

#include <mpg123.h>

#include <climits>

namespace moviectl {

struct Mp3Decoder::Handle {
  mpg123_handle* mh = nullptr;
  long rate = 0;
  int channels = 0;
};

namespace {

// Rates the movie format's MP3 can have; every one is asked for as 16-bit signed samples.
bool openFeed(mpg123_handle* mh) {
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  mpg123_format_none(mh);
  for (long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
    mpg123_format(mh, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  return mpg123_open_feed(mh) == MPG123_OK;
}

// Copies whole frames of `from` channels into `out` in out's channel count. Stereo into mono
// averages the two samples, so 1000 and -200 give 400. Mono into stereo repeats the sample.
// Copying stops once out holds maxFrames frames.
void append(const int16_t* samples, size_t count, int from, Pcm& out, size_t maxFrames) {
  size_t frames = count / size_t(from);
  for (size_t f = 0; f < frames && out.frames() < maxFrames; ++f) {
    const int16_t* s = samples + f * size_t(from);
    if (from == out.channels) {
      out.samples.insert(out.samples.end(), s, s + from);
    } else if (out.channels == 1) {
      out.samples.push_back(int16_t((int(s[0]) + int(s[1])) / 2));
    } else {
      out.samples.push_back(s[0]);
      out.samples.push_back(s[0]);
    }
  }
}

}  // namespace

Mp3Decoder::Mp3Decoder() : handle_(new Handle) {
  int error = 0;
  handle_->mh = mpg123_new(nullptr, &error);
  if (handle_->mh && !openFeed(handle_->mh)) {
    mpg123_delete(handle_->mh);
    handle_->mh = nullptr;
  }
}

Mp3Decoder::~Mp3Decoder() {
  if (handle_->mh) mpg123_delete(handle_->mh);
  delete handle_;
}

void Mp3Decoder::feed(const uint8_t* data, size_t size, Pcm& out, size_t maxFrames) {
  mpg123_handle* mh = handle_->mh;
  if (!mh || size == 0 || size > LONG_MAX) return;
  if (mpg123_feed(mh, data, size) != MPG123_OK) return;
  if (out.samples.empty() && handle_->channels > 0) {
    out.rate = uint32_t(handle_->rate);
    out.channels = handle_->channels;
  }
  int16_t buffer[8192];
  // Each turn decodes at least one frame or ends; the bound only guards against a decoder
  // that would report progress forever.
  for (int turn = 0; turn < 1 << 20 && out.frames() < maxFrames; ++turn) {
    size_t done = 0;
    int status = mpg123_read(mh, buffer, sizeof buffer, &done);
    if (status == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0, encoding = 0;
      mpg123_getformat(mh, &rate, &channels, &encoding);
      handle_->rate = rate;
      handle_->channels = channels;
      if (out.samples.empty()) {
        out.rate = uint32_t(rate);
        out.channels = channels;
      }
    }
    // `done` counts bytes, so done / 2 is the number of 16-bit samples.
    if (done > 0 && handle_->channels > 0)
      append(buffer, done / 2, handle_->channels, out, maxFrames);
    // NEED_MORE ends the call; bytes already fed stay inside the decoder for the next feed().
    if (status == MPG123_NEED_MORE || status == MPG123_DONE) break;
    if (status != MPG123_OK && status != MPG123_NEW_FORMAT) break;
  }
}

}  // namespace moviectl
