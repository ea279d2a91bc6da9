// How the host and the system enter the player: the work runs contained (a script's limit or
// uncaught throw ends that work only) and the actions it queued run when the outermost entry
// ends. Included by the files that define entry points.
#pragma once

#include "moviectl/core/scope_guards.h"
#include "moviectl/script/signals.h"
#include "moviectl/timeline/player.h"

namespace moviectl {

template <typename F>
void Player::enter(F&& work) {
  bool outer = !inRun_;
  ScopedValue running(inRun_, true);
  runContained(work);
  if (outer) {
    runContained([&] { runQueue(); });
    syncBoundFields();  // fields show what the work left in their variables
  }
}

}  // namespace moviectl
