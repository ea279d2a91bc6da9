// SharedObject: values a title keeps between runs in its own folder.
#pragma once

#include "moviectl/script/value.h"

namespace moviectl {

void installSharedObject(Player& pl);

}  // namespace moviectl
