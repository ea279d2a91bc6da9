// Built-in classes and global functions of the AVM1 world: Object, Function, Array, String,
// Number, Boolean, Math, Error, MovieClip, Key and the global functions movies use.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "moviectl/format/url_encoding.h"
#include "moviectl/script/drawing_methods.h"
#include "moviectl/script/loading_classes.h"
#include "moviectl/script/shared_object.h"
#include "moviectl/script/signals.h"
#include "moviectl/script/sound_class.h"
#include "moviectl/script/stage_class.h"
#include "moviectl/script/text_classes.h"
#include "moviectl/script/native_glue.h"
#include "moviectl/timeline/player.h"

namespace moviectl {

namespace {

// Reads argument i as a number through the player's conversion. A missing argument gives dflt,
// which is NaN unless the caller passes another value; this is why Math.abs() with no argument
// answers NaN.
double num(Player& pl, const Args& a, size_t i, double dflt = NAN) {
  return i < a.size() ? pl.toNumber(a[i]) : dflt;
}

// ---- Object ---------------------------------------------------------------------------

NATIVE(objectCtor) {
  // With a usable value, the constructor wraps it through toObject. With none, or with a nullish
  // one, it makes a fresh object with newObject.
  Value v = arg(args, 0);
  if (v.isNullish()) return Value(pl.newObject());
  return Value(pl.toObject(v));
}

// Makes an object and then cuts its prototype link, so it inherits nothing, not even toString or
// valueOf.
Value bareObject(Player& pl) {
  Object* o = pl.newObject();
  o->proto = nullptr;
  return Value(o);
}

// Object() called as a function without a value (or with undefined or null) gives a bare object.
NATIVE(objectFn) {
  // Unlike the constructor, a plain call with no usable value returns a prototype-less object.
  // With a value, it behaves as the constructor does.
  if (arg(args, 0).isNullish()) return bareObject(pl);
  return objectCtor(pl, self, args);
}

// Function() called as a function hands back its first argument unchanged.
NATIVE(functionFn) {
  // With no arguments, Function() gives a bare object as well.
  if (args.empty()) return bareObject(pl);
  return args[0];
}

NATIVE(objectToString) {
  // Function objects report "[type Function]". Every other value that reaches this method, arrays
  // included, reports "[object Object]".
  if (self.isObject() && self.o->kind == Object::Function) return Value("[type Function]");
  return Value("[object Object]");
}

// Returns this unchanged, so valueOf on a plain object gives the object itself.
NATIVE(objectValueOf) { return self; }

NATIVE(hasOwnProperty) {
  // Arrays keep their elements in elems rather than in the property list. So "length" and any
  // index below the element count are treated as own: for a three-element array "2" is own and "3"
  // is not.
  if (!self.isObject() || args.empty()) return Value(false);
  std::string n = pl.toString(args[0]);
  Object* o = self.o;
  if (o->kind == Object::Array) {
    if (namesEqual(n, "length", pl.caseSensitive())) return Value(true);
    char* end = nullptr;
    // strtol must consume the whole name: "1x" leaves end at 'x' and is refused. The empty name is
    // refused separately, because strtol would read it as 0.
    long idx = std::strtol(n.c_str(), &end, 10);
    if (end && *end == 0 && !n.empty() && idx >= 0 && static_cast<size_t>(idx) < o->elems.size()) return Value(true);
  }
  // Otherwise only the object's own property list is searched, never its prototypes.
  return Value(o->find(n, pl.caseSensitive()) != nullptr);
}

NATIVE(isPropertyEnumerable) {
  if (!self.isObject() || args.empty()) return Value(false);
  // Only own properties count: a missing name, or one flagged DontEnum, gives false.
  Property* p = self.o->find(pl.toString(args[0]), pl.caseSensitive());
  return Value(p && !(p->flags & DontEnum));
}

NATIVE(isPrototypeOf) {
  Value v = arg(args, 0);
  if (!self.isObject() || !v.isObject()) return Value(false);
  // The walk starts at v's prototype, not at v, so an object is not its own prototype unless it
  // appears in its own chain. The 256-step guard ends the walk on a chain that leads back into
  // itself.
  int guard = 0;
  for (Object* p = v.o->proto; p && guard < 256; p = p->proto, ++guard)
    if (p == self.o) return Value(true);
  return Value(false);
}

NATIVE(addProperty) {
  // Needs a name and a getter. Nothing changes and false comes back if the name is empty or the
  // getter is not a function.
  if (!self.isObject() || args.size() < 2) return Value(false);
  std::string name = pl.toString(args[0]);
  Value get = args[1];
  Value set = arg(args, 2);
  if (name.empty() || !get.isObject() || get.o->kind != Object::Function) return Value(false);
  Object* o = self.o;
  Property* p = o->find(name, pl.caseSensitive());
  // A new name gets a property with an empty value. An existing property keeps its value and flags
  // and only gains the accessors.
  if (!p) {
    o->props.push_back(Property{name, Value(), 0, nullptr, nullptr});
    p = &o->props.back();
  }
  p->getter = get.o;
  p->setter = set.isObject() && set.o->kind == Object::Function ? set.o : nullptr;
  // Without a function setter, the property becomes ReadOnly. This method only ever sets that flag
  // and never clears it, so a later call with a setter leaves it in place.
  if (!p->setter) p->flags |= ReadOnly;
  return Value(true);
}

NATIVE(watch) {
  // The handler must be an object; the optional third argument is stored beside it.
  if (!self.isObject() || args.size() < 2 || !args[1].isObject()) return Value(false);
  std::string name = pl.toString(args[0]);
  // Only one watch per name: watching a name again replaces its handler and value rather than
  // adding a second entry.
  for (auto& w : self.o->watches)
    if (namesEqual(w.first, name, pl.caseSensitive())) {
      w.second = {args[1].o, arg(args, 2)};
      return Value(true);
    }
  self.o->watches.push_back({name, {args[1].o, arg(args, 2)}});
  return Value(true);
}

NATIVE(unwatch) {
  if (!self.isObject() || args.empty()) return Value(false);
  std::string name = pl.toString(args[0]);
  auto& w = self.o->watches;
  // Removes the first watch whose name matches under the player's case rule and reports whether
  // one was found.
  for (size_t i = 0; i < w.size(); ++i)
    if (namesEqual(w[i].first, name, pl.caseSensitive())) {
      w.erase(w.begin() + static_cast<long>(i));
      return Value(true);
    }
  return Value(false);
}

NATIVE(registerClass) {
  if (args.size() < 2) return Value(false);
  // Registrations live on a hidden global object. It is created on first use with DontEnum, so
  // enumerating the global object does not show it.
  Value regs = pl.getMember(Value(pl.global()), "__registeredClasses");
  if (!regs.isObject()) {
    regs = Value(pl.newObject());
    pl.defineProp(pl.global(), "__registeredClasses", regs, DontEnum);
  }
  // Names are lowered before storing, so registering "Foo" and then "foo" writes the same entry.
  std::string name = toLowerAscii(pl.toString(args[0]));
  pl.defineProp(regs.o, name, args[1]);
  return Value(true);
}

// ---- Function -------------------------------------------------------------------------

NATIVE(functionCall) {
  // The first argument becomes this and the rest become the call's arguments. f.call() with
  // nothing passes an empty argument list.
  Args rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
  Value thisArg = arg(args, 0);
  return pl.call(self, thisArg, rest);
}

NATIVE(functionApply) {
  Args rest;
  Value list = arg(args, 1);
  // Only a real Array is spread into arguments. Any other second argument, including an array-like
  // object, gives a call with no arguments.
  if (list.isObject() && list.o->kind == Object::Array) rest = list.o->elems;
  return pl.call(self, arg(args, 0), rest);
}

// ---- Array ----------------------------------------------------------------------------

NATIVE(arrayCtor) {
  // A single numeric argument is a length: new Array(3) gives three empty slots. A fractional,
  // negative or too large length gives an empty array rather than an error. Any other argument
  // list becomes the elements, so new Array("3") holds one element.
  if (args.size() == 1 && args[0].type == Value::Number) {
    double n = args[0].n;
    Object* a = pl.newArray();
    if (n >= 0 && n <= kMaxArrayLength && n == std::floor(n)) {
      // Work is charged per slot before the resize, so a large length counts against the script's
      // budget up front.
      pl.chargeWork(static_cast<size_t>(n) * 4096);
      a->elems.resize(static_cast<size_t>(n));
    }
    return Value(a);
  }
  return Value(pl.newArray(args));
}

// Null for anything that is not an Array object, so each array method bails out with undefined, or
// a default, when called on another value.
Object* arrayOf(Value& self) { return self.isObject() && self.o->kind == Object::Array ? self.o : nullptr; }

// Nested arrays are always joined with commas, whatever separator the outer call uses, so
// [1,[2,3]].join("-") gives "1-2,3". Past 32 levels of nesting, an inner array adds nothing.
std::string joinArray(Player& pl, Object* a, const std::string& sep, int depth = 0) {
  std::string out;
  for (size_t i = 0; i < a->elems.size(); ++i) {
    if (i) out += sep;
    const Value& v = a->elems[i];
    if (v.isObject() && v.o->kind == Object::Array) {
      if (depth < 32) out += joinArray(pl, v.o, ",", depth + 1);
    } else if (v.type != Value::Undefined || pl.version() >= 7) {
      out += pl.toString(v);
    }
  }
  // Charges the output length plus four per element, so joining large arrays spends the script's
  // work budget.
  pl.chargeWork(out.size() + a->elems.size() * 4);
  return out;
}

NATIVE(arrayPush) {
  Object* a = arrayOf(self);
  if (!a) return Value();
  // 1 << 24 is 16,777,216 elements. A push that would pass that stops the script instead of
  // growing the array.
  if (a->elems.size() + args.size() > (1u << 24)) pl.abortScript();
  for (auto& v : args) a->elems.push_back(v);
  return Value(static_cast<double>(a->elems.size()));
}

NATIVE(arrayPop) {
  Object* a = arrayOf(self);
  // Popping or shifting an empty array returns undefined and leaves the array as it is.
  if (!a || a->elems.empty()) return Value();
  Value v = a->elems.back();
  a->elems.pop_back();
  return v;
}

NATIVE(arrayShift) {
  Object* a = arrayOf(self);
  if (!a || a->elems.empty()) return Value();
  Value v = a->elems.front();
  a->elems.erase(a->elems.begin());
  return v;
}

NATIVE(arrayUnshift) {
  Object* a = arrayOf(self);
  if (!a) return Value();
  // Arguments keep their order at the front: [3].unshift(1, 2) gives [1,2,3] and returns 3.
  a->elems.insert(a->elems.begin(), args.begin(), args.end());
  return Value(static_cast<double>(a->elems.size()));
}

// Turns a script index into one in [0, len]. Negative values count from the end, so -2 with len 5
// gives 3, and NaN gives 0. The double is limited to ±1e12 before the cast, so the conversion to
// long stays defined.
long clampIndex(double d, long len) {
  if (std::isnan(d)) return 0;
  if (d < 0) return std::max(0L, len + static_cast<long>(std::max(d, -1e12)));
  return std::min(len, static_cast<long>(std::min(d, 1e12)));
}

NATIVE(arraySlice) {
  Object* a = arrayOf(self);
  if (!a) return Value();
  long len = static_cast<long>(a->elems.size());
  // An omitted start counts as 0.
  long s = clampIndex(num(pl, args, 0, 0), len);
  // An undefined end means the end of the array.
  long e = args.size() > 1 && !args[1].isUndefined() ? clampIndex(num(pl, args, 1), len) : len;
  std::vector<Value> out;
  // When the end lies at or before the start, the result is an empty array; slice never changes
  // the source.
  for (long i = s; i < e; ++i) out.push_back(a->elems[static_cast<size_t>(i)]);
  return Value(pl.newArray(out));
}

NATIVE(arraySplice) {
  Object* a = arrayOf(self);
  if (!a || args.empty()) return Value();
  long len = static_cast<long>(a->elems.size());
  long s = clampIndex(num(pl, args, 0, 0), len);
  // A missing count takes everything from start to the end. A given count is limited to [0, len -
  // start], so on five elements splice(1, 10) removes four and splice(1, -3) removes none.
  long count = args.size() > 1 ? std::max(0L, std::min(len - s, static_cast<long>(std::max(0.0, std::min(num(pl, args, 1, 0), 1e12))))) : len - s;
  std::vector<Value> removed(a->elems.begin() + s, a->elems.begin() + s + count);
  a->elems.erase(a->elems.begin() + s, a->elems.begin() + s + count);
  // New elements go in at start after the removal, and the removed ones come back as a new array.
  if (args.size() > 2) a->elems.insert(a->elems.begin() + s, args.begin() + 2, args.end());
  return Value(pl.newArray(removed));
}

NATIVE(arrayJoin) {
  Object* a = arrayOf(self);
  if (!a) return Value();
  // An omitted or undefined separator means a comma. Anything else is converted to a string, so
  // join(null) joins with "null".
  std::string sep = args.empty() || args[0].type == Value::Undefined ? "," : pl.toString(args[0]);
  return Value(joinArray(pl, a, sep));
}

NATIVE(arrayToString) {
  Object* a = arrayOf(self);
  // Called on something that is not an array, the method falls back to the plain object text.
  if (!a) return Value("[object Object]");
  return Value(joinArray(pl, a, ","));
}

NATIVE(arrayConcat) {
  Object* a = arrayOf(self);
  std::vector<Value> out;
  if (a) out = a->elems;
  for (auto& v : args) {
    // Array arguments are flattened one level and other values are appended as they are, so
    // [1].concat([2,[3]], 4) gives [1,2,[3],4]. When this is not an array, the result starts
    // empty.
    if (v.isObject() && v.o->kind == Object::Array)
      out.insert(out.end(), v.o->elems.begin(), v.o->elems.end());
    else
      out.push_back(v);
  }
  // Checked after the copy is built, so the limit applies to the combined result.
  if (out.size() > (1u << 24)) pl.abortScript();
  return Value(pl.newArray(out));
}

NATIVE(arrayReverse) {
  Object* a = arrayOf(self);
  if (!a) return Value();
  std::reverse(a->elems.begin(), a->elems.end());
  // Reverses in place and returns the same array, not a copy.
  return self;
}

// These bit values equal the ones published as Array.CASEINSENSITIVE and its siblings in
// initBuiltins; the two sets must stay the same.
enum SortFlags { CaseInsensitive = 1, Descending = 2, UniqueSort = 4, ReturnIndexed = 8, Numeric = 16 };

int compareValues(Player& pl, const Value& x, const Value& y, int flags, const Value& fn) {
  // A compare function replaces the comparison, so Numeric and CaseInsensitive no longer apply,
  // while sortImpl still applies Descending and UniqueSort. It is called with an empty this value,
  // and only the sign of its answer is used.
  if (fn.isObject()) {
    Args a{x, y};
    double r = pl.toNumber(pl.call(fn, Value(), a));
    return r < 0 ? -1 : r > 0 ? 1 : 0;
  }
  if (flags & Numeric) {
    double a = pl.toNumber(x), b = pl.toNumber(y);
    // In numeric order, NaN counts as larger than any number and equal to another NaN. NaN values
    // therefore gather at the end of an ascending sort.
    if (std::isnan(a) || std::isnan(b)) {
      if (std::isnan(a) && std::isnan(b)) return 0;
      return std::isnan(a) ? 1 : -1;
    }
    return a < b ? -1 : a > b ? 1 : 0;
  }
  std::string a = pl.toString(x), b = pl.toString(y);
  // Undefined is compared as the text "undefined". Strings compare by byte order, so "B" sorts
  // before "a" unless CaseInsensitive lowers both.
  if (x.type == Value::Undefined) a = "undefined";
  if (y.type == Value::Undefined) b = "undefined";
  if (flags & CaseInsensitive) {
    a = toLowerAscii(a);
    b = toLowerAscii(b);
  }
  return a < b ? -1 : a > b ? 1 : 0;
}

Value sortImpl(Player& pl, Value self, std::vector<Value> keys, int flags, const Value& fn) {
  Object* a = arrayOf(self);
  if (!a) return Value();
  // The compare function is script code: it may answer inconsistently or change the array
  // while it runs. Sort a snapshot with a merge sort that stays in bounds whatever it answers.
  std::vector<Value> snapshot = a->elems;
  // keys are compared while snapshot elements are moved; n keeps every index valid in both
  // vectors.
  size_t n = std::min(snapshot.size(), keys.size());
  std::vector<size_t> order(n), tmp(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  bool dup = false;
  // A tie between two different positions records a duplicate for UniqueSort. Descending flips the
  // sign here, so the merge below can always build ascending runs.
  auto before = [&](size_t i, size_t j) {
    int c = compareValues(pl, keys[i], keys[j], flags, fn);
    if (c == 0 && i != j) dup = true;
    if (flags & Descending) c = -c;
    return c < 0;
  };
  // A bottom-up merge sort on indices: runs of width 1, 2, 4 and so on are merged from order into
  // tmp, and the buffers are then swapped. The right element is taken only when it is strictly
  // before the left, so equal keys keep their first order. Every pass writes each slot of tmp
  // exactly once, whatever the compare function answers.
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      size_t x = lo, y = mid, k = lo;
      while (x < mid && y < hi) tmp[k++] = before(order[y], order[x]) ? order[y++] : order[x++];
      while (x < mid) tmp[k++] = order[x++];
      while (y < hi) tmp[k++] = order[y++];
    }
    order.swap(tmp);
  }
  // With UniqueSort and any tie, the result is 0 and the array is left unchanged.
  if ((flags & UniqueSort) && dup) return Value(0);
  // The indexed form gives the original positions in sorted order, so [3,1,2] gives [1,2,0], and
  // it also leaves the array unchanged.
  if (flags & ReturnIndexed) {
    std::vector<Value> idx;
    for (size_t i : order) idx.push_back(Value(static_cast<double>(i)));
    return Value(pl.newArray(idx));
  }
  std::vector<Value> sorted;
  for (size_t i : order) sorted.push_back(snapshot[i]);
  // The sorted snapshot replaces the elements, so any change the compare function made to the
  // array during the sort is overwritten.
  a->elems = sorted;
  return self;
}

NATIVE(arraySort) {
  Object* a = arrayOf(self);
  if (!a) return Value();
  Value fn;
  int flags = 0;
  size_t i = 0;
  // A leading function argument is the comparator and the flags follow it. Otherwise the first
  // argument holds the flags, so sort(16) sorts numerically.
  if (!args.empty() && args[0].isObject() && args[0].o->kind == Object::Function) fn = args[i++];
  if (i < args.size()) flags = toInt32(pl.toNumber(args[i]));
  return sortImpl(pl, self, a->elems, flags, fn);
}

NATIVE(arraySortOn) {
  Object* a = arrayOf(self);
  if (!a || args.empty()) return Value();
  std::string field = pl.toString(args[0]);
  int flags = args.size() > 1 ? toInt32(pl.toNumber(args[1])) : 0;
  std::vector<Value> keys;
  // Each element's field is read once, before sorting, and used as that element's key;
  // sortOn("age") compares the age values and moves the whole elements.
  for (auto& e : a->elems) keys.push_back(pl.getMember(e, field));
  return sortImpl(pl, self, keys, flags, Value());
}

// ---- String ---------------------------------------------------------------------------

std::string strOf(Player& pl, const Value& self) {
  // A String object's wrapped primitive is used directly, so its methods see the text rather than
  // the object's conversion.
  if (self.isObject() && self.o->kind == Object::String) return pl.toString(self.o->primitive);
  return pl.toString(self);
}

// String(x) returns a primitive string, and String() returns the empty one; the constructor below
// wraps the same text in an object.
NATIVE(stringFn) { return Value(args.empty() ? std::string() : pl.toString(args[0])); }

NATIVE(stringCtor) {
  Object* o = pl.toObject(Value(args.empty() ? std::string() : pl.toString(args[0])));
  return Value(o);
}

NATIVE(stringToString) { return Value(strOf(pl, self)); }

NATIVE(charAt) {
  // Indexes count Unicode code points of the UTF-8 text, not bytes. NaN becomes 0 and a fraction
  // is cut off, so charAt(1.7) reads index 1; an index outside the string gives "".
  auto cps = utf8Decode(strOf(pl, self));
  double i = num(pl, args, 0, 0);
  if (std::isnan(i)) i = 0;
  if (i < 0 || i >= static_cast<double>(cps.size())) return Value("");
  return Value(utf8Encode(cps[static_cast<size_t>(i)]));
}

NATIVE(charCodeAt) {
  auto cps = utf8Decode(strOf(pl, self));
  double i = num(pl, args, 0, 0);
  if (std::isnan(i)) i = 0;
  // An index outside the string gives NaN here, not "".
  if (i < 0 || i >= static_cast<double>(cps.size())) return Value(NAN);
  return Value(static_cast<double>(cps[static_cast<size_t>(i)]));
}

std::vector<uint32_t> cpsOf(Player& pl, const Value& v) { return utf8Decode(pl.toString(v)); }

// Re-encodes the code points in [s, e) as UTF-8, stopping early at the end of cps.
std::string encode(const std::vector<uint32_t>& cps, size_t s, size_t e) {
  std::string o;
  for (size_t i = s; i < e && i < cps.size(); ++i) o += utf8Encode(cps[i]);
  return o;
}

NATIVE(indexOf) {
  auto s = utf8Decode(strOf(pl, self));
  auto needle = cpsOf(pl, arg(args, 0));
  double from = num(pl, args, 1, 0);
  // The start is limited to [0, 1e9], and NaN means 0. An empty needle is found at the start
  // position whenever that position lies within the string, its end included.
  long start = std::isnan(from) ? 0 : static_cast<long>(std::max(0.0, std::min(from, 1e9)));
  for (size_t i = static_cast<size_t>(start); i + needle.size() <= s.size(); ++i)
    if (std::equal(needle.begin(), needle.end(), s.begin() + static_cast<long>(i))) return Value(static_cast<double>(i));
  return Value(-1);
}

NATIVE(lastIndexOf) {
  auto s = utf8Decode(strOf(pl, self));
  auto needle = cpsOf(pl, arg(args, 0));
  // fromIndex defaults to a position past any string, so the search begins at the last place the
  // needle fits. A negative fromIndex means not found.
  if (needle.size() > s.size()) return Value(-1);
  double from = num(pl, args, 1, 1e9);
  long start = std::isnan(from) ? static_cast<long>(s.size()) : static_cast<long>(std::min(from, 1e9));
  if (start < 0) return Value(-1);
  // Scans backwards from the smaller of start and size minus needle size, so
  // "abcabc".lastIndexOf("bc", 3) starts at 3 and finds 1.
  for (long i = std::min(start, static_cast<long>(s.size() - needle.size())); i >= 0; --i)
    if (std::equal(needle.begin(), needle.end(), s.begin() + i)) return Value(static_cast<double>(i));
  return Value(-1);
}

NATIVE(substr) {
  auto s = utf8Decode(strOf(pl, self));
  long len = static_cast<long>(s.size());
  double st = num(pl, args, 0, 0);
  // The start uses clampIndex, so substr(-3) takes the last three characters.
  long start = clampIndex(st, len);
  // An omitted or undefined count takes the rest of the string; a NaN count becomes 0.
  double cnt = args.size() > 1 && args[1].type != Value::Undefined ? num(pl, args, 1) : static_cast<double>(len);
  if (std::isnan(cnt)) cnt = 0;
  long count = cnt < 0 ? std::max(0L, len - start + static_cast<long>(std::max(cnt, -1e9))) : static_cast<long>(std::min(cnt, 1e9));
  // A negative count marks an end counted back from the string's end, measured from start. So
  // "hello".substr(1, -1) gives max(0, 5 - 1 - 1) = 3 characters, "ell", just as substr(1, 3)
  // does.
  if (cnt < 0) count = std::max(0L, len + static_cast<long>(std::max(cnt, -1e9)) - start);
  return Value(encode(s, static_cast<size_t>(start), static_cast<size_t>(std::min(len, start + count))));
}

NATIVE(substring) {
  auto s = utf8Decode(strOf(pl, self));
  long len = static_cast<long>(s.size());
  auto clamp = [&](double d) -> long {
    // Unlike slice, substring turns negative and NaN arguments into 0 rather than counting from
    // the end.
    if (std::isnan(d) || d < 0) return 0;
    return std::min(len, static_cast<long>(std::min(d, 1e12)));
  };
  long a = clamp(num(pl, args, 0, 0));
  long b = args.size() > 1 && args[1].type != Value::Undefined ? clamp(num(pl, args, 1)) : len;
  // Arguments in the wrong order are swapped, so "hello".substring(4, 1) gives "ell".
  if (a > b) std::swap(a, b);
  return Value(encode(s, static_cast<size_t>(a), static_cast<size_t>(b)));
}

NATIVE(sliceStr) {
  auto s = utf8Decode(strOf(pl, self));
  long len = static_cast<long>(s.size());
  long a = clampIndex(num(pl, args, 0, 0), len);
  long b = args.size() > 1 && args[1].type != Value::Undefined ? clampIndex(num(pl, args, 1), len) : len;
  // slice does not swap: a start at or past the end gives "".
  if (a >= b) return Value("");
  return Value(encode(s, static_cast<size_t>(a), static_cast<size_t>(b)));
}

NATIVE(split) {
  std::string s = strOf(pl, self);
  Object* out = pl.newArray();
  // With no separator, the whole string becomes the single element.
  if (args.empty() || args[0].type == Value::Undefined) {
    out->elems.push_back(Value(s));
    return Value(out);
  }
  std::string sep = pl.toString(args[0]);
  double limit = args.size() > 1 && args[1].type != Value::Undefined ? num(pl, args, 1) : 1e9;
  // A negative or NaN limit gives 0 and so an empty array. No limit allows up to 1e9 pieces.
  size_t max = std::isnan(limit) || limit < 0 ? 0 : static_cast<size_t>(std::min(limit, 1e9));
  // The empty separator splits the text into single code points, up to the limit.
  if (sep.empty()) {
    auto cps = utf8Decode(s);
    for (size_t i = 0; i < cps.size() && out->elems.size() < max; ++i) out->elems.push_back(Value(utf8Encode(cps[i])));
    return Value(out);
  }
  size_t pos = 0;
  // Splits on the bytes of the UTF-8 text and keeps empty pieces, so "a,,b".split(",") gives
  // ["a","","b"]. The text after the last separator is the final piece, even when it is empty.
  while (out->elems.size() < max) {
    size_t f = s.find(sep, pos);
    if (f == std::string::npos) {
      out->elems.push_back(Value(s.substr(pos)));
      break;
    }
    out->elems.push_back(Value(s.substr(pos, f - pos)));
    pos = f + sep.size();
  }
  return Value(out);
}

NATIVE(toUpper) {
  std::string s = strOf(pl, self);
  // Only ASCII letters change; other characters pass through unchanged.
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return Value(s);
}

NATIVE(toLower) { return Value(toLowerAscii(strOf(pl, self))); }

NATIVE(stringConcat) {
  std::string s = strOf(pl, self);
  for (auto& v : args) s += pl.toString(v);
  // Charges the length of the joined text to the work budget.
  pl.chargeWork(s.size());
  return Value(s);
}

NATIVE(fromCharCode) {
  std::string s;
  for (auto& v : args) {
    // Each number keeps only the low 16 bits of its Int32 value, so 65 and 65601 both give "A". A
    // code of 0 adds nothing.
    uint32_t cp = static_cast<uint32_t>(toInt32(pl.toNumber(v))) & 0xFFFF;
    if (cp) s += utf8Encode(cp);
  }
  return Value(s);
}

// ---- Number, Boolean ------------------------------------------------------------------

NATIVE(numberFn) { return Value(args.empty() ? 0.0 : pl.toNumber(args[0])); }
NATIVE(numberCtor) { return Value(pl.toObject(Value(args.empty() ? 0.0 : pl.toNumber(args[0])))); }

NATIVE(numberProtoToString) {
  // A Number object answers with its wrapped value; any other value is converted.
  double d = self.isObject() && self.o->kind == Object::Number ? self.o->primitive.n : pl.toNumber(self);
  int radix = args.empty() ? 10 : toInt32(pl.toNumber(args[0]));
  // Radix 10, a radix outside 2..36, NaN and the infinities all take the ordinary decimal text.
  if (radix < 2 || radix > 36 || radix == 10 || !std::isfinite(d)) return Value(moviectl::numberToString(d));
  // Other radixes work on the Int32 value, so fractions are dropped: 255.9 in radix 16 gives "ff"
  // and -255 gives "-ff". The sign is removed in 64 bits, so even the most negative Int32 can be
  // negated.
  int64_t v = static_cast<int64_t>(toInt32(d));
  bool neg = v < 0;
  uint64_t u = static_cast<uint64_t>(neg ? -v : v);
  std::string s;
  // Digits come out least significant first, the sign goes on last, and the string is then
  // reversed.
  do {
    s += "0123456789abcdefghijklmnopqrstuvwxyz"[u % static_cast<uint64_t>(radix)];
    u /= static_cast<uint64_t>(radix);
  } while (u);
  if (neg) s += '-';
  std::reverse(s.begin(), s.end());
  return Value(s);
}

NATIVE(primitiveValueOf) {
  // Number, Boolean and String objects give their wrapped primitive; any other this is returned
  // unchanged.
  if (self.isObject() && (self.o->kind == Object::Number || self.o->kind == Object::Boolean || self.o->kind == Object::String))
    return self.o->primitive;
  return self;
}

NATIVE(booleanFn) { return Value(args.empty() ? false : pl.toBoolean(args[0])); }
NATIVE(booleanCtor) { return Value(pl.toObject(Value(args.empty() ? false : pl.toBoolean(args[0])))); }
NATIVE(booleanToString) {
  // A Boolean object answers with its wrapped value; any other value is converted.
  bool b = self.isObject() && self.o->kind == Object::Boolean ? self.o->primitive.b : pl.toBoolean(self);
  return Value(b ? "true" : "false");
}

// ---- Math -----------------------------------------------------------------------------

#define MATH1(name, expr) \
  NATIVE(name) {          \
    double x = num(pl, args, 0); \
    return Value(expr);   \
  }
// Each MATH1 line defines a native that takes one argument and sees NaN when it is missing.
// Rounding is floor(x + 0.5), so halves go up: 2.5 gives 3 and -2.5 gives -2.
MATH1(mathAbs, std::fabs(x))
MATH1(mathAcos, std::acos(x))
MATH1(mathAsin, std::asin(x))
MATH1(mathAtan, std::atan(x))
MATH1(mathCeil, std::ceil(x))
MATH1(mathCos, std::cos(x))
MATH1(mathExp, std::exp(x))
MATH1(mathFloor, std::floor(x))
MATH1(mathLog, std::log(x))
MATH1(mathSin, std::sin(x))
MATH1(mathSqrt, std::sqrt(x))
MATH1(mathTan, std::tan(x))
MATH1(mathRound, std::floor(x + 0.5))

NATIVE(mathAtan2) { return Value(std::atan2(num(pl, args, 0), num(pl, args, 1))); }
// A missing operand is NaN, so pow and atan2 with too few arguments answer NaN.
NATIVE(mathPow) { return Value(std::pow(num(pl, args, 0), num(pl, args, 1))); }
NATIVE(mathMin) {
  // With no arguments, min gives Infinity and max gives -Infinity. A NaN argument returns NaN at
  // once, without converting the arguments after it.
  if (args.empty()) return Value(INFINITY);
  double r = INFINITY;
  for (auto& v : args) {
    double d = pl.toNumber(v);
    if (std::isnan(d)) return Value(NAN);
    r = std::min(r, d);
  }
  return Value(r);
}
NATIVE(mathMax) {
  if (args.empty()) return Value(-INFINITY);
  double r = -INFINITY;
  for (auto& v : args) {
    double d = pl.toNumber(v);
    if (std::isnan(d)) return Value(NAN);
    r = std::max(r, d);
  }
  return Value(r);
}
NATIVE(mathRandom) { return Value(pl.random(1e9) / 1e9); }

// ---- globals --------------------------------------------------------------------------

// parseInt with the reference player's prefix rules: "0x" is only recognised at the very
// start (before any sign or space) and is stripped whatever the radix; a sign before "0x"
// gives NaN unless "0x" are digits of the radix, and then the sign is ignored; a leading 0
// followed only by octal digits selects octal when no radix is given.
NATIVE(parseIntFn) {
  // parseInt() with no argument gives undefined, not NaN.
  if (args.empty()) return Value();
  int radix = 0;
  if (args.size() > 1) {
    radix = toInt32(pl.toNumber(args[1]));
    // An explicit radix outside 2..36 gives NaN at once; an explicit 0 counts as outside.
    if (radix < 2 || radix > 36) return Value(NAN);
  }
  std::string s = pl.toString(args[0]);
  size_t i = 0;
  bool ignoreSign = false;
  auto isX = [&](size_t k) { return k < s.size() && (s[k] == 'x' || s[k] == 'X'); };
  // Handles "-0x1A" and similar. With radix 34 or more, 'x' (digit 33) is valid, so "0x1A" is read
  // in that radix and the sign is dropped; any smaller radix, or no radix, gives NaN.
  bool signed0 = s.size() >= 2 && (s[0] == '+' || s[0] == '-') && s[1] == '0';
  if (signed0 && isX(2)) {
    if (radix <= 33) return Value(NAN);
    ignoreSign = true;
  } else if (!s.empty() && s[0] == '0' && isX(1)) {
    i = 2;
    if (radix == 0) radix = 16;
  } else if (radix == 0 && (signed0 || (!s.empty() && s[0] == '0'))) {
    bool octal = true;
    for (size_t k = signed0 ? 2 : 1; k < s.size(); ++k)
      if (s[k] < '0' || s[k] > '7') octal = false;
    if (octal) radix = 8;
  }
  if (radix == 0) radix = 10;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\v' || s[i] == '\f')) ++i;
  // Whitespace and a sign are accepted only after the prefix checks. So " 0x10" is read as
  // decimal, stops at 'x' and gives 0.
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  if (ignoreSign) neg = false;
  double v = 0;
  bool any = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10 : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 99;
    // Digits stop at the first character that is not valid in the radix, and 99 marks anything
    // that is not a letter or digit. A string with no digit at all gives NaN.
    if (d >= radix) break;
    v = v * radix + d;
    any = true;
  }
  if (!any) return Value(NAN);
  return Value(neg ? -v : v);
}

// parseFloat as the reference player does it: fraction digits are added one by one (so
// the result can differ from the nearest double in the last bit), dots after the first are
// skipped, an exponent only counts before a second dot and wraps as a 32-bit integer.
NATIVE(parseFloatFn) {
  if (args.empty()) return Value();
  std::string s = pl.toString(arg(args, 0));
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  bool neg = false;
  // Only spaces, tabs and line ends are skipped before the sign.
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  double v = 0, scale = 1;
  bool any = false;
  int dots = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    // Every dot is skipped, and digits after the first dot are fraction digits, so "1.2.3" gives
    // 1.23.
    if (c == '.') {
      ++dots;
      continue;
    }
    if (c < '0' || c > '9') break;
    any = true;
    if (dots == 0) {
      v = v * 10 + (c - '0');
    } else {
      scale /= 10;
      v += (c - '0') * scale;
    }
  }
  // A string without any digit, such as "." or "-", gives NaN.
  if (!any) return Value(NAN);
  // The exponent counts only with at most one dot: "1.5e3" gives 1500, while "1.2.3e2" ignores the
  // e and gives 1.23. An e with no digits after it leaves the value unchanged.
  if (dots <= 1 && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t k = i + 1;
    bool eneg = false;
    if (k < s.size() && (s[k] == '-' || s[k] == '+')) eneg = s[k++] == '-';
    uint32_t e = 0;
    for (; k < s.size() && s[k] >= '0' && s[k] <= '9'; ++k) e = e * 10 + static_cast<uint32_t>(s[k] - '0');
    int32_t ex = static_cast<int32_t>(eneg ? 0u - e : e);
    if (ex != 0) v *= std::pow(10.0, ex);
  }
  return Value(neg ? -v : v);
}

// Both convert their argument, and a missing one is NaN, so isNaN() is true and isFinite() is
// false.
NATIVE(isNaNFn) { return Value(std::isnan(num(pl, args, 0))); }
NATIVE(isFiniteFn) { return Value(std::isfinite(num(pl, args, 0))); }

NATIVE(escapeFn) { return Value(urlEncode(pl.toString(arg(args, 0)))); }

NATIVE(unescapeFn) {
  std::string s = pl.toString(arg(args, 0));
  std::string o;
  auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
  for (size_t i = 0; i < s.size(); ++i) {
    // Only a % followed by two hex digits is decoded, into one byte. A % without them, as in "50%"
    // or "%4", is kept as it is.
    if (s[i] == '%' && i + 2 < s.size() + 0 && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      o += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      o += s[i];
    }
  }
  return Value(o);
}

NATIVE(setIntervalFn) {
  if (args.empty()) return Value();
  Player::Interval iv{};
  size_t rest;
  // There are two forms: setInterval(fn, ms, args...) and setInterval(object, "method", ms,
  // args...). A non-function first argument with fewer than three arguments registers nothing and
  // returns undefined.
  if (args[0].isObject() && args[0].o->kind == Object::Function) {
    iv.fn = args[0];
    iv.periodMs = num(pl, args, 1, 0);
    rest = 2;
  } else if (args.size() >= 3) {
    iv.target = args[0];
    iv.method = pl.toString(args[1]);
    iv.periodMs = num(pl, args, 2, 0);
    rest = 3;
  } else {
    return Value();
  }
  // A NaN period counts as 0. The first run is due at least 1 ms after now, so a period of 0 still
  // waits one millisecond.
  if (std::isnan(iv.periodMs)) iv.periodMs = 0;
  for (size_t i = rest; i < args.size(); ++i) iv.args.push_back(args[i]);
  // Ids come from a counter on the player, so each call gets a new one, which is the value
  // clearInterval takes.
  iv.id = pl.nextIntervalId++;
  iv.nextMs = pl.timeMs() + std::max(1.0, iv.periodMs);
  pl.intervals.push_back(iv);
  return Value(iv.id);
}

NATIVE(clearIntervalFn) {
  int id = toInt32(num(pl, args, 0, 0));
  auto& v = pl.intervals;
  // Removes every interval with that id; an unknown id changes nothing.
  v.erase(std::remove_if(v.begin(), v.end(), [&](const Player::Interval& i) { return i.id == id; }), v.end());
  return Value();
}

NATIVE(asSetPropFlags) {
  // The form is ASSetPropFlags(obj, names, set[, clear]). Without an object and a set value,
  // nothing changes.
  if (args.size() < 3 || !args[0].isObject()) return Value();
  Object* o = args[0].o;
  int set = toInt32(pl.toNumber(args[2]));
  int clear = args.size() > 3 ? toInt32(pl.toNumber(args[3])) : 0;
  std::vector<std::string> names;
  // A null list selects every own property.
  bool all = args[1].type == Value::Null;
  if (!all) {
    std::string list = pl.toString(args[1]);
    // An Array gives one name per element. Any other value is read as comma-separated text, so
    // "a,b" names a and b, and an empty string gives one empty name.
    if (args[1].isObject() && args[1].o->kind == Object::Array) {
      for (auto& e : args[1].o->elems) names.push_back(pl.toString(e));
    } else {
      size_t p = 0;
      while (p <= list.size()) {
        size_t c = list.find(',', p);
        if (c == std::string::npos) c = list.size();
        names.push_back(list.substr(p, c - p));
        p = c + 1;
      }
    }
  }
  for (auto& p : o->props) {
    bool hit = all;
    for (auto& n : names)
      if (namesEqual(n, p.name, pl.caseSensitive())) hit = true;
    // The new flags are the old ones with the clear bits removed and the set bits added, kept to
    // the low three bits: flags 1 with set 4 and clear 1 become 4. Only own properties are
    // touched, and listed names with no property are ignored.
    if (hit) p.flags = static_cast<uint8_t>(((p.flags & ~clear) | set) & 7);
  }
  return Value();
}

NATIVE(errorCtor) {
  // When this is an object, it is filled in. Otherwise a new object inheriting from the Error
  // prototype is made.
  Object* o = self.isObject() ? self.o : pl.newObject(pl.errorProto());
  // message is set only when given; otherwise it is inherited from the prototype, where it is
  // "Error".
  if (!args.empty() && args[0].type != Value::Undefined) pl.setMember(Value(o), "message", args[0]);
  return Value(o);
}

// toString gives only the message, not the name.
NATIVE(errorToString) { return Value(pl.toString(pl.getMember(self, "message"))); }

// ---- MovieClip ------------------------------------------------------------------------

DisplayObject* clipSelf(Player& pl, const Value& self) { return pl.clipOf(self); }

NATIVE(mcPlay) {
  // These clip methods do nothing when clipOf finds no clip for this.
  if (auto* d = clipSelf(pl, self)) d->playing = true;
  return Value();
}
NATIVE(mcStop) {
  if (auto* d = clipSelf(pl, self)) d->playing = false;
  return Value();
}
NATIVE(mcGotoAndPlay) {
  if (auto* d = clipSelf(pl, self)) pl.gotoValue(d, arg(args, 0), true);
  return Value();
}
NATIVE(mcGotoAndStop) {
  if (auto* d = clipSelf(pl, self)) pl.gotoValue(d, arg(args, 0), false);
  return Value();
}
NATIVE(mcNextFrame) {
  if (auto* d = clipSelf(pl, self)) pl.gotoFrameOf(d, d->currentFrame + 1, true);
  return Value();
}
NATIVE(mcPrevFrame) {
  if (auto* d = clipSelf(pl, self)) pl.gotoFrameOf(d, d->currentFrame - 1, true);
  return Value();
}
NATIVE(mcGetDepth) {
  auto* d = clipSelf(pl, self);
  // A removed clip has no depth, unless it waits for its unload handler.
  return d && (!d->removed || d->unloading) ? Value(d->depth) : Value();
}
NATIVE(mcSwapDepths) {
  if (auto* d = clipSelf(pl, self)) pl.swapDepths(d, arg(args, 0));
  return Value();
}
NATIVE(mcRemove) {
  auto* d = clipSelf(pl, self);
  // Only a clip whose depth passes removableDepth and whose level is below 0 is removed; every
  // other call is ignored.
  if (d && Player::removableDepth(d->depth) && d->level < 0) pl.removeClip(d);
  return Value();
}
NATIVE(mcDuplicate) {
  auto* d = clipSelf(pl, self);
  if (!d || args.size() < 2) return Value();
  double depth = pl.toNumber(args[1]);
  // A NaN or infinite depth creates nothing, and a finite one is narrowed to int by clampToInt.
  if (!std::isfinite(depth)) return Value();
  Object* init = args.size() > 2 && args[2].isObject() ? args[2].o : nullptr;
  DisplayObject* c = pl.duplicateClip(d, pl.toString(args[0]), clampToInt(depth), init);
  return c && c->object ? Value(c->object) : Value();
}
NATIVE(mcAttach) {
  auto* d = clipSelf(pl, self);
  if (!d || args.size() < 3 || !d->movie) return Value();
  // Linkage names are looked up in lowercase in the export table of this clip's own movie. An
  // unknown name creates nothing and returns undefined.
  std::string link = toLowerAscii(pl.toString(args[0]));
  auto it = d->movie->exports.find(link);
  if (it == d->movie->exports.end()) return Value();
  double depth = pl.toNumber(args[2]);
  if (!std::isfinite(depth)) return Value();
  Object* init = args.size() > 3 && args[3].isObject() ? args[3].o : nullptr;
  DisplayObject* c = pl.attachClip(d, it->second, pl.toString(args[1]), clampToInt(depth), init);
  return c && c->object ? Value(c->object) : Value();
}
NATIVE(mcCreateEmpty) {
  auto* d = clipSelf(pl, self);
  if (!d || args.size() < 2) return Value();
  double depth = pl.toNumber(args[1]);
  if (!std::isfinite(depth)) return Value();
  DisplayObject* c = pl.createEmptyClip(d, pl.toString(args[0]), clampToInt(depth));
  return c && c->object ? Value(c->object) : Value();
}
NATIVE(mcNextHighestDepth) {
  auto* d = clipSelf(pl, self);
  if (!d) return Value();
  // Gives one above the highest child depth and ignores negative depths: children at -5 and 3 give
  // 4, and no children give 0.
  int depth = 0;
  for (auto& kv : d->children)
    if (kv.first >= depth) depth = kv.first + 1;
  return Value(depth);
}
NATIVE(mcGetBounds) {
  auto* d = clipSelf(pl, self);
  if (!d) return Value();
  // The optional argument names the clip whose space the bounds are given in. A value that is not
  // a clip falls back to this clip's own space.
  DisplayObject* space = args.empty() ? d : pl.clipOf(args[0]);
  if (!space) space = d;
  Rect r = pl.boundsOf(d, space);
  Object* o = pl.newObject();
  // An empty box, where xmax lies below xmin, is reported with all four edges at the same large
  // constant. Then twips are divided by 20 to give pixels.
  if (r.xmax < r.xmin) {
    r = Rect{0x7FFFFFF, 0x7FFFFFF, 0x7FFFFFF, 0x7FFFFFF};
  }
  pl.setMember(Value(o), "xMin", Value(r.xmin / 20.0));
  pl.setMember(Value(o), "xMax", Value(r.xmax / 20.0));
  pl.setMember(Value(o), "yMin", Value(r.ymin / 20.0));
  pl.setMember(Value(o), "yMax", Value(r.ymax / 20.0));
  return Value(o);
}
NATIVE(mcHitTest) {
  auto* d = clipSelf(pl, self);
  if (!d || args.empty()) return Value(false);
  Rect a = pl.boundsOf(d, nullptr);
  a = transformRect(pl.worldMatrix(d), a);
  if (args.size() >= 2) {
    // Stage pixels are converted to twips. Without the shape flag, the point is tested against
    // this clip's world bounding box, edges included.
    double x = pl.toNumber(args[0]) * 20, y = pl.toNumber(args[1]) * 20;
    // With the shape flag the point must lie on the clip's ink, not just in its box.
    if (args.size() >= 3 && pl.toBoolean(args[2])) return Value(pl.hitsInk(d, x, y));
    return Value(x >= a.xmin && x <= a.xmax && y >= a.ymin && y <= a.ymax);
  }
  // hitTest(target) compares the two world bounding boxes; boxes that only touch along an edge
  // count as hitting.
  DisplayObject* o = pl.clipOf(args[0]);
  if (!o) return Value(false);
  Rect b = transformRect(pl.worldMatrix(o), pl.boundsOf(o, nullptr));
  return Value(a.xmin <= b.xmax && b.xmin <= a.xmax && a.ymin <= b.ymax && b.ymin <= a.ymax);
}
// startDrag([lockCenter, [left, top, right, bottom]]) in pixels of the parent's space.
NATIVE(mcStartDrag) {
  auto* d = clipSelf(pl, self);
  if (!d) return Value();
  Player::DragLimits limits;
  // Limits apply only when all four are given and finite, converted from pixels to twips;
  // otherwise the drag has no limits.
  if (args.size() >= 5) {
    limits.on = true;
    limits.left = pl.toNumber(args[1]) * 20;
    limits.top = pl.toNumber(args[2]) * 20;
    limits.right = pl.toNumber(args[3]) * 20;
    limits.bottom = pl.toNumber(args[4]) * 20;
    if (!(std::isfinite(limits.left) && std::isfinite(limits.right) && std::isfinite(limits.top) &&
          std::isfinite(limits.bottom)))
      limits.on = false;
  }
  // The first argument is lockCenter, and false when omitted.
  pl.startDrag(d, !args.empty() && pl.toBoolean(args[0]), limits);
  return Value();
}
NATIVE(mcStopDrag) {
  // Ends the active drag, whichever clip it is called on.
  pl.stopDrag();
  return Value();
}
NATIVE(mcLocalToGlobal) {
  auto* d = clipSelf(pl, self);
  Value pt = arg(args, 0);
  if (!d || !pt.isObject()) return Value();
  // The point object is changed in place: x and y are read in pixels, mapped in twips by the
  // clip's world matrix and written back in pixels. The method itself returns undefined.
  double x = pl.toNumber(pl.getMember(pt, "x")) * 20, y = pl.toNumber(pl.getMember(pt, "y")) * 20, ox, oy;
  pl.worldMatrix(d).apply(x, y, ox, oy);
  pl.setMember(pt, "x", Value(ox / 20));
  pl.setMember(pt, "y", Value(oy / 20));
  return Value();
}
NATIVE(mcGlobalToLocal) {
  auto* d = clipSelf(pl, self);
  Value pt = arg(args, 0);
  if (!d || !pt.isObject()) return Value();
  double x = pl.toNumber(pl.getMember(pt, "x")) * 20, y = pl.toNumber(pl.getMember(pt, "y")) * 20, ox, oy;
  // The inverse world matrix maps stage points into the clip's own space.
  pl.worldMatrix(d).inverted().apply(x, y, ox, oy);
  pl.setMember(pt, "x", Value(ox / 20));
  pl.setMember(pt, "y", Value(oy / 20));
  return Value();
}
NATIVE(mcBytes) {
  auto* d = clipSelf(pl, self);
  // getBytesLoaded and getBytesTotal both answer the full size of the movie data, or 0 when there
  // is none.
  if (!d || !d->movie || !d->movie->data) return Value(0);
  return Value(static_cast<double>(d->movie->data->size()));
}
NATIVE(mcNoop) { return Value(); }
NATIVE(mcToString) {
  auto* d = clipSelf(pl, self);
  // A clip converts to its target path; any other value gives the plain object text.
  return d ? Value(pl.targetPath(d)) : Value("[object Object]");
}

// ---- Key ------------------------------------------------------------------------------

NATIVE(keyGetCode) { return Value(pl.lastKey); }
NATIVE(keyGetAscii) { return Value(pl.lastAscii); }
NATIVE(keyIsDownFn) { return Value(!args.empty() && pl.keyIsDown(toInt32(pl.toNumber(args[0])))); }
NATIVE(keyAddListener) {
  if (!args.empty() && args[0].isObject()) {
    auto& l = pl.keyListeners;
    // A listener already in the list is not added again, so it is called once per event.
    if (std::find(l.begin(), l.end(), args[0].o) == l.end()) l.push_back(args[0].o);
  }
  return Value();
}
NATIVE(keyRemoveListener) {
  if (!args.empty() && args[0].isObject()) {
    auto& l = pl.keyListeners;
    // Removes the object wherever it appears; an object that was not listening changes nothing.
    l.erase(std::remove(l.begin(), l.end(), args[0].o), l.end());
  }
  return Value();
}

// ---- Mouse -----------------------------------------------------------------------------

NATIVE(mouseAddListener) {
  if (!args.empty() && args[0].isObject()) {
    auto& l = pl.mouseListeners;
    // Same rule as for Key: each listener appears at most once.
    if (std::find(l.begin(), l.end(), args[0].o) == l.end()) l.push_back(args[0].o);
  }
  return Value();
}
NATIVE(mouseRemoveListener) {
  if (!args.empty() && args[0].isObject()) {
    auto& l = pl.mouseListeners;
    l.erase(std::remove(l.begin(), l.end(), args[0].o), l.end());
  }
  return Value();
}
// hide() and show() answer whether the pointer was shown before.
NATIVE(mouseHide) {
  // Both hide and show answer 1 if the pointer was visible before the call and 0 otherwise, and
  // then set the new state.
  bool was = !pl.pointerHidden;
  pl.pointerHidden = true;
  return Value(was ? 1 : 0);
}
NATIVE(mouseShow) {
  bool was = !pl.pointerHidden;
  pl.pointerHidden = false;
  return Value(was ? 1 : 0);
}

}  // namespace

void Player::initBuiltins() {
  // The Object prototype ends every chain, so its proto is cleared. Every other prototype made
  // here gets it as its parent.
  objectProto_ = newObject();
  objectProto_->proto = nullptr;
  functionProto_ = newObject(objectProto_);
  // The global object is bare: no prototype, so it has no toString or valueOf of its own.
  global_ = newObject(objectProto_);
  global_->proto = nullptr;
  // Registers a class: a function object, with fn for a plain call and ctor for new. Its prototype
  // property is DontEnum and DontDelete, the prototype links back through constructor, and a
  // DontEnum global carries the name. The function is returned so static members can be added.
  auto cls = [&](const char* name, NativeFn fn, NativeFn ctor, Object* proto) {
    Object* f = newFunction(fn, ctor);
    defineProp(f, "prototype", Value(proto), DontEnum | DontDelete);
    defineProp(proto, "constructor", Value(f), DontEnum);
    defineProp(global_, name, Value(f), DontEnum);
    return f;
  };
  Object* objectCtorFn = cls("Object", objectFn, objectCtor, objectProto_);
  method(*this, objectProto_, "toString", objectToString);
  method(*this, objectProto_, "toLocaleString", objectToString);
  method(*this, objectProto_, "valueOf", objectValueOf);
  method(*this, objectProto_, "hasOwnProperty", hasOwnProperty);
  method(*this, objectProto_, "isPropertyEnumerable", isPropertyEnumerable);
  method(*this, objectProto_, "isPrototypeOf", isPrototypeOf);
  method(*this, objectProto_, "addProperty", addProperty);
  method(*this, objectProto_, "watch", watch);
  method(*this, objectProto_, "unwatch", unwatch);
  method(*this, objectCtorFn, "registerClass", registerClass);

  cls("Function", functionFn, nullptr, functionProto_);
  method(*this, functionProto_, "call", functionCall);
  method(*this, functionProto_, "apply", functionApply);

  arrayProto_ = newObject(objectProto_);
  // Array uses the same native for a plain call and for new, so Array(3) and new Array(3) agree.
  Object* arrayCtorFn = cls("Array", arrayCtor, arrayCtor, arrayProto_);
  for (auto [n, f] : std::initializer_list<std::pair<const char*, NativeFn>>{
           {"push", arrayPush}, {"pop", arrayPop}, {"shift", arrayShift}, {"unshift", arrayUnshift},
           {"slice", arraySlice}, {"splice", arraySplice}, {"join", arrayJoin}, {"toString", arrayToString},
           {"concat", arrayConcat}, {"reverse", arrayReverse}, {"sort", arraySort}, {"sortOn", arraySortOn}})
    method(*this, arrayProto_, n, f);
  // These constants must keep the values of SortFlags, which the sort code tests bit by bit.
  defineProp(arrayCtorFn, "CASEINSENSITIVE", Value(1), DontEnum);
  defineProp(arrayCtorFn, "DESCENDING", Value(2), DontEnum);
  defineProp(arrayCtorFn, "UNIQUESORT", Value(4), DontEnum);
  defineProp(arrayCtorFn, "RETURNINDEXEDARRAY", Value(8), DontEnum);
  defineProp(arrayCtorFn, "NUMERIC", Value(16), DontEnum);

  stringProto_ = newObject(objectProto_);
  Object* stringCtorFn = cls("String", stringFn, stringCtor, stringProto_);
  for (auto [n, f] : std::initializer_list<std::pair<const char*, NativeFn>>{
           {"toString", stringToString}, {"valueOf", stringToString}, {"charAt", charAt},
           {"charCodeAt", charCodeAt}, {"indexOf", indexOf}, {"lastIndexOf", lastIndexOf},
           {"substr", substr}, {"substring", substring}, {"slice", sliceStr}, {"split", split},
           {"toUpperCase", toUpper}, {"toLowerCase", toLower}, {"concat", stringConcat}})
    method(*this, stringProto_, n, f);
  method(*this, stringCtorFn, "fromCharCode", fromCharCode);

  numberProto_ = newObject(objectProto_);
  Object* numberCtorFn = cls("Number", numberFn, numberCtor, numberProto_);
  method(*this, numberProto_, "toString", numberProtoToString);
  method(*this, numberProto_, "valueOf", primitiveValueOf);
  // Number's constants are read-only, undeletable and hidden from enumeration.
  defineProp(numberCtorFn, "MAX_VALUE", Value(1.7976931348623157e308), DontEnum | DontDelete | ReadOnly);
  defineProp(numberCtorFn, "MIN_VALUE", Value(4.9406564584124654e-324), DontEnum | DontDelete | ReadOnly);
  defineProp(numberCtorFn, "NaN", Value(NAN), DontEnum | DontDelete | ReadOnly);
  defineProp(numberCtorFn, "POSITIVE_INFINITY", Value(INFINITY), DontEnum | DontDelete | ReadOnly);
  defineProp(numberCtorFn, "NEGATIVE_INFINITY", Value(-INFINITY), DontEnum | DontDelete | ReadOnly);

  booleanProto_ = newObject(objectProto_);
  cls("Boolean", booleanFn, booleanCtor, booleanProto_);
  method(*this, booleanProto_, "toString", booleanToString);
  method(*this, booleanProto_, "valueOf", primitiveValueOf);

  Object* math = newObject(objectProto_);
  defineProp(global_, "Math", Value(math), DontEnum);
  for (auto [n, f] : std::initializer_list<std::pair<const char*, NativeFn>>{
           {"abs", mathAbs}, {"acos", mathAcos}, {"asin", mathAsin}, {"atan", mathAtan}, {"atan2", mathAtan2},
           {"ceil", mathCeil}, {"cos", mathCos}, {"exp", mathExp}, {"floor", mathFloor}, {"log", mathLog},
           {"max", mathMax}, {"min", mathMin}, {"pow", mathPow}, {"random", mathRandom}, {"round", mathRound},
           {"sin", mathSin}, {"sqrt", mathSqrt}, {"tan", mathTan}})
    method(*this, math, n, f);
  for (auto [n, v] : std::initializer_list<std::pair<const char*, double>>{
           {"E", M_E}, {"LN10", M_LN10}, {"LN2", M_LN2}, {"LOG10E", M_LOG10E}, {"LOG2E", M_LOG2E},
           {"PI", M_PI}, {"SQRT1_2", M_SQRT1_2}, {"SQRT2", M_SQRT2}})
    defineProp(math, n, Value(v), DontEnum | DontDelete | ReadOnly);

  errorProto_ = newObject(objectProto_);
  cls("Error", errorCtor, nullptr, errorProto_);
  defineProp(errorProto_, "name", Value("Error"), DontEnum);
  defineProp(errorProto_, "message", Value("Error"), DontEnum);
  method(*this, errorProto_, "toString", errorToString);

  for (auto [n, f] : std::initializer_list<std::pair<const char*, NativeFn>>{
           {"parseInt", parseIntFn}, {"parseFloat", parseFloatFn}, {"isNaN", isNaNFn},
           {"isFinite", isFiniteFn}, {"escape", escapeFn}, {"unescape", unescapeFn},
           {"setInterval", setIntervalFn}, {"clearInterval", clearIntervalFn},
           {"ASSetPropFlags", asSetPropFlags}})
    method(*this, global_, n, f);
  // The global NaN and Infinity are only DontEnum, so scripts may overwrite them.
  defineProp(global_, "NaN", Value(NAN), DontEnum);
  defineProp(global_, "Infinity", Value(INFINITY), DontEnum);

  clipProto_ = newObject(objectProto_);
  cls("MovieClip", mcNoop, nullptr, clipProto_);
  for (auto [n, f] : std::initializer_list<std::pair<const char*, NativeFn>>{
           {"play", mcPlay}, {"stop", mcStop}, {"gotoAndPlay", mcGotoAndPlay}, {"gotoAndStop", mcGotoAndStop},
           {"nextFrame", mcNextFrame}, {"prevFrame", mcPrevFrame}, {"getDepth", mcGetDepth},
           {"swapDepths", mcSwapDepths}, {"removeMovieClip", mcRemove}, {"duplicateMovieClip", mcDuplicate},
           {"attachMovie", mcAttach}, {"createEmptyMovieClip", mcCreateEmpty},
           {"getNextHighestDepth", mcNextHighestDepth}, {"getBounds", mcGetBounds}, {"hitTest", mcHitTest},
           {"localToGlobal", mcLocalToGlobal}, {"globalToLocal", mcGlobalToLocal},
           {"getBytesLoaded", mcBytes}, {"getBytesTotal", mcBytes}, {"startDrag", mcStartDrag},
           {"stopDrag", mcStopDrag}, {"toString", mcToString}})
    method(*this, clipProto_, n, f);
  // The drawing methods are added to the same MovieClip prototype after the table above.
  installDrawingMethods(*this, clipProto_);
  buttonProto_ = newObject(objectProto_);
  // Buttons share only getDepth with clips.
  cls("Button", mcNoop, nullptr, buttonProto_);
  method(*this, buttonProto_, "getDepth", mcGetDepth);

  keyObject = newObject(objectProto_);
  defineProp(global_, "Key", Value(keyObject), DontEnum);
  method(*this, keyObject, "getCode", keyGetCode);
  method(*this, keyObject, "getAscii", keyGetAscii);
  method(*this, keyObject, "isDown", keyIsDownFn);
  method(*this, keyObject, "addListener", keyAddListener);
  method(*this, keyObject, "removeListener", keyRemoveListener);
  // Key codes are published as DontEnum constants on the Key object.
  for (auto [n, v] : std::initializer_list<std::pair<const char*, int>>{
           {"BACKSPACE", 8}, {"CAPSLOCK", 20}, {"CONTROL", 17}, {"DELETEKEY", 46}, {"DOWN", 40}, {"END", 35},
           {"ENTER", 13}, {"ESCAPE", 27}, {"HOME", 36}, {"INSERT", 45}, {"LEFT", 37}, {"PGDN", 34},
           {"PGUP", 33}, {"RIGHT", 39}, {"SHIFT", 16}, {"SPACE", 32}, {"TAB", 9}, {"UP", 38}})
    defineProp(keyObject, n, Value(v), DontEnum);

  Object* mouse = newObject(objectProto_);
  defineProp(global_, "Mouse", Value(mouse), DontEnum);
  method(*this, mouse, "addListener", mouseAddListener);
  method(*this, mouse, "removeListener", mouseRemoveListener);
  method(*this, mouse, "hide", mouseHide);
  method(*this, mouse, "show", mouseShow);

  // The remaining classes are installed from their own files; the text installer hands back the
  // TextField prototype, which the player keeps.
  textFieldProto_ = installTextClasses(*this);
  installStage(*this);
  installLoadingClasses(*this);
  installSharedObject(*this);
  installSound(*this);
}

}  // namespace moviectl
