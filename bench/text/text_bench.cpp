// Text benchmarks.
//
// A 1024x768 screen of 2,000 glyphs of embedded static text (40 lines of 50 glyphs at 14
// pixels, a font of 26 outlines with straight and curved edges), drawn again and again: the
// median and minimum CPU time per frame against the 8 ms a screen of text may take, with the
// same frames drawn without the glyph cache (every glyph flattened as a shape) as the
// reference of the same run, and a checksum of the last frame's pixels.
//
// Typing: characters typed one by one into an input field of 600x400 pixels bound to a
// variable and holding 1,000 characters already, each followed by the repaint of the field's
// area alone: the median and worst CPU time per character against 1 ms.
//
//   text_bench [--frames N] [--chars N]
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
constexpr double kBudgetMs = 8.0, kTypingBudgetMs = 1.0;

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

std::string fieldMovieJson() {
  std::ostringstream j;
  j << "{\"version\": 8, \"width\": 1024, \"height\": 768, \"background\": \"#ffffff\", \"symbols\": ["
    << "{\"id\": 1, \"type\": \"font\", \"name\": \"Bench\", \"glyphs\": [";
  for (int k = 0; k < 26; ++k) j << (k ? "," : "") << glyph(k);
  j << ",{\"char\": \" \", \"advance\": 250}]}, {\"id\": 2, \"type\": \"edittext\", \"font\": 1, \"size\": 14, "
    << "\"w\": 600, \"h\": 400, \"variable\": \"note\", \"input\": true, \"multiline\": true, \"wordWrap\": true, "
    << "\"border\": true, \"text\": \"";
  for (int i = 0; i < 1000; ++i) j << (i % 7 == 6 ? ' ' : static_cast<char>('a' + i % 26));
  j << "\"}], \"frames\": [{\"place\": [{\"id\": 2, \"depth\": 1, \"name\": \"field\", \"x\": 100, \"y\": 100}]}]}";
  return j.str();
}

// The same frames as timeFrames, drawn without the glyph cache.
double uncachedMedianMs(moviectl::Player& player, moviectl::Surface& surface, int frames) {
  moviectl::RenderOptions ro;
  ro.view = moviectl::stageTransform(player.movie()->header.frameSize, surface.width, surface.height,
                                     moviectl::ScaleMode::ShowAll);
  ro.glyphCache = false;
  std::vector<double> times;
  for (int f = 0; f < frames; ++f) {
    double t0 = benchtiming::cpuMs();
    moviectl::renderPlayer(player, surface, ro);
    times.push_back(benchtiming::cpuMs() - t0);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Typing `chars` characters into the bound field, each with the repaint of the field's area.
bool benchTyping(int chars) {
  moviectl::Player player;
  if (!benchtiming::loadDescription("text_bench", fieldMovieJson(), player)) return false;
  moviectl::DisplayObject* field = nullptr;
  for (auto& kv : player.root()->children) field = kv.second;
  if (!field) return false;
  player.setFocus(field);  // selects all the text; typing goes on after it
  player.textControl(moviectl::Player::TextControl::MoveRight);
  moviectl::Surface area(600, 400);
  moviectl::RenderOptions ro;
  ro.view.a = ro.view.d = 1.0 / 20;
  ro.view.tx = ro.view.ty = -100;
  std::vector<double> times;
  for (int i = 0; i < chars; ++i) {
    double t0 = benchtiming::cpuMs();
    player.charInput(static_cast<uint16_t>(i % 9 == 8 ? ' ' : 'a' + i % 26));
    moviectl::renderPlayer(player, area, ro);
    times.push_back(benchtiming::cpuMs() - t0);
  }
  std::string note;
  player.getVariable("note", note);
  std::sort(times.begin(), times.end());
  double median = times[times.size() / 2];
  std::printf("typing: %d characters into a bound field of %zu, repainting its 600x400 pixels: median %.3f ms, "
              "worst %.3f ms CPU per character (budget %.1f ms: %s)\n",
              chars, note.size(), median, times.back(), kTypingBudgetMs, median <= kTypingBudgetMs ? "within" : "over");
  return note.size() == static_cast<size_t>(1000 + chars);
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 30, chars = 300;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) {
      frames = std::max(1, std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--chars") && i + 1 < argc) {
      chars = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: text_bench [--frames N] [--chars N]\n");
      return 2;
    }
  }
  moviectl::Player player;
  if (!benchtiming::loadDescription("text_bench", movieJson(), player)) return 1;
  moviectl::Surface surface(1024, 768);
  benchtiming::FrameTimes t = benchtiming::timeFrames(player, surface, frames);
  double reference = uncachedMedianMs(player, surface, frames);
  size_t ink = std::count_if(surface.pixels.begin(), surface.pixels.end(), [](uint32_t px) { return px != 0xFFFFFFFFu; });
  std::printf("text: %d glyphs at 1024x768, %d frames: median %.2f ms, min %.2f ms CPU per frame (budget %.1f ms: %s); "
              "without the glyph cache median %.2f ms; %zu inked pixels, checksum %016llx\n",
              kLines * kGlyphsPerLine, frames, t.medianMs, t.minMs, kBudgetMs, t.medianMs <= kBudgetMs ? "within" : "over",
              reference, ink, static_cast<unsigned long long>(t.checksum));
  if (!benchTyping(chars)) {
    std::fprintf(stderr, "text_bench: typing did not reach the bound variable\n");
    return 1;
  }
  return 0;
}
