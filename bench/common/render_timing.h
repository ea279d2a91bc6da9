// What the drawing benchmarks share: a movie from a swfgen description, drawn again and again
// into a surface the size of its stage, timed in CPU time (steadier than wall time on a shared
// machine), with a checksum of the last frame so that a faster rasteriser can be checked for
// equal output.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "moviectl/render/raster.h"
#include "moviectl/timeline/player.h"
#include "swfgen.h"

namespace benchtiming {

struct FrameTimes {
  double medianMs = 0, minMs = 0;
  uint64_t checksum = 0;  // FNV-1a over the pixel words
};

// Loads the movie of a description; false (with a message naming `tool`) when it cannot.
inline bool loadDescription(const char* tool, const std::string& json, moviectl::Player& player) {
  std::vector<uint8_t> swf;
  std::string error;
  if (!swfgen::generate(json, swf, error)) {
    std::fprintf(stderr, "%s: cannot build the movie: %s\n", tool, error.c_str());
    return false;
  }
  if (!player.load(swf.data(), swf.size()) || !player.movie()) {
    std::fprintf(stderr, "%s: the movie does not load\n", tool);
    return false;
  }
  return true;
}

inline double cpuMs() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Draws the whole stage `frames` times into `surface`.
inline FrameTimes timeFrames(moviectl::Player& player, moviectl::Surface& surface, int frames) {
  moviectl::RenderOptions ro;
  ro.view = moviectl::stageTransform(player.movie()->header.frameSize, surface.width, surface.height,
                                     moviectl::ScaleMode::ShowAll);
  std::vector<double> times;
  for (int f = 0; f < frames; ++f) {
    double t0 = cpuMs();
    moviectl::renderPlayer(player, surface, ro);
    times.push_back(cpuMs() - t0);
  }
  FrameTimes out;
  out.checksum = 1469598103934665603ull;
  for (uint32_t px : surface.pixels) {
    out.checksum ^= px;
    out.checksum *= 1099511628211ull;
  }
  std::sort(times.begin(), times.end());
  out.medianMs = times[times.size() / 2];
  out.minMs = times.front();
  return out;
}

}  // namespace benchtiming
