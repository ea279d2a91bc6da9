// A throw that no script catches ends the block or handler that threw, wherever the player was
// entered from (frame tick, mouse, keys, timers, host calls); the player keeps working after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "moviectl/timeline/player.h"
#include "swf_builder.h"
#include "swfgen.h"

using namespace moviectl;
using namespace swftest;

namespace {

Asm assembled(const std::string& text) {
  Asm a;
  std::string error;
  EXPECT_TRUE(swfgen::assemble(text, a.b, error)) << error << "\n" << text;
  return a;
}

// Sets `name` on the object `holder` names to a function that traces "<name> ran" and throws.
std::string throwingHandler(const std::string& holder, const std::string& name) {
  return "push '" + holder + "'\ngetVariable\npush '" + name + "'\nfunction ''\npush '" + name +
         " ran'\ntrace\npush 'boom'\nthrow\nend\nsetMember\n";
}

// A button (every state a square of 100 twips at the origin) named "btn", the given first
// frame script, and a second frame that traces "frame 2".
Bytes movieWith(const std::string& setup) {
  Tags t;
  t.rectShape(1, 100, 100, 255, 0, 0);
  Bytes button;
  u16(button, 3);
  u8(button, 0x0F);
  u16(button, 1);
  u16(button, 1);
  u8(button, 0);
  u8(button, 0);
  u8(button, 0);  // no actions
  t.tag(7, button);
  t.place(3, 1, "btn");
  t.doAction(assembled(setup + "stop\n")).showFrame();
  t.doAction(assembled("push 'frame 2'\ntrace\n")).showFrame();
  return movie(t, 7, 2);
}

struct Case {
  const char* what;
  std::string setup;
  std::function<void(Player&)> trigger;
  std::string ran;  // the handler's trace line
};

}  // namespace

TEST(ScriptBoundary, AnUncaughtThrowEndsOnlyTheHandlerThatThrew) {
  const std::string keyListener =
      "push 'l'\npush 0\ninitObject\nsetVariable\n" + throwingHandler("l", "onKeyDown") +
      "push 'l'\ngetVariable\npush 1\npush 'Key'\ngetVariable\npush 'addListener'\ncallMethod\npop\n";
  const std::string interval =
      "push 1\nfunction ''\npush 'interval ran'\ntrace\npush 'boom'\nthrow\nend\npush 2\npush 'setInterval'\n"
      "callFunction\npop\n";
  const std::vector<Case> cases = {
      {"onEnterFrame", throwingHandler("_root", "onEnterFrame"), [](Player& p) { p.advance(); }, "onEnterFrame ran"},
      {"a button's onRelease", throwingHandler("btn", "onRelease"),
       [](Player& p) {
         p.mouseMove(50, 50);
         p.mouseDown();
         p.mouseUp();
       },
       "onRelease ran"},
      {"a clip's onMouseDown", throwingHandler("_root", "onMouseDown"),
       [](Player& p) {
         p.mouseDown();
         p.mouseUp();
       },
       "onMouseDown ran"},
      {"a key listener", keyListener,
       [](Player& p) {
         p.keyDown(65, 'a');
         p.keyUp(65);
       },
       "onKeyDown ran"},
      {"an interval", interval, [](Player& p) { p.advance(); }, "interval ran"},
      {"a setter reached by the host",
       "function ''\npush 'setter ran'\ntrace\npush 'boom'\nthrow\nend\nfunction ''\nend\npush 'v'\npush 3\n"
       "push '_root'\ngetVariable\npush 'addProperty'\ncallMethod\npop\n",
       [](Player& p) { p.setVariable("v", "1"); }, "setter ran"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes swf = movieWith(c.setup);
    Player player;
    std::vector<std::string> trace;
    player.onTrace = [&](const std::string& line) { trace.push_back(line); };
    ASSERT_TRUE(player.load(swf.data(), swf.size()));
    for (int round = 1; round <= 2; ++round) {
      trace.clear();
      EXPECT_NO_THROW(c.trigger(player));
      EXPECT_EQ(std::count(trace.begin(), trace.end(), c.ran), 1) << "round " << round;
    }
    // The player still plays: the host moves it on and its frame script runs.
    trace.clear();
    EXPECT_NO_THROW(player.gotoFrame("", 1, false));
    EXPECT_EQ(std::count(trace.begin(), trace.end(), std::string("frame 2")), 1);
  }
}
