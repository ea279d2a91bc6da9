// The Stage object: the size of the view, its scale mode, alignment and menu, and the
// listeners told when a view that does not scale changes size.
#pragma once

#include "moviectl/script/value.h"

namespace moviectl {

void installStage(Player& pl);

}  // namespace moviectl
