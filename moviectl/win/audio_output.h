// The control's sound output: a thread that keeps the wave-out device fed from the player's
// mixer, a few tens of milliseconds ahead. Without a device the same thread pulls the mixer
// against the clock and throws the samples away, so sounds still end when they should and
// streams still pace their frames.
#pragma once

#include <windows.h>
// (mmsystem.h needs windows.h first)
#include <mmsystem.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "moviectl/sound/mixer.h"

namespace moviectl {

class AudioOutput {
 public:
  AudioOutput() = default;
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // The mixer to play from (null: silence). A mixer must be detached before it goes.
  void attach(Mixer* mixer);
  // Opens the device and starts the thread the first time; later calls do nothing.
  void start();
  bool hasDevice() const { return device_ != nullptr; }

 private:
  void run();
  void feedDevice();
  void followClock();
  void render(int16_t* out, size_t frames);

  std::mutex lock_;
  Mixer* mixer_ = nullptr;
  HWAVEOUT device_ = nullptr;
  HANDLE bufferDone_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  bool started_ = false;
};

}  // namespace moviectl
