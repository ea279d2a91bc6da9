// Control-flow signals shared by the interpreter, the player and the built-in classes.
#pragma once

#include "moviectl/script/value.h"

namespace moviectl {

// A limit was hit: the running script stops, the movie goes on.
struct ScriptAbort {};

// A value thrown by a script (Throw action or a built-in's error), caught by Try.
struct ScriptThrow {
  Value value;
};

// Runs script work entered from outside the interpreter (a host call, a frame tick, input, a
// timer): a limit hit or a throw no script caught ends that work only, as players do.
template <typename F>
void runContained(F&& work) {
  try {
    work();
  } catch (const ScriptAbort&) {
  } catch (const ScriptThrow&) {
  }
}

}  // namespace moviectl
