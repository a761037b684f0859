#pragma once
// A damped spring (response = the undamped period in seconds, damping = the damping
// fraction) as an easing curve for Qt's animations, and the time it takes to settle.
// Qt has no spring easing. A custom easing curve takes only a plain function, so each
// distinct spring gets one of a fixed number of slots, each slot a function over its own
// spring; once they are all taken, a further spring eases instead and says so in the log.

#include <QEasingCurve>

namespace Spring {

struct Curve {
  QEasingCurve easing;
  int durationMs;
};

// Position of the spring at t seconds, from 0 towards 1.
double position(double response, double damping, double t);

Curve curve(double response, double damping);

}  // namespace Spring
