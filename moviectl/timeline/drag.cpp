// Dragging a clip with the pointer (startDrag / stopDrag): the clip keeps its offset from the
// pointer (or centres on it), stays inside its limits, and names the clip it is over in
// `_droptarget`.
#include <algorithm>

#include "moviectl/timeline/player.h"

namespace moviectl {

// The pointer in the parent's space of a clip, in twips.
static void pointerIn(Player& player, DisplayObject* clip, double& x, double& y) {
  x = player.mouseX();
  y = player.mouseY();
  if (clip->parent) player.worldMatrix(clip->parent).inverted().apply(player.mouseX(), player.mouseY(), x, y);
}

void Player::startDrag(DisplayObject* clip, bool lockCenter, const DragLimits& limits) {
  if (!clip || clip->removed || clip->level >= 0) return;
  drag_ = Drag();
  drag_.clip = clip;
  drag_.lockCenter = lockCenter;
  drag_.limits = limits;
  if (limits.on) {  // corners given in any order
    if (drag_.limits.left > drag_.limits.right) std::swap(drag_.limits.left, drag_.limits.right);
    if (drag_.limits.top > drag_.limits.bottom) std::swap(drag_.limits.top, drag_.limits.bottom);
  }
  if (!lockCenter) {
    double px, py;
    pointerIn(*this, clip, px, py);
    drag_.offsetX = clip->matrix.tx - px;
    drag_.offsetY = clip->matrix.ty - py;
  }
  followDrag();
}

void Player::stopDrag() {
  followDrag();
  drag_ = Drag();
}

void Player::followDrag() {
  DisplayObject* d = drag_.clip;
  if (!d) return;
  if (d->removed) {
    drag_ = Drag();
    return;
  }
  double px, py;
  pointerIn(*this, d, px, py);
  double x = px + drag_.offsetX, y = py + drag_.offsetY;
  if (drag_.limits.on) {
    x = std::clamp(x, drag_.limits.left, drag_.limits.right);
    y = std::clamp(y, drag_.limits.top, drag_.limits.bottom);
  }
  d->matrix.tx = x;
  d->matrix.ty = y;
  DisplayObject* r = root(0);
  DisplayObject* under = r ? clipUnder(r, mouseX(), mouseY(), d) : nullptr;
  d->dropTarget = under && under->level < 0 ? slashPath(under) : "";
}

}  // namespace moviectl
