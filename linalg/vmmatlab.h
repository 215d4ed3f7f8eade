// Small matrices and vectors to and from plain arrays of doubles, in the
// column-major order of the host's arrays (MATLAB*) or row-major (C*). The
// arrays are the caller's and hold at least the shape's element count.
#pragma once

#include "linalg/vmaux.h"

SMatrixT MATLAB2SMat(const double* array, int rows, int cols);
void SMat2MATLAB(double* array, SMatrixT M);
SMatrixT C2SMat(const double* array, int rows, int cols);
void SMat2C(double* array, SMatrixT M);
SVectorT MATLAB2SVect(const double* array, int length);
void SVect2MATLAB(double* array, SVectorT v);
