// Operations on 3- and 4-vectors. Each loops over vect_length of its first
// argument; binary operations require both codes to be equal.
#pragma once

#include "linalg/vmaux.h"

SVectorT Cons3Vect(double a, double b, double c);  // (a, b, c, 0), code 2
SVectorT Cons4Vect(double a, double b, double c, double d);
SVectorT MulSVectConst(SVectorT v, double k);
double DotSVect(SVectorT a, SVectorT b);
SVectorT CrossSVect(SVectorT a, SVectorT b);  // 3-vectors only
double SVectLength(SVectorT v);
SVectorT SumSVect(SVectorT a, SVectorT b);
SVectorT SubSVect(SVectorT a, SVectorT b);
// Unit length; a zero vector gives non-numbers.
SVectorT NormSVect(SVectorT v);
// Divides by the last value so that it becomes 1. When that value is not
// above NormalizationThreshold in magnitude (or is NaN), prints "Failed to
// normalize a point at infinity" and returns v unchanged.
SVectorT PNormSVect(SVectorT v);
