/*
 * Packs equal-length vectors into the rows or columns of a zeroed matrix and multiplies a matrix
 * by a vector, leaving shape checks to roco_format.
 */
#include "linalg/mat3x3vect.h"

#include "host/myerror.h"

SMatrixT ConsSMatRowsArray(int count, const SVectorT* v, int supplied) {
  SMatrixT M{};
  const int len = vect_length(v[0]);
  M.format = roco_format(count, 1, 1, len);
  // Both limits matter: count bounds the shape, supplied bounds the array.
  for (int i = 0; i < count && i < supplied; ++i) {
    if (vect_length(v[i]) != len) {
      SetP("unknown", "mat3x3vect", 34, FullError)(6, "Incompatible vector length");
    }
    for (int j = 0; j < len; ++j) M.values[i][j] = v[i].values[j];
  }
  return M;
}

SMatrixT ConsSMatColumnsArray(int count, const SVectorT* v, int supplied) {
  SMatrixT M{};
  const int len = vect_length(v[0]);
  M.format = roco_format(len, 1, 1, count);
  for (int i = 0; i < count && i < supplied; ++i) {
    if (vect_length(v[i]) != len) {
      SetP("unknown", "mat3x3vect", 63, FullError)(6, "Incompatible vector length");
    }
    for (int j = 0; j < len; ++j) M.values[j][i] = v[i].values[j];
  }
  return M;
}

SVectorT MulSMatVect(SMatrixT M, SVectorT v) {
  unsigned rows = 0, cols = 0;
  mat_size(&rows, &cols, M);
  SVectorT r{};
  // Treats v as a 1 x n row, so its length must equal the column count; a 3x4 matrix and a
  // 4-vector give a 3-vector, code 2.
  r.format = roco_format(1, vect_length(v), static_cast<int>(cols), static_cast<int>(rows));
  for (unsigned i = 0; i < rows; ++i) {
    double sum = 0.0;
    for (unsigned j = 0; j < cols; ++j) sum += M.values[i][j] * v.values[j];
    r.values[i] = sum;
  }
  return r;
}
