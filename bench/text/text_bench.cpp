// Text benchmark: a 1024x768 screen of 2,000 glyphs of embedded static text (40 lines of 50
// glyphs at 14 pixels, a font of 26 outlines with straight and curved edges), drawn again and
// again. Prints the median and minimum CPU time per frame against the 8 ms a screen of text may
// take, and a checksum of the last frame's pixels.
//
//   text_bench [--frames N]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "../common/render_timing.h"

namespace {

constexpr int kLines = 40, kGlyphsPerLine = 50;
constexpr double kBudgetMs = 8.0;

// Letter k of the font: a stem, a bowl of curves and a bar whose sizes vary by letter, so
// glyphs differ in edge count and coverage as real letters do.
std::string glyph(int k) {
  int w = 300 + (k * 37) % 300, bar = -200 - (k * 53) % 400;
  std::ostringstream g;
  g << "{\"char\": \"" << static_cast<char>('a' + k) << "\", \"advance\": " << w + 150 << ", \"shapes\": ["
    << "{\"kind\": \"rect\", \"x\": 40, \"y\": -700, \"w\": 90, \"h\": 700},"
    << "{\"kind\": \"path\", \"path\": \"M 130 -500 Q " << w << " -520 " << w << " -250 Q " << w
    << " 10 130 0 L 130 -90 Q " << w - 90 << " -90 " << w - 90 << " -250 Q " << w - 90
    << " -420 130 -410 Z\"},"
    << "{\"kind\": \"rect\", \"x\": 130, \"y\": " << bar << ", \"w\": " << w - 150 << ", \"h\": 60}]}";
  return g.str();
}

std::string movieJson() {
  std::ostringstream j;
  j << "{\"version\": 8, \"width\": 1024, \"height\": 768, \"background\": \"#ffffff\", \"symbols\": ["
    << "{\"id\": 1, \"type\": \"font\", \"name\": \"Bench\", \"glyphs\": [";
  for (int k = 0; k < 26; ++k) j << (k ? "," : "") << glyph(k);
  j << "]}, {\"id\": 2, \"type\": \"text\", \"runs\": [";
  for (int line = 0; line < kLines; ++line) {
    std::string text;
    for (int i = 0; i < kGlyphsPerLine; ++i) text += static_cast<char>('a' + (line * 7 + i * 11) % 26);
    j << (line ? "," : "") << "{\"font\": 1, \"size\": 14, \"color\": \"#" << (line % 2 ? "202020" : "203080")
      << "\", \"x\": 8, \"y\": " << 18 + line * 18.8 << ", \"text\": \"" << text << "\"}";
  }
  j << "]}], \"frames\": [{\"place\": [{\"id\": 2, \"depth\": 1}]}]}";
  return j.str();
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 30;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) {
      frames = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: text_bench [--frames N]\n");
      return 2;
    }
  }
  moviectl::Player player;
  if (!benchtiming::loadDescription("text_bench", movieJson(), player)) return 1;
  moviectl::Surface surface(1024, 768);
  benchtiming::FrameTimes t = benchtiming::timeFrames(player, surface, frames);
  size_t ink = std::count_if(surface.pixels.begin(), surface.pixels.end(), [](uint32_t px) { return px != 0xFFFFFFFFu; });
  std::printf("text: %d glyphs at 1024x768, %d frames: median %.2f ms, min %.2f ms CPU per frame (budget %.1f ms: %s); "
              "%zu inked pixels, checksum %016llx\n",
              kLines * kGlyphsPerLine, frames, t.medianMs, t.minMs, kBudgetMs, t.medianMs <= kBudgetMs ? "within" : "over",
              ink, static_cast<unsigned long long>(t.checksum));
  return 0;
}
