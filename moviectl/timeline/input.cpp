// Input: the pointer over buttons (roll over and out, press, release, drag out and over),
// clip mouse events, keys for buttons, clips and key listeners.
#include "moviectl/timeline/player.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "moviectl/script/signals.h"
#include "moviectl/render/text_layout.h"
#include "moviectl/timeline/entry.h"
#include "moviectl/timeline/text_field.h"

namespace moviectl {

// ---------------------------------------------------------------------------------------
// Input: buttons and clip mouse/key events

// Runs a button's actions for one state transition (the condition bits of DefineButton2)
// and its matching handler methods.
void Player::buttonEvent(DisplayObject* b, uint16_t condition) {
  // Null or removed objects raise nothing, so callers may pass hover_ or pressed_ without checking
  // them first.
  if (!b || b->removed) return;
  // Maps each transition bit to the clip event and handler name it raises. A condition may carry
  // several bits, and each set bit raises its own entry in table order, so release outside comes
  // before the drag bits.
  static const struct {
    uint16_t condition;
    uint32_t clipEvent;
    const char* handler;
  } events[] = {{0x0001, EvRollOver, "onRollOver"}, {0x0002, EvRollOut, "onRollOut"},
                {0x0004, EvPress, "onPress"},       {0x0008, EvRelease, "onRelease"},
                {0x0040, EvReleaseOutside, "onReleaseOutside"}, {0x0010, EvDragOut, "onDragOut"},
                {0x0020, EvDragOver, "onDragOver"}};
  // Clips acting as buttons have no button records. The transition becomes clip events and named
  // handlers, queued through queueClipEvent like any other clip event.
  if (b->isClip()) {
    for (auto& e : events)
      if (condition & e.condition) queueClipEvent(b, e.clipEvent, e.handler);
    return;
  }
  // An object without a button definition raises nothing from here on, not even its handler
  // methods.
  if (!b->character || !b->character->button) return;
  playButtonSound(b, condition);
  // Masking with 0x01FF keeps the key code in bits 9-15 out of the match, so a key-only condition
  // never fires on a pointer transition. The actions target the button's parent timeline, or the
  // button itself when it has no parent.
  for (auto& a : b->character->button->actions)
    if (a.conditions & condition & 0x01FF) queue_.push_back(QueuedAction{b->parent ? b->parent : b, a.code, nullptr, "", false});
  // Handler methods are queued by name only when the button has a script object. They come after
  // the button's own actions, so those run first in the batch.
  for (auto& e : events)
    if ((condition & e.condition) && b->object) queue_.push_back(QueuedAction{b, {}, nullptr, e.handler, false});
}

void Player::updateButtonStates() {
  // Down (2) only while this button is held and the pointer is on it. A hovered button shows up
  // (0) while another one is held, and over (1) otherwise. Example: press A, then drag onto B, and
  // B shows 0.
  if (hover_) hover_->buttonState = mouseDown_ && pressed_ == hover_ ? 2 : pressed_ && pressed_ != hover_ ? 0 : 1;
  // The held button shows up whenever the pointer is off it. The line above returns it to down
  // once the pointer comes back.
  if (pressed_ && pressed_ != hover_) pressed_->buttonState = 0;
}

void Player::mouseMove(double x, double y) {
  // The position is stored before the movie check, so mouseX/mouseY and pointFocus always use the
  // latest pointer.
  mouseX_ = x;
  mouseY_ = y;
  if (!movie_) return;
  enter([&] {
    // The drag is applied before the hit test and before the move events are queued.
    followDrag();
    DisplayObject* r = root(0);
    DisplayObject* hit = r ? hitButton(r, x, y) : nullptr;
    // Transitions fire only when the object under the pointer changes. Moving within one button
    // raises just the move events below.
    if (hit != hover_) {
      DisplayObject* old = hover_;
      hover_ = hit;
      if (old) {
        old->buttonState = 0;
        // While the mouse is down only the held button reacts, with drag out. Other buttons the
        // pointer leaves or enters raise no roll events until the release.
        if (mouseDown_ && pressed_ == old)
          buttonEvent(old, 0x0010);  // dragged out while pressed
        else if (!mouseDown_)
          buttonEvent(old, 0x0002);
      }
      if (hit) {
        // Drag over fires when the pointer returns to the held button. With the mouse down, any
        // other button is entered silently.
        if (mouseDown_ && pressed_ == hit)
          buttonEvent(hit, 0x0020);  // dragged back over
        else if (!mouseDown_)
          buttonEvent(hit, 0x0001);
      }
      // States are recomputed after both sides of the change, for example the held button going
      // back to down on drag over.
      updateButtonStates();
    }
    // Every clip on every level gets the move event, whether or not a button changed.
    queueClipEventForAll(EvMouseMove, "onMouseMove");
    notifyListeners(mouseListeners, "onMouseMove", {});
  });
}

void Player::mouseDown() {
  if (!movie_) return;
  mouseDown_ = true;
  // The press is held by whatever is hovered, possibly nothing. mouseUp later sends release or
  // release outside to this same object.
  pressed_ = hover_;
  enter([&] {
    if (hover_) buttonEvent(hover_, 0x0004);
    updateButtonStates();
    // Runs after the press event. It returns at once when a button is hovered, so pressing a
    // button keeps the current text focus.
    pointFocus();
    queueClipEventForAll(EvMouseDown, "onMouseDown");
    notifyListeners(mouseListeners, "onMouseDown", {});
  });
}

void Player::mouseUp() {
  if (!movie_) return;
  mouseDown_ = false;
  enter([&] {
    // Release when the pointer is still on the held button, release outside otherwise. A press
    // that began on nothing raises neither.
    if (pressed_) buttonEvent(pressed_, pressed_ == hover_ ? 0x0008 : 0x0040);
    // The held button is reset to up before pressed_ is cleared, because updateButtonStates no
    // longer sees it once it is null.
    if (pressed_ && pressed_ != hover_) pressed_->buttonState = 0;
    pressed_ = nullptr;
    // With pressed_ gone, the hovered button goes back to over (1).
    updateButtonStates();
    queueClipEventForAll(EvMouseUp, "onMouseUp");
    notifyListeners(mouseListeners, "onMouseUp", {});
  });
}

void Player::cancelPress() {
  mouseDown_ = false;
  // No release event is raised. The held button just drops to over when still under the pointer,
  // else to up.
  if (pressed_) pressed_->buttonState = pressed_ == hover_ ? 1 : 0;
  pressed_ = nullptr;
}

// Only the held-key flags clear; no keyUp clip events or listeners are raised.
void Player::releaseKeys() { std::fill(std::begin(keysDown_), std::end(keysDown_), false); }

// A press away from buttons focuses the field under it (or nothing) and puts the caret where
// it was pressed.
void Player::pointFocus() {
  if (hover_) return;
  DisplayObject* r = root(0);
  // The field under the pointer in level 0 takes the focus, and a press on no field clears it.
  DisplayObject* f = r ? fieldUnder(r, mouseX_, mouseY_) : nullptr;
  setFocus(f);
  if (!f) return;
  TextField& tf = *f->field;
  const TextLayout& l = fieldLayout(f);
  double lx, ly;
  // Maps the pointer from stage space into the field's own space through the inverse of its world
  // transform.
  worldMatrix(f).inverted().apply(mouseX_, mouseY_, lx, ly);
  double scrolled = tf.scroll > 1 && tf.scroll <= static_cast<int>(l.lines.size()) ? l.lines[tf.scroll - 1].top - kFieldGutter : 0;
  // Caret and anchor both move to the pressed index, measured from the box's top-left, so a press
  // collapses any selection.
  tf.caret = tf.anchor = indexAt(l, lx - tf.box.xmin, ly - tf.box.ymin + scrolled);
}

// Tab moves the focus between input fields; the editing keys go to the focused field.
void Player::fieldKey(int keyCode) {
  // Tab is handled before the focus check, so it moves focus even when no field has it. The held
  // state of key code 16 picks the backwards direction.
  if (keyCode == 9) {
    enter([&] { focusNext(keysDown_[16]); });
    return;
  }
  if (!focus_ || !focus_->field) return;
  // Only these key codes reach the field here; every other code is ignored by this method.
  static const std::pair<int, TextControl> keys[] = {
      {8, TextControl::Backspace},   {46, TextControl::Delete},      {13, TextControl::Enter},
      {37, TextControl::MoveLeft},   {39, TextControl::MoveRight},   {36, TextControl::MoveLeftLine},
      {35, TextControl::MoveRightLine}};
  for (auto& k : keys)
    if (k.first == keyCode) {
      textControl(k.second);
      return;
    }
}

// Removed objects and everything below them are skipped. Buttons inside clips are found too, with
// children visited in ascending map-key order.
static void collectButtons(DisplayObject* d, std::vector<DisplayObject*>& out) {
  if (d->removed) return;
  if (d->kind == DisplayObject::Button) out.push_back(d);
  for (auto& kv : d->children) collectButtons(kv.second, out);
}

// Each listener's handler runs on its own: one that throws leaves the others their turn.
void Player::notifyListeners(const std::vector<Object*>& listeners, const char* handler, const Args& args) {
  // Walks a copy, so a handler that adds or removes listeners does not disturb the loop.
  for (Object* l : std::vector<Object*>(listeners))
    runContained([&] {
      Value f = getMember(Value(l), handler);
      // Listeners without an object-valued member of that name are skipped.
      if (!f.isObject()) return;
      // Each listener gets its own copy of the arguments, because call takes them by non-const
      // reference.
      Args a = args;
      call(f, Value(l), a);
    });
}

void Player::notifyKeyListeners(const char* handler) { notifyListeners(keyListeners, handler, {}); }

void Player::mouseWheel(int delta) {
  if (!movie_) return;
  enter([&] {
    Args a{Value(delta)};
    // The hovered button's script object, created if needed, follows the delta as a second
    // argument.
    if (hover_) a.push_back(Value(clipObject(hover_)));
    notifyListeners(mouseListeners, "onMouseWheel", a);
  });
}

double Player::stageWidth() const {
  // In noScale mode the view's pixel size is reported once the host has given one. Until then, and
  // in every other mode, the movie's frame size is used.
  if (stage.scaleMode == "noScale" && stage.viewWidth > 0) return stage.viewWidth;
  const Rect& f = movie_ ? movie_->header.frameSize : Rect{};
  // The frame size divided by 20; for example, a frame 11000 wide reports 550.
  return (f.xmax - f.xmin) / 20.0;
}

double Player::stageHeight() const {
  if (stage.scaleMode == "noScale" && stage.viewHeight > 0) return stage.viewHeight;
  const Rect& f = movie_ ? movie_->header.frameSize : Rect{};
  return (f.ymax - f.ymin) / 20.0;
}

void Player::viewResized(int width, int height) {
  // Unchanged sizes are ignored, so repeated reports raise no onResize.
  if (width == stage.viewWidth && height == stage.viewHeight) return;
  stage.viewWidth = width;
  stage.viewHeight = height;
  // The size is stored in any mode, but listeners hear of it only in noScale, where it changes
  // stageWidth and stageHeight.
  if (!movie_ || stage.scaleMode != "noScale") return;
  enter([&] { notifyListeners(stage.listeners, "onResize", {}); });
}

void Player::mouseLeave() {
  // While the mouse is down nothing rolls out, so a held button keeps its press until the release.
  if (!movie_ || !hover_ || mouseDown_) return;
  enter([&] {
    DisplayObject* old = hover_;
    hover_ = nullptr;
    old->buttonState = 0;
    buttonEvent(old, 0x0002);
  });
}

void Player::keyDown(int keyCode, int charCode) {
  if (!movie_) return;
  // Codes outside 0-255 are not tracked as held, but they still go to the field and to scripts.
  if (keyCode >= 0 && keyCode < 256) keysDown_[keyCode] = true;
  // Field keys are handled before any button, clip or listener sees the key.
  fieldKey(keyCode);
  // Set before the scripts below are queued, so handlers reading lastKey and lastAscii see this
  // key.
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
    // A listed key code replaces the character code, and a code of 0 matches no button. Example:
    // key 37 becomes 1, so a button condition with 1 in bits 9-15 fires.
    for (auto& s : special)
      if (s.first == keyCode) code = s.second;
    // Buttons on every level are matched, unlike pointer events, which only look at level 0.
    for (DisplayObject* b : buttons)
      for (auto& a : b->character->button->actions)
        if (code > 0 && (a.conditions >> 9) == code)
          queue_.push_back(QueuedAction{b->parent ? b->parent : b, a.code, nullptr, "", false});
    std::vector<DisplayObject*> clips;
    for (auto& kv : levels_) collectClips(kv.second, clips);
    for (DisplayObject* c : clips) {
      // Every live clip gets keyDown. Key-press clip actions compare their key code with the same
      // code the buttons use.
      queueClipEvent(c, EvKeyDown, nullptr);
      for (auto& a : c->clipActions)
        if ((a.events & EvKeyPress) && a.keyCode == code) queue_.push_back(QueuedAction{c, a.code, nullptr, "", false});
    }
    notifyKeyListeners("onKeyDown");
  });
}

void Player::keyUp(int keyCode) {
  // The held flag clears before the movie check, whereas keyDown sets it only when a movie is
  // loaded.
  if (keyCode >= 0 && keyCode < 256) keysDown_[keyCode] = false;
  if (!movie_) return;
  enter([&] {
    std::vector<DisplayObject*> clips;
    for (auto& kv : levels_) collectClips(kv.second, clips);
    for (DisplayObject* c : clips) queueClipEvent(c, EvKeyUp, nullptr);
    notifyKeyListeners("onKeyUp");
  });
}

}  // namespace moviectl
