// Movie benchmark: real movies from the shared corpus, timed the way a title meets them.
//
//   movie_bench CORPUS_DIR [--runs N] [--only CASE]
//
// For each movie: start-up (reading the file, parsing it, running the first frame and drawing
// it at 800x600) and the cost of drawing a frame again at 800x600, in CPU time, median of N
// runs, with the peak resident memory the process reached (run one movie with --only to see
// its own). A reference workload timed in the
// same run (a plain 800x600 stage of 100 rectangles) gives ratios that hold across machines
// and loads.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../common/render_timing.h"

#if defined(__linux__)
#include <sys/resource.h>
#endif

namespace {

using benchtiming::cpuMs;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

long peakResidentKb() {
#if defined(__linux__)
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
#else
  return 0;
#endif
}

moviectl::RenderOptions viewOf(const moviectl::Player& player, const moviectl::Surface& s) {
  moviectl::RenderOptions ro;
  ro.view = moviectl::stageTransform(player.movie()->header.frameSize, s.width, s.height, moviectl::ScaleMode::ShowAll);
  return ro;
}

struct Figures {
  double startMs = 0, frameMs = 0;
};

Figures timeMovie(const std::string& bytes, int runs) {
  std::vector<double> starts, frames;
  for (int r = 0; r < runs; ++r) {
    double t0 = cpuMs();
    moviectl::Player player;
    moviectl::Surface surface(800, 600);
    if (!player.load(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) return {};
    moviectl::renderPlayer(player, surface, viewOf(player, surface));
    starts.push_back(cpuMs() - t0);
    double t1 = cpuMs();
    moviectl::renderPlayer(player, surface, viewOf(player, surface));
    frames.push_back(cpuMs() - t1);
  }
  return {median(starts), median(frames)};
}

std::string referenceJson() {
  std::string j = R"({"version": 8, "width": 800, "height": 600, "symbols": [{"id": 1, "type": "shape", "shapes": [)"
                  R"({"kind": "rect", "x": 0, "y": 0, "w": 120, "h": 90, "fill": "#3366cc", "line": "#000000", "lineWidth": 2}]}],)"
                  R"( "frames": [{"place": [)";
  for (int i = 0; i < 100; ++i)
    j += (i ? "," : "") + std::string(R"({"id": 1, "depth": )") + std::to_string(i + 1) + R"(, "x": )" +
         std::to_string((i * 73) % 700) + R"(, "y": )" + std::to_string((i * 41) % 520) + "}";
  return j + "]}]}";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: movie_bench CORPUS_DIR [--runs N] [--only CASE]\n");
    return 2;
  }
  std::string corpus = argv[1];
  int runs = 5;
  std::string only;
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    if (!std::strcmp(argv[i], "--only") && i + 1 < argc) only = argv[++i];
  }

  moviectl::Player reference;
  if (!benchtiming::loadDescription("movie_bench", referenceJson(), reference)) return 1;
  moviectl::Surface refSurface(800, 600);
  const double refMs = benchtiming::timeFrames(reference, refSurface, 5 * runs).medianMs;
  std::printf("reference: 100 stroked rectangles at 800x600, median %.2f ms per frame\n", refMs);

  const char* movies[] = {"ruffle-render/visual-simple_shapes-heavy_tesselation", "shumway-render/acid-acid-large"};
  for (const char* m : movies) {
    if (!only.empty() && std::string(m).find(only) == std::string::npos) continue;
    std::ifstream f(corpus + "/" + m + "/test.swf", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
      std::fprintf(stderr, "movie_bench: cannot read %s\n", m);
      return 1;
    }
    Figures fig = timeMovie(bytes, runs);
    std::printf("%s (%zu bytes): start-up %.1f ms (%.1fx reference), frame at 800x600 %.1f ms (%.1fx reference)\n", m,
                bytes.size(), fig.startMs, fig.startMs / refMs, fig.frameMs, fig.frameMs / refMs);
  }
  std::printf("peak resident memory of the run: %.1f MB\n", peakResidentKb() / 1024.0);
  return 0;
}
