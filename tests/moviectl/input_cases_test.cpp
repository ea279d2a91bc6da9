// Interaction cases in the corpus form: each folder of input_cases/ holds a movie description
// (movie.json, made with swfgen), the events (input.json) and the trace it must give
// (expected.txt). The movie plays one frame per group of events.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "input_events.h"
#include "moviectl/timeline/player.h"
#include "swfgen.h"

namespace {

std::string readAll(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  std::string s = ss.str();
  s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
  return s;
}

std::string play(const std::filesystem::path& dir) {
  std::vector<uint8_t> swf;
  std::string error;
  EXPECT_TRUE(swfgen::generate(readAll(dir / "movie.json"), swf, error)) << error;
  std::vector<std::vector<swftest::InputEvent>> groups;
  EXPECT_TRUE(swftest::parseInputEvents(readAll(dir / "input.json"), groups, error)) << error;
  moviectl::Player player;
  std::string trace;
  player.onTrace = [&](const std::string& t) { trace += t + "\n"; };
  EXPECT_TRUE(player.load(swf.data(), swf.size()));
  for (const auto& group : groups) {
    for (const auto& e : group) swftest::applyInputEvent(player, e);
    player.advance();
  }
  return trace;
}

TEST(InputCases, EachCaseGivesItsExpectedTrace) {
  int cases = 0;
  for (const auto& entry : std::filesystem::directory_iterator(MOVIECTL_INPUT_CASES)) {
    if (!entry.is_directory()) continue;
    ++cases;
    EXPECT_EQ(play(entry.path()), readAll(entry.path() / "expected.txt")) << entry.path().filename().string();
  }
  EXPECT_GE(cases, 3);
}

}  // namespace
