// Small matrix construction, arithmetic, determinant, transpose, inverse,
// projective normalization, the 3x3 loader and printing.
#pragma once

#include "linalg/vmaux.h"

// Code 6 with rows (a1, a2, a3), (a4, a5, a6), (a7, a8, a9); the other
// elements are 0.
SMatrixT Cons3x3Mat(double a1, double a2, double a3, double a4, double a5, double a6, double a7,
                    double a8, double a9);

// A rows x cols matrix filled row after row from `count` values; elements
// beyond them (and beyond the shape) are 0. Use ConsSMat.
SMatrixT ConsSMatValues(int rows, int cols, const double* values, int count);

// ConsSMat(rows, cols, v1, v2, ...): the values fill the matrix row after
// row. Sizes outside 1..4 stop with "Matrix of unsupported size".
template <class... D>
SMatrixT ConsSMat(int rows, int cols, D... values) {
  const double list[] = {static_cast<double>(values)..., 0.0};
  return ConsSMatValues(rows, cols, list, static_cast<int>(sizeof...(D)));
}

SMatrixT MulSMatConst(SMatrixT M, double k);
SMatrixT SumSMat(SMatrixT A, SMatrixT B);
SMatrixT SubSMat(SMatrixT A, SMatrixT B);
SMatrixT MulSMat(SMatrixT A, SMatrixT B);
SMatrixT TransposeSMat(SMatrixT M);
// 3x3 only; 4x4 stops with "4x4 determinant unimplemented".
double DetSMat(SMatrixT M);
// Through the general inverse, without heap matrices for the operand or the
// result. 3x4 stops with "Matrix is not square", the other non-square codes
// with "Not a square matrix", an all-zero row with "Singular matrix".
SMatrixT InvSMat(SMatrixT M);
// Divides by the last element of the shape; when that is not above
// NormalizationThreshold in magnitude (or NaN), prints "Failed to normalize
// a projective matrix" and returns M unchanged.
SMatrixT PNormSMat(SMatrixT M);

// Three lines of three numbers; any whitespace separates them.
SMatrixT Load3x3Mat(const char* name);

// Through PrintGenMat with the default element format.
void PrintSMat(SMatrixT M, const char* name);
void PrintSVect(SVectorT v, const char* name);
