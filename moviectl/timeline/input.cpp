// Input: the pointer over buttons (roll over and out, press, release, drag out and over),
// clip mouse events, keys for buttons, clips and key listeners.
#include "moviectl/timeline/player.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "moviectl/script/signals.h"
#include "moviectl/timeline/entry.h"

namespace moviectl {

// ---------------------------------------------------------------------------------------
// Input: buttons and clip mouse/key events

DisplayObject* Player::hitButton(DisplayObject* d, double x, double y) {
  if (d->removed || !d->visible) return nullptr;
  for (auto it = d->children.rbegin(); it != d->children.rend(); ++it) {
    DisplayObject* c = it->second;
    if (DisplayObject* h = hitButton(c, x, y)) return h;
  }
  if (d->kind == DisplayObject::Button && d->character && d->character->button) {
    Matrix inv = worldMatrix(d).inverted();
    double lx, ly;
    inv.apply(x, y, lx, ly);
    for (auto& rec : d->character->button->records) {
      if (!(rec.states & 8)) continue;
      const Character* c = d->movie->character(rec.characterId);
      if (!c) continue;
      Rect r = transformRect(rec.matrix, c->bounds);
      if (lx >= r.xmin && lx <= r.xmax && ly >= r.ymin && ly <= r.ymax) return d;
    }
  }
  return nullptr;
}

// Runs a button's actions for one state transition (the condition bits of DefineButton2)
// and its matching handler methods.
void Player::buttonEvent(DisplayObject* b, uint16_t condition) {
  if (!b || b->removed || !b->character || !b->character->button) return;
  for (auto& a : b->character->button->actions)
    if (a.conditions & condition & 0x01FF) queue_.push_back(QueuedAction{b->parent ? b->parent : b, a.code, nullptr, "", false});
  static const std::pair<uint16_t, const char*> handlers[] = {
      {0x0001, "onRollOver"}, {0x0002, "onRollOut"}, {0x0004, "onPress"}, {0x0008, "onRelease"},
      {0x0040, "onReleaseOutside"}, {0x0010, "onDragOut"}, {0x0020, "onDragOver"}};
  for (auto& h : handlers)
    if ((condition & h.first) && b->object) queue_.push_back(QueuedAction{b, {}, nullptr, h.second, false});
}

void Player::updateButtonStates() {
  if (hover_) hover_->buttonState = mouseDown_ && pressed_ == hover_ ? 2 : pressed_ && pressed_ != hover_ ? 0 : 1;
  if (pressed_ && pressed_ != hover_) pressed_->buttonState = 0;
}

void Player::mouseMove(double x, double y) {
  mouseX_ = x;
  mouseY_ = y;
  if (!movie_) return;
  enter([&] {
    DisplayObject* r = root(0);
    DisplayObject* hit = r ? hitButton(r, x, y) : nullptr;
    if (hit != hover_) {
      DisplayObject* old = hover_;
      hover_ = hit;
      if (old) {
        old->buttonState = 0;
        if (mouseDown_ && pressed_ == old)
          buttonEvent(old, 0x0010);  // dragged out while pressed
        else if (!mouseDown_)
          buttonEvent(old, 0x0002);
      }
      if (hit) {
        if (mouseDown_ && pressed_ == hit)
          buttonEvent(hit, 0x0020);  // dragged back over
        else if (!mouseDown_)
          buttonEvent(hit, 0x0001);
      }
      updateButtonStates();
    }
    queueClipEventForAll(EvMouseMove, "onMouseMove");
  });
}

void Player::mouseDown() {
  if (!movie_) return;
  mouseDown_ = true;
  pressed_ = hover_;
  enter([&] {
    if (hover_) buttonEvent(hover_, 0x0004);
    updateButtonStates();
    queueClipEventForAll(EvMouseDown, "onMouseDown");
  });
}

void Player::mouseUp() {
  if (!movie_) return;
  mouseDown_ = false;
  enter([&] {
    if (pressed_) buttonEvent(pressed_, pressed_ == hover_ ? 0x0008 : 0x0040);
    if (pressed_ && pressed_ != hover_) pressed_->buttonState = 0;
    pressed_ = nullptr;
    updateButtonStates();
    queueClipEventForAll(EvMouseUp, "onMouseUp");
  });
}

void Player::cancelPress() {
  mouseDown_ = false;
  if (pressed_) pressed_->buttonState = pressed_ == hover_ ? 1 : 0;
  pressed_ = nullptr;
}

static void collectButtons(DisplayObject* d, std::vector<DisplayObject*>& out) {
  if (d->removed) return;
  if (d->kind == DisplayObject::Button) out.push_back(d);
  for (auto& kv : d->children) collectButtons(kv.second, out);
}

// Each listener's handler runs on its own: one that throws leaves the others their turn.
void Player::notifyKeyListeners(const char* handler) {
  for (Object* l : std::vector<Object*>(keyListeners))
    runContained([&] {
      Value f = getMember(Value(l), handler);
      if (!f.isObject()) return;
      Args none;
      call(f, Value(l), none);
    });
}

void Player::keyDown(int keyCode, int charCode) {
  if (!movie_) return;
  lastKey = keyCode;
  lastAscii = charCode;
  enter([&] {
    std::vector<DisplayObject*> buttons;
    for (auto& kv : levels_) collectButtons(kv.second, buttons);
    // Button key conditions carry the key in bits 9-15: printable characters by code, and
    // the special keys 1-19 (left, right, home, end, insert, delete, backspace, enter, up,
    // down, page up, page down, tab, escape).
    int code = charCode;
    static const std::pair<int, int> special[] = {{37, 1}, {39, 2}, {36, 3}, {35, 4}, {45, 5}, {46, 6},
                                                  {8, 8},  {13, 13}, {38, 14}, {40, 15}, {33, 16},
                                                  {34, 17}, {9, 18}, {27, 19}};
    for (auto& s : special)
      if (s.first == keyCode) code = s.second;
    for (DisplayObject* b : buttons)
      for (auto& a : b->character->button->actions)
        if (code > 0 && (a.conditions >> 9) == code)
          queue_.push_back(QueuedAction{b->parent ? b->parent : b, a.code, nullptr, "", false});
    std::vector<DisplayObject*> clips;
    for (auto& kv : levels_) collectClips(kv.second, clips);
    for (DisplayObject* c : clips) {
      queueClipEvent(c, EvKeyDown, nullptr);
      for (auto& a : c->clipActions)
        if ((a.events & EvKeyPress) && a.keyCode == code) queue_.push_back(QueuedAction{c, a.code, nullptr, "", false});
    }
    notifyKeyListeners("onKeyDown");
  });
}

void Player::keyUp(int keyCode) {
  if (!movie_) return;
  (void)keyCode;
  enter([&] {
    std::vector<DisplayObject*> clips;
    for (auto& kv : levels_) collectClips(kv.second, clips);
    for (DisplayObject* c : clips) queueClipEvent(c, EvKeyUp, nullptr);
    notifyKeyListeners("onKeyUp");
  });
}

}  // namespace moviectl
