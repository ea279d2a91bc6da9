// LoadVars, XML and XMLNode, MovieClipLoader and the clip methods that load.
#pragma once

#include "moviectl/script/value.h"

namespace moviectl {

void installLoadingClasses(Player& pl);

}  // namespace moviectl
