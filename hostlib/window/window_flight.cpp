/*
 * Computes the positions a window steps through when it flies: FlightPath gives a pixel-by-pixel
 * straight line between two points, and CornerFlight picks the resting point beside a corner of
 * the work area and the point just outside it that such a line joins.
 */
#include "hostlib/window/window_flight.h"

#include <cstdint>
#include <cstdlib>

namespace vantor::hostlib {

std::vector<CPoint> FlightPath(CPoint a, CPoint b) {
    std::vector<CPoint> path;
    if (a == b) return path;
    path.push_back(a);
    if (a.x == b.x) {
        int step = b.y > a.y ? 1 : -1;
        for (int y = a.y + step; y != b.y + step; y += step) path.push_back({a.x, y});
        return path;
    }
    int dx = b.x - a.x, dy = b.y - a.y, steps = std::abs(dx), step = dx > 0 ? 1 : -1;
    // y follows x proportionally, rounded toward zero: (0,0) to (3,1) gives (0,0), (1,0), (2,0),
    // (3,1).
    for (int k = 1; k <= steps; ++k) path.push_back({a.x + k * step, a.y + int(int64_t(dy) * k / steps)});
    return path;
}

CFlight CornerFlight(const CBox& area, int w, int h, int corner, int direction, bool inward) {
    if (corner < 0 || corner > 3) corner = 3;
    if (direction < 0 || direction > 2) direction = 2;
    const int L = area.left, T = area.top, R = area.right, B = area.bottom;
    // Resting position, then the outside one per direction (horizontal, vertical, diagonal).
    const CPoint table[4][4] = {
        {{R - w, B - h}, {R, B - h}, {R - w, B}, {R, B}},
        {{R - w, T}, {R, T}, {R - w, T - h}, {R, T - h}},
        {{L, T}, {L - w, T}, {L, T - h}, {L - w, T - h}},
        {{L, B - h}, {L - w, B - h}, {L, B}, {L - w, B}},
    };
    // Rows are the corners bottom-right, top-right, top-left and bottom-left; the outside points
    // lie just past the area's edge.
    CPoint resting = table[corner][0], outside = table[corner][1 + direction];
    return inward ? CFlight{outside, resting} : CFlight{resting, outside};
}

}  // namespace vantor::hostlib
