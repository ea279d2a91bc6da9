// A movie made by swfgen from a description and loaded into a player, with its trace lines and
// the pointer and keyboard as tests drive them (positions in pixels of the stage).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "moviectl/timeline/player.h"
#include "swfgen.h"

namespace swftest {

struct PlayedMovie {
  moviectl::Player player;
  std::vector<std::string> trace;
  explicit PlayedMovie(const std::string& json) {
    std::vector<uint8_t> swf;
    std::string error;
    EXPECT_TRUE(swfgen::generate(json, swf, error)) << error;
    player.onTrace = [this](const std::string& t) { trace.push_back(t); };
    EXPECT_TRUE(player.load(swf.data(), swf.size()));
  }
  void moveTo(double x, double y) { player.mouseMove(x * 20, y * 20); }
  void clickAt(double x, double y) {
    moveTo(x, y);
    player.mouseDown();
    player.mouseUp();
  }
  void type(const std::u16string& units) {
    for (char16_t u : units) player.charInput(u);
  }
  // The object named `name` on the root timeline.
  moviectl::DisplayObject* child(const std::string& name) {
    for (auto& kv : player.root()->children)
      if (kv.second->name == name) return kv.second;
    return nullptr;
  }
  std::vector<std::string> takeTrace() { return std::exchange(trace, {}); }
};

}  // namespace swftest
