#include "hostlib/dialogs/toy_flight.h"

#include <algorithm>
#include <cmath>

namespace vantor::hostlib {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kAtRest = 0.0001;

// Whether an axis has come to rest: lying on a bound that the acceleration pushes into, or
// hardly moving at all.
bool Resting(double at, double low, double high, double v, double a) {
    return (at <= low && a < 0) || (at >= high && a > 0) || std::fabs(v) <= kAtRest;
}

}  // namespace

CToyFlight StartFlight(double x, double y, double speed, double angle, double acceleration, double accelerationAngle,
                       double damping, bool bounce) {
    CToyFlight f;
    f.x = x, f.y = y;
    double theta = angle * kPi / 180, phi = accelerationAngle * kPi / 180;
    f.vx = speed * std::cos(theta), f.vy = speed * std::sin(theta);
    f.ax = acceleration * std::cos(phi), f.ay = acceleration * std::sin(phi);
    // Beyond 100 the root of a negative number would make every later position NaN.
    f.restitution = std::sqrt(1 - std::clamp(damping, 0.0, 100.0) / 100);
    f.bounce = bounce;
    return f;
}

bool StepFlight(CToyFlight& f, double dt, const CToyBounds& b) {
    double dx = dt * (f.vx + f.ax * dt / 2), dy = dt * (f.vy + f.ay * dt / 2);
    double oldX = f.x, oldY = f.y;
    f.x += dx, f.y += dy;
    f.vx += f.ax * dt, f.vy += f.ay * dt;
    bool outX = f.x < b.left || f.x > b.right, outY = f.y < b.top || f.y > b.bottom;
    if (!outX && !outY) return true;
    f.x = std::clamp(f.x, b.left, std::max(b.left, b.right));
    f.y = std::clamp(f.y, b.top, std::max(b.top, b.bottom));
    if (!f.bounce) return false;
    f.vx *= f.restitution, f.vy *= f.restitution;
    if (outX) f.vx = -f.vx;
    if (outY) f.vy = -f.vy;
    bool barelyMoved = std::fabs(f.x - oldX) < 1 && std::fabs(f.y - oldY) <= 1;
    if (barelyMoved && Resting(f.x, b.left, b.right, f.vx, f.ax) && Resting(f.y, b.top, b.bottom, f.vy, f.ay))
        return false;
    return true;
}

}  // namespace vantor::hostlib
