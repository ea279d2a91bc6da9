// What the files of built-in classes share: the signature of a native member, reading an
// argument that may be missing, and defining methods and accessors the way built-ins are
// defined (not enumerable; accessors without a setter read-only).
#pragma once

#include "moviectl/timeline/player.h"

namespace moviectl {

#define NATIVE(name) Value name([[maybe_unused]] Player& pl, [[maybe_unused]] Value self, [[maybe_unused]] Args& args)

inline Value arg(const Args& a, size_t i) { return i < a.size() ? a[i] : Value(); }

inline void method(Player& pl, Object* o, const char* name, NativeFn fn) {
  pl.defineProp(o, name, Value(pl.newFunction(fn)), DontEnum);
}

inline void accessor(Player& pl, Object* o, const char* name, NativeFn get, NativeFn set) {
  o->props.push_back(Property{name, Value(), DontEnum, pl.newFunction(get), set ? pl.newFunction(set) : nullptr});
  if (!set) o->props.back().flags |= ReadOnly;
}

}  // namespace moviectl
