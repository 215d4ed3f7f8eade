/*
 * Arithmetic on short vectors taken by value, so an operation can work in its parameter and leave
 * the caller's vector as it was. The format code does two jobs: it sets the loop bound through
 * vect_length, and comparing two codes tests whether operands match. SVectLength supplies the
 * divisor for NormSVect.
 */
#include "linalg/vect3.h"

#include <cmath>

#include "host/myerror.h"

SVectorT Cons3Vect(double a, double b, double c) { return SVectorT{2, {a, b, c, 0.0}}; }

SVectorT Cons4Vect(double a, double b, double c, double d) { return SVectorT{4, {a, b, c, d}}; }

SVectorT MulSVectConst(SVectorT v, double k) {
  const int n = vect_length(v);
  for (int i = 0; i < n; ++i) v.values[i] *= k;
  return v;
}

double DotSVect(SVectorT a, SVectorT b) {
  if (a.format != b.format) {
    SetP("unknown", "vect3", 85, FullError)(6, "Incompatible vector lengths");
  }
  const int n = vect_length(a);
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += a.values[i] * b.values[i];
  return sum;
}

SVectorT CrossSVect(SVectorT a, SVectorT b) {
  if (a.format != b.format) {
    SetP("unknown", "vect3", 98, FullError)(6, "Incompatible vector lengths");
  }
  // The codes are already known to be equal, so testing a's length covers b as well.
  if (vect_length(a) != 3) {
    SetP("unknown", "vect3", 101, FullError)(6, "Cross product is only defined for 3-vectors");
  }
  const double* x = a.values;
  const double* y = b.values;
  // For (1, 0, 0) and (0, 1, 0) only x[0] * y[1] is nonzero, giving (0, 0, 1).
  return SVectorT{2, {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2],
                      x[0] * y[1] - x[1] * y[0], 0.0}};
}

double SVectLength(SVectorT v) {
  const int n = vect_length(v);
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += v.values[i] * v.values[i];
  return std::sqrt(sum);
}

SVectorT SumSVect(SVectorT a, SVectorT b) {
  if (a.format != b.format) {
    SetP("unknown", "vect3", 127, FullError)(6, "Incompatible vector lengths");
  }
  const int n = vect_length(a);
  for (int i = 0; i < n; ++i) a.values[i] += b.values[i];
  return a;
}

SVectorT SubSVect(SVectorT a, SVectorT b) {
  if (a.format != b.format) {
    SetP("unknown", "vect3", 141, FullError)(6, "Incompatible vector lengths");
  }
  const int n = vect_length(a);
  for (int i = 0; i < n; ++i) a.values[i] -= b.values[i];
  return a;
}

SVectorT NormSVect(SVectorT v) {
  const int n = vect_length(v);
  // Taken before the loop, which overwrites v: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
  const double length = SVectLength(v);
  for (int i = 0; i < n; ++i) v.values[i] /= length;
  return v;
}

SVectorT PNormSVect(SVectorT v) {
  const int n = vect_length(v);
  const double x = v.values[n - 1];
  // With a last value of 2, (4, 6, 2) becomes (2, 3, 1).
  if (std::fabs(x) > NormalizationThreshold) {
    for (int i = 0; i < n; ++i) v.values[i] /= x;
  } else {
    SetP("unknown", "vect3", 168, FullMessage)(0, "Failed to normalize a point at infinity");
  }
  return v;
}
