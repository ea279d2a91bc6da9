// Collector: between frames nothing on the native stack refers to heap objects, so the roots
// are the global object, the prototypes, the display lists and the timers.
#include "moviectl/timeline/player.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "moviectl/script/signals.h"
#include "moviectl/timeline/entry.h"

namespace moviectl {

// ---------------------------------------------------------------------------------------
// Collector: between frames nothing on the native stack refers to heap objects, so the
// roots are the global object, the prototypes, the display lists and the timers.

void Player::markValue(const Value& v) {
  // Only object values hold heap references; other value types need no marking.
  if (v.type == Value::Obj && v.o) mark(v.o);
}

// Marks the object of d and of every descendant, recursing through the children maps.
void Player::markDisplay(DisplayObject* d) {
  if (!d) return;
  if (d->object) mark(d->object);
  for (auto& kv : d->children) markDisplay(kv.second);
}

// Marks iteratively with an explicit stack, so the depth of the object graph does not grow the
// native stack. Null entries and objects already marked are skipped when popped, which also ends
// cycles. Besides properties, elements and accessors, it follows function scopes and targets, the
// clip's own object, its ancestors' and all descendants' objects, super links, watch handlers and
// their data, interfaces and boxed primitives.
void Player::mark(Object* root) {
  std::vector<Object*> stack{root};
  while (!stack.empty()) {
    Object* o = stack.back();
    stack.pop_back();
    if (!o || o->marked) continue;
    o->marked = true;
    stack.push_back(o->proto);
    for (auto& p : o->props) {
      if (p.value.type == Value::Obj) stack.push_back(p.value.o);
      stack.push_back(p.getter);
      stack.push_back(p.setter);
    }
    for (auto& e : o->elems)
      if (e.type == Value::Obj) stack.push_back(e.o);
    if (o->fn) {
      for (Object* s : o->fn->scope) stack.push_back(s);
      if (o->fn->target && o->fn->target->object) stack.push_back(o->fn->target->object);
    }
    if (o->clip) {
      if (o->clip->object) stack.push_back(o->clip->object);
      for (DisplayObject* c = o->clip->parent; c; c = c->parent)
        if (c->object) stack.push_back(c->object);
      std::vector<DisplayObject*> kids;
      for (auto& kv : o->clip->children) kids.push_back(kv.second);
      while (!kids.empty()) {
        DisplayObject* k = kids.back();
        kids.pop_back();
        if (k->object) stack.push_back(k->object);
        for (auto& kv : k->children) kids.push_back(kv.second);
      }
    }
    stack.push_back(o->superThis);
    stack.push_back(o->superProto);
    for (auto& w : o->watches) {
      stack.push_back(w.second.first);
      if (w.second.second.type == Value::Obj) stack.push_back(w.second.second.o);
    }
    for (Object* i : o->interfaces) stack.push_back(i);
    if (o->primitive.type == Value::Obj) stack.push_back(o->primitive.o);
  }
}

void Player::maybeCollect() {
  // Collects only once the heap holds at least 50000 objects and has at least doubled since the
  // last run. If 40000 survived last time, nothing happens until 80000.
  if (heap_.size() < 50000 || heap_.size() < heapAtLastCollect_ * 2) return;
  // Every mark is cleared first, because mark() stops at marked objects and a stale mark would
  // hide a whole subtree.
  for (auto& o : heap_) o->marked = false;
  for (Object* o : {global_, objectProto_, functionProto_, arrayProto_, clipProto_, buttonProto_,
                    errorProto_, stringProto_, numberProto_, booleanProto_, keyObject})
    if (o) mark(o);
  for (auto& kv : levels_) markDisplay(kv.second);
  for (auto& r : globalRegs_) markValue(r);
  for (auto& v : frameStack_) markValue(v);
  for (auto& iv : intervals) {
    markValue(iv.target);
    markValue(iv.fn);
    for (auto& a : iv.args) markValue(a);
  }
  for (auto& l : loads_) {
    if (l.receiver) mark(l.receiver);
    if (l.loader) mark(l.loader);
  }
  if (xmlNodeProto) mark(xmlNodeProto);
  for (auto& kv : sharedObjects) mark(kv.second);
  for (Object* l : keyListeners) mark(l);
  for (Object* l : mouseListeners) mark(l);
  for (Object* l : stage.listeners) mark(l);
  for (auto& [owner, soundObject] : soundListeners_) mark(soundObject);
  for (auto* list : {&queue_, &initQueue_})
    for (auto& q : *list) {
      if (q.fn) mark(q.fn);
      if (q.clip && q.clip->object) mark(q.clip->object);
    }
  // Display objects whose object dies lose it; they are no longer reachable by scripts.
  for (auto& d : displayObjects_)
    if (d->object && !d->object->marked) {
      // Display objects that are not removed keep their objects alive even when no root reaches
      // them; only removed ones can lose theirs.
      if (!d->removed) mark(d->object);
    }
  // Runs as a second pass after all marking is done. It clears the object pointer of each display
  // object whose object stayed unmarked, so none keeps a pointer to an object about to be dropped.
  for (auto& d : displayObjects_)
    if (d->object && !d->object->marked) d->object = nullptr;
  // Compacts heap_ in place, keeping survivors in their order; unmarked entries are cut off by
  // resize().
  size_t w = 0;
  for (size_t i = 0; i < heap_.size(); ++i)
    if (heap_[i]->marked) heap_[w++] = std::move(heap_[i]);
  heap_.resize(w);
  // The next threshold is measured from the survivors.
  heapAtLastCollect_ = heap_.size();
}

}  // namespace moviectl
