/*
 * Copies between plain double arrays and the fixed-size records. On the way in, the code is
 * settled from the dimensions before elements are copied; on the way out, mat_size or vect_length
 * recovers the counts from it. The two matrix pairs differ in index order alone.
 */
#include "linalg/vmmatlab.h"

#include "host/myerror.h"

SMatrixT MATLAB2SMat(const double* array, int rows, int cols) {
  SMatrixT M{};
  M.format = roco_format(rows, 1, 1, cols);
  for (int j = 0; j < cols; ++j) {
    // Columns are contiguous: in a 3x4 matrix, element [1][2] comes from index 1 + 2 * 3 = 7.
    for (int i = 0; i < rows; ++i) M.values[i][j] = array[i + j * rows];
  }
  return M;
}

void SMat2MATLAB(double* array, SMatrixT M) {
  unsigned rows = 0, cols = 0;
  mat_size(&rows, &cols, M);
  for (unsigned j = 0; j < cols; ++j) {
    for (unsigned i = 0; i < rows; ++i) array[i + j * rows] = M.values[i][j];
  }
}

SMatrixT C2SMat(const double* array, int rows, int cols) {
  SMatrixT M{};
  M.format = roco_format(rows, 1, 1, cols);
  for (int i = 0; i < rows; ++i) {
    // Rows are contiguous: in a 3x4 matrix, element [1][2] comes from index 1 * 4 + 2 = 6.
    for (int j = 0; j < cols; ++j) M.values[i][j] = array[i * cols + j];
  }
  return M;
}

void SMat2C(double* array, SMatrixT M) {
  unsigned rows = 0, cols = 0;
  mat_size(&rows, &cols, M);
  for (unsigned i = 0; i < rows; ++i) {
    for (unsigned j = 0; j < cols; ++j) array[i * cols + j] = M.values[i][j];
  }
}

SVectorT MATLAB2SVect(const double* array, int length) {
  if (length != 3 && length != 4) {
    SetP("unknown", "vmmatlab", 27, FullError)(6, "Incompatible vector length");
  }
  SVectorT v{};
  v.format = length == 3 ? 2 : 4;
  for (int i = 0; i < length; ++i) v.values[i] = array[i];
  return v;
}

void SVect2MATLAB(double* array, SVectorT v) {
  const int n = vect_length(v);
  for (int i = 0; i < n; ++i) array[i] = v.values[i];
}
