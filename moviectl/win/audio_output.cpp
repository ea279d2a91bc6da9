/*
 * Plays the mixer's output from a background thread. start opens a 16-bit stereo wave-out device
 * that signals an event, and run then keeps the device's buffers filled. When no device opened,
 * run instead renders and discards samples at the pace of the performance counter. render shares a
 * lock with attach, so the mixer can be swapped while the thread runs, and it yields silence when
 * there is none. The destructor sets stopping_ and signals the event so the thread's wait ends
 * before the join.
 */
#include "moviectl/win/audio_output.h"

#include <algorithm>
#include <vector>

namespace moviectl {

namespace {

// Four buffers of about 46 ms: short enough that a started sound is heard at once, long
// enough that a busy movie thread does not starve the device.
constexpr size_t kBufferFrames = 2048;
constexpr int kBuffers = 4;

}  // namespace

AudioOutput::~AudioOutput() {
  stopping_ = true;
  if (bufferDone_) SetEvent(bufferDone_);
  if (thread_.joinable()) thread_.join();
  if (bufferDone_) CloseHandle(bufferDone_);
}

void AudioOutput::attach(Mixer* mixer) {
  std::lock_guard<std::mutex> hold(lock_);
  mixer_ = mixer;
}

void AudioOutput::start() {
  if (started_) return;
  started_ = true;
  bufferDone_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = Mixer::kRate;
  format.wBitsPerSample = 16;
  // Each frame is two 16-bit samples, 4 bytes, and the byte rate is the sample rate times 4.
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = Mixer::kRate * 4;
  // A null device_ sends run to followClock.
  if (!bufferDone_ || waveOutOpen(&device_, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(bufferDone_), 0,
                                  CALLBACK_EVENT) != MMSYSERR_NOERROR)
    device_ = nullptr;
  thread_ = std::thread([this] { run(); });
}

void AudioOutput::render(int16_t* out, size_t frames) {
  std::lock_guard<std::mutex> hold(lock_);
  if (mixer_)
    mixer_->render(out, frames);
  else
    std::fill(out, out + frames * 2, int16_t(0));
}

void AudioOutput::run() {
  if (device_)
    feedDevice();
  else
    followClock();
}

// Every buffer the device hands back is filled again and queued, until the control goes.
void AudioOutput::feedDevice() {
  std::vector<std::vector<int16_t>> samples(kBuffers, std::vector<int16_t>(kBufferFrames * 2));
  WAVEHDR headers[kBuffers]{};
  for (int i = 0; i < kBuffers; ++i) {
    headers[i].lpData = reinterpret_cast<LPSTR>(samples[i].data());
    headers[i].dwBufferLength = DWORD(kBufferFrames * 4);
    waveOutPrepareHeader(device_, &headers[i], sizeof headers[i]);
    headers[i].dwFlags |= WHDR_DONE;  // free to fill
  }
  while (!stopping_) {
    for (WAVEHDR& h : headers) {
      if (!(h.dwFlags & WHDR_DONE) || stopping_) continue;
      render(reinterpret_cast<int16_t*>(h.lpData), kBufferFrames);
      h.dwFlags &= ~DWORD(WHDR_DONE);
      // A buffer the device refuses is marked done again, so it is filled and retried on the next
      // pass.
      if (waveOutWrite(device_, &h, sizeof h) != MMSYSERR_NOERROR) h.dwFlags |= WHDR_DONE;
    }
    // A completed buffer signals the event. The 100 ms timeout still lets the loop see stopping_
    // when no buffer finishes.
    WaitForSingleObject(bufferDone_, 100);
  }
  waveOutReset(device_);
  for (WAVEHDR& h : headers) waveOutUnprepareHeader(device_, &h, sizeof h);
  waveOutClose(device_);
}

void AudioOutput::followClock() {
  std::vector<int16_t> discard(kBufferFrames * 2);
  LARGE_INTEGER frequency, start, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  uint64_t rendered = 0;
  while (!stopping_) {
    QueryPerformanceCounter(&now);
    // due is the frames owed since start. Rendering them in chunks of at most kBufferFrames
    // advances the mixer as if the sound were heard.
    uint64_t due = uint64_t(double(now.QuadPart - start.QuadPart) / double(frequency.QuadPart) * Mixer::kRate);
    while (rendered < due && !stopping_) {
      size_t n = size_t(std::min<uint64_t>(due - rendered, kBufferFrames));
      render(discard.data(), n);
      rendered += n;
    }
    WaitForSingleObject(bufferDone_, 20);
  }
}

}  // namespace moviectl
