// Stage members are accessors over the player's stage state: width and height are the
// movie's size, or the view's while the scale mode is "noScale"; scaleMode and align take only
// the values the player knows.
#include "moviectl/script/stage_class.h"

#include <algorithm>

#include "moviectl/script/native_glue.h"

namespace moviectl {

namespace {

NATIVE(stageWidth) { return Value(pl.stageWidth()); }
NATIVE(stageHeight) { return Value(pl.stageHeight()); }
NATIVE(stageScaleMode) { return Value(pl.stage.scaleMode); }
NATIVE(stageAlign) { return Value(pl.stage.align); }
NATIVE(stageShowMenu) { return Value(pl.stage.showMenu); }

NATIVE(setScaleMode) {
  std::string m = toLowerAscii(pl.toString(arg(args, 0)));
  static const char* const modes[] = {"showAll", "noBorder", "exactFit", "noScale"};
  for (const char* k : modes)
    if (m == toLowerAscii(k)) pl.stage.scaleMode = k;
  return Value();
}

// The letters T, B, L and R in any order and case; anything else centres.
NATIVE(setAlign) {
  std::string a = toLowerAscii(pl.toString(arg(args, 0))), out;
  for (char c : {'t', 'b', 'l', 'r'})
    if (a.find(c) != std::string::npos) out += static_cast<char>(c - 32);
  pl.stage.align = out;
  return Value();
}

NATIVE(setShowMenu) {
  pl.stage.showMenu = pl.toBoolean(arg(args, 0));
  return Value();
}

NATIVE(stageAddListener) {
  if (!args.empty() && args[0].isObject()) {
    auto& l = pl.stage.listeners;
    if (std::find(l.begin(), l.end(), args[0].o) == l.end()) l.push_back(args[0].o);
  }
  return Value();
}

NATIVE(stageRemoveListener) {
  if (!args.empty() && args[0].isObject()) {
    auto& l = pl.stage.listeners;
    l.erase(std::remove(l.begin(), l.end(), args[0].o), l.end());
  }
  return Value();
}

}  // namespace

void installStage(Player& pl) {
  Object* stage = pl.newObject(pl.objectProto());
  pl.defineProp(pl.global(), "Stage", Value(stage), DontEnum);
  accessor(pl, stage, "width", stageWidth, nullptr);
  accessor(pl, stage, "height", stageHeight, nullptr);
  accessor(pl, stage, "scaleMode", stageScaleMode, setScaleMode);
  accessor(pl, stage, "align", stageAlign, setAlign);
  accessor(pl, stage, "showMenu", stageShowMenu, setShowMenu);
  pl.defineProp(stage, "addListener", Value(pl.newFunction(stageAddListener)), DontEnum);
  pl.defineProp(stage, "removeListener", Value(pl.newFunction(stageRemoveListener)), DontEnum);
}

}  // namespace moviectl
