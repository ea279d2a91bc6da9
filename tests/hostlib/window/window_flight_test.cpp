// The flight paths of Window.fly2 and the corner positions of Window.fly.
#include <gtest/gtest.h>

#include "hostlib/window/window_flight.h"

namespace vantor::hostlib {
namespace {

// A path includes both ends and is empty when they coincide. From {0,0} to {4,2}, x moves one a
// step, and y, which is 0.5 and 1.5 at x = 1 and 3, comes out as 0 and 1. From {10,0} to {6,-8}
// there are five points, x falling by one and y by two each step.
TEST(WindowFlight, StraightPathOnePixelAStep) {
    EXPECT_TRUE(FlightPath({5, 5}, {5, 5}).empty());
    std::vector<CPoint> vertical = FlightPath({3, 10}, {3, 7});
    EXPECT_EQ(vertical, (std::vector<CPoint>{{3, 10}, {3, 9}, {3, 8}, {3, 7}}));
    std::vector<CPoint> slope = FlightPath({0, 0}, {4, 2});
    EXPECT_EQ(slope, (std::vector<CPoint>{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}));
    std::vector<CPoint> back = FlightPath({10, 0}, {6, -8});
    EXPECT_EQ(back.size(), 5u);
    EXPECT_EQ(back.back(), (CPoint{6, -8}));
    EXPECT_EQ(back[1], (CPoint{9, -2}));
}

// Corners 0 to 3 are bottom right, top right, top left and bottom left. Directions 0, 1 and 2 put
// the window off the area horizontally, vertically or both. Example for corner 0: resting at {1000
// - 100, 700 - 50} = {900, 650}, outside by direction 0 at {1000, 650}. Out-of-range values fall
// back to corner 3, direction 2.
TEST(WindowFlight, CornerPositions) {
    const CBox area{0, 0, 1000, 700};
    const int w = 100, h = 50;
    struct Case {
        int corner, direction;
        CPoint resting, outside;
    } cases[] = {
        {0, 0, {900, 650}, {1000, 650}}, {0, 1, {900, 650}, {900, 700}}, {0, 2, {900, 650}, {1000, 700}},
        {1, 0, {900, 0}, {1000, 0}},     {1, 1, {900, 0}, {900, -50}},   {1, 2, {900, 0}, {1000, -50}},
        {2, 0, {0, 0}, {-100, 0}},       {2, 1, {0, 0}, {0, -50}},       {2, 2, {0, 0}, {-100, -50}},
        {3, 0, {0, 650}, {-100, 650}},   {3, 1, {0, 650}, {0, 700}},     {3, 2, {0, 650}, {-100, 700}},
        {7, 9, {0, 650}, {-100, 700}},   {-1, -1, {0, 650}, {-100, 700}},
    };
    for (const Case& c : cases) {
        // Flying in goes from the outside point to the resting one; flying out is the same pair
        // reversed.
        CFlight in = CornerFlight(area, w, h, c.corner, c.direction, true);
        CFlight out = CornerFlight(area, w, h, c.corner, c.direction, false);
        EXPECT_EQ(in.from, c.outside) << c.corner << "," << c.direction;
        EXPECT_EQ(in.to, c.resting) << c.corner << "," << c.direction;
        EXPECT_EQ(out.from, c.resting) << c.corner << "," << c.direction;
        EXPECT_EQ(out.to, c.outside) << c.corner << "," << c.direction;
    }
}

}  // namespace
}  // namespace vantor::hostlib
