// What the pointer is over: hit tests follow the ink of shapes (not their bounding boxes),
// buttons answer through their hit state, clips with button handlers act as buttons (through
// their `hitArea` clip where they name one), and a dragged clip finds the clip it is over.
#include <cmath>

#include "moviectl/format/morph_shape.h"
#include "moviectl/render/shape_hit.h"
#include "moviectl/script/signals.h"
#include "moviectl/timeline/drawing.h"
#include "moviectl/timeline/player.h"

namespace moviectl {

namespace {

constexpr int kMaxContentNesting = 16;  // sprites inside sprites of a button state

bool insideRect(const Rect& r, double x, double y) {
  return !r.empty() && x >= r.xmin && x <= r.xmax && y >= r.ymin && y <= r.ymax;
}

// Whether a character as a button state shows it: (x, y) in the character's own twips.
bool characterContains(const MovieDef& movie, const Character* c, double x, double y, int nesting) {
  if (!c || nesting > kMaxContentNesting) return false;
  switch (c->kind) {
    case Character::Shape: return c->shape && shapeContains(*c->shape, x, y);
    case Character::Morph: return c->morph && shapeContains(*morphShapeAt(*c->morph, 0), x, y);
    case Character::Text:
    case Character::EditText:
    case Character::Bitmap: return insideRect(c->bounds, x, y);
    case Character::Sprite:
      if (!c->sprite) return false;
      for (auto& kv : firstFramePlacements(*c->sprite)) {
        double lx, ly;
        kv.second.matrix.inverted().apply(x, y, lx, ly);
        if (characterContains(movie, movie.character(kv.second.characterId), lx, ly, nesting + 1)) return true;
      }
      return false;
    case Character::Button:
      if (!c->button) return false;
      for (const ButtonRecord& rec : c->button->records) {
        if (!(rec.states & 8)) continue;
        double lx, ly;
        rec.matrix.inverted().apply(x, y, lx, ly);
        if (characterContains(movie, movie.character(rec.characterId), lx, ly, nesting + 1)) return true;
      }
      return false;
    default: return false;
  }
}

const char* const kButtonHandlers[] = {"onPress",   "onRelease", "onReleaseOutside", "onRollOver",
                                       "onRollOut", "onDragOver", "onDragOut"};
constexpr uint32_t kButtonEvents = EvPress | EvRelease | EvReleaseOutside | EvRollOver | EvRollOut | EvDragOver | EvDragOut;

}  // namespace

bool Player::hitsInk(DisplayObject* d, double x, double y) {
  if (!d || d->removed || d->isMask) return false;
  if (d->isClip()) {
    for (auto it = d->children.rbegin(); it != d->children.rend(); ++it)
      if (it->second->visible && hitsInk(it->second, x, y)) return true;
    if (!d->drawing || d->drawing->empty()) return false;
    double lx, ly;
    worldMatrix(d).inverted().apply(x, y, lx, ly);
    return shapeContains(d->drawing->shape(), lx, ly);
  }
  if (!d->character || !d->movie) return false;
  double lx, ly;
  worldMatrix(d).inverted().apply(x, y, lx, ly);
  if (d->kind == DisplayObject::Morph && d->character->morph)
    return shapeContains(*morphShapeAt(*d->character->morph, d->ratio), lx, ly);
  return characterContains(*d->movie, d->character, lx, ly, 0);
}

// A clip becomes a button when it has a handler of a button event, as a clip event or a
// method, and `enabled` is not false.
bool Player::actsAsButton(DisplayObject* d) {
  if (!d->isClip() || !d->object || d->removed) return false;
  bool handler = false;
  for (auto& a : d->clipActions) handler = handler || (a.events & kButtonEvents);
  for (const char* name : kButtonHandlers) {
    if (handler) break;
    Value f = getMember(Value(d->object), name);
    handler = f.isObject() && f.o->isCallable();
  }
  if (!handler) return false;
  Value enabled = getMember(Value(d->object), "enabled");
  return enabled.isUndefined() || toBoolean(enabled);
}

// A clip button is hit on its `hitArea` clip where it names one, else on its own ink.
bool Player::buttonHit(DisplayObject* d, double x, double y) {
  if (d->kind == DisplayObject::Button) return hitsInk(d, x, y);
  DisplayObject* area = clipOf(getMember(Value(d->object), "hitArea"));
  if (area && area != d && !area->removed) return hitsInk(area, x, y);
  return hitsInk(d, x, y);
}

// The topmost button or clip button under the point. A clip button takes the pointer for
// everything inside it; buttons and clip buttons nested in it do not see the pointer.
DisplayObject* Player::hitButton(DisplayObject* d, double x, double y) {
  if (d->removed || !d->visible || d->isMask) return nullptr;
  if (d->kind == DisplayObject::Button) {
    if (d->object) {
      Value enabled = getMember(Value(d->object), "enabled");
      if (!enabled.isUndefined() && !toBoolean(enabled)) return nullptr;
    }
    return buttonHit(d, x, y) ? d : nullptr;
  }
  if (d->level < 0 && actsAsButton(d)) return buttonHit(d, x, y) ? d : nullptr;
  for (auto it = d->children.rbegin(); it != d->children.rend(); ++it)
    if (DisplayObject* h = hitButton(it->second, x, y)) return h;
  return nullptr;
}

// The innermost clip whose own ink is under the point, leaving out `skip` and what it holds.
DisplayObject* Player::clipUnder(DisplayObject* d, double x, double y, DisplayObject* skip) {
  if (d == skip || d->removed || !d->visible || d->isMask) return nullptr;
  for (auto it = d->children.rbegin(); it != d->children.rend(); ++it) {
    DisplayObject* c = it->second;
    if (c == skip || !c->visible) continue;
    if (c->isClip()) {
      if (DisplayObject* inner = clipUnder(c, x, y, skip)) return inner;
    } else if (hitsInk(c, x, y)) {
      return d;
    }
  }
  return nullptr;
}

bool Player::wantsHandCursor() {
  if (!hover_ || hover_->removed || !hover_->object) return hover_ != nullptr;
  bool hand = true;
  runContained([&] {
    Value v = getMember(Value(hover_->object), "useHandCursor");
    hand = v.isUndefined() || toBoolean(v);
  });
  return hand;
}

}  // namespace moviectl
