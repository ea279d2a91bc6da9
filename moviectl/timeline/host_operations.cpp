// The operations a host calls: variables by path, timeline control of targets, properties.
// Each is an entry: what its scripts throw stays inside.
#include "moviectl/timeline/player.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "moviectl/script/signals.h"
#include "moviectl/timeline/entry.h"

namespace moviectl {

// ---------------------------------------------------------------------------------------
// Host operations

static Value textValue(const std::string& s) { return Value(s); }

bool Player::getVariable(const std::string& path, std::string& out) {
  bool ok = false;
  // The read runs as an entry, so anything a script throws during it stays inside, and ok holds
  // the result.
  enter([&] { ok = readVariable(path, out); });
  return ok;
}

bool Player::readVariable(const std::string& path, std::string& out) {
  DisplayObject* r = root(0);
  if (!r) return false;
  std::string obj, var;
  // The last ':' splits the target from the variable; without one, the last '.' does. "_root.a:c"
  // gives head "_root.a" and var "c", and "a.b" gives head "a" and var "b".
  size_t p = path.rfind(':');
  if (p == std::string::npos) {
    size_t dot = path.rfind('.');
    if (dot != std::string::npos) p = dot;
  }
  Value base;
  // With no separator, the whole path names a variable of the root clip.
  if (p == std::string::npos) {
    base = Value(r->object);
    var = path;
  } else {
    var = path.substr(p + 1);
    std::string head = path.substr(0, p);
    // The head is tried as a clip target first, and as a chain of object members only if that
    // fails.
    DisplayObject* t = resolveTargetPath(r, head);
    if (t) {
      base = Value(clipObject(t));
    } else {
      // A dotted path through ordinary objects: walk it member by member.
      Value cur(r->object);
      // Segments are split on '.'. Empty segments, _root and _level0 are skipped, so "_root.o"
      // reads member o of the root object.
      size_t i = 0;
      while (i <= head.size()) {
        size_t j = head.find('.', i);
        if (j == std::string::npos) j = head.size();
        std::string seg = head.substr(i, j - i);
        if (!seg.empty() && !namesEqual(seg, "_root", caseSensitive()) && !namesEqual(seg, "_level0", caseSensitive())) {
          // A missing member anywhere along the chain makes the read fail.
          if (!cur.isObject() || !hasMember(cur, seg)) return false;
          cur = getMember(cur, seg);
        }
        i = j + 1;
      }
      base = cur;
    }
  }
  if (!base.isObject()) return false;
  bool ok = false;
  {
    if (hasMember(base, var)) {
      Value v = getMember(base, var);
      // Clips are reported as their target path, and undefined and null as those words.
      if (DisplayObject* c = clipOf(v))
        out = targetPath(c);
      else if (v.type == Value::Undefined)
        out = "undefined";
      else if (v.type == Value::Null)
        out = "null";
      else
        out = toString(v);
      ok = true;
    } else if (p == std::string::npos || var.empty()) {
      DisplayObject* t = resolveTargetPath(r, path);
      if (t) {
        out = targetPath(t);
        ok = true;
      }
    }
  }
  return ok;
}

bool Player::setVariable(const std::string& path, const std::string& value) {
  bool ok = false;
  enter([&] { ok = writeVariable(path, value); });
  return ok;
}

bool Player::writeVariable(const std::string& path, const std::string& value) {
  DisplayObject* r = root(0);
  if (!r) return false;
  size_t p = path.rfind(':');
  // Unlike the read, members on the chain are not checked with hasMember; each value getMember
  // returns must be an object.
  if (p == std::string::npos) p = path.rfind('.');
  Value base(r->object);
  std::string var = path;
  if (p != std::string::npos) {
    var = path.substr(p + 1);
    std::string head = path.substr(0, p);
    DisplayObject* t = resolveTargetPath(r, head);
    if (t) {
      base = Value(clipObject(t));
    } else {
      std::string v;
      Value cur(r->object);
      size_t i = 0;
      while (i <= head.size()) {
        size_t j = head.find('.', i);
        if (j == std::string::npos) j = head.size();
        std::string seg = head.substr(i, j - i);
        if (!seg.empty() && !namesEqual(seg, "_root", caseSensitive()) && !namesEqual(seg, "_level0", caseSensitive())) {
          if (!cur.isObject()) return false;
          cur = getMember(cur, seg);
        }
        i = j + 1;
      }
      if (!cur.isObject()) return false;
      base = cur;
    }
  }
  // A path ending in a separator has no variable name, and nothing is written.
  if (var.empty()) return false;
  // The value is always stored as a string.
  setMember(base, var, textValue(value));
  return true;
}

// play and stop only set the flag and run no scripts, so they are not wrapped as entries.
bool Player::play(const std::string& target) {
  DisplayObject* t = findTarget(target);
  if (!t || !t->isClip()) return false;
  t->playing = true;
  return true;
}

bool Player::stop(const std::string& target) {
  DisplayObject* t = findTarget(target);
  if (!t || !t->isClip()) return false;
  t->playing = false;
  return true;
}

bool Player::gotoFrame(const std::string& target, int frame0, bool andPlay) {
  DisplayObject* t = findTarget(target);
  if (!t || !t->isClip() || frame0 < 0) return false;
  enter([&] {
    // The host's frame numbers are 0-based and gotoFrameOf takes 1-based ones; its third argument
    // is the inverse of andPlay.
    gotoFrameOf(t, frame0 + 1, !andPlay);
    if (andPlay) t->playing = true;
  });
  return true;
}

bool Player::gotoLabel(const std::string& target, const std::string& label, bool andPlay) {
  DisplayObject* t = findTarget(target);
  if (!t || !t->isClip() || !t->timeline) return false;
  int f = t->timeline->findLabel(label);
  if (f < 0) return false;
  // findLabel returns a 0-based frame, which gotoFrame expects; gotoFrame resolves the target
  // again.
  return gotoFrame(target, f, andPlay);
}

bool Player::callFrame(const std::string& target, int frame0) {
  DisplayObject* t = findTarget(target);
  // frame0 must lie between 0 and totalFrames − 1.
  if (!t || !t->isClip() || frame0 < 0 || frame0 >= t->totalFrames()) return false;
  enter([&] { runFrameActionsNow(t, frame0 + 1); });
  return true;
}

bool Player::callLabel(const std::string& target, const std::string& label) {
  DisplayObject* t = findTarget(target);
  if (!t || !t->isClip() || !t->timeline) return false;
  int f = t->timeline->findLabel(label);
  if (f < 0) return false;
  return callFrame(target, f);
}

int Player::currentFrame(const std::string& target) {
  DisplayObject* t = findTarget(target);
  if (!t || !t->isClip()) return -1;
  // The 1-based frame is returned 0-based, and is clamped to 0 while currentFrame is still 0.
  return std::max(0, t->currentFrame - 1);
}

std::string Player::currentLabel(const std::string& target) {
  DisplayObject* t = findTarget(target);
  if (!t || !t->isClip() || !t->timeline) return "";
  // Searches back from the current frame for the nearest frame with a label, and returns that
  // frame's last label.
  for (int f = t->currentFrame; f >= 1; --f) {
    const Frame* fr = t->timeline->frame(f - 1);
    if (fr && !fr->labels.empty()) return fr->labels.back();
  }
  return "";
}

bool Player::getProperty(const std::string& target, int index, std::string& out) {
  DisplayObject* t = findTarget(target);
  // 0 to 21 is the range of propertyIndex's table.
  if (!t || index < 0 || index > 21) return false;
  enter([&] { out = toString(getClipProperty(t, index)); });
  return true;
}

bool Player::setProperty(const std::string& target, int index, const std::string& value) {
  DisplayObject* t = findTarget(target);
  if (!t || index < 0 || index > 21) return false;
  // The string goes through setClipProperty's toNumber, so "50" sets 50 and text that is not a
  // number leaves numeric properties unchanged.
  enter([&] { setClipProperty(t, index, Value(value)); });
  return true;
}

bool Player::isPlaying() const {
  DisplayObject* r = root(0);
  return r && r->playing;
}

int Player::totalFrames() const {
  DisplayObject* r = root(0);
  return r ? r->totalFrames() : 0;
}

void Player::trace(const std::string& text) {
  if (onTrace) onTrace(text);
}

void Player::fsCommand(const std::string& command, const std::string& args) {
  // "quit" sets quit_ before the host's callback runs.
  if (namesEqual(command, "quit", false)) quit_ = true;
  if (onFSCommand) onFSCommand(command, args);
}

double Player::random(double limit) {
  // A xorshift step with shifts 13, 17 and 5; dividing the state by 2^32 and multiplying by limit
  // gives a whole number that is then floored, e.g. a state fraction of 0.5 with limit 10 gives 5.
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 17;
  rng_ ^= rng_ << 5;
  return std::floor((rng_ / 4294967296.0) * limit);
}

// Elapsed time is ticks at the movie's frame rate, with the rate at least 1 and 12 used when no
// movie is loaded: 48 ticks at 24 fps add 2000 ms to timeBase_.
double Player::timeMs() const { return timeBase_ + ticks_ * (1000.0 / std::max(1.0, movie_ ? movie_->header.frameRate() : 12.0)); }

}  // namespace moviectl
