// Access to rows and columns (counted from 1), the 3x4 camera-matrix helpers
// and the 3x4 loader.
#pragma once

#include "linalg/vmaux.h"

SVectorT SMatRow(SMatrixT M, int row);
SVectorT SMatColumn(SMatrixT M, int col);
SMatrixT SetSMatRow(SMatrixT M, int row, SVectorT v);
SMatrixT SetSMatColumn(SMatrixT M, int col, SVectorT v);
// The 3x3 block of M starting at column `offset`. An offset outside 0..1
// prints "expected column offset 0-1, got %i" and copies only the columns
// that lie inside 0..3; the others are 0.
SMatrixT Submatrix3x3(SMatrixT M, int offset);
// [M | v] of a 3x3 matrix and a 3-vector.
SMatrixT Compose3x4Mat(SMatrixT M, SVectorT v);

// Three lines of four numbers; any whitespace separates them.
SMatrixT Load3x4Mat(const char* name);
