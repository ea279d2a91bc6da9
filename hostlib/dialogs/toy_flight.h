// The desktop toy's flight: the window's centre thrown with a speed and an acceleration,
// kept inside the work area shrunk by half the window, bouncing off its edges with the
// restitution the damping leaves, until it comes to rest.
#pragma once

namespace vantor::hostlib {

struct CToyBounds {
    double left = 0, top = 0, right = 0, bottom = 0;  // where the centre may be
};

struct CToyFlight {
    double x = 0, y = 0;    // the centre
    double vx = 0, vy = 0;  // pixels per second
    double ax = 0, ay = 0;  // pixels per second squared
    double restitution = 1;
    bool bounce = false;
};

// Angles in degrees (screen axes, y downward); damping is a percentage, clamped to 0..100.
CToyFlight StartFlight(double x, double y, double speed, double angle, double acceleration, double accelerationAngle,
                       double damping, bool bounce);

// Advances the flight by dt seconds; false when it has ended (the centre is then on the bounds).
bool StepFlight(CToyFlight& flight, double dt, const CToyBounds& bounds);

}  // namespace vantor::hostlib
