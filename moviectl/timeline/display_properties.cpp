// Display properties of clips (position, scale, rotation, alpha, visibility, size...) by
// index and by name, kept apart so that scale and rotation survive each other.
#include "moviectl/timeline/player.h"
#include "moviectl/timeline/text_field.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "moviectl/script/signals.h"
#include "moviectl/timeline/drawing.h"
#include "moviectl/timeline/entry.h"

namespace moviectl {

// ---------------------------------------------------------------------------------------
// Display properties

int Player::propertyIndex(const std::string& name) {
  // Table order is the property index used by getClipProperty, setClipProperty and the host's
  // getProperty and setProperty, so "_x" is 0, "_alpha" is 6 and "_ymouse" is 21; inserting a name
  // shifts every later index.
  static const char* names[] = {"_x", "_y", "_xscale", "_yscale", "_currentframe", "_totalframes",
                                "_alpha", "_visible", "_width", "_height", "_rotation", "_target",
                                "_framesloaded", "_name", "_droptarget", "_url", "_highquality",
                                "_focusrect", "_soundbuftime", "_quality", "_xmouse", "_ymouse"};
  // Every name in the table starts with an underscore, so anything else is rejected without
  // scanning.
  if (name.empty() || name[0] != '_') return -1;
  // The 22 is the table's length and must change with it.
  for (int i = 0; i < 22; ++i)
    if (namesEqual(name, names[i], false)) return i;
  return -1;
}

// Reads the scale percentages and the rotation in degrees from the matrix only once; after that,
// setters edit these cached values and rebuild the matrix from them. For example, a=0, b=2, c=-1,
// d=0 gives xscale 200, yscale 100, determinant 2 and rotation atan2(2, 0) = 90.
static void cacheTransform(DisplayObject* d) {
  if (d->transformCached) return;
  const Matrix& m = d->matrix;
  d->xscale = std::sqrt(m.a * m.a + m.b * m.b) * 100;
  d->yscale = std::sqrt(m.c * m.c + m.d * m.d) * 100;
  // A negative determinant means the matrix mirrors, and the sign is carried on yscale.
  if (m.a * m.d - m.b * m.c < 0) d->yscale = -d->yscale;
  d->rotation = std::atan2(m.b, m.a) * 180 / M_PI;
  d->transformCached = true;
}

// Writes only a, b, c and d from the cached scales and rotation, so the translation is kept.
// Rotation 90, xscale 200 and yscale 100 give a≈0, b=2, c=-1, d≈0, which is the matrix in the
// cacheTransform example.
static void rebuildMatrix(DisplayObject* d) {
  double r = d->rotation * M_PI / 180;
  double sx = d->xscale / 100, sy = d->yscale / 100;
  d->matrix.a = sx * std::cos(r);
  d->matrix.b = sx * std::sin(r);
  d->matrix.c = -sy * std::sin(r);
  d->matrix.d = sy * std::cos(r);
}

Matrix Player::worldMatrix(DisplayObject* d) {
  Matrix m;
  // Each step multiplies the parent's matrix on the left, so the result is root × … × parent × d,
  // mapping d's local twips to world twips.
  for (DisplayObject* c = d; c; c = c->parent) m = c->matrix * m;
  return m;
}

// An empty result is Rect{0, -1, 0, -1}: xmax below xmin, which callers test with xmax < xmin.
Rect Player::boundsOf(DisplayObject* d, DisplayObject* space) {
  // Local bounds of the object and its children, then mapped into `space`.
  Rect local{};
  bool any = false;
  auto add = [&](const Rect& r) {
    // Inverted rects (empty markers) are skipped, so they never widen the union.
    if (r.xmax < r.xmin || r.ymax < r.ymin) return;
    if (!any) {
      local = r;
      any = true;
    } else {
      local.xmin = std::min(local.xmin, r.xmin);
      local.ymin = std::min(local.ymin, r.ymin);
      local.xmax = std::max(local.xmax, r.xmax);
      local.ymax = std::max(local.ymax, r.ymax);
    }
  };
  // A text field's box takes the place of character bounds, and a clip's own character bounds are
  // never used; a clip's extent comes from its drawing and children.
  if (d->field)
    add(d->field->box);
  else if (d->character && d->kind != DisplayObject::Clip)
    add(d->character->bounds);
  if (d->drawing && !d->drawing->empty()) add(d->drawing->shape().bounds);
  if (d->kind == DisplayObject::Button && d->character && d->character->button) {
    for (auto& rec : d->character->button->records) {
      // Only button records with state bit 1 set add to the bounds.
      if (!(rec.states & 1)) continue;
      const Character* c = d->movie ? d->movie->character(rec.characterId) : nullptr;
      if (c) add(transformRect(rec.matrix, c->bounds));
    }
  }
  for (auto& kv : d->children) {
    // Children are measured in their own space and then mapped through their own matrix into d's
    // space.
    Rect r = boundsOf(kv.second, nullptr);
    if (r.xmax >= r.xmin) add(transformRect(kv.second->matrix, r));
  }
  if (!any) return Rect{0, -1, 0, -1};
  if (!space) return local;
  Matrix m = worldMatrix(d);
  // Maps d's local space into `space`: d's world matrix followed by the inverse of space's world
  // matrix.
  Matrix toSpace = worldMatrix(space).inverted() * m;
  return transformRect(toSpace, local);
}

Value Player::getClipProperty(DisplayObject* d, int index) {
  if (!d) return Value();
  switch (index) {
    // Translation is stored in twips, so tx 200 reads as 10.
    case 0: return Value(d->matrix.tx / 20.0);
    case 1: return Value(d->matrix.ty / 20.0);
    case 2: cacheTransform(d); return Value(d->xscale);
    case 3: cacheTransform(d); return Value(d->yscale);
    // Objects that are not clips report frame 1 for _currentframe and _totalframes.
    case 4: return Value(d->isClip() ? d->currentFrame : 1);
    case 5: return Value(d->isClip() ? d->totalFrames() : 1);
    // The alpha multiplier (1.0 for opaque) is reported as a percentage.
    case 6: return Value(d->cxform.am * 100);
    case 7: return Value(d->visible);
    case 8:
    case 9: {
      // The local bounds are passed through d's own matrix, so the width and height include d's
      // scale and rotation; an empty object reports 0.
      Rect r = boundsOf(d, nullptr);
      if (r.xmax < r.xmin) return Value(0);
      Rect t = transformRect(d->matrix, r);
      return Value(index == 8 ? (t.xmax - t.xmin) / 20.0 : (t.ymax - t.ymin) / 20.0);
    }
    case 10: cacheTransform(d); return Value(d->rotation);
    case 11: return Value(slashPath(d));
    case 12: return Value(d->isClip() ? d->totalFrames() : 1);
    case 13: return Value(d->name);
    case 14: return Value(d->dropTarget);
    case 15:
      // The nearest ancestor with a url supplies it; a fixed string is used when none has one.
      for (DisplayObject* c = d; c; c = c->parent)
        if (!c->url.empty()) return Value(c->url);
      return Value("file:///test.swf");
    case 16: return Value(1);
    case 17: return Value(1);
    case 18: return Value(5);
    case 19: return Value("HIGH");
    case 20:
    case 21: {
      // The pointer is mapped into d's local space and rounded to whole pixels.
      Matrix inv = worldMatrix(d).inverted();
      double x, y;
      inv.apply(mouseX_, mouseY_, x, y);
      return Value(std::round(index == 20 ? x / 20 : y / 20));
    }
  }
  return Value();
}

void Player::setClipProperty(DisplayObject* d, int index, const Value& v) {
  if (!d) return;
  // Every value goes through toNumber first; non-finite results leave the numeric properties
  // unchanged.
  double n = toNumber(v);
  bool finite = std::isfinite(n);
  switch (index) {
    // Stored in whole twips: 10.03 becomes 200.6, then 201.
    case 0: if (finite) d->matrix.tx = std::round(n * 20); break;
    case 1: if (finite) d->matrix.ty = std::round(n * 20); break;
    // The cache is filled before the edit, so the other scale and the rotation keep their current
    // values when the matrix is rebuilt.
    case 2: if (finite) { cacheTransform(d); d->xscale = n; rebuildMatrix(d); } break;
    case 3: if (finite) { cacheTransform(d); d->yscale = n; rebuildMatrix(d); } break;
    case 6: if (finite) d->cxform.am = n / 100; break;
    // A string that converts to NaN, such as "abc", is ignored; "0" hides the object, and a Bool
    // is always applied.
    case 7: if (!std::isnan(n) || v.type == Value::Bool) d->visible = toBoolean(v); break;
    case 8:
    case 9: {
      if (!finite || n < 0) break;
      Rect r = boundsOf(d, nullptr);
      // A zero-size extent cannot be scaled, because the division below would be by zero.
      if (r.xmax <= r.xmin && index == 8) break;
      if (r.ymax <= r.ymin && index == 9) break;
      cacheTransform(d);
      double size = index == 8 ? (r.xmax - r.xmin) / 20.0 : (r.ymax - r.ymin) / 20.0;
      // The size is taken from the unscaled local bounds, so the new scale is n / size × 100: 50
      // pixels wide set to 100 gives xscale 200.
      if (index == 8) d->xscale = n / size * 100; else d->yscale = n / size * 100;
      rebuildMatrix(d);
      break;
    }
    case 10:
      if (finite) {
        cacheTransform(d);
        // The angle is brought into −180 to 180: 370 gives 10, 270 gives −90, and −190 gives 170.
        double r = std::fmod(n, 360.0);
        if (r > 180) r -= 360;
        if (r < -180) r += 360;
        d->rotation = r;
        rebuildMatrix(d);
      }
      break;
    // _name takes the string form; indexes not listed here are read-only and ignored.
    case 13: d->name = toString(v); break;
    default: break;
  }
}

}  // namespace moviectl
