// The drawing methods of MovieClip and setMask.
#pragma once

#include "moviectl/script/value.h"

namespace moviectl {

struct DisplayObject;

void installDrawingMethods(Player& pl, Object* clipProto);

// Draws `d` through `mask` (null: unmasked). A clip masks one clip at a time: masking another
// frees the one it masked before.
void setScriptMask(DisplayObject* d, DisplayObject* mask);

}  // namespace moviectl
