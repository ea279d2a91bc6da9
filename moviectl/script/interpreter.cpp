// AVM1 interpreter: the action loop, variable paths and function calls. Member access is in
// members.cpp, conversions with their SWF-version rules in conversions.cpp.
//
// Blocks (With, Try, function bodies) run as nested calls of `run` over their byte range; a
// jump that leaves a block ends it and continues in the enclosing one. Thrown script values
// travel as C++ exceptions of type ScriptThrow; limits end the whole script with ScriptAbort.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "moviectl/timeline/player.h"
#include "moviectl/script/actions.h"
#include "moviectl/script/signals.h"
#include "moviectl/core/scope_guards.h"

namespace moviectl {


// Result of running a byte range.
struct RunResult {
  enum Kind { Fallthrough, Returned, JumpOut } kind = Fallthrough;
  size_t target = 0;  // JumpOut: absolute offset
};

// One Interp serves one execute call. It holds the player, the activation, the value stack (the
// player's shared frame stack or a local one) and the pending return value. startOfRange is the
// lowest offset the current nested run may jump to by itself. blockDepth counts nested run calls
// for the depth guard.
struct Interp {
  Player& pl;
  Activation& act;
  // All offsets (codeStart, codeEnd, pc, jump targets, block bounds) are absolute into base.
  // codeStart and codeEnd bound the whole action range of this execute call, not only the block
  // that is running now.
  const uint8_t* base;  // start of the movie buffer
  size_t codeStart, codeEnd;
  std::vector<Value>& stack;
  Value returnValue;
  size_t startOfRange = 0;
  int blockDepth = 0;

  // Popping an empty stack gives undefined instead of failing, so code with too few operands keeps
  // running on undefined values.
  Value pop() {
    if (stack.empty()) return Value();
    Value v = std::move(stack.back());
    stack.pop_back();
    return v;
  }
  void push(Value v) {
    // The stack limit ends the whole script through abortScript, not only the current block.
    if (stack.size() >= pl.limits().maxStack) pl.abortScript();
    stack.push_back(std::move(v));
  }
  // From SWF 7 on, names compare case-sensitively; this flag is passed to every namesEqual and
  // find call.
  bool cs() const { return act.version >= 7; }
  // The count is clamped to the stack size, and NaN, infinite, zero or negative counts pop
  // nothing. Example: nargs 5 with 3 values on the stack pops 3. The value on top of the stack
  // becomes args[0].
  void popArgs(double nargs, Args& args) {
    size_t n = std::isfinite(nargs) && nargs > 0 ? static_cast<size_t>(std::min<double>(nargs, static_cast<double>(stack.size()))) : 0;
    for (size_t i = 0; i < n; ++i) args.push_back(pop());
  }

  // --- variables ------------------------------------------------------------------------
  Object* timeline() { return act.target ? pl.clipObject(act.target) : nullptr; }

  // Searches the scope chain from the innermost entry (the end of act.scope) outward. When it
  // succeeds, it reports the object that held the name through `where`. `this` and `_global` are
  // tried only after no scope object has the name.
  bool lookup(const std::string& name, Value& out, Object** where = nullptr) {
    // SWF 4 movies know no built-ins: the global object is not on their scope chain.
    size_t lowest = act.version < 5 ? 1 : 0;
    for (size_t i = act.scope.size(); i-- > lowest;) {
      Object* o = act.scope[i];
      if (!o) continue;
      // Outside a function (no locals), the timeline slot follows act.target, so after a
      // SetTarget, reads go to the targeted clip. Inside a function, the timeline object captured
      // at definition stays.
      if (i == act.timelineSlot && !act.locals) o = act.target ? pl.clipObject(act.target) : o;
      if (pl.hasMember(Value(o), name)) {
        out = pl.getMember(Value(o), name);
        if (where) *where = o;
        return true;
      }
    }
    // `this` and `_global` are path heads that any variable of that name shadows.
    if (namesEqual(name, "this", cs())) {
      out = act.thisv;
      return true;
    }
    if (act.version >= 6 && namesEqual(name, "_global", cs())) {
      out = Value(pl.global());
      return true;
    }
    return false;
  }

  // In a path, a clip's named children come before its properties of the same name.
  DisplayObject* namedChild(const Value& v, const std::string& name) {
    // Only clip objects have children. Unnamed children and children without a script object are
    // skipped, and the first match in iteration order of `children` wins.
    DisplayObject* d = v.isObject() && v.o->kind == Object::Clip ? v.o->clip : nullptr;
    if (!d) return nullptr;
    for (auto& kv : d->children)
      if (!kv.second->name.empty() && kv.second->object && namesEqual(kv.second->name, name, cs())) return kv.second;
    return nullptr;
  }
  // Resolves one non-head path segment: a child clip of that name shadows a property of the same
  // name.
  Value pathMember(const Value& obj, const std::string& name) {
    if (DisplayObject* c = namedChild(obj, name)) return Value(pl.clipObject(c));
    return pl.getMember(obj, name);
  }
  // Resolves the first segment of a dotted or slashed path. It differs from lookup in three ways:
  // `this` is checked first, each scope object's named children come before its members, and index
  // 0 is searched in every version. The fallback to lookup adds only the `_global` head, because
  // the same scope chain was already searched.
  bool lookupPathHead(const std::string& name, Value& out) {
    if (namesEqual(name, "this", cs())) {
      out = act.thisv;
      return true;
    }
    for (size_t i = act.scope.size(); i-- > 0;) {
      Object* o = act.scope[i];
      if (!o) continue;
      if (i == act.timelineSlot && !act.locals) o = act.target ? pl.clipObject(act.target) : o;
      if (DisplayObject* c = namedChild(Value(o), name)) {
        out = Value(pl.clipObject(c));
        return true;
      }
      if (pl.hasMember(Value(o), name)) {
        out = pl.getMember(Value(o), name);
        return true;
      }
    }
    return lookup(name, out);
  }

  // Turns a path into a value. An empty path gives the current target's clip. A leading '/' starts
  // at the topmost ancestor of the target. Each later segment is either ".." (the parent clip), a
  // head resolved by lookupPathHead, or a member resolved by pathMember. Example: "/a/b" starts at
  // the root, then takes member "a", then member "b". "x.y" looks up head "x", then member "y".
  Value resolvePathValue(const std::string& path) {
    if (path.empty()) return act.target ? Value(pl.clipObject(act.target)) : Value();
    DisplayObject* start = act.target;
    size_t i = 0;
    Value cur;
    if (path[0] == '/') {
      if (!start) return Value();
      while (start->parent) start = start->parent;
      cur = Value(pl.clipObject(start));
      i = 1;
    }
    // The separator style is chosen once for the whole path. Any '/' or ':' switches to slash
    // splitting, and otherwise segments split on '.' with ".." as a segment of its own.
    bool slashes = path.find('/') != std::string::npos || path.find(':') != std::string::npos;
    // After a leading '/', cur already holds the root, so every segment is a member lookup.
    // Without it, the first segment is a variable or path head.
    bool first = cur.type == Value::Undefined;
    while (i < path.size()) {
      size_t j = i;
      if (slashes) {
        while (j < path.size() && path[j] != '/' && path[j] != ':') ++j;
      } else if (path.compare(i, 2, "..") == 0) {
        j = i + 2;
      } else {
        while (j < path.size() && path[j] != '.') ++j;
      }
      std::string seg = path.substr(i, j - i);
      // Skips the separator. For the last segment, j already equals the size.
      i = j < path.size() ? j + 1 : j;
      // Empty segments, as in "a//b" or a trailing '/', are ignored.
      if (seg.empty()) continue;
      if (seg == "..") {
        // A leading ".." means the parent of the current target. A later one means the parent of
        // the clip in cur. A non-clip value or a clip without a parent ends the walk with
        // undefined.
        DisplayObject* c = first ? act.target : pl.clipOf(cur);
        if (!c || !c->parent) return Value();
        cur = Value(pl.clipObject(c->parent));
      } else if (first) {
        if (!lookupPathHead(seg, cur)) return Value();
      } else {
        if (!cur.isObject()) return Value();
        cur = pathMember(cur, seg);
      }
      first = false;
      // A null or undefined value at any step makes the whole path undefined.
      if (cur.isNullish()) return Value();
    }
    return cur;
  }

  // Any '/', ':' or '.' in a name sends it down the path branches of getVariable, setVariable and
  // Delete2.
  static bool isPath(const std::string& n) {
    return n.find_first_of("/:.") != std::string::npos;
  }

  // A plain name goes through lookup. A path splits at its last ':' (or, from SWF 5 on, its last
  // '.') into an object path and a variable name. Example: "/clip:score" reads member "score" of
  // the value of "/clip", and in SWF 6 "_root.a.b" reads "b" of "_root.a". The holder reported is
  // the object the name was read from.
  Value getVariable(const std::string& name, Object** holder = nullptr) {
    if (!isPath(name)) {
      Value v;
      lookup(name, v, holder);
      return v;
    }
    size_t p = name.rfind(':');
    if (p == std::string::npos && act.version >= 5) p = name.rfind('.');
    if (p == std::string::npos) {
      // A bare slash path names the clip itself.
      DisplayObject* t = pl.resolveTargetPath(act.target, name);
      return t ? Value(pl.clipObject(t)) : Value();
    }
    Value obj = resolvePathValue(name.substr(0, p));
    if (!obj.isObject()) return Value();
    if (holder) *holder = obj.o;
    return pl.getMember(obj, name.substr(p + 1));
  }

  // A plain name is written into the innermost scope object that holds it as its own property. If
  // none does, it is written to the current target's timeline. Example: inside a function,
  // assigning a name that is not a local creates it on act.target's clip object, not on the
  // locals.
  void setVariable(const std::string& name, const Value& v) {
    if (!isPath(name)) {
      // The loop stops above index 0, so the global object is never written through a plain
      // assignment.
      for (size_t i = act.scope.size(); i-- > 1;) {
        Object* o = act.scope[i];
        if (!o) continue;
        // Outside functions, the scope entries at and below the timeline slot are not searched;
        // the write goes to timeline(), which follows SetTarget.
        if (i == act.timelineSlot && !act.locals) break;
        // Only a name the scope object holds itself: an inherited one does not catch the
        // assignment.
        if (o->find(name, cs())) {
          pl.setMember(Value(o), name, v);
          return;
        }
      }
      Object* t = timeline();
      if (t) pl.setMember(Value(t), name, v);
      return;
    }
    size_t p = name.rfind(':');
    // The split is the same as in getVariable. A path without a variable part (a bare slash path,
    // or a dotted SWF 4 name) is ignored.
    if (p == std::string::npos && act.version >= 5) p = name.rfind('.');
    if (p == std::string::npos) return;
    Value obj = resolvePathValue(name.substr(0, p));
    if (!obj.isObject()) return;
    pl.setMember(obj, name.substr(p + 1), v);
  }

  // Clip values are used directly and an empty string means the current target. Any other string
  // is tried first as a target path relative to the current target, then as a general path through
  // resolvePathValue. The result can be null.
  DisplayObject* targetFromValue(const Value& v) {
    if (DisplayObject* c = pl.clipOf(v)) return c;
    std::string s = pl.toString(v);
    if (s.empty()) return act.target;
    DisplayObject* t = pl.resolveTargetPath(act.target, s);
    if (t) return t;
    Value r = resolvePathValue(s);
    return pl.clipOf(r);
  }

  // --- arithmetic -------------------------------------------------------------------------
  Value add2(const Value& a, const Value& b) {
    // A clip stays a clip here: it joins text as its path but adds to a number as NaN.
    auto prim = [&](const Value& v) { return v.isObject() && v.o->kind == Object::Clip ? v : pl.toPrimitive(v); };
    Value pa = prim(a), pb = prim(b);
    // Either side being a string after conversion makes this a concatenation, charged to the work
    // budget by its length. Otherwise both sides add as numbers. Example: "1" + 2 gives "12", and
    // true + 1 gives 2.
    if (pa.type == Value::String || pb.type == Value::String) {
      std::string r = pl.toString(pa) + pl.toString(pb);
      pl.chargeWork(r.size());
      return Value(std::move(r));
    }
    return Value(pl.toNumber(pa) + pl.toNumber(pb));
  }

  // Abstract relational comparison; undefined result as NaN-ness.
  Value less(const Value& a, const Value& b) {
    // Two strings compare by std::string ordering, byte by byte. Any other pair compares as
    // numbers. Example: "10" < "9" is true, but 10 < "9" is false. NaN on either side gives
    // undefined, which Less2 and Greater push as it is.
    Value pa = pl.toPrimitive(a), pb = pl.toPrimitive(b);
    if (pa.type == Value::String && pb.type == Value::String) return Value(pa.s < pb.s);
    double x = pl.toNumber(pa), y = pl.toNumber(pb);
    if (std::isnan(x) || std::isnan(y)) return Value();
    return Value(x < y);
  }

  bool equals2(const Value& a, const Value& b) {
    if (act.version < 6 && a.isObject() && b.isObject() && a.o != b.o) {
      // SWF 5 compares two objects by their valueOf results.
      Value pa = valueOf(a), pb = valueOf(b);
      // Two distinct objects are equal only if their valueOf results are the same object, or are
      // primitives that are equal by these same rules.
      if (pa.isObject() && pb.isObject()) return pa.o == pb.o;
      if (!pa.isObject() && !pb.isObject()) return equals2(pa, pb);
      return false;
    }
    // Same-type values use strictEq, so NaN == NaN is true here as well.
    if (a.type == b.type) return strictEq(a, b);
    if (a.isNullish() && b.isNullish()) return true;
    // An object without a valueOf method converts to undefined, so it equals undefined and null.
    if (a.isNullish() && b.isObject()) return !hasValueOf(b);
    if (b.isNullish() && a.isObject()) return !hasValueOf(a);
    if (a.isNullish() || b.isNullish()) return false;
    // A number compared with a string converts the string. Example: 5 == "5.0" compares 5 with 5.
    if (a.type == Value::Number && b.type == Value::String) return a.n == pl.toNumber(b);
    if (a.type == Value::String && b.type == Value::Number) return pl.toNumber(a) == b.n;
    // A boolean becomes 1 or 0 and the comparison is retried. Example: true == "1" becomes 1 ==
    // "1", which is true.
    if (a.type == Value::Bool) return equals2(Value(a.b ? 1.0 : 0.0), b);
    if (b.type == Value::Bool) return equals2(a, Value(b.b ? 1.0 : 0.0));
    // A number or string compared with an object converts the object with toPrimitive and compares
    // again.
    if ((a.type == Value::Number || a.type == Value::String) && b.type == Value::Obj)
      return equals2(a, pl.toPrimitive(b));
    if (a.type == Value::Obj && (b.type == Value::Number || b.type == Value::String))
      return equals2(pl.toPrimitive(a), b);
    // Every pair not matched above, including two distinct objects from SWF 6 on, is unequal.
    return false;
  }

  // The caller must pass an object, since v.o is read without a check. valueOf is called with v as
  // `this` and no arguments. A missing or non-callable valueOf, or a clip, gives v itself.
  Value valueOf(const Value& v) {
    if (v.o->kind == Object::Clip) return v;
    Value f = pl.getMember(v, "valueOf");
    if (!f.isObject() || !f.o->isCallable()) return v;
    Args none;
    return pl.call(f, v, none);
  }

  // Needs an object, like valueOf. Clips always count as having a valueOf.
  bool hasValueOf(const Value& v) {
    if (v.o->kind == Object::Clip) return true;
    Value f = pl.getMember(v, "valueOf");
    return f.isObject() && f.o->isCallable();
  }

  static bool strictEq(const Value& a, const Value& b) {
    if (a.type != b.type) return false;
    switch (a.type) {
      case Value::Undefined:
      case Value::Null: return true;
      case Value::Bool: return a.b == b.b;
      // NaN equals NaN here, unlike in ECMAScript.
      case Value::Number: return a.n == b.n || (std::isnan(a.n) && std::isnan(b.n));
      case Value::String: return a.s == b.s;
      case Value::Obj: return a.o == b.o;
    }
    return false;
  }

  // A function's own registers come first; numbers past them reach the four global ones.
  Value getReg(uint8_t reg) {
    // act.regs is sized from the registerCount of a DefineFunction2 function and is empty
    // everywhere else. Example: with registerCount 2, register 1 is local, register 3 is global
    // register 3, and register 5 reads as undefined.
    if (reg < act.regs.size()) return act.regs[reg];
    return reg < 4 ? pl.globalRegs_[reg] : Value();
  }
  void setReg(uint8_t reg, const Value& v) {
    // A write to a register that neither the function nor the four global registers cover is
    // dropped.
    if (reg < act.regs.size())
      act.regs[reg] = v;
    else if (reg < 4)
      pl.globalRegs_[reg] = v;
  }

  // Comparison results are booleans in every version; SWF 4 prints them as 1 and 0.
  // An element count no 32-bit signed integer holds makes InitArray and InitObject give
  // undefined and leave the stack alone.
  static bool invalidCount(double n) { return n < 0 || n > 2147483647.0; }

  Value swf4Bool(bool b) { return Value(b); }

  // --- functions ------------------------------------------------------------------------
  Object* defineFunction(ByteReader& r, bool v2, size_t bodyStart, size_t& bodyLen) {
    // Reads the function header: name, parameter count, then either plain parameter names, or for
    // DefineFunction2 a register count, flags and (register, name) pairs. After that comes the
    // body length. The function keeps the scope chain, constant pool and home timeline current at
    // definition, and refers to its body by offset inside the shared buffer.
    auto fn = std::make_shared<ScriptFunction>();
    fn->name = text(r);
    unsigned n = r.u16();
    fn->isFunction2 = v2;
    if (v2) {
      fn->registerCount = r.u8();
      fn->flags = r.u16();
      // An overrun stops the loop, so a truncated header yields fewer parameters. Plain
      // DefineFunction parameters get register 0, which call treats as "by name".
      for (unsigned i = 0; i < n && !r.overrun(); ++i) {
        uint8_t reg = r.u8();
        fn->params.emplace_back(reg, text(r));
      }
    } else {
      for (unsigned i = 0; i < n && !r.overrun(); ++i) fn->params.emplace_back(0, text(r));
    }
    bodyLen = r.u16();
    // The body is clamped to the code range. Example: bodyStart 100 with bodyLen 50 and codeEnd
    // 130 gives bodyLen 30.
    if (bodyStart + bodyLen > codeEnd) bodyLen = codeEnd - bodyStart;
    fn->code.data = currentData;
    fn->code.offset = static_cast<uint32_t>(bodyStart);
    fn->code.length = static_cast<uint32_t>(bodyLen);
    fn->scope = act.scope;
    // A function belongs to the timeline its code came from, not to a tellTarget target.
    DisplayObject* home = act.originalTarget ? act.originalTarget : act.target;
    // Outside functions, the timeline slot of the captured chain is pinned to the home clip, so
    // later calls resolve variables on that clip.
    if (act.timelineSlot < fn->scope.size() && !act.locals && home)
      fn->scope[act.timelineSlot] = pl.clipObject(home);
    // The function keeps the pool active where it was defined, not the pool active where it is
    // later called.
    fn->constants = act.constants;
    fn->target = home;
    // Function bodies follow SWF 5 rules at least: the SWF 4 model has no functions.
    fn->swfVersion = std::max(act.version, 5);
    Object* f = pl.newFunction(nullptr, nullptr, true);
    f->fn = fn;
    return f;
  }

  std::string text(ByteReader& r) {
    std::string s = r.cstr();
    // In SWF 5 and earlier, strings from the action bytes go through ansiToUtf8; later versions
    // keep the bytes as they are.
    return act.version <= 5 ? ansiToUtf8(s) : s;
  }

  // The buffer that base points into. Each defined function stores it so its body stays reachable
  // after this call ends.
  std::shared_ptr<const Bytes> currentData;

  // --- the loop ---------------------------------------------------------------------------
  RunResult run(size_t start, size_t end);
  void doTry(ByteReader& r, size_t next, size_t& pc, RunResult& res, bool& stop);
};

// Decodes and runs actions from pc up to end. Each action is one code byte, optionally followed by
// a 16-bit little-endian length and a payload. The loop stops at the End action, a truncated
// header, a Return, or a jump that leaves the range. Every action counts against maxActionsPerRun.
RunResult Interp::run(size_t pc, size_t end) {
  // Nested blocks recurse; bound the depth a hostile file can build.
  struct DepthGuard {
    Interp& in;
    explicit DepthGuard(Interp& i) : in(i) {
      // The count is undone before aborting because the destructor of a guard whose constructor
      // throws never runs.
      if (++in.blockDepth > 64) {
        --in.blockDepth;
        in.pl.abortScript();
      }
    }
    ~DepthGuard() { --in.blockDepth; }
  } guard(*this);
  RunResult res;
  const uint64_t maxActions = pl.limits().maxActionsPerRun;
  while (pc < end) {
    // actionCount_ is reset only by the outermost executeCode or call, so this limit covers all
    // nested calls and blocks together.
    if (++pl.actionCount_ > maxActions) pl.abortScript();
    uint8_t code = base[pc];
    size_t len = 0;
    size_t payload = pc + 1;
    if (hasPayload(static_cast<Action>(code))) {
      if (pc + 3 > end) break;
      // Example: length bytes 0x05 0x00 give a 5-byte payload. A payload running past end is cut
      // to end.
      len = base[pc + 1] | (base[pc + 2] << 8);
      payload = pc + 3;
      if (payload + len > end) len = end - payload;
    }
    size_t next = payload + len;
    if (static_cast<Action>(code) == Action::End) break;
    ByteReader r(base + payload, len);
    // After a SetTarget to an unknown clip, tgt is null, so timeline actions do nothing while
    // variables still use act.target.
    DisplayObject* tgt = act.targetValid ? act.target : nullptr;
    switch (static_cast<Action>(code)) {
      // ---- SWF 3 ----
      case Action::NextFrame: if (tgt) pl.gotoFrameOf(tgt, tgt->currentFrame + 1, true); break;
      case Action::PrevFrame: if (tgt) pl.gotoFrameOf(tgt, tgt->currentFrame - 1, true); break;
      case Action::Play: if (tgt && tgt->isClip()) tgt->playing = true; break;
      case Action::Stop: if (tgt && tgt->isClip()) tgt->playing = false; break;
      case Action::ToggleQuality: break;
      case Action::StopSounds: pl.stopAllSounds(); break;
      case Action::GotoFrame: {
        // gotoFrameOf takes one-based frame numbers, so the zero-based index from the payload gets
        // 1 added.
        int f = r.u16();
        if (tgt) pl.gotoFrameOf(tgt, f + 1, true);
        break;
      }
      case Action::GetUrl: {
        std::string url = text(r);
        std::string target = text(r);
        // The prefix compares case-insensitively. Example: "FSCommand:quit" sends command "quit"
        // with the target string as its argument.
        if (namesEqual(url.substr(0, 10), "FSCommand:", false))
          pl.fsCommand(url.substr(10), target);
        else
          pl.getUrl(url, target, 0, act.target);
        break;
      }
      case Action::WaitForFrame: r.u16(); r.u8(); break;  // every frame is loaded: never skips
      case Action::SetTarget: {
        std::string t = text(r);
        // An empty target returns to the timeline the code belongs to.
        if (t.empty()) {
          act.target = act.originalTarget;
          act.targetValid = true;
        } else {
          // Relative to the timeline the code belongs to, not to an earlier tellTarget.
          DisplayObject* d = pl.resolveTargetPath(act.originalTarget ? act.originalTarget : act.target, t);
          if (d) {
            act.target = d;
            act.targetValid = true;
          } else {
            // Unknown target: variables resolve on the original timeline, timeline
            // actions do nothing.
            act.target = act.originalTarget;
            act.targetValid = false;
          }
        }
        break;
      }
      case Action::GotoLabel: {
        std::string l = text(r);
        if (tgt && tgt->timeline) {
          // findLabel gives a zero-based frame or a negative value, and a negative value means no
          // jump.
          int f = tgt->timeline->findLabel(l);
          if (f >= 0) pl.gotoFrameOf(tgt, f + 1, true);
        }
        break;
      }
      // ---- SWF 4 ----
      case Action::Add: { Value vb = pop(), va = pop(); double a = pl.toNumber(va), b = pl.toNumber(vb); push(Value(a + b)); break; }
      case Action::Subtract: { Value vb = pop(), va = pop(); double a = pl.toNumber(va), b = pl.toNumber(vb); push(Value(a - b)); break; }
      case Action::Multiply: { Value vb = pop(), va = pop(); double a = pl.toNumber(va), b = pl.toNumber(vb); push(Value(a * b)); break; }
      case Action::Divide: {
        Value vb = pop(), va = pop(); double a = pl.toNumber(va), b = pl.toNumber(vb);
        // Only SWF 4 turns division by zero into the string "#ERROR#". Later versions give IEEE
        // results such as Infinity or NaN.
        if (b == 0 && act.version < 5)
          push(Value("#ERROR#"));
        else
          push(Value(a / b));
        break;
      }
      // Equals converts its right operand first, the other arithmetic actions their left one.
      case Action::Equals: { double b = pl.toNumber(pop()), a = pl.toNumber(pop()); push(swf4Bool(a == b)); break; }
      case Action::Less: { Value vb = pop(), va = pop(); double a = pl.toNumber(va), b = pl.toNumber(vb); push(swf4Bool(a < b)); break; }
      case Action::And: { Value vb = pop(), va = pop(); bool a = pl.toBoolean(va), b = pl.toBoolean(vb); push(swf4Bool(a && b)); break; }
      case Action::Or: { Value vb = pop(), va = pop(); bool a = pl.toBoolean(va), b = pl.toBoolean(vb); push(swf4Bool(a || b)); break; }
      case Action::Not: push(swf4Bool(!pl.toBoolean(pop()))); break;
      case Action::StringEquals: { Value vb = pop(), va = pop(); std::string a = pl.toString(va), b = pl.toString(vb); push(swf4Bool(a == b)); break; }
      case Action::StringLength: push(Value(static_cast<double>(utf8Length(pl.toString(pop()))))); break;
      case Action::MBStringLength: push(Value(static_cast<double>(utf8Length(pl.toString(pop()))))); break;
      case Action::StringExtract:
      case Action::MBStringExtract: {
        // The operands are popped as count, index, then string, and the index is one-based. A NaN
        // index counts as 1, an infinite one as the start, and anything below 1 as the start. A
        // NaN or negative count means to the end, and counts are capped at 1e9. Example: index 2
        // and count 3 ask utf8Substr for 3 characters from offset 1.
        double count = pl.toNumber(pop()), index = pl.toNumber(pop());
        std::string s = pl.toString(pop());
        if (std::isnan(index)) index = 1;
        long start = std::isfinite(index) ? static_cast<long>(index) - 1 : 0;
        if (start < 0) start = 0;
        size_t n = std::isnan(count) || count < 0 ? std::string::npos : static_cast<size_t>(std::min(count, 1e9));
        push(Value(utf8Substr(s, static_cast<size_t>(start), n)));
        break;
      }
      case Action::Pop: pop(); break;
      case Action::ToInteger: {
        double d = pl.toNumber(pop());
        // toInt32 wraps to 32 bits, so large values do not saturate.
        push(Value(static_cast<double>(toInt32(d))));
        break;
      }
      case Action::GetVariable: {
        Value n = pop();
        push(getVariable(pl.toString(n)));
        break;
      }
      case Action::SetVariable: {
        Value v = pop();
        std::string n = pl.toString(pop());
        setVariable(n, v);
        break;
      }
      case Action::SetTarget2: {
        Value t = pop();
        DisplayObject* d = nullptr;
        if (DisplayObject* c = pl.clipOf(t)) {
          // A clip is targeted by its path: of two siblings with one name, the first wins.
          d = pl.resolveTargetPath(c, pl.targetPath(c));
          if (!d) d = c;
        } else {
          std::string s = pl.toString(t);
          // An empty string or a value converting to one resets the target to the original
          // timeline.
          if (s.empty()) {
            act.target = act.originalTarget;
            act.targetValid = true;
            break;
          }
          d = targetFromValue(t);
        }
        if (d) {
          act.target = d;
          act.targetValid = true;
        } else {
          act.target = act.originalTarget;
          act.targetValid = false;
        }
        break;
      }
      case Action::StringAdd: {
        Value vb = pop(), va = pop();
        std::string a = pl.toString(va), b = pl.toString(vb);
        pl.chargeWork(a.size() + b.size());
        push(Value(a + b));
        break;
      }
      case Action::GetProperty: {
        double idx = pl.toNumber(pop());
        Value t = pop();
        DisplayObject* d = targetFromValue(t);
        idx = std::trunc(idx);
        // The index is truncated, so 2.7 reads property 2. Because -0.5 truncates to -0, which is
        // not below 0, it reads property 0. Out-of-range or non-finite indexes give undefined.
        if (!d || !std::isfinite(idx) || idx < 0 || idx > 21)
          push(Value());
        else
          push(pl.getClipProperty(d, static_cast<int>(idx)));
        break;
      }
      case Action::SetProperty: {
        Value v = pop();
        double idx = pl.toNumber(pop());
        Value t = pop();
        DisplayObject* d = targetFromValue(t);
        idx = std::trunc(idx);
        // The same truncation and range rules as GetProperty apply; invalid writes are ignored.
        if (d && std::isfinite(idx) && idx >= 0 && idx <= 21) pl.setClipProperty(d, static_cast<int>(idx), v);
        break;
      }
      case Action::CloneSprite: {
        double depth = pl.toNumber(pop());
        std::string name = pl.toString(pop());
        DisplayObject* src = targetFromValue(pop());
        // The script depth is shifted by kTimelineDepthOffset and clamped to int before the clip
        // is duplicated. A non-finite depth does nothing.
        if (src && std::isfinite(depth)) pl.duplicateClip(src, name, clampToInt(depth - kTimelineDepthOffset), nullptr);
        break;
      }
      case Action::RemoveSprite: {
        DisplayObject* d = targetFromValue(pop());
        // Only clips at a depth Player::removableDepth accepts and with a negative level are
        // removed.
        if (d && Player::removableDepth(d->depth) && d->level < 0) pl.removeClip(d);
        break;
      }
      case Action::Trace: {
        Value v = pop();
        // Undefined prints as the word undefined without going through toString.
        std::string t = v.type == Value::Undefined ? std::string("undefined") : pl.toString(v);
        pl.chargeWork(t.size());
        // A carriage return ends a line of trace output like a line feed.
        std::replace(t.begin(), t.end(), '\r', '\n');
        pl.trace(t);
        break;
      }
      case Action::StartDrag: {
        Value target = pop();
        bool lock = pl.toBoolean(pop());
        Player::DragLimits limits;
        // The bounds are popped in the order bottom, right, top, left, in pixels. They are
        // multiplied by 20 to give twips. If any bound is not finite, the constraint is dropped
        // and the drag is unconstrained.
        if (pl.toBoolean(pop())) {
          limits.on = true;
          limits.bottom = pl.toNumber(pop()) * 20;
          limits.right = pl.toNumber(pop()) * 20;
          limits.top = pl.toNumber(pop()) * 20;
          limits.left = pl.toNumber(pop()) * 20;
          if (!(std::isfinite(limits.left) && std::isfinite(limits.right) && std::isfinite(limits.top) &&
                std::isfinite(limits.bottom)))
            limits.on = false;
        }
        DisplayObject* clip = pl.clipOf(target);
        // A non-clip target is taken as a path relative to the current target. The result may be
        // null.
        if (!clip) clip = pl.resolveTargetPath(act.target, pl.toString(target));
        pl.startDrag(clip, lock, limits);
        break;
      }
      case Action::EndDrag: pl.stopDrag(); break;
      case Action::StringLess: { Value vb = pop(), va = pop(); std::string a = pl.toString(va), b = pl.toString(vb); push(swf4Bool(a < b)); break; }
      case Action::StringGreater: { Value vb = pop(), va = pop(); std::string a = pl.toString(va), b = pl.toString(vb); push(Value(a > b)); break; }
      case Action::RandomNumber: {
        double m = pl.toNumber(pop());
        // The limit is floored. NaN, infinite, zero or negative limits give 0.
        push(Value(m > 0 && std::isfinite(m) ? pl.random(std::floor(m)) : 0.0));
        break;
      }
      case Action::CharToAscii:
      case Action::MBCharToAscii: {
        // Empty text gives 0. Otherwise the result is the first decoded code point.
        auto cps = utf8Decode(pl.toString(pop()));
        push(Value(cps.empty() ? 0.0 : static_cast<double>(cps[0])));
        break;
      }
      case Action::AsciiToChar:
      case Action::MBAsciiToChar: {
        double d = pl.toNumber(pop());
        // In SWF 5 and earlier, AsciiToChar keeps 8 bits and treats values of 0x80 and above as
        // ANSI bytes. Every other case keeps 16 bits and encodes the code point as UTF-8. Example:
        // 321 in SWF 5 keeps 65. A result of 0 pushes an empty string.
        uint32_t cp = static_cast<uint32_t>(toInt32(d)) & (static_cast<Action>(code) == Action::AsciiToChar && act.version <= 5 ? 0xFF : 0xFFFF);
        if (cp == 0)
          push(Value(""));
        else
          push(Value(static_cast<Action>(code) == Action::AsciiToChar && act.version <= 5 && cp >= 0x80 ? ansiToUtf8(std::string(1, static_cast<char>(cp))) : utf8Encode(cp)));
        break;
      }
      // Milliseconds since timeBase_, floored to a whole number.
      case Action::GetTime: push(Value(std::floor(pl.timeMs() - pl.timeBase_))); break;
      // The frame operand is popped and the skip count read, but like WaitForFrame it never skips.
      case Action::WaitForFrame2: r.u8(); pop(); break;
      // The payload is a sequence of typed entries, read until it is used up or overruns. Type 1
      // is a 32-bit float, 6 a double read by f64Swapped, 7 a 32-bit integer, 4 a register read,
      // and 8 and 9 an 8-bit or 16-bit constant-pool index. An index outside the pool pushes
      // undefined.
      case Action::Push: {
        while (r.remaining() > 0 && !r.overrun()) {
          uint8_t t = r.u8();
          switch (t) {
            case 0: push(Value(text(r))); break;
            case 1: push(Value(static_cast<double>(r.f32()))); break;
            case 2: push(Value::null()); break;
            case 3: push(Value()); break;
            case 4: push(getReg(r.u8())); break;
            case 5: push(Value(r.u8() != 0)); break;
            case 6: push(Value(r.f64Swapped())); break;
            case 7: push(Value(static_cast<double>(r.s32()))); break;
            case 8:
            case 9: {
              unsigned idx = t == 8 ? r.u8() : r.u16();
              if (act.constants && idx < act.constants->size())
                push(Value((*act.constants)[idx]));
              else
                push(Value());
              break;
            }
            default:
              // Unknown type byte: skipped, as older players do.
              break;
          }
        }
        break;
      }
      case Action::Jump:
      case Action::If: {
        // The offset is relative to the next action. Example: a Jump at 100 has next 105, so
        // offset -10 lands at 95.
        int16_t off = r.s16();
        bool take = true;
        if (static_cast<Action>(code) == Action::If) take = pl.toBoolean(pop());
        if (take) {
          long t = static_cast<long>(next) + off;
          // A target outside the whole code range ends this block with Fallthrough, so an
          // enclosing With continues after its body, and at the top level the code ends.
          if (t < static_cast<long>(codeStart) || t > static_cast<long>(codeEnd)) return res;  // ends the block
          size_t tt = static_cast<size_t>(t);
          if (tt < pc + 1 && off < 0) {
            // backward jump: fine
          }
          // A target that this range cannot reach itself goes up as JumpOut for an enclosing run
          // to place.
          if (tt > end || tt < startOfRange) {
            res.kind = RunResult::JumpOut;
            res.target = tt;
            return res;
          }
          pc = tt;
          continue;
        }
        break;
      }
      case Action::GetUrl2: {
        uint8_t flags = r.u8();
        Value target = pop();
        std::string url = pl.toString(pop());
        std::string tgtStr = pl.toString(target);
        if (namesEqual(url.substr(0, 10), "FSCommand:", false)) {
          pl.fsCommand(url.substr(10), tgtStr);
        } else {
          // A clip given as the target stands for its path.
          DisplayObject* clip = pl.clipOf(target);
          pl.getUrl(url, clip ? pl.targetPath(clip) : tgtStr, flags, act.target);
        }
        break;
      }
      case Action::Call: {
        Value f = pop();
        // Runs another frame's actions immediately, then continues. "path:frame" splits at the
        // last ':' and resolves the path relative to the current target. A numeric frame part is
        // used as a one-based frame number, and anything else is a label. Example: an unknown
        // label gives findLabel -1 plus 1, which is 0, so nothing runs.
        DisplayObject* c = tgt;
        std::string s = pl.toString(f);
        size_t colon = s.rfind(':');
        if (colon != std::string::npos) {
          c = pl.resolveTargetPath(act.target, s.substr(0, colon));
          s = s.substr(colon + 1);
        }
        if (c && c->timeline) {
          int frame = -1;
          double n = stringToNumber(s, 7);
          if (!std::isnan(n) && !s.empty())
            frame = clampToInt(n);
          else
            frame = c->timeline->findLabel(s) + 1;
          if (frame >= 1) {
            // A frame call counts as a call level, so recursive Call actions hit maxCallDepth.
            ScopedCount nested(pl.callDepth_);
            if (pl.callDepth_ > pl.limits().maxCallDepth) pl.abortScript();
            pl.runFrameActionsNow(c, frame);
          }
        }
        break;
      }
      case Action::GotoFrame2: {
        uint8_t flags = r.u8();
        // Flag bit 0x01 is passed to gotoValue as a bool, and bit 0x02 means a 16-bit bias follows
        // the flags.
        int bias = (flags & 0x02) ? r.u16() : 0;
        Value f = pop();
        if (tgt) pl.gotoValue(tgt, f, flags & 0x01, bias);
        break;
      }
      // ---- SWF 5 ----
      case Action::Delete: {
        std::string n = pl.toString(pop());
        Value o = pop();
        // The name is popped before the object. A non-object holder gives false.
        push(Value(o.isObject() ? pl.deleteMember(o.o, n) : false));
        break;
      }
      case Action::Delete2: {
        std::string n = pl.toString(pop());
        bool done = false;
        // A path splits at its last ':' or '.' in every version. A path with only slashes has no
        // member part and pushes false.
        if (isPath(n)) {
          size_t p = n.rfind(':');
          if (p == std::string::npos) p = n.rfind('.');
          Value o = p == std::string::npos ? Value() : resolvePathValue(n.substr(0, p));
          push(Value(o.isObject() && pl.deleteMember(o.o, n.substr(p + 1))));
          break;
        }
        // The search runs from the innermost scope down to the global object. The timeline slot
        // follows the current target outside functions. The first object holding the name as its
        // own property has it deleted.
        for (size_t i = act.scope.size(); i-- > 0 && !done;) {
          Object* o = act.scope[i];
          if (i == act.timelineSlot && !act.locals && act.target) o = pl.clipObject(act.target);
          if (o && o->find(n, cs())) done = pl.deleteMember(o, n), i = i == 0 ? 0 : i, done = true;
        }
        push(Value(done));
        break;
      }
      case Action::DefineLocal: {
        Value v = pop();
        std::string n = pl.toString(pop());
        // Inside a function the variable is created on the locals object. Outside, this behaves
        // like SetVariable.
        if (act.locals)
          pl.setMember(Value(act.locals), n, v);
        else
          setVariable(n, v);
        break;
      }
      case Action::DefineLocal2: {
        std::string n = pl.toString(pop());
        Object* o = act.locals ? act.locals : timeline();
        // Only declares: an existing variable keeps its value. Outside functions, the variable is
        // declared on the current target's timeline.
        if (o && !o->find(n, cs())) pl.setMember(Value(o), n, Value());
        break;
      }
      case Action::CallFunction: {
        // The stack holds the name, then the argument count, then the arguments.
        std::string n = pl.toString(pop());
        double nargs = pl.toNumber(pop());
        Args args;
        popArgs(nargs, args);
        // A function called by name runs with the object that held the name as `this`
        // (a timeline, a with-object, an activation, _global).
        Object* holder = nullptr;
        Value f = getVariable(n, &holder);
        Value self = holder ? Value(holder) : Value();
        // Built-in methods reached as plain functions (createEmptyMovieClip(...) on a
        // timeline) work on the current timeline.
        if (!holder && f.isObject() && f.o->native && act.target) self = Value(pl.clipObject(act.target));
        if (f.isObject() && f.o->isCallable()) {
          // pl.call returns undefined for non-functions itself, so the check here only skips the
          // call.
          push(pl.call(f, self, args));
        } else {
          push(Value());
        }
        break;
      }
      case Action::Return:
        // Returned travels up through nested runs. Interp::returnValue carries the value to
        // execute.
        returnValue = pop();
        res.kind = RunResult::Returned;
        return res;
      case Action::Modulo: {
        Value vb = pop(), va = pop(); double a = pl.toNumber(va), b = pl.toNumber(vb);
        // fmod keeps the dividend's sign: -7 % 3 gives -1, and a zero divisor gives NaN.
        push(Value(std::fmod(a, b)));
        break;
      }
      case Action::NewObject: {
        std::string n = pl.toString(pop());
        double nargs = pl.toNumber(pop());
        Args args;
        popArgs(nargs, args);
        // The constructor is found as a variable, so paths work here. A value that is not a
        // function makes construct push undefined.
        Value ctor = getVariable(n);
        push(pl.construct(ctor, args));
        break;
      }
      case Action::InitArray: {
        double n = pl.toNumber(pop());
        if (invalidCount(n)) {
          push(Value());
          break;
        }
        std::vector<Value> elems;
        // The count is clamped to the stack size. elems holds values in pop order, so the value
        // pushed last comes first.
        long count = std::isfinite(n) && n > 0 ? static_cast<long>(std::min<double>(n, static_cast<double>(stack.size()))) : 0;
        for (long i = 0; i < count; ++i) elems.push_back(pop());
        push(Value(pl.newArray(elems)));
        break;
      }
      case Action::InitObject: {
        double n = pl.toNumber(pop());
        if (invalidCount(n)) {
          push(Value());
          break;
        }
        Object* o = pl.newObject();
        // Each pair pops a value, then its name. Pairs are set in reverse pop order, so for a
        // repeated name the pair nearest the top wins. Example: pushes "a",1,"a",2 with count 2
        // set a=1, then a=2.
        long count = std::isfinite(n) && n > 0 ? static_cast<long>(std::min<double>(n, static_cast<double>(stack.size() / 2 + 1))) : 0;
        std::vector<std::pair<std::string, Value>> kv;
        for (long i = 0; i < count; ++i) {
          Value v = pop();
          std::string k = pl.toString(pop());
          kv.emplace_back(k, v);
        }
        for (auto it = kv.rbegin(); it != kv.rend(); ++it) pl.setMember(Value(o), it->first, it->second);
        push(Value(o));
        break;
      }
      case Action::TypeOf: push(Value(pl.typeOf(pop()))); break;
      case Action::TargetPath: {
        Value v = pop();
        DisplayObject* d = pl.clipOf(v);
        push(d ? Value(pl.targetPath(d)) : Value());
        break;
      }
      case Action::Enumerate:
      case Action::Enumerate2: {
        Value obj;
        if (static_cast<Action>(code) == Action::Enumerate)
          obj = getVariable(pl.toString(pop()));
        else
          obj = pop();
        // The undefined pushed first marks where the names end for the loop that pops them. Each
        // name costs 4 units of work.
        push(Value());
        if (obj.isObject()) {
          auto names = pl.enumerate(obj);
          pl.chargeWork(names.size() * 4);
          for (auto& nm : names) push(Value(nm));
        }
        break;
      }
      case Action::Add2: { Value b = pop(), a = pop(); push(add2(a, b)); break; }
      // Greater evaluates b < a, so a NaN operand gives undefined for both actions.
      case Action::Less2: { Value b = pop(), a = pop(); Value l = less(a, b); push(l.type == Value::Undefined ? Value() : l); break; }
      case Action::Greater: { Value b = pop(), a = pop(); Value l = less(b, a); push(l.type == Value::Undefined ? Value() : l); break; }
      case Action::Equals2: { Value b = pop(), a = pop(); push(Value(equals2(a, b))); break; }
      case Action::StrictEquals: { Value b = pop(), a = pop(); push(Value(strictEq(a, b))); break; }
      case Action::ToNumber: push(Value(pl.toNumber(pop()))); break;
      case Action::ToString: push(Value(pl.toString(pop()))); break;
      // Dup on an empty stack pushes undefined.
      case Action::Dup: { Value v = stack.empty() ? Value() : stack.back(); push(v); break; }
      case Action::Swap: {
        Value a = pop(), b = pop();
        push(a);
        push(b);
        break;
      }
      case Action::GetMember: {
        Value name = pop();
        Value obj = pop();
        push(pl.getMember(obj, pl.toString(name)));
        break;
      }
      case Action::SetMember: {
        Value v = pop();
        Value name = pop();
        Value obj = pop();
        if (obj.isObject()) pl.setMember(obj, pl.toString(name), v);
        break;
      }
      case Action::Increment: push(Value(pl.toNumber(pop()) + 1)); break;
      case Action::Decrement: push(Value(pl.toNumber(pop()) - 1)); break;
      // The stack holds the method name, then the object, then the count and arguments. An
      // undefined or empty name makes NewMethod construct the object itself, and makes CallMethod
      // call it with an undefined `this`. A found plain property passes its holder as `home`, so
      // `super` inside the method starts above the object that defined it.
      case Action::CallMethod:
      case Action::NewMethod: {
        Value name = pop();
        Value obj = pop();
        double nargs = pl.toNumber(pop());
        Args args;
        popArgs(nargs, args);
        std::string n = name.type == Value::Undefined ? "" : pl.toString(name);
        if (static_cast<Action>(code) == Action::NewMethod) {
          Value ctor = n.empty() ? obj : pl.getMember(obj, n);
          push(pl.construct(ctor, args));
          break;
        }
        if (n.empty()) {
          push(pl.call(obj, Value(), args));
          break;
        }
        Object* home = nullptr;
        Value f;
        // A method called on `super` is looked up from the parent prototype but runs with the
        // original `this`. A getter there gives undefined as the function.
        if (obj.isObject() && obj.o->kind == Object::Super) {
          Object* where = nullptr;
          Property* p = obj.o->superProto ? pl.findProp(obj.o->superProto, n, &where) : nullptr;
          if (p) {
            f = p->getter ? Value() : p->value;
            home = where;
          }
          push(pl.call(f, Value(obj.o->superThis), args, home));
          break;
        }
        if (obj.isObject()) {
          Object* where = nullptr;
          Property* p = pl.findProp(obj.o, n, &where);
          // Getters and misses go through getMember, and then no home is known.
          if (p && !p->getter) {
            f = p->value;
            home = where;
          } else {
            f = pl.getMember(obj, n);
          }
        } else {
          f = pl.getMember(obj, n);
        }
        push(pl.call(f, obj, args, home));
        break;
      }
      case Action::BitAnd: { Value vb = pop(), va = pop(); int32_t a = toInt32(pl.toNumber(va)), b = toInt32(pl.toNumber(vb)); push(Value(static_cast<double>(a & b))); break; }
      case Action::BitOr: { Value vb = pop(), va = pop(); int32_t a = toInt32(pl.toNumber(va)), b = toInt32(pl.toNumber(vb)); push(Value(static_cast<double>(a | b))); break; }
      case Action::BitXor: { Value vb = pop(), va = pop(); int32_t a = toInt32(pl.toNumber(va)), b = toInt32(pl.toNumber(vb)); push(Value(static_cast<double>(a ^ b))); break; }
      // Shift counts use their low 5 bits, so 1 << 33 gives 2.
      case Action::BitLShift: { Value vb = pop(), va = pop(); int32_t a = toInt32(pl.toNumber(va)), b = toInt32(pl.toNumber(vb)); push(Value(static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(a) << (b & 31))))); break; }
      case Action::BitRShift: { Value vb = pop(), va = pop(); int32_t a = toInt32(pl.toNumber(va)), b = toInt32(pl.toNumber(vb)); push(Value(static_cast<double>(a >> (b & 31)))); break; }
      // The result is taken as unsigned: -1 >>> 0 gives 4294967295.
      case Action::BitURShift: { Value vb = pop(), va = pop(); int32_t a = toInt32(pl.toNumber(va)), b = toInt32(pl.toNumber(vb)); push(Value(static_cast<double>(static_cast<uint32_t>(a) >> (b & 31)))); break; }
      case Action::StoreRegister: {
        uint8_t reg = r.u8();
        // The value stays on the stack, and an empty stack stores undefined.
        setReg(reg, stack.empty() ? Value() : stack.back());
        break;
      }
      case Action::ConstantPool: {
        unsigned n = r.u16();
        auto pool = std::make_shared<std::vector<std::string>>();
        // The pool stops early when the payload runs out. lastConstants_ serves later blocks that
        // define no pool (see executeCode).
        for (unsigned i = 0; i < n && r.remaining() > 0; ++i) pool->push_back(text(r));
        act.constants = pool;
        pl.lastConstants_ = pool;
        break;
      }
      // The body follows the header and is `size` bytes long, clamped to end. The object joins the
      // scope chain for a nested run of the body. A null or undefined object, or nesting beyond
      // maxWithDepth, skips the body entirely. Other primitives are wrapped by toObject.
      case Action::With: {
        unsigned size = r.u16();
        Value o = pop();
        size_t bodyEnd = std::min(next + size, end);
        Object* obj = o.isObject() ? o.o : (o.isNullish() ? nullptr : pl.toObject(o));
        if (obj && act.withDepth < pl.limits().maxWithDepth) {
          RunResult sub;
          {
            act.scope.push_back(obj);
            struct PopScope {
              std::vector<Object*>& scope;
              ~PopScope() { scope.pop_back(); }
            } popScope{act.scope};
            ScopedCount nested(act.withDepth);
            ScopedValue rangeStart(startOfRange, next);
            sub = run(next, bodyEnd);
          }
          if (sub.kind == RunResult::Returned) return sub;
          if (sub.kind == RunResult::JumpOut) {
            // A JumpOut that this range can place continues here. One aimed further out passes to
            // the enclosing run.
            if (sub.target > end || sub.target < startOfRange) return sub;
            pc = sub.target;
            continue;
          }
        }
        pc = bodyEnd;
        continue;
      }
      case Action::DefineFunction:
      case Action::DefineFunction2: {
        size_t bodyLen = 0;
        Object* f = defineFunction(r, static_cast<Action>(code) == Action::DefineFunction2, next, bodyLen);
        const std::string& name = f->fn->name;
        // Named functions are stored on the locals in a function, or on the current target's
        // timeline elsewhere. Anonymous ones are pushed. In both cases execution skips over the
        // body.
        if (!name.empty()) {
          if (act.locals)
            pl.setMember(Value(act.locals), name, Value(f));
          else if (Object* t = timeline())
            pl.setMember(Value(t), name, Value(f));
        } else {
          push(Value(f));
        }
        pc = next + bodyLen;
        continue;
      }
      case Action::Try: {
        bool stop = false;
        // doTry moves pc past the whole try structure, or asks for a return through stop.
        doTry(r, next, pc, res, stop);
        if (stop) return res;
        if (pc > end || pc < startOfRange) {
          res.kind = RunResult::JumpOut;
          res.target = pc;
          return res;
        }
        continue;
      }
      case Action::Throw: {
        Value v = pop();
        // The value travels as a C++ exception to the nearest doTry, or to executeCode, which
        // drops it.
        throw ScriptThrow{v};
      }
      case Action::CastOp: {
        Value obj = pop();
        Value ctor = pop();
        // The object passes the cast only if it is an instance of the constructor; otherwise null.
        push(obj.isObject() && ctor.isObject() && pl.instanceOf(obj.o, ctor.o) ? obj : Value::null());
        break;
      }
      case Action::ImplementsOp: {
        Value ctor = pop();
        // The interface list replaces the prototype's earlier list, and non-object entries are
        // dropped.
        double n = pl.toNumber(pop());
        std::vector<Object*> ifs;
        long count = std::isfinite(n) && n > 0 ? static_cast<long>(std::min<double>(n, static_cast<double>(stack.size()))) : 0;
        for (long i = 0; i < count; ++i) {
          Value v = pop();
          if (v.isObject()) ifs.push_back(v.o);
        }
        if (ctor.isObject()) {
          Value proto = pl.getMember(ctor, "prototype");
          if (proto.isObject()) proto.o->interfaces = ifs;
        }
        break;
      }
      case Action::InstanceOf: {
        Value ctor = pop();
        Value obj = pop();
        push(Value(obj.isObject() && ctor.isObject() && pl.instanceOf(obj.o, ctor.o)));
        break;
      }
      case Action::Extends: {
        Value sup = pop();
        Value sub = pop();
        if (sub.isObject() && sup.isObject()) {
          // Makes a fresh prototype that inherits from the superclass prototype and records both
          // constructors as DontEnum. It becomes sub.prototype, so earlier members of
          // sub.prototype are no longer reached.
          Value superProto = pl.getMember(sup, "prototype");
          Object* proto = pl.newObject(superProto.isObject() ? superProto.o : nullptr);
          // A superclass without an object prototype leaves the new prototype with no prototype at
          // all.
          if (!superProto.isObject()) proto->proto = nullptr;
          pl.defineProp(proto, "__constructor__", sup, DontEnum);
          pl.defineProp(proto, "constructor", sub, DontEnum);
          pl.setMember(sub, "prototype", Value(proto));
        }
        break;
      }
      default:
        break;  // unknown action: skipped by its length
    }
    pc = next;
  }
  return res;
}

// The header holds flags, the try, catch and finally sizes, and the catch target, which is a
// register when flag 0x04 is set and a name otherwise. The three blocks follow the header in that
// order, each clamped to codeEnd. A finally block, when present, runs after the try or catch,
// whatever way they ended.
void Interp::doTry(ByteReader& r, size_t next, size_t& pc, RunResult& res, bool& stop) {
  uint8_t flags = r.u8();
  size_t trySize = r.u16(), catchSize = r.u16(), finallySize = r.u16();
  std::string catchName;
  uint8_t catchReg = 0;
  bool inReg = flags & 0x04;
  if (inReg)
    catchReg = r.u8();
  else
    catchName = text(r);
  size_t tryStart = next;
  size_t catchStart = std::min(tryStart + trySize, codeEnd);
  size_t finallyStart = std::min(catchStart + catchSize, codeEnd);
  size_t after = std::min(finallyStart + finallySize, codeEnd);
  RunResult body;
  bool pendingThrow = false;
  Value thrown;
  size_t savedStart = startOfRange;
  // A throw truncates the stack to its depth at the start of the try.
  size_t savedStack = stack.size();
  int savedWith = act.withDepth;
  size_t savedScope = act.scope.size();
  // Entries pushed onto the scope chain by With blocks the exception passed through are dropped,
  // and the with depth is restored.
  auto restore = [&]() {
    act.scope.resize(std::min(act.scope.size(), savedScope));
    act.withDepth = savedWith;
  };
  try {
    startOfRange = tryStart;
    body = run(tryStart, catchStart);
  } catch (ScriptThrow& t) {
    restore();
    if (stack.size() > savedStack) stack.resize(savedStack);
    // A catch runs if it has a body or flag 0x01 is set. Otherwise the throw stays pending until
    // after the finally block.
    if (catchSize > 0 || (flags & 0x01)) {
      if (inReg) {
        setReg(catchReg, t.value);
      } else {
        // The caught value goes to the function's locals or the current target's timeline.
        Object* o = act.locals ? act.locals : timeline();
        if (o) pl.setMember(Value(o), catchName, t.value);
      }
      try {
        startOfRange = catchStart;
        body = run(catchStart, finallyStart);
      } catch (ScriptThrow& t2) {
        restore();
        // A throw from the catch block itself also waits for the finally block.
        pendingThrow = true;
        thrown = t2.value;
      }
    } else {
      pendingThrow = true;
      thrown = t.value;
    }
  }
  startOfRange = savedStart;
  if (finallySize > 0) {
    size_t s = startOfRange;
    startOfRange = finallyStart;
    // A Return in try or catch keeps its value across a finally block that falls through.
    Value savedReturn = returnValue;
    RunResult fin = run(finallyStart, after);
    startOfRange = s;
    // A Return or escaping jump inside finally overrides the try's result and any pending throw.
    if (fin.kind != RunResult::Fallthrough) {
      res = fin;
      stop = true;
      return;
    }
    returnValue = savedReturn;
  }
  if (pendingThrow) throw ScriptThrow{thrown};
  if (body.kind == RunResult::Returned) {
    res = body;
    stop = true;
    return;
  }
  if (body.kind == RunResult::JumpOut) {
    // A target still inside this function's code lets the calling run place pc. It checks the
    // target against its own range at the Try case.
    pc = body.target;
    if (pc < startOfRange || pc > codeEnd) {
      res = body;
      stop = true;
    }
    return;
  }
  // Normal completion continues after the finally block.
  pc = after;
}

}  // namespace moviectl

// ---------------------------------------------------------------------------------------
// Player members that need the interpreter

namespace moviectl {

Value Player::execute(const ActionCode& code, Activation& act) {
  if (!code.data) return Value();
  size_t start = code.offset;
  // The end is clamped to the buffer size, and an empty range returns undefined without running.
  size_t end = std::min<size_t>(static_cast<size_t>(code.offset) + code.length, code.data->size());
  if (start >= end) return Value();
  std::vector<Value> ownStack;
  // The braces fill the data members in declaration order: startOfRange starts at the range start,
  // blockDepth at 0, and currentData holds the buffer.
  Interp in{*this, act, code.data->data(), start, end, act.sharedStack ? frameStack_ : ownStack, {}, start, 0, code.data};
  ScopedValue version(curVersion_, act.version);
  in.run(start, end);
  return in.returnValue;
}

void Player::executeCode(const ActionCode& code, DisplayObject* target, int version) {
  if (!target || code.empty()) return;
  Activation a;
  a.version = version;
  // Frame and event code sees the global object at slot 0 and the clip's timeline at slot 1, with
  // the clip as `this`.
  a.scope = {global_, clipObject(target)};
  a.timelineSlot = 1;
  a.target = a.originalTarget = target;
  a.thisv = Value(target->object);
  // A block without its own pool sees the last pool defined, as reference players do.
  a.constants = lastConstants_;
  a.sharedStack = true;
  // Only the outermost entry resets the action budget and records the stack base that call
  // measures native stack use from.
  bool outermost = execDepth_ == 0 && callDepth_ == 0;
  if (outermost) actionCount_ = 0;
  // __builtin_frame_address is a GCC and Clang builtin that gives this function's frame address.
  ScopedValue stackBase(stackBase_, outermost ? static_cast<const char*>(__builtin_frame_address(0)) : stackBase_);
  ScopedCount nested(execDepth_);
  try {
    // ScriptAbort is not caught here, so it ends every nested level.
    execute(code, a);
  } catch (const ScriptThrow&) {
    // An uncaught throw ends this block of actions only.
  }
}

Value Player::call(const Value& fnv, const Value& self, Args& args, Object* home) {
  if (!fnv.isObject()) return Value();
  Object* f = fnv.o;
  // Calling a super object runs the parent constructor with the original `this`, with home set to
  // the parent prototype.
  if (f->kind == Object::Super) {
    if (!f->superCtor) return Value();
    return call(Value(f->superCtor), Value(f->superThis), args, f->superProto);
  }
  if (f->kind != Object::Function) return Value();
  if (callDepth_ >= limits_.maxCallDepth) abortScript();
  const char* here = static_cast<const char*>(__builtin_frame_address(0));
  if (!stackBase_) stackBase_ = here;
  // The distance is taken in either direction, so stack growth direction does not matter.
  size_t used = stackBase_ > here ? static_cast<size_t>(stackBase_ - here) : static_cast<size_t>(here - stackBase_);
  if (used > limits_.maxStackBytes) abortScript();
  struct Depth {
    int& d;
    Depth(int& x, const char*& b, bool o) : d(x), base(b), owner(o) { ++d; }
    ~Depth() {
      --d;
      if (owner) base = nullptr;
    }
    const char*& base;
    bool owner;
  } depth{callDepth_, stackBase_, callDepth_ == 0 && execDepth_ == 0};
  if (depth.owner) actionCount_ = 0;
  // Native functions take `self` and the arguments directly and get no activation.
  if (f->native) return f->native(*this, self, args);
  if (!f->fn) return Value();
  ScriptFunction& sf = *f->fn;
  Activation a;
  a.version = sf.swfVersion;
  a.scope = sf.scope;
  a.target = a.originalTarget = sf.target ? sf.target : root(0);
  a.thisv = self.isObject() ? self : Value();
  if (sf.swfVersion < 6) {
    // SWF 5 functions have no closures: they see the globals and a timeline only, and that
    // timeline is the clip they were called on, if any.
    if (self.isObject() && self.o->kind == Object::Clip && self.o->clip) a.target = a.originalTarget = self.o->clip;
    a.scope.clear();
    a.scope.push_back(global_);
    if (a.target) a.scope.push_back(clipObject(a.target));
  }
  // Every activation has at least the global object.
  if (a.scope.empty()) a.scope.push_back(global_);
  // Slot 1 is the timeline when the chain has more than the global object. Since locals is always
  // set below, that slot is never redirected to a tellTarget.
  a.timelineSlot = a.scope.size() > 1 ? 1 : 0;
  Object* locals = newObject();
  // With no prototype, locals cannot pick up inherited names from Object.prototype.
  locals->proto = nullptr;
  a.scope.push_back(locals);
  a.locals = locals;
  a.constants = sf.constants;
  a.callee = f;
  a.home = home;
  Object* argsObj = newArray(args);
  defineProp(argsObj, "callee", Value(f), DontEnum);
  defineProp(argsObj, "caller", Value::null(), DontEnum);
  Object* superObj = nullptr;
  // Builds the super object once, lazily. It works from the method's home, or else from the
  // prototype of `this`. Its parent prototype is that object's prototype, and its constructor
  // comes from __constructor__ or else from the parent's constructor. Example: after Extends,
  // B.prototype's __constructor__ is A, so super() calls A.
  auto makeSuper = [&]() -> Object* {
    if (superObj) return superObj;
    Object* thisObj = a.thisv.isObject() ? a.thisv.o : nullptr;
    Object* h = home ? home : (thisObj ? thisObj->proto : nullptr);
    if (!h) return nullptr;
    superObj = newObject();
    superObj->kind = Object::Super;
    superObj->proto = nullptr;
    superObj->superThis = thisObj;
    superObj->superProto = h->proto;
    Property* c = findProp(h, "__constructor__");
    if (c && c->value.isObject()) superObj->superCtor = c->value.o;
    else if (h->proto) {
      Property* pc = findProp(h->proto, "constructor");
      if (pc && pc->value.isObject()) superObj->superCtor = pc->value.o;
    }
    return superObj;
  };
  bool cs = sf.swfVersion >= 7;
  // Writes own properties of locals directly, without setMember, so parameter names shadow nothing
  // outside.
  auto setLocal = [&](const std::string& name, const Value& v) {
    Property* p = locals->find(name, cs);
    if (p)
      p->value = v;
    else
      locals->props.push_back(Property{name, v, 0, nullptr, nullptr});
  };
  if (!sf.isFunction2) {
    setLocal("this", a.thisv);
    setLocal("arguments", Value(argsObj));
    if (Object* s = makeSuper()) setLocal("super", Value(s));
    for (size_t i = 0; i < sf.params.size(); ++i) setLocal(sf.params[i].second, i < args.size() ? args[i] : Value());
  } else {
    // Preloads fill registers from 1 upward in the fixed order this, arguments, super, _root,
    // _parent, _global, each only when its flag is set. Example: flags 0x01, 0x04 and 0x100 put
    // `this` in register 1, arguments in 2 and _global in 3. Preloads past registerCount are
    // dropped but still use up a number.
    a.regs.assign(sf.registerCount, Value());
    size_t r = 1;
    auto preload = [&](const Value& v) {
      if (r < a.regs.size()) a.regs[r] = v;
      ++r;
    };
    uint16_t fl = sf.flags;
    // Suppressing `this` as well as preloading it leaves the register undefined; the name
    // `this` still works.
    if (fl & 0x01) preload((fl & 0x02) ? Value() : a.thisv);
    if (fl & 0x04) preload(Value(argsObj));
    if (fl & 0x10) preload(makeSuper() ? Value(makeSuper()) : Value());
    if (fl & 0x40) {
      DisplayObject* rt = a.target;
      while (rt && rt->parent) rt = rt->parent;
      preload(rt ? Value(clipObject(rt)) : Value());
    }
    // A missing parent takes no register: the registers after it move down by one.
    if ((fl & 0x80) && a.target && a.target->parent) preload(Value(clipObject(a.target->parent)));
    if (fl & 0x100) preload(Value(global_));
    // arguments becomes a local only when neither suppressed (0x08) nor preloaded (0x04). super
    // follows the same rule with 0x20 and 0x10.
    if (!(fl & 0x08) && !(fl & 0x04)) setLocal("arguments", Value(argsObj));
    if (!(fl & 0x20) && !(fl & 0x10))
      if (Object* s = makeSuper()) setLocal("super", Value(s));
    // With `this` preloaded or suppressed the name no longer reaches the object the function
    // was called on: it falls back to the timeline the function belongs to.
    if (fl & 0x03) a.thisv = a.target ? Value(clipObject(a.target)) : Value();
    for (size_t i = 0; i < sf.params.size(); ++i) {
      Value v = i < args.size() ? args[i] : Value();
      uint8_t reg = sf.params[i].first;
      // Register 0 means the parameter is passed by name. A register beyond registerCount drops
      // the argument.
      if (reg != 0) {
        if (reg < a.regs.size()) a.regs[reg] = v;
      } else {
        setLocal(sf.params[i].second, v);
      }
    }
  }
  return execute(sf.code, a);
}

Value Player::construct(const Value& ctor, Args& args) {
  if (!ctor.isObject() || ctor.o->kind != Object::Function) return Value();
  Object* c = ctor.o;
  // A native constructor builds its own result, with no prototype lookup.
  if (c->nativeConstruct) return c->nativeConstruct(*this, Value(), args);
  Value proto = getMember(ctor, "prototype");
  Object* o = newObject(proto.isObject() ? proto.o : objectProto_);
  defineProp(o, "__constructor__", ctor, DontEnum);
  // `constructor` is an own property of new objects only in SWF 5 and earlier.
  if (version() <= 5) defineProp(o, "constructor", ctor, DontEnum);
  Value r = call(ctor, Value(o), args, proto.isObject() ? proto.o : nullptr);
  // A native function that returns an object replaces the new object. A script function's return
  // value is ignored.
  if (c->native && r.isObject()) return r;
  return Value(o);
}

}  // namespace moviectl
