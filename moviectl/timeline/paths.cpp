// Target paths: slash, dot and level paths resolved to display objects, and the paths a clip
// is shown by.
#include "moviectl/timeline/player.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "moviectl/script/signals.h"
#include "moviectl/timeline/entry.h"

namespace moviectl {

// ---------------------------------------------------------------------------------------
// Paths

std::string Player::targetPath(DisplayObject* d) {
  if (!d) return "";
  std::vector<std::string> parts;
  DisplayObject* c = d;
  // Walks up until it reaches a level root (level >= 0), gathering names innermost first; they are
  // reversed below.
  while (c && c->level < 0) {
    parts.push_back(c->name);
    c = c->parent;
  }
  // Example: clip b inside a on level 0 gives _level0.a.b. A chain with no level root yields only
  // the names, each with a leading dot.
  std::string s = c ? "_level" + std::to_string(c->level) : "";
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) s += "." + *it;
  return s;
}

std::string Player::slashPath(DisplayObject* d) {
  if (!d) return "";
  std::vector<std::string> parts;
  DisplayObject* c = d;
  while (c && c->level < 0) {
    parts.push_back(c->name);
    c = c->parent;
  }
  std::string s;
  // Level 0 is left out, so its clips read as /a/b, while other levels keep their prefix, as in
  // _level2/a. Level 0's root itself gives /.
  if (c && c->level > 0) s = "_level" + std::to_string(c->level);
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) s += "/" + *it;
  return s.empty() ? "/" : s;
}

static bool parseLevel(const std::string& seg, bool cs, int& level) {
  const char* pre = nullptr;
  if (namesEqual(seg.substr(0, 6), "_level", cs))
    pre = "_level";
  else if (namesEqual(seg.substr(0, 6), "_flash", cs))
    pre = "_flash";
  // The number must have 1 to 6 digits, and any non-digit fails. So a segment like _level7x is
  // looked up as a plain name.
  if (!pre || seg.size() <= 6 || seg.size() > 12) return false;
  int v = 0;
  for (size_t i = 6; i < seg.size(); ++i) {
    if (seg[i] < '0' || seg[i] > '9') return false;
    v = v * 10 + (seg[i] - '0');
  }
  level = v;
  return true;
}

DisplayObject* Player::clipOf(const Value& v) {
  // Only script objects of clips resolve, and each goes through liveClip, so a reference to a
  // removed clip can reach the clip now at its path.
  if (v.isObject() && v.o->kind == Object::Clip && v.o->clip) return liveClip(v.o->clip);
  return nullptr;
}

DisplayObject* Player::liveClip(DisplayObject* d) {
  // A clip waiting for its unload handler still answers for itself.
  if (!d || !d->removed || d->unloading) return d;
  // A reference to a removed clip finds the clip now at the same path, if any.
  std::vector<const std::string*> names;
  DisplayObject* c = d;
  // Names from the clip up to its level root; the guard stops the walk after 1000 parents.
  for (int guard = 0; c && c->level < 0 && guard < 1000; c = c->parent, ++guard) names.push_back(&c->name);
  // A clip no longer under any level root resolves to nothing.
  if (!c || c->level < 0) return nullptr;
  DisplayObject* cur = root(c->level);
  bool cs = caseSensitive();
  // Re-walks the same names from the level's current root, taking the first named clip child that
  // matches in key order. Only clips match here, unlike in resolveTargetPath.
  for (auto it = names.rbegin(); cur && it != names.rend(); ++it) {
    DisplayObject* found = nullptr;
    for (auto& kv : cur->children)
      if (kv.second->isClip() && !kv.second->name.empty() && namesEqual(kv.second->name, **it, cs)) {
        found = kv.second;
        break;
      }
    cur = found;
  }
  return cur;
}

DisplayObject* Player::resolveTargetPath(DisplayObject* base, const std::string& path) {
  if (!base) return nullptr;
  bool cs = caseSensitive();
  DisplayObject* cur = base;
  size_t i = 0;
  // An empty path names the base itself.
  if (path.empty()) return base;
  // A leading slash starts from the top of base's own parent chain.
  if (path[0] == '/') {
    while (cur->parent) cur = cur->parent;
    i = 1;
  }
  // One slash or colon anywhere switches the whole path to slash syntax; otherwise dots separate.
  // Example: "a/b.c" splits into a and b.c.
  bool slashes = path.find('/') != std::string::npos || path.find(':') != std::string::npos;
  while (i < path.size()) {
    size_t j = i;
    if (slashes) {
      while (j < path.size() && path[j] != '/' && path[j] != ':') ++j;
    } else {
      // Dots separate names, except the ".." of a parent reference.
      if (path.compare(i, 2, "..") == 0) {
        j = i + 2;
      } else {
        while (j < path.size() && path[j] != '.') ++j;
      }
    }
    std::string seg = path.substr(i, j - i);
    // Steps past the separator. Consecutive separators give empty segments, which are skipped.
    i = j < path.size() ? j + 1 : j;
    if (seg.empty()) continue;
    int level;
    if (seg == "..") {
      cur = cur->parent;
    } else if (seg == ".") {
    } else if (namesEqual(seg, "_root", cs)) {
      while (cur->parent) cur = cur->parent;
    } else if (namesEqual(seg, "_parent", cs)) {
      cur = cur->parent;
    } else if (namesEqual(seg, "this", cs)) {
    } else if (parseLevel(seg, cs, level)) {
      // _levelN jumps to that level's root, which may not exist.
      cur = root(level);
    } else {
      DisplayObject* found = nullptr;
      for (auto& kv : cur->children)
        if (!kv.second->name.empty() && namesEqual(kv.second->name, seg, cs)) {
          found = kv.second;
          break;
        }
      // A name with no matching child falls back to a member of the clip's object that holds a
      // clip reference.
      if (!found && cur->object) {
        Property* p = cur->object->find(seg, cs);
        if (p) found = clipOf(p->value);
      }
      cur = found;
    }
    // Any step that finds nothing fails the whole path, including .. or _parent at a root.
    if (!cur) return nullptr;
  }
  return cur;
}

DisplayObject* Player::findTarget(const std::string& path) {
  DisplayObject* r = root(0);
  if (!r) return nullptr;
  // An empty path or a bare / names level 0's root; other paths resolve from it.
  if (path.empty() || path == "/") return r;
  return resolveTargetPath(r, path);
}

}  // namespace moviectl
