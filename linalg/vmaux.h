// Small fixed-size matrices and vectors of the projective geometry, and the
// format codes that carry their shapes.
//
// Both records are plain values, passed and returned by value. Every
// operation checks and computes shapes through the format codes; a failed
// check is reported through SetP/FullError and ends the call.
//
//   code  shape      code  shape      code  shape
//     1   1x1          4   1x4          7   4x4
//     2   1x3          5   4x1          8   3x4
//     3   3x1          6   3x3          9   4x3
//
// No shape with a dimension of 2 has a code, and 0 is never valid. Vectors
// have no orientation: code 2 is a 3-vector, code 4 a 4-vector.
#pragma once

struct SMatrixT {
  int format;
  double values[4][4];  // [row][column] from 0; only the coded shape counts
};

struct SVectorT {
  int format;
  double values[4];
};

// Below this magnitude a homogeneous coordinate is taken as zero by the
// projective normalizations (PNormSVect, PNormSMat) and a matrix is printed
// unscaled (PrintGenMat): the smallest positive normal double.
constexpr double NormalizationThreshold = 2.2250738585072014e-308;

extern const SMatrixT Zero3x3Matrix;
extern const SMatrixT Zero3x4Matrix;
extern const SMatrixT Zero4x3Matrix;
extern const SMatrixT Zero4x4Matrix;
extern const SMatrixT Unit3x3Matrix;
extern const SMatrixT Unit4x4Matrix;
extern const SVectorT Zero3Vect;
extern const SVectorT Zero4Vect;

// Code of a row of `cols` elements (1, 3 or 4 -> 1, 2, 4); `rows` only
// appears in the report.
int row_format(int rows, int cols);
// Code of a column of `rows` elements; `cols` only appears in the report.
int column_format(int rows, int cols);
// Code of the rows x cols product of a rows x k1 and a k2 x cols matrix;
// k1 = k2 = 1 asks for the code of a plain shape.
int roco_format(int rows, int k1, int k2, int cols);
// Row and column counts of M's code.
void mat_size(unsigned* rows, unsigned* cols, SMatrixT M);
// 3 for code 2, 4 for code 4.
int vect_length(SVectorT v);
