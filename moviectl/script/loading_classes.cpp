// The classes and clip methods that load: LoadVars, XML (with its nodes), MovieClipLoader and
// MovieClip.loadMovie / unloadMovie / loadVariables. Loads go through the player's one file
// callback and complete a frame later by calling the object's onData, whose built-in version
// parses the text and calls onLoad(success), so titles may replace either. Sending data
// anywhere is refused: the methods that would send answer false and do nothing.
#include "moviectl/script/loading_classes.h"

#include "moviectl/format/url_encoding.h"
#include "moviectl/format/xml.h"
#include "moviectl/script/native_glue.h"
#include "moviectl/timeline/player.h"

namespace moviectl {

namespace {

// Makes a prototype that inherits from parentProto and a constructor function, links each to the
// other, and publishes the constructor on the global object under `name`. It returns the prototype
// so callers can attach methods to it.
Object* defineClass(Player& pl, const char* name, NativeFn ctor, Object* parentProto) {
  Object* proto = pl.newObject(parentProto);
  Object* fn = pl.newFunction(ctor);
  pl.defineProp(fn, "prototype", Value(proto), DontEnum | DontDelete);
  pl.defineProp(proto, "constructor", Value(fn), DontEnum);
  pl.defineProp(pl.global(), name, Value(fn), DontEnum);
  return proto;
}

// Wraps each native in its own new function object and defines it on `o` as hidden from
// enumeration.
void methods(Player& pl, Object* o, std::initializer_list<std::pair<const char*, NativeFn>> list) {
  for (auto [n, f] : list) pl.defineProp(o, n, Value(pl.newFunction(f)), DontEnum);
}

// A constructor called without an object as `this` works on a fresh object instead, so it still
// returns something usable.
Object* selfObject(Player& pl, const Value& self) { return self.isObject() ? self.o : pl.newObject(); }

// Queues the text of `url` for `self`: true when a load was asked for.
Value loadData(Player& pl, const Value& self, const Args& args) {
  // A non-object receiver or a missing URL answers false and queues nothing.
  if (!self.isObject() || args.empty()) return Value(false);
  Player::PendingLoad load;
  load.kind = Player::LoadKind::Data;
  load.url = pl.toString(args[0]);
  load.receiver = self.o;
  // `loaded` is reset before queueing, so it reads false until a successful completion sets it
  // true. A failed load leaves it false.
  pl.setMember(self, "loaded", Value(false));
  pl.queueLoad(load);
  return Value(true);
}

// What onData does with the text a load brought (undefined: the load failed): `take` reads it
// into the object, then onLoad hears how it went.
void takeLoadedText(Player& pl, const Value& self, const Value& src, NativeFn take) {
  // Only undefined counts as failure, so an empty string still runs `take`. onLoad is called in
  // both cases, with the outcome.
  bool success = !src.isUndefined();
  if (success) {
    Args a{src};
    take(pl, self, a);
    pl.setMember(self, "loaded", Value(true));
  }
  Args a{Value(success)};
  pl.call(pl.getMember(self, "onLoad"), self, a);
}

// Serves as send and sendAndLoad for both LoadVars and XML, whatever arguments are given.
NATIVE(refuseSend) { return Value(false); }

// ---- LoadVars --------------------------------------------------------------------------

NATIVE(loadVarsCtor) { return Value(selfObject(pl, self)); }

NATIVE(loadVarsLoad) { return loadData(pl, self, args); }

NATIVE(loadVarsDecode) {
  // With an object receiver and some text, the player turns the encoded text into variables on the
  // object. It always returns undefined.
  if (self.isObject() && !args.empty()) pl.setEncodedVariables(self.o, pl.toString(args[0]));
  return Value();
}

// Decodes through the object's own decode, which titles may replace.
NATIVE(callDecode) { return pl.call(pl.getMember(self, "decode"), self, args); }

NATIVE(loadVarsOnData) {
  // The text goes through callDecode rather than loadVarsDecode, so a decode that a title replaces
  // also sees loaded data.
  takeLoadedText(pl, self, arg(args, 0), callDecode);
  return Value();
}

// The object's own variables as URL-encoded text (functions left out).
NATIVE(loadVarsToString) {
  if (!self.isObject()) return Value("");
  std::string out;
  for (const std::string& name : pl.enumerate(self)) {
    Value v = pl.getMember(self, name);
    // Function-valued members are skipped, so methods stored on the instance stay out of the text.
    // For example, a="1" and b=2 give "a=1&b=2": the first pair gets no leading "&".
    if (v.isObject() && v.o->isCallable()) continue;
    out += (out.empty() ? "" : "&") + urlEncode(name) + "=" + urlEncode(pl.toString(v));
  }
  return Value(out);
}

// ---- XML -------------------------------------------------------------------------------

// Script objects for a parsed node's children, linked as XMLNode members expect.
void attachChildren(Player& pl, Object* parent, const XmlNode& node) {
  // Recurses depth-first. An element gets nodeType 1, its name and a null nodeValue; a text node
  // gets 3, a null nodeName and its value. All children are collected first so that the sibling
  // links can be set once the full list exists.
  std::vector<Value> kids;
  for (const auto& c : node.children) {
    Object* o = pl.newObject(pl.xmlNodeProto);
    Value v(o);
    const bool element = c->type == XmlNode::Element;
    pl.setMember(v, "nodeType", Value(element ? 1 : 3));
    pl.setMember(v, "nodeName", element ? Value(c->name) : Value::null());
    pl.setMember(v, "nodeValue", element ? Value::null() : Value(c->value));
    Object* attrs = pl.newObject();
    for (auto& [key, value] : c->attributes) pl.setMember(Value(attrs), key, Value(value));
    pl.setMember(v, "attributes", Value(attrs));
    pl.setMember(v, "parentNode", Value(parent));
    attachChildren(pl, o, *c);
    kids.push_back(v);
  }
  // With three children, kids[0] has previousSibling null and nextSibling kids[1], and kids[2] has
  // nextSibling null.
  for (size_t i = 0; i < kids.size(); ++i) {
    pl.setMember(kids[i], "previousSibling", i ? kids[i - 1] : Value::null());
    pl.setMember(kids[i], "nextSibling", i + 1 < kids.size() ? kids[i + 1] : Value::null());
  }
  Value p(parent);
  pl.setMember(p, "firstChild", kids.empty() ? Value::null() : kids.front());
  pl.setMember(p, "lastChild", kids.empty() ? Value::null() : kids.back());
  // These members on the parent are overwritten, so parsing again into the same XML object
  // replaces its earlier children.
  pl.setMember(p, "childNodes", Value(pl.newArray(kids)));
}

// The node tree as scripts left it, back as a parsed tree, as deep as the reader allows.
void treeOf(Player& pl, const Value& v, XmlNode& out, size_t depth) {
  // Any node whose nodeType converts to 3 is written as text. Everything else is written as an
  // element.
  if (pl.toNumber(pl.getMember(v, "nodeType")) == 3) {
    out.type = XmlNode::Text;
    out.value = pl.toString(pl.getMember(v, "nodeValue"));
    return;
  }
  Value name = pl.getMember(v, "nodeName");
  out.name = name.isNullish() ? "" : pl.toString(name);
  Value attrs = pl.getMember(v, "attributes");
  if (attrs.isObject())
    for (const std::string& key : pl.enumerate(attrs)) out.attributes.emplace_back(key, pl.toString(pl.getMember(attrs, key)));
  Value kids = pl.getMember(v, "childNodes");
  // Past kMaxXmlDepth a node keeps its name and attributes but loses its children. Non-object
  // entries in childNodes are skipped.
  if (!kids.isObject() || depth >= kMaxXmlDepth) return;
  for (const Value& k : kids.o->elems) {
    if (!k.isObject()) continue;
    out.children.push_back(std::make_unique<XmlNode>());
    treeOf(pl, k, *out.children.back(), depth + 1);
  }
}

// The tree is rebuilt from the members scripts see now, so edits to them show up in the text.
// xmlDecl and then docTypeDecl are prepended when they are not null or undefined.
NATIVE(xmlNodeToString) {
  XmlNode tree;
  treeOf(pl, self, tree, 0);
  std::string head;
  for (const char* member : {"xmlDecl", "docTypeDecl"}) {
    Value v = pl.getMember(self, member);
    if (!v.isNullish()) head += pl.toString(v);
  }
  return Value(head + writeXml(tree));
}

NATIVE(xmlNodeHasChildNodes) {
  Value kids = pl.getMember(self, "childNodes");
  return Value(kids.isObject() && !kids.o->elems.empty());
}

NATIVE(xmlParse) {
  if (!self.isObject()) return Value();
  // ignoreWhite comes from the object or its prototype chain; XML's prototype defaults it to
  // false.
  XmlDocument doc = parseXml(pl.toString(arg(args, 0)), pl.toBoolean(pl.getMember(self, "ignoreWhite")));
  // Work is charged at 16 units per character of the text, so parseXML("abc") charges 48 and a
  // call with no argument charges 0.
  pl.chargeWork(args.empty() ? 0 : pl.toString(args[0]).size() * 16);
  attachChildren(pl, self.o, doc.root);
  pl.setMember(self, "status", Value(static_cast<int>(doc.status)));
  // Empty declarations become undefined, so xmlNodeToString leaves them out.
  pl.setMember(self, "xmlDecl", doc.xmlDecl.empty() ? Value() : Value(doc.xmlDecl));
  pl.setMember(self, "docTypeDecl", doc.docTypeDecl.empty() ? Value() : Value(doc.docTypeDecl));
  return Value();
}

// Shared by XML and XMLNode. It sets the root's own node fields, then parses the first argument.
// With a missing or undefined argument it parses "", which still sets status and gives empty
// childNodes.
NATIVE(xmlCtor) {
  Object* o = selfObject(pl, self);
  Value v(o);
  pl.setMember(v, "nodeType", Value(1));
  pl.setMember(v, "nodeName", Value::null());
  pl.setMember(v, "nodeValue", Value::null());
  Args text{arg(args, 0).isUndefined() ? Value("") : args[0]};
  xmlParse(pl, v, text);
  return v;
}

NATIVE(xmlLoad) { return loadData(pl, self, args); }

NATIVE(xmlOnData) {
  takeLoadedText(pl, self, arg(args, 0), xmlParse);
  return Value();
}

// ---- MovieClipLoader and the clip methods ----------------------------------------------

// A movie load into a clip (or a level given by number), reported to `loader` if any.
Value loadMovieInto(Player& pl, const Value& target, const std::string& url, Object* loader) {
  // An object target must be a clip. A number in 0..1000000 is a level, truncated, so 2.7 loads
  // into level 2. Anything else, including NaN and -1, is taken as a target path resolved from the
  // root.
  Player::PendingLoad load;
  load.url = url;
  load.loader = loader;
  if (target.isObject()) {
    load.clip = pl.clipOf(target);
    // Objects that aren't clips answer false and queue nothing.
    if (!load.clip || !load.clip->isClip()) return Value(false);
    load.kind = Player::LoadKind::MovieIntoClip;
  } else {
    double level = pl.toNumber(target);
    if (!(level >= 0 && level <= 1000000)) {
      DisplayObject* clip = pl.resolveTargetPath(pl.root(), pl.toString(target));
      // The recursive call passes an object, so it always ends in the object branch.
      return clip ? loadMovieInto(pl, Value(pl.clipObject(clip)), url, loader) : Value(false);
    }
    load.kind = Player::LoadKind::MovieIntoLevel;
    load.level = static_cast<int>(level);
  }
  pl.queueLoad(load);
  return Value(true);
}

NATIVE(loaderCtor) {
  Object* o = selfObject(pl, self);
  // If a script replaces `_listeners` with a non-array, listenersOf yields null and addListener
  // and removeListener answer false.
  pl.defineProp(o, "_listeners", Value(pl.newArray()), DontEnum);
  return Value(o);
}

NATIVE(loaderLoadClip) {
  // The URL comes first and the target second; fewer than two arguments answer false.
  if (!self.isObject() || args.size() < 2) return Value(false);
  return loadMovieInto(pl, args[1], pl.toString(args[0]), self.o);
}

NATIVE(loaderUnloadClip) {
  DisplayObject* d = pl.clipOf(arg(args, 0));
  // Only clips with a negative level are unloaded. The unload happens at once rather than being
  // queued, and the call answers true.
  if (!d || d->level >= 0) return Value(false);
  pl.unloadClipContent(d);
  return Value(true);
}

Object* listenersOf(Player& pl, const Value& self) {
  Value l = pl.getMember(self, "_listeners");
  return l.isObject() && l.o->kind == Object::Array ? l.o : nullptr;
}

NATIVE(loaderAddListener) {
  Object* l = listenersOf(pl, self);
  if (!l || args.empty() || !args[0].isObject()) return Value(false);
  // An object already in the list is not added again, and the call still answers true.
  for (auto& v : l->elems)
    if (v.isObject() && v.o == args[0].o) return Value(true);
  l->elems.push_back(args[0]);
  return Value(true);
}

NATIVE(loaderRemoveListener) {
  Object* l = listenersOf(pl, self);
  if (!l || args.empty() || !args[0].isObject()) return Value(false);
  for (size_t i = 0; i < l->elems.size(); ++i)
    if (l->elems[i].isObject() && l->elems[i].o == args[0].o) {
      // Only the first match is removed, which is enough since addListener keeps entries unique.
      // An absent listener answers false.
      l->elems.erase(l->elems.begin() + static_cast<long>(i));
      return Value(true);
    }
  return Value(false);
}

NATIVE(mcLoadMovie) {
  DisplayObject* d = pl.clipOf(self);
  // No loader is passed, so no listener hears about this load. The result of loadMovieInto is
  // dropped, and the call always returns undefined.
  if (d && !args.empty()) loadMovieInto(pl, self, pl.toString(args[0]), nullptr);
  return Value();
}

NATIVE(mcUnloadMovie) {
  // Unloads at once, with no level check, unlike loaderUnloadClip.
  if (DisplayObject* d = pl.clipOf(self)) pl.unloadClipContent(d);
  return Value();
}

NATIVE(mcLoadVariables) {
  DisplayObject* d = pl.clipOf(self);
  if (!d || args.empty()) return Value();
  Player::PendingLoad load;
  load.kind = Player::LoadKind::VariablesIntoClip;
  load.url = pl.toString(args[0]);
  // Only the clip is recorded, with no receiver, unlike loadData.
  load.clip = d;
  pl.queueLoad(load);
  return Value();
}

}  // namespace

void installLoadingClasses(Player& pl) {
  // XMLNode is defined before XML so that XML's prototype can inherit from it.
  Object* loadVars = defineClass(pl, "LoadVars", loadVarsCtor, pl.objectProto());
  methods(pl, loadVars,
          {{"load", loadVarsLoad}, {"decode", loadVarsDecode}, {"onData", loadVarsOnData}, {"toString", loadVarsToString},
           {"send", refuseSend}, {"sendAndLoad", refuseSend}});

  Object* node = defineClass(pl, "XMLNode", xmlCtor, pl.objectProto());
  // xmlNodeProto must be set before any parse, since attachChildren gives every node object this
  // prototype.
  pl.xmlNodeProto = node;
  methods(pl, node, {{"toString", xmlNodeToString}, {"hasChildNodes", xmlNodeHasChildNodes}});
  Object* xml = defineClass(pl, "XML", xmlCtor, node);
  methods(pl, xml,
          {{"parseXML", xmlParse}, {"load", xmlLoad}, {"onData", xmlOnData}, {"send", refuseSend},
           {"sendAndLoad", refuseSend}});
  // The default lives on XML's prototype, so an instance's own ignoreWhite overrides it.
  pl.defineProp(xml, "ignoreWhite", Value(false), DontEnum);

  Object* loader = defineClass(pl, "MovieClipLoader", loaderCtor, pl.objectProto());
  methods(pl, loader,
          {{"loadClip", loaderLoadClip}, {"unloadClip", loaderUnloadClip}, {"addListener", loaderAddListener},
           {"removeListener", loaderRemoveListener}});

  // These methods go on the shared clip prototype, so every clip has loadMovie, unloadMovie and
  // loadVariables.
  methods(pl, pl.clipProto(), {{"loadMovie", mcLoadMovie}, {"unloadMovie", mcUnloadMovie}, {"loadVariables", mcLoadVariables}});
}

}  // namespace moviectl
