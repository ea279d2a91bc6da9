// The clip methods that draw (lineStyle, beginFill, beginGradientFill, lineGradientStyle,
// moveTo, lineTo, curveTo, endFill, clear) and setMask. Arguments are pixels; the drawing
// keeps twips. Calls with too few arguments, or with style arguments that make no sense, draw
// nothing rather than guessing.
#include "moviectl/script/drawing_methods.h"

#include <algorithm>
#include <cmath>

#include "moviectl/timeline/drawing.h"
#include "moviectl/script/native_glue.h"
#include "moviectl/timeline/player.h"

namespace moviectl {

namespace {

// Coordinates far outside any stage are pinned where twips still fit comfortably in 32 bits.
constexpr double kMaxTwips = 1 << 30;

int32_t twips(Player& pl, const Value& v) {
  double t = pl.toNumber(v) * 20;
  if (!std::isfinite(t)) return 0;
  return static_cast<int32_t>(std::lround(std::clamp(t, -kMaxTwips, kMaxTwips)));
}

// Alpha as scripts give it (0..100, 100 when absent) in the 0..255 of a colour.
uint8_t alphaOf(Player& pl, const Args& args, size_t i) {
  if (i >= args.size() || args[i].isUndefined()) return 255;
  double a = pl.toNumber(args[i]);
  if (!std::isfinite(a)) return 0;
  return static_cast<uint8_t>(std::lround(std::clamp(a, 0.0, 100.0) * 2.55));
}

RGBA colorOf(Player& pl, const Value& v, uint8_t alpha) {
  uint32_t rgb = static_cast<uint32_t>(toInt32(pl.toNumber(v)));
  return RGBA{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb), alpha};
}

// The drawing of the clip a method was called on, made on first use.
Drawing* drawingOf(Player& pl, const Value& self) {
  DisplayObject* d = pl.clipOf(self);
  if (!d || !d->isClip()) return nullptr;
  if (!d->drawing) d->drawing = std::make_shared<Drawing>();
  return d->drawing.get();
}

double numberMember(Player& pl, Object* o, const char* name) { return pl.toNumber(pl.getMember(Value(o), name)); }

// A gradient's matrix, in one of three forms: a box (x, y, w, h, rotation r) that the gradient
// square fills; the six terms a, b, c, d, tx, ty mapping the gradient square of 1638.4 pixels
// into the clip; or the rows a b / d e / g h of a 3x3 matrix that maps a square of one pixel.
Matrix gradientMatrix(Player& pl, Object* o) {
  Matrix m;
  if (pl.getMember(Value(o), "tx").isUndefined() && !pl.getMember(Value(o), "g").isUndefined()) {
    m.a = numberMember(pl, o, "a") / 1638.4;
    m.b = numberMember(pl, o, "b") / 1638.4;
    m.c = numberMember(pl, o, "d") / 1638.4;
    m.d = numberMember(pl, o, "e") / 1638.4;
    m.tx = numberMember(pl, o, "g") * 20;
    m.ty = numberMember(pl, o, "h") * 20;
  } else if (toLowerAscii(pl.toString(pl.getMember(Value(o), "matrixType"))) == "box") {
    double w = numberMember(pl, o, "w"), h = numberMember(pl, o, "h"), r = numberMember(pl, o, "r");
    double x = numberMember(pl, o, "x"), y = numberMember(pl, o, "y");
    m.a = w / 1638.4 * std::cos(r);
    m.b = h / 1638.4 * std::sin(r);
    m.c = -w / 1638.4 * std::sin(r);
    m.d = h / 1638.4 * std::cos(r);
    m.tx = (x + w / 2) * 20;
    m.ty = (y + h / 2) * 20;
  } else {
    m.a = numberMember(pl, o, "a");
    m.b = numberMember(pl, o, "b");
    m.c = numberMember(pl, o, "c");
    m.d = numberMember(pl, o, "d");
    m.tx = numberMember(pl, o, "tx") * 20;
    m.ty = numberMember(pl, o, "ty") * 20;
  }
  for (double* v : {&m.a, &m.b, &m.c, &m.d, &m.tx, &m.ty})
    if (!std::isfinite(*v)) *v = 0;
  return m;
}

Object* arrayArg(const Args& args, size_t i) {
  return i < args.size() && args[i].isObject() && args[i].o->kind == Object::Array ? args[i].o : nullptr;
}

// The optional spread, interpolation and focal point that follow the matrix.
void gradientOptions(Player& pl, const Args& args, FillStyle& out) {
  std::string spread = args.size() > 5 ? pl.toString(args[5]) : "";
  out.gradient.spread = spread == "reflect" ? 1 : spread == "repeat" ? 2 : 0;
  out.gradient.interpolation = args.size() > 6 && pl.toString(args[6]) == "linearRGB" ? 1 : 0;
  double focal = args.size() > 7 ? pl.toNumber(args[7]) : 0;
  if (out.type == FillStyle::Radial && std::isfinite(focal) && focal != 0) {
    out.type = FillStyle::Focal;
    out.gradient.focal = std::clamp(focal, -1.0, 1.0);
  }
}

// type ("linear" or "radial"), colours, alphas, ratios, matrix, then the options above; false
// when they make no gradient (no stops, or more than allowed). Lists of different lengths give
// as many stops as the shortest.
bool gradientFill(Player& pl, const Args& args, FillStyle& out) {
  if (args.size() < 5 || !args[4].isObject()) return false;
  std::string type = pl.toString(args[0]);
  Object *colors = arrayArg(args, 1), *alphas = arrayArg(args, 2), *ratios = arrayArg(args, 3);
  if ((type != "linear" && type != "radial") || !colors || !alphas || !ratios) return false;
  const size_t maxStops = pl.version() >= 8 ? 15 : 8;
  const size_t n = std::min({colors->elems.size(), alphas->elems.size(), ratios->elems.size()});
  if (n == 0 || n > maxStops) return false;
  out.type = type == "linear" ? FillStyle::Linear : FillStyle::Radial;
  out.matrix = gradientMatrix(pl, args[4].o);
  gradientOptions(pl, args, out);
  for (size_t k = 0; k < n; ++k) {
    Args alpha{alphas->elems[k]};
    double r = pl.toNumber(ratios->elems[k]);
    uint8_t ratio = static_cast<uint8_t>(std::isfinite(r) ? std::clamp(r, 0.0, 255.0) : 0);
    out.gradient.stops.push_back({ratio, colorOf(pl, colors->elems[k], alphaOf(pl, alpha, 0))});
  }
  return true;
}

NATIVE(mcLineStyle) {
  Drawing* dr = drawingOf(pl, self);
  if (!dr) return Value();
  if (args.empty() || args[0].isUndefined()) {
    dr->noLineStyle();
    return Value();
  }
  double px = pl.toNumber(args[0]);
  uint16_t width = static_cast<uint16_t>(std::isfinite(px) ? std::lround(std::clamp(px, 0.0, 255.0) * 20) : 0);
  dr->lineStyle(width, colorOf(pl, args.size() > 1 ? args[1] : Value(0), alphaOf(pl, args, 2)));
  return Value();
}

NATIVE(mcLineGradientStyle) {
  FillStyle fill;
  if (Drawing* dr = drawingOf(pl, self); dr && gradientFill(pl, args, fill)) dr->lineFill(fill);
  return Value();
}

NATIVE(mcBeginFill) {
  Drawing* dr = drawingOf(pl, self);
  if (!dr) return Value();
  if (args.empty() || args[0].isUndefined()) {
    dr->endFill();
    return Value();
  }
  FillStyle fill;
  fill.color = colorOf(pl, args[0], alphaOf(pl, args, 1));
  dr->beginFill(fill);
  return Value();
}

NATIVE(mcBeginGradientFill) {
  Drawing* dr = drawingOf(pl, self);
  FillStyle fill;
  if (!dr) return Value();
  if (gradientFill(pl, args, fill))
    dr->beginFill(fill);
  else
    dr->endFill();
  return Value();
}

NATIVE(mcMoveTo) {
  Drawing* dr = drawingOf(pl, self);
  if (dr && args.size() >= 2) dr->moveTo(twips(pl, args[0]), twips(pl, args[1]));
  return Value();
}

NATIVE(mcLineTo) {
  Drawing* dr = drawingOf(pl, self);
  if (dr && args.size() >= 2) dr->lineTo(twips(pl, args[0]), twips(pl, args[1]));
  return Value();
}

NATIVE(mcCurveTo) {
  Drawing* dr = drawingOf(pl, self);
  if (dr && args.size() >= 4) dr->curveTo(twips(pl, args[0]), twips(pl, args[1]), twips(pl, args[2]), twips(pl, args[3]));
  return Value();
}

NATIVE(mcEndFill) {
  if (Drawing* dr = drawingOf(pl, self)) dr->endFill();
  return Value();
}

NATIVE(mcClear) {
  if (Drawing* dr = drawingOf(pl, self)) dr->clear();
  return Value();
}

// A clip shows only where its mask clip has ink; the mask itself is no longer drawn. Anything
// but a clip takes the mask away.
NATIVE(mcSetMask) {
  DisplayObject* d = pl.clipOf(self);
  if (!d) return Value(false);
  DisplayObject* mask = args.empty() ? nullptr : pl.clipOf(args[0]);
  setScriptMask(d, mask == d ? nullptr : mask);
  return Value(true);
}

}  // namespace

// Clips joined by a script mask leave any clip-layer role they had on the timeline.
void setScriptMask(DisplayObject* d, DisplayObject* mask) {
  if (d->scriptMask && d->scriptMask->maskedClip == d) d->scriptMask->maskedClip = nullptr;
  d->scriptMask = mask;
  if (!mask) return;
  for (DisplayObject* c : {d, mask}) {
    c->isMask = false;
    c->clipDepth = 0;
  }
  if (mask->maskedClip && mask->maskedClip != d) mask->maskedClip->scriptMask = nullptr;
  mask->maskedClip = d;
}

void installDrawingMethods(Player& pl, Object* clipProto) {
  for (auto [n, f] : std::initializer_list<std::pair<const char*, NativeFn>>{
           {"lineStyle", mcLineStyle}, {"lineGradientStyle", mcLineGradientStyle}, {"beginFill", mcBeginFill},
           {"beginGradientFill", mcBeginGradientFill}, {"moveTo", mcMoveTo}, {"lineTo", mcLineTo},
           {"curveTo", mcCurveTo}, {"endFill", mcEndFill}, {"clear", mcClear}, {"setMask", mcSetMask}})
    pl.defineProp(clipProto, n, Value(pl.newFunction(f)), DontEnum);
}

}  // namespace moviectl
