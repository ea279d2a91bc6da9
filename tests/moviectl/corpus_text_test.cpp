// Static text of real movies: every text of the robustness movies of the shared corpus whose
// glyphs have outlines changes pixels inside its own bounds when it is drawn (texts inside a
// clip layer excepted). Frames are
// those each case's description names, as the corpus run plays them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "moviectl/render/raster.h"
#include "moviectl/timeline/player.h"

using namespace moviectl;

namespace {

std::string readAll(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

int framesOf(const std::filesystem::path& meta) {
  std::istringstream in(readAll(meta));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("frames=", 0) == 0) return std::clamp(std::atoi(line.c_str() + 7), 1, 50);
  return 1;
}

bool hasInk(const StaticTextDef& t, const MovieDef& m) {
  for (const auto& run : t.runs) {
    const Character* f = m.character(run.fontId);
    if (!f || !f->font || run.height == 0) continue;
    for (const auto& g : run.glyphs)
      if (g.index < f->font->glyphs.size() && !f->font->glyphs[g.index]->paths.empty()) return true;
  }
  return false;
}

// Inside a clip layer the mask decides what shows, so such a text may rightly show nothing.
bool underMask(DisplayObject* d) {
  for (; d && d->parent; d = d->parent)
    for (auto& kv : d->parent->children) {
      DisplayObject* m = kv.second;
      if (m->isMask && m->depth < d->depth && d->depth <= m->clipDepth) return true;
    }
  return false;
}

void collectTexts(DisplayObject* d, std::vector<DisplayObject*>& out) {
  if (d->removed || !d->visible) return;
  if (d->kind == DisplayObject::Text && d->character && d->character->staticText && d->movie &&
      hasInk(*d->character->staticText, *d->movie) && !underMask(d))
    out.push_back(d);
  for (auto& kv : d->children) collectTexts(kv.second, out);
}

// Pixels of the stage at one pixel per 20 twips.
Surface render(Player& p, const Rect& stage) {
  int w = std::clamp((stage.xmax - stage.xmin) / 20, 1, 2000), h = std::clamp((stage.ymax - stage.ymin) / 20, 1, 2000);
  Surface s(w, h);
  RenderOptions ro;
  ro.view = stageTransform(stage, w, h, ScaleMode::ExactFit);
  renderPlayer(p, s, ro);
  return s;
}

}  // namespace

TEST(CorpusText, StaticTextOfRealMoviesDrawsInsideItsBounds) {
  std::filesystem::path dir = std::filesystem::path(MOVIECTL_SWF_CORPUS) / "robustness-gnash";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no corpus at " << dir;
  int texts = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string swf = readAll(entry.path() / "test.swf");
    if (swf.empty()) continue;
    SCOPED_TRACE(entry.path().filename().string());
    Player p;
    if (!p.load(reinterpret_cast<const uint8_t*>(swf.data()), swf.size())) continue;
    for (int f = framesOf(entry.path() / "meta.txt"); f > 1; --f) p.advance();
    std::vector<DisplayObject*> found;
    for (DisplayObject* level : p.levels()) collectTexts(level, found);
    Rect stage = p.movie()->header.frameSize;
    for (DisplayObject* t : found) {
      Rect b = p.boundsOf(t, p.root(0));
      Surface with = render(p, stage);
      t->visible = false;
      Surface without = render(p, stage);
      t->visible = true;
      int x0 = std::max(0, (b.xmin - stage.xmin) / 20), x1 = std::min(with.width - 1, (b.xmax - stage.xmin) / 20);
      int y0 = std::max(0, (b.ymin - stage.ymin) / 20), y1 = std::min(with.height - 1, (b.ymax - stage.ymin) / 20);
      int changed = 0;
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) changed += with.at(x, y) != without.at(x, y);
      bool onStage = x0 <= x1 && y0 <= y1;
      if (onStage) {
        ++texts;
        EXPECT_GT(changed, 0) << "text " << t->characterId << " at depth " << t->depth;
      }
    }
  }
  EXPECT_GT(texts, 0) << "the corpus holds static text on stage";
}
