// The desktop toy's flight: straight runs to an edge, bounces, damping at and beyond its
// range, and a ball that comes to rest on the floor.
#include <gtest/gtest.h>

#include <cmath>

#include "hostlib/dialogs/toy_flight.h"

namespace vantor::hostlib {
namespace {

const CToyBounds kBounds{50, 50, 450, 350};

// Steps of 10 ms until the flight ends; the number of steps, or -1 after the limit.
int FlyUntilStopped(CToyFlight& f, int limit = 100000) {
    for (int i = 1; i <= limit; ++i)
        if (!StepFlight(f, 0.01, kBounds)) return i;
    return -1;
}

TEST(ToyFlight, StraightRunStopsAtTheEdge) {
    CToyFlight f = StartFlight(100, 200, 100, 0, 0, 0, 0, false);
    EXPECT_NEAR(f.vx, 100, 1e-9);
    EXPECT_NEAR(f.vy, 0, 1e-9);
    ASSERT_TRUE(StepFlight(f, 0.5, kBounds));
    EXPECT_NEAR(f.x, 150, 1e-9) << "100 pixels a second";
    EXPECT_EQ(FlyUntilStopped(f), 301);
    EXPECT_EQ(f.x, 450);
    EXPECT_NEAR(f.y, 200, 1e-9);
}

TEST(ToyFlight, AccelerationBendsThePath) {
    CToyFlight f = StartFlight(100, 100, 0, 0, 200, 90, 0, false);  // falling from rest
    ASSERT_TRUE(StepFlight(f, 1, kBounds));
    EXPECT_NEAR(f.y, 200, 1e-9) << "a t^2 / 2";
    EXPECT_NEAR(f.vy, 200, 1e-9);
    EXPECT_NEAR(f.x, 100, 1e-9);
}

TEST(ToyFlight, BouncesKeepTheRestitutionOfTheDamping) {
    struct Case {
        double damping;
        double restitution;
    } cases[] = {{0, 1}, {75, 0.5}, {100, 0}, {150, 0}, {-20, 1}};
    for (const Case& c : cases) {
        CToyFlight f = StartFlight(440, 200, 100, 0, 0, 0, c.damping, true);
        EXPECT_NEAR(f.restitution, c.restitution, 1e-12) << c.damping;
        while (f.vx > 0) ASSERT_TRUE(StepFlight(f, 0.01, kBounds) || c.restitution == 0) << c.damping;
        EXPECT_EQ(f.x, 450) << c.damping;
        EXPECT_NEAR(f.vx, -100 * c.restitution, 1e-9) << c.damping;
        EXPECT_FALSE(std::isnan(f.x) || std::isnan(f.vx)) << c.damping;
    }
}

TEST(ToyFlight, FullDampingStopsAfterTheFirstBounce) {
    CToyFlight f = StartFlight(440, 200, 100, 0, 0, 0, 100, true);
    EXPECT_LE(FlyUntilStopped(f), 12);
    EXPECT_EQ(f.x, 450);
}

TEST(ToyFlight, CornerNegatesBothAndAFallingBallComesToRest) {
    CToyFlight corner = StartFlight(445, 345, 1000, 45, 0, 0, 0, true);
    StepFlight(corner, 0.01, kBounds);
    EXPECT_LT(corner.vx, 0);
    EXPECT_LT(corner.vy, 0);
    CToyFlight ball = StartFlight(200, 100, 0, 0, 980, 90, 40, true);
    int steps = FlyUntilStopped(ball);
    EXPECT_GT(steps, 0) << "the ball settles on the floor";
    EXPECT_EQ(ball.y, 350);
}

}  // namespace
}  // namespace vantor::hostlib
