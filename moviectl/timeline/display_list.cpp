// Display lists: placing, moving and removing characters by their tags, unload events, and
// the clips scripts create, duplicate, remove and move between depths.
#include "moviectl/timeline/player.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "moviectl/script/signals.h"
#include "moviectl/timeline/drawing.h"
#include "moviectl/timeline/entry.h"

namespace moviectl {

// ---------------------------------------------------------------------------------------
// Display list

void Player::unloadTree(DisplayObject* d) {
  // A tree already unloaded is left alone, so liveObjects_ is decremented only once per object.
  if (d->removed) return;
  // keepForUnload must run before removed is set, since it answers false for removed objects. It
  // records in d->unloading whether a handler must still run.
  keepForUnload(d);
  d->removed = true;
  if (liveObjects_ > 0) --liveObjects_;
  // Children are unloaded before this object queues its own onUnload, so their unload events are
  // queued first.
  std::vector<DisplayObject*> kids;
  for (auto& kv : d->children) kids.push_back(kv.second);
  for (auto* k : kids) unloadTree(k);
  if (d->isClip() && d->loadDone) queueClipEvent(d, EvUnload, "onUnload");
  // Drops every input pointer to the object (hover, focus, drag, press), so none refers to a
  // removed object.
  if (hover_ == d) hover_ = nullptr;
  if (focus_ == d) focus_ = nullptr;
  if (drag_.clip == d) drag_ = Drag();
  if (pressed_ == d) pressed_ = nullptr;
  forgetSounds(d);
}

// An empty depth is a no-op. Otherwise the entry is erased from the map before its tree is
// unloaded.
void Player::removeAtDepth(DisplayObject* parent, int depth) {
  auto it = parent->children.find(depth);
  if (it == parent->children.end()) return;
  DisplayObject* d = it->second;
  parent->children.erase(it);
  unloadTree(d);
}

void Player::removeClip(DisplayObject* d) {
  if (!d || !d->parent || d->removed) return;
  auto it = d->parent->children.find(d->depth);
  // The entry is erased only when it still holds d, since another object may occupy that depth
  // now.
  if (it != d->parent->children.end() && it->second == d) d->parent->children.erase(it);
  // A clip a script removes waits for its unload handler below every timeline depth.
  if (keepForUnload(d)) d->depth = -32769 - d->depth;
  // When a handler exists, depth 5 has just become -32774, below every timeline depth. unloadTree
  // calls keepForUnload again and gets the same answer.
  unloadTree(d);
}

// A clip with an unload handler lives on until the handler ran.
bool Player::keepForUnload(DisplayObject* d) {
  // Only clips that are not yet removed can be kept. The answer is stored in d->unloading as well
  // as returned.
  if (!d->isClip() || d->removed) return false;
  bool handler = false;
  // A handler is either a clip action with the unload event or a callable onUnload member of the
  // clip's object.
  for (auto& a : d->clipActions) handler = handler || (a.events & EvUnload);
  if (!handler && d->object) {
    Value f = getMember(Value(d->object), "onUnload");
    handler = f.isObject() && f.o->isCallable();
  }
  d->unloading = handler;
  return handler;
}

// Clips nested deeper than this are not created: a sprite that places itself would otherwise
// nest without end.
constexpr int kMaxNesting = 100;

// Counts d and all its ancestors; a clip with no parent gives 1.
static int nestingOf(const DisplayObject* d) {
  int n = 0;
  for (; d; d = d->parent) ++n;
  return n;
}

bool Player::roomFor(DisplayObject* parent) {
  // Both the object count limit and the nesting limit set limitHit_ and refuse, so callers get
  // null and place nothing.
  if (liveObjects_ >= limits_.maxDisplayObjects || nestingOf(parent) >= kMaxNesting) {
    limitHit_ = true;
    return false;
  }
  return true;
}

DisplayObject* Player::placeCharacter(DisplayObject* parent, const PlaceInfo& p, bool fromGoto) {
  // The character comes from the parent's movie; an unknown id, or a parent without a movie,
  // places nothing.
  const Character* ch = parent->movie ? parent->movie->character(p.characterId) : nullptr;
  if (!ch) return nullptr;
  if (!roomFor(parent)) return nullptr;
  DisplayObject* d = newDisplayObject();
  d->movie = parent->movie;
  d->character = ch;
  d->characterId = ch->id;
  d->parent = parent;
  // File depths are shifted by kTimelineDepthOffset, so timeline objects land in the negative
  // range that timelineDepth accepts.
  d->depth = static_cast<int>(p.depth) - kTimelineDepthOffset;
  switch (ch->kind) {
    case Character::Sprite: d->kind = DisplayObject::Clip; d->timeline = ch->sprite.get(); break;
    case Character::Shape: d->kind = DisplayObject::Shape; break;
    case Character::Button: d->kind = DisplayObject::Button; break;
    case Character::Text:
    case Character::EditText: d->kind = DisplayObject::Text; break;
    case Character::Bitmap: d->kind = DisplayObject::Bitmap; break;
    case Character::Morph: d->kind = DisplayObject::Morph; break;
    default: d->kind = DisplayObject::Other; break;
  }
  if (p.hasMatrix) d->matrix = p.matrix;
  if (p.hasCxform) d->cxform = p.cxform;
  if (p.hasRatio) d->ratio = p.ratio;
  // A clip depth makes the object a mask; its limit is shifted like the depth.
  if (p.hasClipDepth) d->clipDepth = static_cast<int>(p.clipDepth) - kTimelineDepthOffset, d->isMask = true;
  if (p.hasName)
    d->name = p.name;
  else if (d->kind == DisplayObject::Clip || d->kind == DisplayObject::Button || d->kind == DisplayObject::Text)
    d->name = "instance" + std::to_string(++instanceCounter_);
  d->clipActions = p.clipActions;
  // placeFrame holds the parent's frame at placement. gotoFrameOf compares it to tell the same
  // placement from a new one.
  d->placeFrame = parent->currentFrame;
  // Whatever occupies the depth is unloaded before the new object takes it.
  removeAtDepth(parent, d->depth);
  parent->children[d->depth] = d;
  if (ch->text) initField(d, *ch->text);
  (void)fromGoto;
  finishPlace(d);
  return d;
}

// Makes a newly placed object live: clips get their object, run their first frame and raise
// their load events.
void Player::finishPlace(DisplayObject* d) {
  // Buttons also get a script object; only clips go on to run frames and events.
  if (d->kind == DisplayObject::Button) clipObject(d);
  if (!d->isClip()) return;
  Object* o = clipObject(d);
  // A linkage name registered with Object.registerClass gives the clip its class.
  Object* ctor = nullptr;
  // The clip takes a class when an export name of its character has an entry in
  // _global.__registeredClasses whose value is an object. With several matching names, the last
  // one found wins.
  if (d->movie && d->character) {
    for (auto& kv : d->movie->exports) {
      if (kv.second != d->characterId) continue;
      Property* reg = nullptr;
      Value regs = getMember(Value(global_), "__registeredClasses");
      if (regs.isObject()) reg = regs.o->find(kv.first, false);
      if (reg && reg->value.isObject()) ctor = reg->value.o;
    }
  }
  if (ctor) {
    Value proto = getMember(Value(ctor), "prototype");
    // A constructor whose prototype is not an object leaves the clip's prototype unchanged.
    if (proto.isObject()) o->proto = proto.o;
  }
  // Initialize events run ahead of the actions already queued (an unload of the clip this
  // one replaces, the frame scripts).
  if (version() >= 6)
    for (auto& a : d->clipActions)
      if (a.events & EvInitialize) initQueue_.push_back(QueuedAction{d, a.code, nullptr, "", false});
  // With a registered class, the constructor is queued under a special handler name. Otherwise,
  // version 6 and later queue the construct event.
  if (ctor) {
    QueuedAction q{d, {}, ctor, "", false};
    q.handlerName = "\x01construct";
    enqueue(q);
  } else if (version() >= 6) {
    queueClipEvent(d, EvConstruct, nullptr);
  }
  // The first frame is built (places, removes, actions, sounds) before the load event is queued.
  // loadDone is then set, which lets unloadTree queue onUnload later.
  runFrameTags(d, 1, true);
  queueClipEvent(d, EvLoad, "onLoad");
  d->loadDone = true;
}

void Player::applyPlace(DisplayObject* parent, const PlaceInfo& p, bool fromGoto) {
  // The depth is shifted the same way as in placeCharacter.
  int depth = static_cast<int>(p.depth) - kTimelineDepthOffset;
  auto it = parent->children.find(depth);
  DisplayObject* existing = it == parent->children.end() ? nullptr : it->second;
  if (!p.move) {
    // A new character never replaces an occupied depth from the timeline.
    if (p.hasCharacter && !existing) placeCharacter(parent, p, fromGoto);
    return;
  }
  // A move aimed at an empty depth does nothing.
  if (!existing) return;
  if (p.hasCharacter && p.characterId != existing->characterId) {
    // Replace the character but keep the instance (name, clip state) where kinds allow.
    const Character* ch = parent->movie ? parent->movie->character(p.characterId) : nullptr;
    // The character is swapped in place only for a non-clip changing to a non-sprite. A clip keeps
    // its character, and a change to a sprite is ignored. Any kind other than Shape, Morph, Bitmap
    // or Button becomes Text.
    if (ch && !existing->isClip() && ch->kind != Character::Sprite) {
      existing->character = ch;
      existing->characterId = ch->id;
      existing->kind = ch->kind == Character::Shape ? DisplayObject::Shape
                       : ch->kind == Character::Morph ? DisplayObject::Morph
                       : ch->kind == Character::Bitmap ? DisplayObject::Bitmap
                       : ch->kind == Character::Button ? DisplayObject::Button
                                                        : DisplayObject::Text;
    }
  }
  if (p.hasMatrix) {
    existing->matrix = p.matrix;
    // Clearing transformCached makes the cached transform get recomputed from the new matrix.
    existing->transformCached = false;
  }
  if (p.hasCxform) existing->cxform = p.cxform;
  if (p.hasRatio) existing->ratio = p.ratio;
  if (p.hasName) existing->name = p.name;
  if (p.hasClipDepth) existing->clipDepth = static_cast<int>(p.clipDepth) - kTimelineDepthOffset, existing->isMask = true;
}

void Player::queueFrameActions(DisplayObject* clip, const Frame& f) {
  (void)clip;
  (void)f;
}

// Actions queued while a frame is built wait by nesting level: the frame's own actions (and
// the load events of what it places) first, then the first-frame actions of new children,
// then grandchildren, so a parent's frame script runs before its new children's.
void Player::enqueue(const QueuedAction& q) {
  // Outside any frame build, actions go straight to the main queue.
  if (buildDepth_ == 0) {
    queue_.push_back(q);
    return;
  }
  // levelQueues_ grows to the current build depth; at depth 2, for example, the action goes to
  // levelQueues_[1].
  if (levelQueues_.size() < static_cast<size_t>(buildDepth_)) levelQueues_.resize(buildDepth_);
  levelQueues_[buildDepth_ - 1].push_back(q);
}

// Counts frame builds in progress. When the outermost scope ends, the level lists are appended to
// queue_ shallowest first and emptied, which gives the parent-before-children order.
struct Player::BuildScope {
  Player& p;
  explicit BuildScope(Player& pl) : p(pl) { ++p.buildDepth_; }
  ~BuildScope() {
    if (--p.buildDepth_ == 0) {
      for (auto& level : p.levelQueues_) {
        p.queue_.insert(p.queue_.end(), level.begin(), level.end());
        level.clear();
      }
    }
  }
};

// Builds one frame, counted from 1. It sets currentFrame, queues each init action block once,
// applies place and remove tags in order, queues action tags, then passes the frame to
// playFrameSounds.
void Player::runFrameTags(DisplayObject* clip, int frame1, bool runActions) {
  BuildScope scope(*this);
  clip->currentFrame = frame1;
  // Movies for the newer virtual machine still show their timeline; their code is not run.
  if (clip->movie && clip->movie->as3) runActions = false;
  const Frame* f = clip->timeline ? clip->timeline->frame(frame1 - 1) : nullptr;
  if (!f) return;
  if (runActions) {
    for (auto& ia : f->initActions) {
      auto key = std::make_pair(static_cast<const void*>(clip->movie.get()), ia.first);
      // initDone_ holds (movie, id) pairs, so an init block is queued only the first time any clip
      // of that movie reaches it.
      if (initDone_.insert(key).second) {
        QueuedAction q{clip, ia.second, nullptr, "", true};
        enqueue(q);
      }
    }
  }
  for (auto& t : f->tags) {
    // Processing stops as soon as the clip has been removed.
    if (clip->removed) return;
    switch (t.kind) {
      case FrameTag::Place: applyPlace(clip, *t.place, false); break;
      case FrameTag::Remove: removeAtDepth(clip, static_cast<int>(t.depth) - kTimelineDepthOffset); break;
      case FrameTag::Action:
        if (runActions) enqueue(QueuedAction{clip, t.action, nullptr, "", false});
        break;
    }
  }
  if (!clip->removed) playFrameSounds(clip, *f, false);
}

// The depths a timeline manages; a rebuild leaves clips at other depths alone.
static bool timelineDepth(int depth) { return depth >= -kTimelineDepthOffset && depth < 0; }

// Jumps to frame1, clamped to 1..totalFrames. When the clamped frame is the current one, nothing
// is built, although stopAfter has already stopped the clip. The next frame is built normally
// (from 3 to 4, say); any other jump rebuilds.
void Player::gotoFrameOf(DisplayObject* clip, int frame1, bool stopAfter) {
  if (!clip || !clip->isClip() || clip->removed) return;
  if (stopAfter) clip->playing = false;
  int total = clip->totalFrames();
  if (frame1 < 1) frame1 = 1;
  if (frame1 > total) frame1 = total;
  int cur = clip->currentFrame;
  if (frame1 == cur) return;
  BuildScope scope(*this);
  if (frame1 == cur + 1) {
    runFrameTags(clip, frame1, true);
    return;
  }
  // Rebuild: replay the timeline's display-list tags up to the target frame into a map of
  // depth -> placement, then reconcile with the objects on stage.
  struct Entry {
    PlaceInfo place;
    int frame;  // frame that created the object
  };
  std::map<int, Entry> state;
  int from = 1;
  // A forward jump starts from the objects on stage and replays only the frames after cur. A
  // backward jump replays from frame 1 with an empty state.
  if (frame1 > cur) {
    from = cur + 1;
    for (auto& kv : clip->children) {
      if (!timelineDepth(kv.first)) continue;
      Entry e;
      e.place.hasCharacter = true;
      e.place.characterId = kv.second->characterId;
      e.place.depth = static_cast<uint16_t>(kv.first + kTimelineDepthOffset);
      // A later place in the replay overwrites this entry with its own frame number.
      e.frame = -kv.second->creation;  // marks "already on stage"
      state[kv.first] = e;
    }
  }
  for (int f = from; f <= frame1; ++f) {
    const Frame* fr = clip->timeline->frame(f - 1);
    if (!fr) continue;
    for (auto& t : fr->tags) {
      if (t.kind == FrameTag::Remove) {
        state.erase(static_cast<int>(t.depth) - kTimelineDepthOffset);
      } else if (t.kind == FrameTag::Place) {
        const PlaceInfo& p = *t.place;
        int depth = static_cast<int>(p.depth) - kTimelineDepthOffset;
        auto it = state.find(depth);
        if (!p.move) {
          // A fresh place claims the depth with its own frame. An object on stage there survives
          // only if its placeFrame equals that frame.
          if (p.hasCharacter) state[depth] = Entry{p, f};
        } else if (it != state.end()) {
          PlaceInfo& q = it->second.place;
          // Only the character id changes; the other fields merge below, the same way applyPlace
          // merges them.
          if (p.hasCharacter && p.characterId != q.characterId) {
            q.characterId = p.characterId;
          }
          if (p.hasMatrix) q.hasMatrix = true, q.matrix = p.matrix;
          if (p.hasCxform) q.hasCxform = true, q.cxform = p.cxform;
          if (p.hasRatio) q.hasRatio = true, q.ratio = p.ratio;
          if (p.hasName) q.hasName = true, q.name = p.name;
          if (p.hasClipDepth) q.hasClipDepth = true, q.clipDepth = p.clipDepth;
        }
      }
    }
  }
  // Remove timeline objects that are not part of the target frame.
  std::vector<int> drop;
  for (auto& kv : clip->children) {
    if (!timelineDepth(kv.first)) continue;
    auto it = state.find(kv.first);
    bool keep = false;
    // An object is kept only when its depth still holds its character and the placement is the
    // same: a carried-over entry must match its creation value, a replayed one its placeFrame. An
    // object placed at frame 2 stays on a jump from 8 back to 5 if the frame-2 place is still in
    // effect.
    if (it != state.end() && it->second.place.characterId == kv.second->characterId) {
      if (it->second.frame < 0)
        keep = -it->second.frame == kv.second->creation;
      else
        keep = kv.second->placeFrame == it->second.frame;
    }
    if (!keep) drop.push_back(kv.first);
  }
  // Removal waits until the scan is over, because removeAtDepth erases from the children map being
  // iterated.
  for (int d : drop) removeAtDepth(clip, d);
  clip->currentFrame = frame1;
  const Frame* target = clip->timeline->frame(frame1 - 1);
  if (target)
    for (auto& ia : target->initActions) {
      auto key = std::make_pair(static_cast<const void*>(clip->movie.get()), ia.first);
      if (initDone_.insert(key).second) enqueue(QueuedAction{clip, ia.second, nullptr, "", true});
    }
  if (target) playFrameSounds(clip, *target, true);
  // The target frame's scripts run before the load events of what the jump places.
  if (target && !(clip->movie && clip->movie->as3))
    for (auto& t : target->tags)
      if (t.kind == FrameTag::Action) enqueue(QueuedAction{clip, t.action, nullptr, "", false});
  // Surviving objects get the replayed matrix, color transform and ratio, but not the name or clip
  // depth. Missing depths are placed fresh as non-move places, stamped with the frame that created
  // them.
  for (auto& kv : state) {
    // Processing stops once the clip has been removed.
    if (clip->removed) return;
    auto it = clip->children.find(kv.first);
    const PlaceInfo& p = kv.second.place;
    if (it != clip->children.end()) {
      DisplayObject* d = it->second;
      if (p.hasMatrix) d->matrix = p.matrix, d->transformCached = false;
      if (p.hasCxform) d->cxform = p.cxform;
      if (p.hasRatio) d->ratio = p.ratio;
    } else {
      PlaceInfo np = p;
      np.move = false;
      np.hasCharacter = true;
      if (DisplayObject* d = placeCharacter(clip, np, true)) d->placeFrame = kv.second.frame;
    }
  }
}

// For a string "path:frame", the path picks another clip. A numeric string is a frame number; any
// other string is looked up as a label. The bias is then added with the sum capped at the int
// maximum, and results of 0 or less fail. For example, "menu:3" with bias 1 goes to frame 4 of
// menu.
bool Player::gotoValue(DisplayObject* clip, const Value& frame, bool andPlay, int bias) {
  if (!clip || !clip->isClip()) return false;
  int target = -1;
  DisplayObject* c = clip;
  if (frame.type == Value::String) {
    std::string s = frame.s;
    size_t colon = s.rfind(':');
    if (colon != std::string::npos) {
      c = resolveTargetPath(clip, s.substr(0, colon));
      s = s.substr(colon + 1);
      if (!c || !c->isClip()) return false;
    }
    double n = stringToNumber(s, 7);
    if (!std::isnan(n) && !s.empty())
      target = clampToInt(n);
    else
      target = c->timeline ? c->timeline->findLabel(s) + 1 : 0;
    if (target <= 0) return false;
  } else {
    double n = toNumber(frame);
    if (std::isnan(n)) return false;
    target = clampToInt(n);
  }
  target = static_cast<int>(std::min<long>(static_cast<long>(target) + bias, 2147483647L));
  if (target <= 0) return false;
  // With andPlay false, gotoFrameOf also clears playing; with true, playing is set again after the
  // jump.
  c->playing = andPlay;
  gotoFrameOf(c, target, !andPlay);
  if (andPlay) c->playing = true;
  return true;
}

// Runs a frame's action tags at once, in tag order. It does not build the frame or change
// currentFrame, and it ignores init actions and other tags.
void Player::runFrameActionsNow(DisplayObject* clip, int frame1) {
  if (!clip || !clip->timeline) return;
  const Frame* f = clip->timeline->frame(frame1 - 1);
  if (!f) return;
  for (auto& t : f->tags)
    if (t.kind == FrameTag::Action) executeCode(t.action, clip, clip->version());
}

// ---------------------------------------------------------------------------------------
// Clip creation by script

DisplayObject* Player::createEmptyClip(DisplayObject* parent, const std::string& name, int depth) {
  // An empty clip shares one static empty timeline and queues no load events. loadDone is set
  // directly, so removing it still queues onUnload.
  if (!parent || !parent->isClip() || !roomFor(parent)) return nullptr;
  static const Timeline empty;
  DisplayObject* d = newDisplayObject();
  d->kind = DisplayObject::Clip;
  d->movie = parent->movie;
  d->timeline = &empty;
  d->parent = parent;
  d->depth = depth;
  d->name = name;
  d->byScript = true;
  removeAtDepth(parent, depth);
  parent->children[depth] = d;
  Object* o = clipObject(d);
  (void)o;
  d->currentFrame = 1;
  d->loadDone = true;
  return d;
}

DisplayObject* Player::attachClip(DisplayObject* parent, uint16_t id, const std::string& name, int depth,
                                  Object* init) {
  // The depth must pass creatableDepth, and the id must name a sprite of the parent's movie.
  if (!parent || !parent->isClip() || !parent->movie || !creatableDepth(depth)) return nullptr;
  PlaceInfo p;
  p.hasCharacter = true;
  p.characterId = id;
  p.depth = 0;
  p.hasName = true;
  p.name = name;
  const Character* ch = parent->movie->character(id);
  if (!ch || ch->kind != Character::Sprite) return nullptr;
  if (!roomFor(parent)) return nullptr;
  DisplayObject* d = newDisplayObject();
  d->movie = parent->movie;
  d->character = ch;
  d->characterId = id;
  d->kind = DisplayObject::Clip;
  d->timeline = ch->sprite.get();
  d->parent = parent;
  d->depth = depth;
  d->name = name;
  d->byScript = true;
  removeAtDepth(parent, depth);
  parent->children[depth] = d;
  Object* o = clipObject(d);
  // The init object's properties are copied onto the clip's object before finishPlace, so they are
  // set before its first frame and load event.
  if (init)
    for (auto& pr : init->props) setMember(Value(o), pr.name, pr.value);
  finishPlace(d);
  return d;
}

DisplayObject* Player::duplicateClip(DisplayObject* src, const std::string& name, int depth, Object* init) {
  // Only clips with a parent and a negative level can be duplicated.
  if (!src || !src->isClip() || !src->parent || src->level >= 0 || !creatableDepth(depth)) return nullptr;
  DisplayObject* parent = src->parent;
  if (!roomFor(parent)) return nullptr;
  DisplayObject* d = newDisplayObject();
  d->movie = src->movie;
  d->character = src->character;
  d->characterId = src->characterId;
  d->kind = DisplayObject::Clip;
  d->timeline = src->timeline;
  d->parent = parent;
  d->depth = depth;
  d->name = name;
  // The copy takes the source's transform, color, clip actions, drawing and visibility, but
  // finishPlace starts its timeline again at frame 1.
  d->matrix = src->matrix;
  d->cxform = src->cxform;
  d->clipActions = src->clipActions;
  // Style tables of a drawing only ever grow, so the copy may share them.
  if (src->drawing) d->drawing = std::make_shared<Drawing>(*src->drawing);
  d->byScript = true;
  d->visible = src->visible;
  removeAtDepth(parent, depth);
  parent->children[depth] = d;
  Object* o = clipObject(d);
  if (init)
    for (auto& pr : init->props) setMember(Value(o), pr.name, pr.value);
  finishPlace(d);
  return d;
}

// Moves d to a sibling clip's depth or to a numeric depth, and the occupant of that depth, if any,
// takes d's old depth. A non-sibling, d itself, a non-finite number or an unchanged depth does
// nothing. With d at 5 and a sibling at 10, d goes to 10 and the sibling to 5.
void Player::swapDepths(DisplayObject* d, const Value& target) {
  if (!d || !d->parent || d->removed) return;
  DisplayObject* parent = d->parent;
  int newDepth;
  DisplayObject* other = clipOf(target);
  if (other) {
    if (other->parent != parent || other == d) return;
    newDepth = other->depth;
  } else {
    double n = toNumber(target);
    if (!std::isfinite(n)) return;
    newDepth = clampToInt(n);
  }
  int oldDepth = d->depth;
  if (newDepth == oldDepth) return;
  auto it = parent->children.find(newDepth);
  DisplayObject* at = it == parent->children.end() ? nullptr : it->second;
  parent->children.erase(oldDepth);
  if (at) {
    at->depth = oldDepth;
    parent->children[oldDepth] = at;
  }
  d->depth = newDepth;
  parent->children[newDepth] = d;
  // Only d is marked byScript; a swapped occupant keeps its own flag.
  d->byScript = true;
}

}  // namespace moviectl
