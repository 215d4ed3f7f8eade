/*
 * Reads and replaces single rows and columns of small matrices, splits and joins 3x4 matrices, and
 * loads them from text. Matrices and vectors travel by value, so the setters change a copy and
 * return it. Row and column numbers start at 1 and are checked against the shape from mat_size
 * before they index the zero-based values.
 */
#include "linalg/mat3x4.h"

#include <cstdio>
#include <memory>

#include "host/myerror.h"

namespace {

struct CloseFile {
  // Runs for an open file only, since unique_ptr skips the deleter on null.
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

SMatrixT Load3x4Mat(const char* name) {
  std::unique_ptr<std::FILE, CloseFile> file(std::fopen(name, "r"));
  if (!file) {
    SetP("unknown", "mat3x4", 32, FullError)(2, "cannot open file %s", name);
  }
  SMatrixT M{};
  M.format = 8;
  for (int i = 0; i < 3; ++i) {
    double* r = M.values[i];
    const int got = std::fscanf(file.get(), "%lg %lg %lg %lg\n", &r[0], &r[1], &r[2], &r[3]);
    if (got != 4) {
      // Closes the file first, so nothing stays open whichever way the error leaves.
      file.reset();
      SetP("unknown", "mat3x4", 40, FullError)(2, "cannot read matrix, expected 4 items, got %i", got);
    }
  }
  return M;
}

SMatrixT Submatrix3x3(SMatrixT M, int offset) {
  if (offset > 1 || offset < 0) {
    // This is a message, not an error, so the copy below must cope with a bad offset.
    SetP("unknown", "mat3x4", 54, FullMessage)(1, "expected column offset 0-1, got %i", offset);
  }
  SMatrixT S{};
  S.format = 6;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const int c = offset + j;
      // With offset 2, columns 2 and 3 are copied, while c = 4 is skipped and leaves the last
      // column 0.
      if (c >= 0 && c < 4) S.values[i][j] = M.values[i][c];
    }
  }
  return S;
}

SMatrixT Compose3x4Mat(SMatrixT M, SVectorT v) {
  if (M.format != 6) {
    SetP("unknown", "mat3x4", 70, FullError)(7, "Incompatible matrix size");
  }
  if (v.format != 2) {
    SetP("unknown", "mat3x4", 73, FullError)(6, "Incompatible vector length");
  }
  SMatrixT R{};
  R.format = 8;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) R.values[i][j] = M.values[i][j];
    R.values[i][3] = v.values[i];
  }
  return R;
}

SVectorT SMatColumn(SMatrixT M, int col) {
  unsigned rows = 0, cols = 0;
  mat_size(&rows, &cols, M);
  if (col < 1 || col > static_cast<int>(cols)) {
    SetP("unknown", "mat3x4", 103, FullError)(9, "Wrong column %i", col);
  }
  SVectorT v{};
  // The vector code depends on the column's length: a column of a 3x4 matrix gets code 2, the
  // 3-vector.
  v.format = column_format(static_cast<int>(rows), static_cast<int>(cols));
  for (unsigned i = 0; i < rows; ++i) v.values[i] = M.values[i][col - 1];
  return v;
}

SVectorT SMatRow(SMatrixT M, int row) {
  unsigned rows = 0, cols = 0;
  mat_size(&rows, &cols, M);
  if (row < 1 || row > static_cast<int>(rows)) {
    SetP("unknown", "mat3x4", 122, FullError)(9, "Wrong row %i", row);
  }
  SVectorT v{};
  v.format = row_format(static_cast<int>(rows), static_cast<int>(cols));
  for (unsigned j = 0; j < cols; ++j) v.values[j] = M.values[row - 1][j];
  return v;
}

SMatrixT SetSMatRow(SMatrixT M, int row, SVectorT v) {
  unsigned rows = 0, cols = 0;
  mat_size(&rows, &cols, M);
  // Comes before the index check, so a call wrong in both ways reports the length.
  if (vect_length(v) != static_cast<int>(cols)) {
    SetP("unknown", "mat3x4", 134, FullError)(6, "Incompatible vector length");
  }
  if (row < 1 || row > static_cast<int>(rows)) {
    SetP("unknown", "mat3x4", 142, FullError)(9, "Wrong row %i", row);
  }
  for (unsigned j = 0; j < cols; ++j) M.values[row - 1][j] = v.values[j];
  return M;
}

SMatrixT SetSMatColumn(SMatrixT M, int col, SVectorT v) {
  unsigned rows = 0, cols = 0;
  mat_size(&rows, &cols, M);
  // A column holds one value per row, hence the comparison with rows.
  if (vect_length(v) != static_cast<int>(rows)) {
    SetP("unknown", "mat3x4", 154, FullError)(6, "Incompatible vector length");
  }
  if (col < 1 || col > static_cast<int>(cols)) {
    SetP("unknown", "mat3x4", 162, FullError)(9, "Wrong column %i", col);
  }
  for (unsigned i = 0; i < rows; ++i) M.values[i][col - 1] = v.values[i];
  return M;
}
