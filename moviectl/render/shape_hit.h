// Hit tests against a shape's ink rather than its bounding box: a point is on a shape when it
// lies inside one of its fills (by the shape's fill rule) or within half a line's width of a
// stroked edge. Coordinates are the shape's own twips.
#pragma once

#include "moviectl/format/swf.h"

namespace moviectl {

bool shapeContains(const ShapeDef& shape, double x, double y);

}  // namespace moviectl
