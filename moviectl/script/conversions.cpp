// Conversions between values with the rules of each SWF version: to primitive, number, text,
// boolean and object, and typeof.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "moviectl/script/signals.h"
#include "moviectl/timeline/player.h"

namespace moviectl {

// Non-objects and null object references come back unchanged, and a clip becomes its target path
// text. With the string hint, or for a Date, toString is tried before valueOf; otherwise valueOf
// comes first.
Value Player::toPrimitive(const Value& v, bool hintString) {
  if (v.type != Value::Obj || !v.o) return v;
  Object* o = v.o;
  if (o->kind == Object::Clip && o->clip) return Value(targetPath(o->clip));
  // A super reference is no object of its own: it has no conversion methods to call.
  if (o->kind == Object::Super) return Value("[type Object]");
  // Under the number hint, a non-Date with no valueOf function converts to undefined, and toString
  // is never tried.
  if (!hintString && o->kind != Object::Date) {
    // Without a valueOf method an object converts to undefined; a clip that valueOf returns
    // stands for itself.
    Value f = getMember(v, "valueOf");
    if (!f.isObject() || f.o->kind != Object::Function) return Value();
    Args none;
    Value r = call(f, v, none);
    // A primitive result, or a clip, is returned as it is; any other object falls back to
    // toString.
    if (r.type != Value::Obj || (r.o && r.o->kind == Object::Clip)) return r;
    Value t = getMember(v, "toString");
    if (t.isObject() && t.o->kind == Object::Function) {
      Value r2 = call(t, v, none);
      if (r2.type != Value::Obj) return r2;
    }
    return Value(o->kind == Object::Function ? "[type Function]" : "[type Object]");
  }
  // Example: a Date with hintString false still tries toString first, then valueOf.
  const char* first = hintString || o->kind == Object::Date ? "toString" : "valueOf";
  const char* second = hintString || o->kind == Object::Date ? "valueOf" : "toString";
  for (const char* m : {first, second}) {
    Value f = getMember(v, m);
    if (f.isObject() && f.o->kind == Object::Function) {
      Args none;
      Value r = call(f, v, none);
      if (r.type != Value::Obj) return r;
    }
  }
  // When neither method gives a primitive, the result is fixed text chosen by whether the object
  // is a function.
  return Value(o->kind == Object::Function ? "[type Function]" : "[type Object]");
}

std::string Player::toString(const Value& v) {
  switch (v.type) {
    // Undefined gives "undefined" from SWF version 7 on and empty text before. Booleans give "1"
    // or "0" before version 5.
    case Value::Undefined: return version() >= 7 ? "undefined" : "";
    case Value::Null: return "null";
    case Value::Bool: return version() < 5 ? (v.b ? "1" : "0") : (v.b ? "true" : "false");
    case Value::Number: return numberToString(v.n);
    case Value::String: return v.s;
    case Value::Obj: {
      if (!v.o) return "null";
      if (v.o->kind == Object::Clip && v.o->clip) {
        // When liveClip finds no clip for the reference, the text is empty rather than a path.
        DisplayObject* live = liveClip(v.o->clip);
        return live ? targetPath(live) : "";
      }
      Value p = toPrimitive(v, true);
      if (p.type == Value::Obj) return "[type Object]";
      return toString(p);
    }
  }
  return "";
}

double Player::toNumber(const Value& v) {
  switch (v.type) {
    case Value::Undefined:
    // Undefined and null give NaN from version 7 on, and 0 before.
    case Value::Null: return version() >= 7 ? NAN : 0;
    case Value::Bool: return v.b ? 1 : 0;
    case Value::Number: return v.n;
    case Value::String: return stringToNumber(v.s, version());
    case Value::Obj: {
      // A clip object never converts to a number.
      if (v.o && v.o->kind == Object::Clip) return NAN;
      Value p = toPrimitive(v, false);
      if (p.type == Value::Obj) return NAN;
      // An object without valueOf gives undefined from toPrimitive. It is mapped to NaN here
      // because recursing would give 0 before version 7.
      if (p.type == Value::Undefined || p.type == Value::Null) return NAN;
      return toNumber(p);
    }
  }
  return NAN;
}

bool Player::toBoolean(const Value& v) {
  switch (v.type) {
    case Value::Undefined:
    case Value::Null: return false;
    case Value::Bool: return v.b;
    case Value::Number: return v.n != 0 && !std::isnan(v.n);
    case Value::String:
      // From version 7, any non-empty text is true. Before that, the text is read as a number, so
      // text whose number is 0 or NaN is false.
      if (version() >= 7) return !v.s.empty();
      {
        double d = stringToNumber(v.s, version());
        return d != 0 && !std::isnan(d);
      }
    // Any non-null object is true, including a wrapped false Boolean.
    case Value::Obj: return v.o != nullptr;
  }
  return false;
}

// Each call wraps a primitive in a new object, whose prototype matches the primitive's type and
// which keeps the value in primitive. Undefined and null give nullptr.
Object* Player::toObject(const Value& v) {
  switch (v.type) {
    case Value::Obj: return v.o;
    case Value::String: {
      Object* o = newObject(stringProto_);
      o->kind = Object::String;
      o->primitive = v;
      return o;
    }
    case Value::Number: {
      Object* o = newObject(numberProto_);
      o->kind = Object::Number;
      o->primitive = v;
      return o;
    }
    case Value::Bool: {
      Object* o = newObject(booleanProto_);
      o->kind = Object::Boolean;
      o->primitive = v;
      return o;
    }
    default: return nullptr;
  }
}

std::string Player::typeOf(const Value& v) {
  switch (v.type) {
    case Value::Undefined: return "undefined";
    case Value::Null: return "null";
    case Value::Bool: return "boolean";
    case Value::Number: return "number";
    case Value::String: return "string";
    case Value::Obj:
      if (!v.o) return "null";
      // A clip object reports "movieclip" unless its clip is a text field, which reports "object".
      // A clip object with no clip also reports "movieclip".
      if (v.o->kind == Object::Clip) return v.o->clip && v.o->clip->kind == DisplayObject::Text ? "object" : "movieclip";
      if (v.o->kind == Object::Function) return "function";
      return "object";
  }
  return "undefined";
}

// obj must not be null. The walk starts at obj's prototype, not obj itself, and at each link
// accepts the constructor's prototype, or any listed interface that is ctor or shares its
// prototype.
bool Player::instanceOf(Object* obj, Object* ctor) {
  Value proto = getMember(Value(ctor), "prototype");
  if (!proto.isObject()) return false;
  int guard = 0;
  // The 256-link limit makes a cyclic prototype chain end with false.
  for (Object* p = obj->proto; p && guard < 256; p = p->proto, ++guard) {
    if (p == proto.o) return true;
    for (Object* i : p->interfaces) {
      Value ip = getMember(Value(i), "prototype");
      if (i == ctor || (ip.isObject() && ip.o == proto.o)) return true;
    }
  }
  return false;
}

}  // namespace moviectl
