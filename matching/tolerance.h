// The tolerance test of the map filters, as M-code compares: the double
// difference against a double (or integer) tolerance in double precision,
// against a single tolerance in single precision.
#pragma once

#include <cmath>
#include <limits>

struct ToleranceT {
  double pixels;        // >= 0, may be Inf
  bool singlePrecision;  // the tolerance was a single
};

// |a - b| <= tolerance; false when either is NaN (and for Inf - Inf).
inline bool WithinTolerance(double a, double b, const ToleranceT& tolerance) {
  const double difference = std::fabs(a - b);
  if (!tolerance.singlePrecision) return difference <= tolerance.pixels;
  // Beyond the single range the difference rounds to Inf (and the cast
  // would be undefined).
  const float narrow = difference > std::numeric_limits<float>::max()
                           ? std::numeric_limits<float>::infinity()
                           : static_cast<float>(difference);
  return narrow <= static_cast<float>(tolerance.pixels);
}
