// SharedObject.getLocal(name) and flush(): a title's values kept between runs, one file per
// name in the folder the host gives the title. Names are plain file names (letters, digits,
// '_', '-', '.'), so no name reaches outside that folder.
//
// The file holds `data` as a small tagged text: "u" undefined, "z" null, "b0"/"b1", "n" and a
// number, "s" and a length-counted string, "o"/"a" and a count of members (objects give each
// member's name as a counted string first). Reading stops at the first fault and keeps what
// came before it; nesting and counts are bounded, so a damaged file costs little.
#include "moviectl/script/shared_object.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "moviectl/script/native_glue.h"
#include "moviectl/timeline/player.h"

namespace moviectl {

namespace {

constexpr int kMaxNesting = 32;
constexpr size_t kMaxFileBytes = 16u << 20;
const char kMagic[] = "VSO1\n";

// Rejects names longer than 200 characters and names starting with '.', which also rules out "."
// and "..". Each valid name therefore maps to one plain file inside the folder.
bool validName(const std::string& name) {
  if (name.empty() || name.size() > 200 || name[0] == '.') return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.'))
      return false;
  return true;
}

std::string fileOf(const Player& pl, const std::string& name) {
  std::string dir = pl.sharedObjectFolder;
  // The added separator matches the folder's style: a folder containing any backslash gets '\\',
  // any other gets '/'. An empty folder leaves the bare file name.
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += dir.find('\\') != std::string::npos ? '\\' : '/';
  return dir + name + ".sol";
}

// A string "hi" becomes "2:hi". The count is in bytes, so any bytes may follow without escaping.
void writeCounted(std::string& out, const std::string& s) { out += std::to_string(s.size()) + ":" + s; }

void writeValue(Player& pl, const Value& v, std::string& out, int depth) {
  if (v.isUndefined()) {
    out += 'u';
  } else if (v.type == Value::Null) {
    out += 'z';
  } else if (v.type == Value::Bool) {
    out += v.b ? "b1" : "b0";
  } else if (v.type == Value::Number) {
    char buf[40];
    // %.17g keeps every bit of the double, so 0.1 is written as n0.10000000000000001; and reads
    // back equal.
    std::snprintf(buf, sizeof buf, "n%.17g;", v.n);
    out += buf;
  } else if (!v.isObject()) {
    out += 's';
    writeCounted(out, pl.toString(v));
  } else if (v.o->isCallable() || depth >= kMaxNesting) {
    out += 'u';
  } else if (v.o->kind == Object::Array) {
    out += 'a' + std::to_string(v.o->elems.size()) + ";";
    for (const Value& e : v.o->elems) writeValue(pl, e, out, depth + 1);
  } else {
    // Members come from enumerate, so enumerable inherited members are stored too, and getMember
    // runs any getter to get each value.
    std::vector<std::string> names = pl.enumerate(v);
    out += 'o' + std::to_string(names.size()) + ";";
    for (const std::string& n : names) {
      writeCounted(out, n);
      writeValue(pl, pl.getMember(v, n), out, depth + 1);
    }
  }
}

class Reader {
 public:
  Reader(Player& pl, const std::string& text) : pl_(pl), s_(text) {}

  bool value(Value& out, int depth) {
    // Each call consumes one tagged value and advances pos_. A false result means the text is
    // broken at pos_, and callers stop reading there.
    if (pos_ >= s_.size() || depth > kMaxNesting) return false;
    char tag = s_[pos_++];
    switch (tag) {
      case 'u': out = Value(); return true;
      case 'z': out = Value::null(); return true;
      case 'b':
        if (pos_ >= s_.size()) return false;
        out = Value(s_[pos_++] == '1');
        return true;
      case 'n': {
        std::string t = until(';');
        char* end = nullptr;
        double d = std::strtod(t.c_str(), &end);
        // The whole token between 'n' and ';' must parse as a number; any trailing character
        // rejects it.
        if (t.empty() || *end) return false;
        out = Value(d);
        return true;
      }
      case 's': {
        std::string t;
        if (!counted(t)) return false;
        out = Value(t);
        return true;
      }
      case 'a':
      case 'o': return container(tag == 'a', out, depth);
      default: return false;
    }
  }

 private:
  std::string until(char stop) {
    size_t e = s_.find(stop, pos_);
    // A token longer than 32 characters, or one with no terminator, moves pos_ to the end, so
    // every later read fails too.
    if (e == std::string::npos || e - pos_ > 32) {
      pos_ = s_.size();
      return "";
    }
    std::string t = s_.substr(pos_, e - pos_);
    pos_ = e + 1;
    return t;
  }

  bool count(size_t& n) {
    std::string t = until(';');
    char* end = nullptr;
    unsigned long long v = std::strtoull(t.c_str(), &end, 10);
    if (t.empty() || *end || v > s_.size()) return false;  // every member takes at least a byte
    n = static_cast<size_t>(v);
    return true;
  }

  bool counted(std::string& out) {
    std::string t = until(':');
    char* end = nullptr;
    unsigned long long n = std::strtoull(t.c_str(), &end, 10);
    // A length longer than the bytes left is refused before substr, so a damaged count cannot read
    // past the text.
    if (t.empty() || *end || n > s_.size() - pos_) return false;
    out = s_.substr(pos_, n);
    pos_ += n;
    return true;
  }

  bool container(bool array, Value& out, int depth) {
    size_t n = 0;
    if (!count(n)) return false;
    Object* o = array ? pl_.newArray() : pl_.newObject();
    // The container is placed in out before its members are read, so a failure midway keeps the
    // members read so far.
    out = Value(o);
    for (size_t i = 0; i < n; ++i) {
      std::string name;
      if (!array && !counted(name)) return false;
      Value v;
      if (!value(v, depth + 1)) return false;
      if (array)
        o->elems.push_back(v);
      else
        pl_.setMember(out, name, v);
    }
    return true;
  }

  Player& pl_;
  const std::string& s_;
  // Reading starts just after the header, which readStored has already checked.
  size_t pos_ = sizeof kMagic - 1;
};

bool readWhole(const std::string& path, std::string& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[1 << 14];
  // Reading stops as soon as the text passes kMaxFileBytes (16 MiB), and the whole read is then
  // refused, so a huge file is never taken in full.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0 && out.size() <= kMaxFileBytes;) out.append(buf, n);
  std::fclose(f);
  return out.size() <= kMaxFileBytes;
}

// The stored members of `data`, as far as the file is sound.
void readStored(Player& pl, const std::string& name, Object* data) {
  std::string text;
  if (pl.sharedObjectFolder.empty() || !readWhole(fileOf(pl, name), text) || text.compare(0, sizeof kMagic - 1, kMagic) != 0)
    return;
  Value stored;
  Reader r(pl, text);
  r.value(stored, 0);
  if (!stored.isObject()) return;
  // Only the top-level members are copied into data, each through setMember, so watches and
  // setters on data see every one.
  for (const std::string& n : pl.enumerate(stored)) pl.setMember(Value(data), n, pl.getMember(stored, n));
}

// Written to a new file that then takes the old one's place, so a failed write leaves the
// values stored before intact.
bool writeStored(const std::string& path, const std::string& text) {
  const std::string temp = path + ".new";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fclose(f) == 0 && ok;
  if (ok) {
    // std::rename may fail when the target exists, so the old file is removed first; a failure
    // leaves no temporary file behind.
    std::remove(path.c_str());
    ok = std::rename(temp.c_str(), path.c_str()) == 0;
  }
  if (!ok) std::remove(temp.c_str());
  return ok;
}

Value soFlush(Player& pl, Value self, Args& args);
Value soClear(Player& pl, Value self, Args& args);
Value soGetSize(Player& pl, Value self, Args& args);

std::string nameOf(Player& pl, const Value& self) { return pl.toString(pl.getMember(self, "_name")); }

NATIVE(soGetLocal) {
  std::string name = pl.toString(args.empty() ? Value() : args[0]);
  // An invalid name gives null rather than an object.
  if (!validName(name)) return Value::null();
  // Keeps one object per name for the life of the player: later calls return the cached object
  // with its current data and do not reread the file.
  auto it = pl.sharedObjects.find(name);
  if (it != pl.sharedObjects.end()) return Value(it->second);
  Value so(pl.newObject());
  for (auto [n, f] : std::initializer_list<std::pair<const char*, NativeFn>>{
           {"flush", soFlush}, {"clear", soClear}, {"getSize", soGetSize}})
    pl.defineProp(so.o, n, Value(pl.newFunction(f)), DontEnum);
  Object* data = pl.newObject();
  pl.defineProp(so.o, "_name", Value(name), DontEnum);
  // data is set through setMember, so it stays an ordinary enumerable member that scripts can
  // replace; _name and the methods are DontEnum.
  pl.setMember(so, "data", Value(data));
  readStored(pl, name, data);
  pl.sharedObjects[name] = so.o;
  return so;
}

NATIVE(soFlush) {
  // Without a folder nothing is written and the result is false; it is true only when writeStored
  // put the new file in place.
  if (!self.isObject() || pl.sharedObjectFolder.empty()) return Value(false);
  std::string text = kMagic;
  writeValue(pl, pl.getMember(self, "data"), text, 0);
  return Value(writeStored(fileOf(pl, nameOf(pl, self)), text));
}

NATIVE(soClear) {
  if (!self.isObject()) return Value();
  pl.setMember(self, "data", Value(pl.newObject()));
  // The stored file is removed too, so a getLocal in a later run starts empty.
  if (!pl.sharedObjectFolder.empty()) std::remove(fileOf(pl, nameOf(pl, self)).c_str());
  return Value();
}

NATIVE(soGetSize) {
  std::string text;
  // The size counts the serialised text without the header: an object whose only enumerable member
  // is a = 1 gives "o1;1:an1;", which is 9 bytes.
  writeValue(pl, pl.getMember(self, "data"), text, 0);
  return Value(static_cast<double>(text.size()));
}

}  // namespace

void installSharedObject(Player& pl) {
  // The constructor does nothing and returns undefined; SharedObject values come only from
  // getLocal.
  Object* ctor = pl.newFunction([](Player&, Value, Args&) { return Value(); });
  pl.defineProp(pl.global(), "SharedObject", Value(ctor), DontEnum);
  pl.defineProp(ctor, "getLocal", Value(pl.newFunction(soGetLocal)), DontEnum);
}

}  // namespace moviectl
