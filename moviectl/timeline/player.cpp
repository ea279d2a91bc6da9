// Player: heap allocation, loading levels and the frame cycle. The display list, paths,
// display properties, host operations, input and the collector have files of their own
// beside this one; the interpreter and member access live in script/.
//
// Frame cycle: every tick each live clip, newest first, raises its enterFrame event and, when
// playing, moves its playhead; display-list tags apply at once and the frame's actions are
// queued in tag order. The queue runs when the pass is done. Jumps (gotos, loops) rebuild the
// display list from the tags so that objects which exist before and after the jump survive it.
#include "moviectl/timeline/player.h"
#include "moviectl/script/signals.h"
#include "moviectl/sound/sound_decoder.h"
#include "moviectl/timeline/entry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace moviectl {


Player::Player(PlayerLimits limits) : limits_(limits), mixer_(std::make_unique<Mixer>()) { initBuiltins(); }

Player::~Player() = default;

void Player::abortScript() {
  // Records that a limit stopped the script before unwinding, and limitHit_ stays set for the host
  // to read.
  limitHit_ = true;
  throw ScriptAbort{};
}

Object* Player::newObject(Object* proto) {
  // The object limit is checked before allocating; at the cap the running script aborts and
  // nothing is added.
  if (heap_.size() >= limits_.maxObjects) abortScript();
  heap_.push_back(std::make_unique<Object>());
  Object* o = heap_.back().get();
  // A null prototype means the Object prototype.
  o->proto = proto ? proto : objectProto_;
  return o;
}

Object* Player::newArray(const std::vector<Value>& elems) {
  Object* o = newObject(arrayProto_);
  o->kind = Object::Array;
  o->elems = elems;
  return o;
}

Object* Player::newFunction(NativeFn fn, NativeFn construct, bool withPrototype) {
  Object* o = newObject(functionProto_);
  o->kind = Object::Function;
  o->native = fn;
  o->nativeConstruct = construct;
  // With a prototype, the two objects point at each other through constructor and prototype, both
  // hidden from enumeration.
  if (withPrototype) {
    Object* proto = newObject(objectProto_);
    defineProp(proto, "constructor", Value(o), DontEnum);
    defineProp(o, "prototype", Value(proto), DontEnum);
  }
  return o;
}

DisplayObject* Player::newDisplayObject() {
  displayObjects_.push_back(std::make_unique<DisplayObject>());
  DisplayObject* d = displayObjects_.back().get();
  // Creation numbers rise with each new object; advance orders clips by them, newest first.
  d->creation = ++creationCounter_;
  ++liveObjects_;
  return d;
}

// ---------------------------------------------------------------------------------------
// Loading

bool Player::load(const uint8_t* data, size_t size, LoadError* err) {
  LoadError e;
  auto m = loadSwf(data, size, e);
  // err receives the parse result whether or not the parse succeeded.
  if (err) *err = e;
  if (!m) return false;
  return loadMovie(0, m);
}

bool Player::loadMovie(int level, std::shared_ptr<const MovieDef> m,
                       const std::vector<std::pair<std::string, std::string>>& variables) {
  // Only levels 0 to 1000000 are accepted; anything else, or a null movie, is refused without
  // unloading anything.
  if (!m || level < 0 || level > 1000000) return false;
  // Whatever held the level goes first; for level 0 that also clears every other level.
  unloadLevel(level);
  if (level == 0) movie_ = m;
  DisplayObject* root = newDisplayObject();
  root->kind = DisplayObject::Clip;
  root->movie = m;
  root->timeline = &m->root;
  root->level = level;
  root->name = "";
  // A level's root has no name and sits at a depth equal to its level number.
  root->depth = level;
  levels_[level] = root;
  Object* rootObject = clipObject(root);
  // Start variables are set before frame 1 runs, so its actions see them; the load is marked done
  // afterwards.
  enter([&] {
    for (const auto& kv : variables) setMember(Value(rootObject), kv.first, Value(kv.second));
    runFrameTags(root, 1, true);
    root->loadDone = true;
  });
  return true;
}

void Player::unloadLevel(int level) {
  auto it = levels_.find(level);
  if (it == levels_.end()) return;
  DisplayObject* root = it->second;
  levels_.erase(it);
  unloadTree(root);
  // Losing level 0 unloads every other level and drops pending actions, playing sounds and decoded
  // sound data.
  if (level == 0) {
    movie_.reset();
    for (auto& kv : levels_) unloadTree(kv.second);
    levels_.clear();
    queue_.clear();
    initQueue_.clear();
    stopAllSounds();
    decodedSounds_.clear();
  }
}

std::vector<DisplayObject*> Player::levels() const {
  std::vector<DisplayObject*> out;
  for (auto& kv : levels_) out.push_back(kv.second);
  return out;
}

DisplayObject* Player::root(int level) const {
  auto it = levels_.find(level);
  return it == levels_.end() ? nullptr : it->second;
}

Object* Player::clipObject(DisplayObject* d) {
  // The script object is created on first request and cached. Its prototype depends on what the
  // object is: button, text field or clip.
  if (!d->object) {
    Object* o = newObject(d->kind == DisplayObject::Button ? buttonProto_ : d->field ? textFieldProto_ : clipProto_);
    o->kind = Object::Clip;
    o->clip = d;
    d->object = o;
  }
  return d->object;
}

// ---------------------------------------------------------------------------------------
// Frame cycle

void Player::queueClipEventForAll(uint32_t event, const char* handler) {
  std::vector<DisplayObject*> clips;
  for (auto& kv : levels_) collectClips(kv.second, clips);
  for (DisplayObject* c : clips) queueClipEvent(c, event, handler);
}

void Player::collectClips(DisplayObject* d, std::vector<DisplayObject*>& out) {
  // Removed clips and everything below them are left out. Parents come before their children,
  // which follow in key order.
  if (d->removed) return;
  out.push_back(d);
  for (auto& kv : d->children)
    if (kv.second->isClip()) collectClips(kv.second, out);
}

void Player::advanceClip(DisplayObject* clip) {
  // Stopped or removed clips do not move.
  if (!clip->playing || clip->removed) return;
  int total = clip->totalFrames();
  // Before the last frame, the next frame's tags run with their actions; frame 0 thus leads to
  // frame 1. At the end, a multi-frame clip loops to frame 1 through gotoFrameOf, and a one-frame
  // clip stays.
  if (clip->currentFrame < total) {
    runFrameTags(clip, clip->currentFrame + 1, true);
  } else if (total > 1) {
    gotoFrameOf(clip, 1, false);
  }
}

void Player::advance() {
  if (!movie_ || quit_) return;
  ++ticks_;
  ScopedValue running(inRun_, true);
  // Frame and event blocks share one value stack for the whole frame, and it starts empty each
  // tick.
  frameStack_.clear();
  std::vector<DisplayObject*> clips;
  for (auto& kv : levels_) collectClips(kv.second, clips);
  // Newest first; stable_sort keeps the collection order among equal numbers.
  std::stable_sort(clips.begin(), clips.end(),
                   [](DisplayObject* a, DisplayObject* b) { return a->creation > b->creation; });
  // The whole pass runs in one contained call, so if anything in it throws, the remaining clips
  // are not visited this tick.
  runContained([&] {
    for (DisplayObject* c : clips) {
      // Skips clips removed earlier in this pass.
      if (c->removed) continue;
      queueClipEvent(c, EvEnterFrame, "onEnterFrame");
      advanceClip(c);
    }
  });
  // Queued frame actions run first, then loads due this tick complete, then whatever those loads
  // queued runs.
  runQueue();
  runDueLoads();
  runQueue();
  // Intervals whose time has come.
  double now = timeMs();
  for (size_t i = 0; i < intervals.size(); ++i) {
    // Each due interval fires at most once per tick and is rescheduled from now, so missed periods
    // are not made up. Example: a period of 0 at now 5000 next fires at 5001 or later.
    if (intervals[i].nextMs > now) continue;
    intervals[i].nextMs = now + std::max(1.0, intervals[i].periodMs);
    // Copied before the call, because the handler may add or remove intervals and move the
    // vector's elements.
    Interval iv = intervals[i];
    runContained([&] {
      Args args = iv.args;
      // A named method is looked up on the target at call time; otherwise the stored function is
      // called with an undefined this.
      if (!iv.method.empty()) {
        Value f = getMember(iv.target, iv.method);
        call(f, iv.target, args);
      } else {
        call(iv.fn, Value(), args);
      }
    });
    // Each interval's queued actions run before the next interval is checked.
    runQueue();
  }
  deliverSoundCompletions();
  syncBoundFields();
  maybeCollect();
}

void Player::queueClipEvent(DisplayObject* clip, uint32_t event, const char* handler) {
  // Clip actions for the event go first, then the named handler if the clip has a script object.
  // The handler itself is looked up only when the queue runs.
  for (auto& a : clip->clipActions)
    if (a.events & event) enqueue(QueuedAction{clip, a.code, nullptr, "", false});
  if (handler && clip->object) {
    QueuedAction q{clip, {}, nullptr, handler, false};
    enqueue(q);
  }
}

void Player::runClipEventNow(DisplayObject* clip, uint32_t event, const char* handler, int keyCode) {
  // Runs at once instead of queuing; for key press, only actions whose key code matches run.
  for (auto& a : clip->clipActions)
    if ((a.events & event) && (event != EvKeyPress || a.keyCode == keyCode))
      executeCode(a.code, clip, clip->version());
  // The handler is skipped if the clip's own actions removed it.
  if (handler && clip->object && !clip->removed) {
    Value f = getMember(Value(clip->object), handler);
    if (f.isObject() && f.o->isCallable()) {
      Args none;
      call(f, Value(clip->object), none);
    }
  }
}

void Player::runQueue() {
  size_t guard = 0;
  // Init actions lead each batch, and anything queued while a batch runs waits for the next round
  // of the loop.
  while (!queue_.empty() || !initQueue_.empty()) {
    std::vector<QueuedAction> batch;
    batch.swap(initQueue_);
    batch.insert(batch.end(), queue_.begin(), queue_.end());
    queue_.clear();
    for (size_t i = 0; i < batch.size(); ++i) {
      QueuedAction& q = batch[i];
      // At most 1000000 actions per call, counted across all rounds. Past that, everything pending
      // is dropped and limitHit_ is set, so handlers that keep requeuing cannot loop forever.
      if (++guard > 1000000) {
        limitHit_ = true;
        queue_.clear();
        initQueue_.clear();
        return;
      }
      runContained([&] {
        if (q.fn) {
          // A function entry needs the clip's script object as its this; without one, nothing
          // runs.
          if (!q.clip->object) return;
          Args none;
          Value self(q.clip->object);
          call(Value(q.fn), self, none);
        } else if (!q.handlerName.empty()) {
          // Handlers of removed clips are dropped, except onUnload.
          if (q.clip->removed && q.handlerName != "onUnload") return;
          if (!q.clip->object) return;
          Value f = getMember(Value(q.clip->object), q.handlerName);
          if (f.isObject() && f.o->isCallable()) {
            Args none;
            call(f, Value(q.clip->object), none);
          }
        } else {
          // Frame scripts of a clip removed meanwhile do not run; unload handlers do.
          if (q.clip->removed && !q.isInit) {
            // A removed clip's code still runs when it matches, by code offset, one of its own
            // unload clip actions.
            bool isUnload = false;
            for (auto& a : q.clip->clipActions)
              if ((a.events & EvUnload) && a.code.offset == q.code.offset) isUnload = true;
            if (!isUnload) return;
          }
          executeCode(q.code, q.clip, q.clip->version());
        }
      });
      // Actions queued meanwhile (a goto's frame scripts) wait for the rest of the batch.
    }
  }
}

}  // namespace moviectl
