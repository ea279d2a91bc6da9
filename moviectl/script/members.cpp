// Member access on objects, arrays, strings and clips: lookup along the prototype chain,
// getters and setters, watches, array elements and the properties of clips by name.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "moviectl/script/text_classes.h"
#include "moviectl/script/signals.h"
#include "moviectl/timeline/player.h"

namespace moviectl {

// Walks o and its prototypes and returns the first own property with the name; if where is given,
// it also gets the object that holds it. The 256-step guard ends a cyclic or very deep chain with
// nullptr.
Property* Player::findProp(Object* o, const std::string& name, Object** where) {
  bool cs = caseSensitive();
  for (int guard = 0; o && guard < 256; ++guard, o = o->proto) {
    if (Property* p = o->find(name, cs)) {
      if (where) *where = o;
      return p;
    }
  }
  return nullptr;
}

// An existing own property keeps its getter and setter and has only its value and flags replaced;
// otherwise a plain property is appended.
void Player::defineProp(Object* o, const std::string& name, const Value& v, uint8_t flags) {
  if (Property* p = o->find(name, caseSensitive())) {
    p->value = v;
    p->flags = flags;
    return;
  }
  o->props.push_back(Property{name, v, flags, nullptr, nullptr});
}

// Accepts only canonical decimal indices: "0" and "12" pass, while "012", "", "-1" and "1e3" fail.
// With nine digits at most the value stays below one billion and cannot overflow.
static bool arrayIndex(const std::string& name, size_t& idx) {
  if (name.empty() || name.size() > 9) return false;
  size_t v = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<size_t>(c - '0');
  }
  if (name.size() > 1 && name[0] == '0') return false;
  idx = v;
  return true;
}

// A getter is called with no arguments and self as this, and its result stands in for the stored
// value.
static Value propValue(Player& pl, Property* p, Object* self) {
  if (p->getter) {
    Args none;
    return pl.call(Value(p->getter), Value(self), none);
  }
  return p->value;
}

Value Player::getMember(const Value& obj, const std::string& name) {
  bool cs = caseSensitive();
  Object* o = nullptr;
  switch (obj.type) {
    case Value::Undefined:
    case Value::Null: return Value();
    case Value::String:
      if (namesEqual(name, "length", cs)) return Value(static_cast<double>(utf8Length(obj.s)));
      o = stringProto_;
      break;
    case Value::Number: o = numberProto_; break;
    case Value::Bool: o = booleanProto_; break;
    case Value::Obj: o = obj.o; break;
  }
  if (!o) return Value();
  // On an object the answer is its prototype, or undefined when it has none; on a primitive it is
  // the built-in prototype chosen above.
  if (namesEqual(name, "__proto__", cs)) return obj.type == Value::Obj ? (o->proto ? Value(o->proto) : Value()) : Value(o);
  // Primitives read the stored value of whatever their prototype chain holds and never run a
  // getter.
  if (obj.type != Value::Obj) {
    Property* p = findProp(o, name);
    return p ? p->value : Value();
  }
  // A super object reads from the parent prototype but runs getters with the original this, so an
  // inherited accessor sees the calling instance.
  if (o->kind == Object::Super) {
    Property* p = o->superProto ? findProp(o->superProto, name) : nullptr;
    return p ? propValue(*this, p, o->superThis) : Value();
  }
  if (o->kind == Object::Array) {
    if (namesEqual(name, "length", cs)) return Value(static_cast<double>(o->elems.size()));
    size_t idx;
    // An index at or past the end is not an error: it falls through to the prototype chain like
    // any other name.
    if (arrayIndex(name, idx) && idx < o->elems.size()) return o->elems[idx];
  } else if (o->kind == Object::String && namesEqual(name, "length", cs)) {
    return Value(static_cast<double>(utf8Length(toString(o->primitive))));
  }
  if (o->kind == Object::Clip && o->clip) {
    DisplayObject* d = o->clip;
    // Own properties of the clip come before its underscore names, child names and text field
    // members, so a script variable hides them.
    if (Property* p = o->find(name, cs)) return propValue(*this, p, o);
    if (!name.empty() && name[0] == '_') {
      if (namesEqual(name, "_root", cs)) {
        DisplayObject* r = d;
        while (r->parent) r = r->parent;
        return Value(clipObject(r));
      }
      if (namesEqual(name, "_parent", cs)) return d->parent ? Value(clipObject(d->parent)) : Value();
      if (namesEqual(name, "_global", cs) && version() >= 6) return Value(global_);
      int level;
      // The suffix is read with atoi, so "_level2" gives level 2 and "_levelx" gives level 0; the
      // bare "_level" is too short to match.
      if (name.size() > 6 && (namesEqual(name.substr(0, 6), "_level", cs))) {
        level = std::atoi(name.c_str() + 6);
        DisplayObject* l = root(level);
        return l ? Value(clipObject(l)) : Value();
      }
      int idx = propertyIndex(name);
      if (idx >= 0) return getClipProperty(d, idx);
    }
    // The first named child in the order of children wins, and unnamed children never match.
    for (auto& kv : d->children) {
      DisplayObject* c = kv.second;
      if (c->name.empty() || !namesEqual(c->name, name, cs)) continue;
      if (c->isClip() || c->kind == DisplayObject::Button || c->kind == DisplayObject::Text) return Value(clipObject(c));
      // A named shape has no object of its own: its name reaches the clip that holds it.
      return Value(o);
    }
    Value member;
    // A text field's members get their turn only after everything above; a name the field does not
    // know goes on to the prototype chain.
    if (d->field && getTextFieldMember(*this, d, name, member)) return member;
  }
  Property* p = findProp(o, name);
  return p ? propValue(*this, p, o) : Value();
}

// Follows getMember's order for objects, without running getters. Unlike getMember, any named
// child counts here, shapes included.
bool Player::hasMember(const Value& obj, const std::string& name) {
  if (!obj.isObject()) return false;
  Object* o = obj.o;
  bool cs = caseSensitive();
  // True only when a prototype exists; primitives were already answered false above.
  if (namesEqual(name, "__proto__", cs)) return o->proto != nullptr;
  if (o->kind == Object::Array) {
    if (namesEqual(name, "length", cs)) return true;
    size_t idx;
    if (arrayIndex(name, idx) && idx < o->elems.size()) return true;
  }
  if (o->kind == Object::Clip && o->clip) {
    DisplayObject* d = o->clip;
    if (o->find(name, cs)) return true;
    if (!name.empty() && name[0] == '_') {
      if (namesEqual(name, "_root", cs) || (namesEqual(name, "_parent", cs) && d->parent)) return true;
      if (name.size() > 6 && namesEqual(name.substr(0, 6), "_level", cs)) return root(std::atoi(name.c_str() + 6)) != nullptr;
      if (propertyIndex(name) >= 0) return true;
    }
    for (auto& kv : d->children)
      if (!kv.second->name.empty() && namesEqual(kv.second->name, name, cs)) return true;
  }
  return findProp(o, name) != nullptr;
}

void Player::setMember(const Value& obj, const std::string& name, const Value& v) {
  if (!obj.isObject()) return;
  Object* o = obj.o;
  bool cs = caseSensitive();
  if (namesEqual(name, "__proto__", cs)) {
    Object* np = v.isObject() ? v.o : nullptr;
    // Refuses a prototype whose chain already reaches o, which would make o its own ancestor; such
    // an assignment is dropped silently.
    for (Object* c = np; c; c = c->proto)
      if (c == o) return;  // no cycles
    o->proto = np;
    return;
  }
  // Writes through a super object land on the instance it stands for.
  if (o->kind == Object::Super) o = o->superThis;
  if (!o) return;
  Value value = v;
  // The first watch whose name matches is called with this set to o and the arguments name, old
  // value, new value and its stored extra value. Whatever it returns is what gets stored.
  if (!o->watches.empty()) {
    for (auto& w : o->watches)
      if (namesEqual(w.first, name, cs)) {
        Value old = getMember(Value(o), name);
        Args a{Value(name), old, v, w.second.second};
        Object* cb = w.second.first;
        value = call(Value(cb), Value(o), a);
        break;
      }
  }
  if (o->kind == Object::Array) {
    if (namesEqual(name, "length", cs)) {
      double n = toNumber(value);
      // A length outside 0..kMaxArrayLength, or NaN, is ignored, and a fractional length is
      // truncated. Growing from 4 to 10 charges 6 × 4096 units of work before the resize;
      // shrinking drops the elements past the new length.
      if (n >= 0 && n <= kMaxArrayLength) {
        if (n > o->elems.size()) chargeWork((static_cast<size_t>(n) - o->elems.size()) * 4096);
        o->elems.resize(static_cast<size_t>(n));
      }
      return;
    }
    size_t idx;
    // An index at or above kMaxArrayLength is not an element and becomes a plain property below.
    if (arrayIndex(name, idx) && idx < kMaxArrayLength) {
      // Each element a jump adds counts as an action: many arrays grown far apart would
      // otherwise take the memory of the machine.
      if (idx >= o->elems.size()) {
        chargeWork((idx + 1 - o->elems.size()) * 4096);
        o->elems.resize(idx + 1);
      }
      o->elems[idx] = value;
      return;
    }
  }
  // Underscore names known to propertyIndex go to the clip itself and never become properties.
  if (o->kind == Object::Clip && o->clip && !name.empty() && name[0] == '_') {
    int idx = propertyIndex(name);
    if (idx >= 0) {
      setClipProperty(o->clip, idx, value);
      return;
    }
  }
  if (o->kind == Object::Clip && o->clip && o->clip->field && setTextFieldMember(*this, o->clip, name, value)) return;
  if (Property* p = o->find(name, cs)) {
    if (p->setter) {
      Args a{value};
      call(Value(p->setter), Value(o), a);
      return;
    }
    // A property with a getter but no setter, or one marked ReadOnly, silently keeps its value.
    if (p->getter) return;
    if (p->flags & ReadOnly) return;
    p->value = value;
    return;
  }
  Object* where = nullptr;
  // An inherited setter is called with this set to o, and an inherited getter without a setter
  // blocks the write. Any other inherited property is shadowed by a new own one, appended below
  // with no flags.
  if (Property* p = o->proto ? findProp(o->proto, name, &where) : nullptr) {
    if (p->setter) {
      Args a{value};
      call(Value(p->setter), Value(o), a);
      return;
    }
    if (p->getter) return;
  }
  o->props.push_back(Property{name, value, 0, nullptr, nullptr});
}

// An array element is cleared to undefined without shortening the array. Otherwise only the first
// own property of that name is removed; DontDelete or no match returns false, and prototypes are
// never touched.
bool Player::deleteMember(Object* o, const std::string& name) {
  bool cs = caseSensitive();
  if (o->kind == Object::Array) {
    size_t idx;
    if (arrayIndex(name, idx) && idx < o->elems.size()) {
      o->elems[idx] = Value();
      return true;
    }
  }
  for (size_t i = 0; i < o->props.size(); ++i)
    if (namesEqual(o->props[i].name, name, cs)) {
      if (o->props[i].flags & DontDelete) return false;
      o->props.erase(o->props.begin() + static_cast<long>(i));
      return true;
    }
  return false;
}

// Lists names from o outward through its prototypes, 256 levels at most, with each object's newest
// properties first. A name is listed once, and a DontEnum property hides its name in every object
// further along the chain. Arrays add their indices from highest to lowest, holes included, and
// clips add their named child clips.
std::vector<std::string> Player::enumerate(const Value& obj) {
  std::vector<std::string> out;
  if (!obj.isObject()) return out;
  bool cs = caseSensitive();
  // Names met so far (listed or hidden), keyed as the version compares them: a large array
  // must not make every later name cost a scan of the whole list.
  std::unordered_set<std::string> listed, hidden;
  auto key = [&](const std::string& n) { return cs ? n : toLowerAscii(n); };
  Object* o = obj.o;
  int guard = 0;
  for (Object* c = o; c && guard < 256; c = c->proto, ++guard) {
    for (auto it = c->props.rbegin(); it != c->props.rend(); ++it) {
      std::string k = key(it->name);
      if (listed.count(k)) continue;
      if (it->flags & DontEnum) {
        hidden.insert(k);
        continue;
      }
      if (!hidden.count(k)) {
        out.push_back(it->name);
        listed.insert(k);
      }
    }
    if (c->kind == Object::Array)
      for (size_t i = c->elems.size(); i-- > 0;) {
        // Index strings are all digits, so they go into listed without key(): lowering them would
        // change nothing.
        out.push_back(std::to_string(i));
        listed.insert(out.back());
      }
    if (c->kind == Object::Clip && c->clip)
      for (auto it = c->clip->children.rbegin(); it != c->clip->children.rend(); ++it)
        if (it->second->isClip() && !it->second->name.empty() && !listed.count(key(it->second->name))) {
          out.push_back(it->second->name);
          listed.insert(key(it->second->name));
        }
  }
  return out;
}

}  // namespace moviectl
