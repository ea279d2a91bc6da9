// The arithmetic of window flights: the straight path of fly2 and the resting and outside
// positions of fly beside a corner of the work area.
#pragma once

#include <vector>

namespace vantor::hostlib {

struct CPoint {
    int x = 0, y = 0;
    bool operator==(const CPoint&) const = default;
};

struct CBox {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Every position of a flight from a to b, one pixel of x a step (of y when x does not
// change); the first entry is where the window is placed before stepping. Empty when a = b.
std::vector<CPoint> FlightPath(CPoint a, CPoint b);

// The flight of fly: corner 0..3 (else 3), direction 0..2 (else 2); inward flies from the
// outside position to the resting one.
struct CFlight {
    CPoint from, to;
};
CFlight CornerFlight(const CBox& workArea, int width, int height, int corner, int direction, bool inward);

}  // namespace vantor::hostlib
