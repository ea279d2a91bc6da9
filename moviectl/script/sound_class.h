// The Sound object: sounds exported by the movie attached and started by scripts, the
// volume and pan of a clip's sounds (or of every sound), and the notice when a sound ends.
#pragma once

#include "moviectl/script/value.h"

namespace moviectl {

void installSound(Player& pl);

}  // namespace moviectl
