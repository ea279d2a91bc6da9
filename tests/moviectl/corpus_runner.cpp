// Plays the cases of the shared SWF corpus headless and compares them with their expected
// output; a case's input.json (see input_events.h) drives the pointer and keys between frames. The list of cases that pass is kept in the repository: the run fails when a listed
// case stops passing, and `--update` rewrites the list from the current results.
//
//   corpus_runner CORPUS_DIR BASELINE_FILE [--update] [--every N] [--verbose] [--only CASE]
//                 [--dump DIR]   (rendered image cases as PPM files, trace output as text)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "input_events.h"
#include "moviectl/timeline/player.h"
#include "moviectl/format/png_reader.h"
#include "moviectl/render/raster.h"

namespace {

using namespace moviectl;

// Output directory from --dump. When it is empty, runCase writes no PPM or text files.
std::string dumpDir;

// ok reports whether the file opened. On failure the text is empty, so callers must check ok to
// tell a missing file from an empty one.
std::string readFile(const std::string& path, bool& ok) {
  std::ifstream f(path, std::ios::binary);
  ok = static_cast<bool>(f);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Each line splits at its first '=', so a value may itself contain '='. Lines without '=' are
// skipped, and a repeated key keeps its last value. A missing meta.txt gives an empty map, so
// every later lookup through operator[] yields "".
std::map<std::string, std::string> readMeta(const std::string& path) {
  bool ok;
  std::string text = readFile(path, ok);
  std::map<std::string, std::string> m;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return m;
}

struct Outcome {
  bool ran = false;  // false: the comparison kind is not supported yet
  bool pass = false;
  std::string detail;
};

// Prints the parsed header fields space-separated and compares them with the same fields from meta
// in the same order. A missing meta key leaves an empty field, so the strings differ and the case
// fails.
Outcome checkHeader(const std::string& swf, std::map<std::string, std::string>& meta) {
  Outcome o;
  o.ran = true;
  SwfHeader h;
  LoadError err;
  bool ok = readSwfHeader(reinterpret_cast<const uint8_t*>(swf.data()), swf.size(), h, &err);
  // A ZWS case passes only when the reader refuses the movie with LoadError::Lzma; no header
  // fields are compared.
  if (meta["hdr_signature"] == "ZWS") {
    o.pass = !ok && err == LoadError::Lzma;
    if (!o.pass) o.detail = "LZMA movie not refused";
    return o;
  }
  std::ostringstream got;
  got << h.signature << " " << int(h.version) << " " << h.fileLength << " " << h.frameSize.xmin << " "
      << h.frameSize.xmax << " " << h.frameSize.ymin << " " << h.frameSize.ymax << " " << h.frameRateRaw << " "
      << h.frameCount;
  std::string want = meta["hdr_signature"] + " " + meta["hdr_version"] + " " + meta["hdr_file_length"] + " " +
                     meta["hdr_xmin_twips"] + " " + meta["hdr_xmax_twips"] + " " + meta["hdr_ymin_twips"] + " " +
                     meta["hdr_ymax_twips"] + " " + meta["hdr_frame_rate_raw"] + " " + meta["hdr_frame_count"];
  // Both a successful parse and matching text are needed, so a refused movie fails even if its
  // fields happen to match.
  o.pass = ok && got.str() == want;
  if (!o.pass) o.detail = "header " + got.str() + " want " + want;
  return o;
}

// Dispatches on meta "compare". "header" only parses, "header+run" plays and then checks the
// header, and "image" and "trace" compare the final frame's pixels or the collected trace.
// "image+trace" needs both; any other value falls through to the trace comparison.
Outcome runCase(const std::string& dir, std::map<std::string, std::string>& meta) {
  Outcome o;
  bool ok;
  std::string swf = readFile(dir + "/test.swf", ok);
  if (!ok) {
    o.ran = true;
    o.detail = "cannot read test.swf";
    return o;
  }
  const std::string& compare = meta["compare"];
  if (compare == "header") return checkHeader(swf, meta);
  bool wantTrace = compare == "trace" || compare == "image+trace";
  bool wantImage = compare == "image" || compare == "image+trace";
  bool headerRun = compare == "header+run";

  // Load yields frame 1, so the loop below advances frames-1 times; a missing or non-positive
  // count plays one frame.
  int frames = std::atoi(meta["frames"].c_str());
  if (frames < 1) frames = 1;
  Player player;
  // A fixed seed keeps movies that use random numbers tracing the same on every run.
  player.setRandomSeed(1);
  std::string trace;
  bool quit = false;
  // After a quit command the frame in progress finishes (handlers it queued, such as unload
  // handlers of clips removed by the quitting script, still trace); no further frame runs.
  player.onTrace = [&](const std::string& t) {
    // One line per trace call, so expected.txt holds one traced value per line.
    trace += t;
    trace += '\n';
  };
  player.onFSCommand = [&](const std::string& cmd, const std::string&) {
    // Setting quit stops both input loops below at their next check.
    if (namesEqual(cmd, "quit", false)) quit = true;
  };
  // Input a case carries is applied between frames: each Wait ends one frame's events.
  std::vector<std::vector<swftest::InputEvent>> input;
  // A missing input.json is allowed: ok is false, parsing is skipped and input stays empty.
  std::string inputText = readFile(dir + "/input.json", ok);
  std::string inputError;
  if (ok && !swftest::parseInputEvents(inputText, input, inputError)) {
    o.ran = true;
    o.detail = "input.json: " + inputError;
    return o;
  }
  // Groups past the end of input are ignored, so movies longer than their input just run without
  // events.
  auto applyInput = [&](size_t group) {
    if (group < input.size())
      for (const auto& e : input[group]) swftest::applyInputEvent(player, e);
  };
  LoadError err;
  player.load(reinterpret_cast<const uint8_t*>(swf.data()), swf.size(), &err);
  // Group f-1 is applied before advance f. With frames=3: group 0, advance, group 1, advance.
  for (int f = 1; f < frames && !quit && player.loaded(); ++f) {
    applyInput(static_cast<size_t>(f - 1));
    player.advance();
  }
  // Groups left after the last frame are still applied without advancing, so their handlers'
  // traces count. With frames=3 and 5 groups, groups 2, 3 and 4 run here.
  for (size_t g = static_cast<size_t>(frames - 1); g < input.size() && !quit && player.loaded(); ++g) applyInput(g);
  o.ran = true;
  // The result is the header check alone; playing first only requires the run to complete.
  if (headerRun) {
    Outcome h = checkHeader(swf, meta);
    o.pass = h.pass;
    o.detail = h.detail;
    return o;
  }
  std::string imageDetail;
  if (wantImage) {
    std::string png = readFile(dir + "/expected.png", ok);
    int w = 0, h = 0;
    std::vector<uint32_t> want;
    if (!ok || !decodePng(reinterpret_cast<const uint8_t*>(png.data()), png.size(), w, h, want)) {
      o.detail = "cannot read expected.png";
      return o;
    }
    // The surface takes the expected image's size, so pixel indices match want one to one.
    Surface surface(w, h);
    RenderOptions ro;
    if (auto m = player.movie()) {
      const Rect& fr = m->header.frameSize;
      // 20 twips per pixel; the translation puts the frame's top-left corner at pixel 0. For
      // example, xmin=200 twips gives tx=-10.
      ro.view.a = ro.view.d = 1.0 / 20;
      ro.view.tx = -fr.xmin / 20.0;
      ro.view.ty = -fr.ymin / 20.0;
    }
    renderPlayer(player, surface, ro);
    if (!dumpDir.empty()) {
      // Rendered frame as a binary PPM, for looking at differences by eye.
      std::string name = meta["set"] + "-" + meta["case"] + ".ppm";
      std::ofstream f(dumpDir + "/" + name, std::ios::binary);
      // Binary PPM: header, then the low three bytes of each pixel as R, G, B. Alpha is dropped.
      f << "P6\n" << w << " " << h << "\n255\n";
      for (uint32_t px : surface.pixels) {
        char rgb[3] = {static_cast<char>(px >> 16), static_cast<char>(px >> 8), static_cast<char>(px)};
        f.write(rgb, 3);
      }
    }
    // A missing tolerance means exact values; a missing outlier limit means no channel may differ.
    int tolerance = std::atoi(meta["image_tolerance"].c_str());
    long allowed = std::atol(meta["image_max_outliers"].c_str());
    long outliers = 0;
    // Each pixel can add up to four outliers, one per channel including alpha (sh=24).
    for (size_t i = 0; i < want.size(); ++i) {
      uint32_t g = surface.pixels[i], e = want[i];
      unsigned ga = g >> 24;
      for (int sh = 0; sh < 32; sh += 8) {
        int gv = (g >> sh) & 0xFF;
        // Colour channels of partly transparent pixels are divided by alpha before comparing.
        // Example: value 64 at alpha 128 gives 64*255/128 = 127. Alpha 0 and 255 are left as they
        // are.
        if (sh < 24 && ga > 0 && ga < 255) gv = std::min(255, gv * 255 / static_cast<int>(ga));
        int ev = (e >> sh) & 0xFF;
        if (std::abs(gv - ev) > tolerance) ++outliers;
      }
    }
    if (outliers > allowed) imageDetail = "image: " + std::to_string(outliers) + " channel values off";
    if (!wantTrace) {
      o.pass = imageDetail.empty();
      o.detail = imageDetail;
      return o;
    }
  }
  // A missing expected.txt compares as empty. CRLF pairs collapse to LF; a lone CR is kept.
  std::string expected = readFile(dir + "/expected.txt", ok);
  std::string want;
  for (size_t i = 0; i < expected.size(); ++i)
    if (!(expected[i] == '\r' && i + 1 < expected.size() && expected[i + 1] == '\n')) want += expected[i];
  std::string got;
  // NUL bytes in the trace are dropped before comparing.
  for (char c : trace)
    if (c != 0) got += c;
  if (!dumpDir.empty()) {
    std::ofstream f(dumpDir + "/" + meta["set"] + "-" + meta["case"] + ".txt", std::ios::binary);
    f << got;
  }
  o.pass = got == want && imageDetail.empty();
  if (!imageDetail.empty()) o.detail = imageDetail;
  // When the trace differs, its first differing line replaces any image detail.
  if (got != want) {
    // First differing line, for the verbose listing.
    std::istringstream a(got), b(want);
    std::string la, lb;
    int line = 1;
    while (true) {
      // A side that runs out reads "<end>", so extra or missing trailing lines are reported.
      bool ea = !std::getline(a, la), eb = !std::getline(b, lb);
      if (ea && eb) break;
      if (ea) la = "<end>";
      if (eb) lb = "<end>";
      if (la != lb) {
        o.detail = "line " + std::to_string(line) + ": got [" + la + "] want [" + lb + "]";
        break;
      }
      ++line;
    }
  }
  return o;
}

}  // namespace

// Unknown arguments are ignored, as is a value flag given last without its value.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: corpus_runner CORPUS_DIR BASELINE_FILE [--update] [--every N] [--verbose] [--only CASE]\n");
    return 2;
  }
  std::string corpus = argv[1], baselinePath = argv[2];
  bool update = false, verbose = false;
  int every = 1;
  std::string only;
  for (int i = 3; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--update")) update = true;
    else if (!std::strcmp(argv[i], "--verbose")) verbose = true;
    else if (!std::strcmp(argv[i], "--every") && i + 1 < argc) every = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) only = argv[++i];
    else if (!std::strcmp(argv[i], "--dump") && i + 1 < argc) dumpDir = argv[++i];
  }
  bool ok;
  // The manifest is required; a missing baseline only leaves the list empty, so no failure counts
  // as a regression.
  std::string manifest = readFile(corpus + "/manifest.tsv", ok);
  if (!ok) {
    std::fprintf(stderr, "cannot read %s/manifest.tsv\n", corpus.c_str());
    return 2;
  }
  std::set<std::string> baseline;
  {
    std::string b = readFile(baselinePath, ok);
    std::istringstream in(b);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Lines starting with '#' and blank lines are not case ids.
      if (!line.empty() && line[0] != '#') baseline.insert(line);
    }
  }
  std::istringstream in(manifest);
  std::string line;
  // The manifest's first line is skipped.
  std::getline(in, line);  // column names
  struct Count {
    int pass = 0, ran = 0, total = 0;
  };
  std::map<std::string, Count> perSet;
  std::set<std::string> passing;
  std::vector<std::string> regressions;
  int index = 0;
  auto start = std::chrono::steady_clock::now();
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // The first tab-separated column is the set and the second is the case name; the id is
    // "set/name".
    std::string set = line.substr(0, line.find('\t'));
    std::string rest = line.substr(set.size() + 1);
    std::string name = rest.substr(0, rest.find('\t'));
    std::string id = set + "/" + name;
    // --only matches a full id or a bare name, and a bare name can match in several sets.
    if (!only.empty() && id != only && name != only) continue;
    // index counts only cases that passed the --only filter. --every 3 runs the 1st, 4th, 7th and
    // so on.
    if (index++ % every != 0) continue;
    auto meta = readMeta(corpus + "/" + id + "/meta.txt");
    Outcome o = runCase(corpus + "/" + id, meta);
    Count& c = perSet[set];
    ++c.total;
    if (o.ran) ++c.ran;
    if (o.pass) {
      ++c.pass;
      passing.insert(id);
    } else if (baseline.count(id)) {
      regressions.push_back(id + "  " + o.detail);
    }
    if (verbose && o.ran) std::printf("%s %s  %s\n", o.pass ? "PASS" : "FAIL", id.c_str(), o.detail.c_str());
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int tp = 0, tr = 0, tt = 0;
  // perSet is a std::map, so sets print in name order.
  for (auto& kv : perSet) {
    std::printf("%-20s %4d passed of %4d run (%d cases)\n", kv.first.c_str(), kv.second.pass, kv.second.ran, kv.second.total);
    tp += kv.second.pass;
    tr += kv.second.ran;
    tt += kv.second.total;
  }
  std::printf("%-20s %4d passed of %4d run (%d cases) in %.1f s\n", "total", tp, tr, tt, secs);
  // An update writes the list and exits 0 even when there are regressions.
  if (update) {
    // Keep listed cases that were not run this time (subset runs) and add the new passes.
    std::set<std::string> out = passing;
    if (every > 1 || !only.empty())
      for (auto& b : baseline)
        if (!regressions.empty() || true) out.insert(b);
    // The id is the text before the first space of a regression entry, so listed cases that failed
    // leave the list. A full run keeps only this run's passes.
    for (auto& r : regressions) out.erase(r.substr(0, r.find(' ')));
    std::ofstream f(baselinePath, std::ios::binary);
    f << "# Corpus cases that pass; the corpus test fails when one of them stops passing.\n";
    f << "# Regenerate with: corpus_runner CORPUS_DIR THIS_FILE --update\n";
    // The output comes from a std::set, so the list is written sorted and without duplicates.
    for (auto& p : out) f << p << "\n";
    std::printf("baseline updated: %zu cases\n", out.size());
    return 0;
  }
  // Cases that pass but are not listed yet: the list can take them (--update).
  for (auto& p : passing)
    if (!baseline.count(p)) std::printf("NEWLY PASSING %s\n", p.c_str());
  for (auto& r : regressions) std::printf("REGRESSION %s\n", r.c_str());
  // Only regressions make the exit status 1; newly passing cases do not.
  return regressions.empty() ? 0 : 1;
}
