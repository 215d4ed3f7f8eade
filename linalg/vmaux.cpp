/*
 * Translates between shapes and format codes, and defines the shared zero and unit constants. The
 * three *_format functions turn dimensions into a code, while mat_size and vect_length turn a code
 * back into the counts that loops run over. A shape or code outside the tables is reported through
 * SetP.
 */
#include "linalg/vmaux.h"

#include "host/myerror.h"

const SMatrixT Zero3x3Matrix = {6, {}};
const SMatrixT Zero3x4Matrix = {8, {}};
const SMatrixT Zero4x3Matrix = {9, {}};
const SMatrixT Zero4x4Matrix = {7, {}};
// The fourth row and column lie outside the 3x3 shape and stay zero.
const SMatrixT Unit3x3Matrix = {6, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}}};
const SMatrixT Unit4x4Matrix = {7, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
const SVectorT Zero3Vect = {2, {0, 0, 0, 0}};
const SVectorT Zero4Vect = {4, {0, 0, 0, 0}};

namespace {

// Code of a one-dimensional shape of n elements; 0 for n without one.
int LineCode(int n) {
  switch (n) {
    case 1: return 1;
    case 3: return 2;
    case 4: return 4;
    default: return 0;
  }
}

bool InSizeRange(int n) { return n >= 1 && n <= 4; }

}  // namespace

int row_format(int rows, int cols) {
  if (!InSizeRange(cols)) {
    SetP("unknown", "vmaux", 23, FullError)(5, "Unknown matrix format (%ix%i)", rows, cols);
  }
  // A size of 2 passes the range test but has no code, so it is turned away separately before
  // LineCode would give 0.
  if (cols == 2) {
    SetP("unknown", "vmaux", 27, FullError)(5, "Unknown matrix format (%ix%i)", rows, cols);
  }
  return LineCode(cols);
}

int column_format(int rows, int cols) {
  if (!InSizeRange(rows)) {
    SetP("unknown", "vmaux", 42, FullError)(5, "Unknown matrix format (%ix%i)", rows, cols);
  }
  if (rows == 2) {
    SetP("unknown", "vmaux", 46, FullError)(5, "Unknown matrix format (%ix%i)", rows, cols);
  }
  // Three rows give 2, the vector code without orientation, not the matrix code 3 that roco_format
  // gives for 3x1.
  return LineCode(rows);
}

int roco_format(int rows, int k1, int k2, int cols) {
  // The inner sizes only have to agree and do not affect the code: 3x4 times 4x3 is 3x3, code 6.
  if (k1 != k2) {
    SetP("unknown", "vmaux", 67, FullError)(7, "Matrices are incompatible for row-column operation");
  }
  if (!InSizeRange(rows) || !InSizeRange(cols)) {
    SetP("unknown", "vmaux", 70, FullError)(5, "Unknown matrix format (%ix%i)", rows, cols);
  }
  int code = 0;
  if (rows == 1) {
    code = LineCode(cols);
  } else if (cols == 1) {
    code = rows == 3 ? 3 : rows == 4 ? 5 : 0;
  } else if (rows == 3) {
    code = cols == 3 ? 6 : cols == 4 ? 8 : 0;
  } else if (rows == 4) {
    code = cols == 3 ? 9 : cols == 4 ? 7 : 0;
  }
  // Shapes with a dimension of 2 match no case above and arrive here with 0.
  if (code == 0) {
    SetP("unknown", "vmaux", 74, FullError)(5, "Unknown matrix format (%ix%i)", rows, cols);
  }
  return code;
}

void mat_size(unsigned* rows, unsigned* cols, SMatrixT M) {
  // Both tables are indexed by code, with entry 0 as filler; code 8 reads 3 rows and 4 columns.
  static constexpr unsigned kRows[10] = {0, 1, 1, 3, 1, 4, 3, 4, 3, 4};
  static constexpr unsigned kCols[10] = {0, 1, 3, 1, 4, 1, 3, 4, 4, 3};
  if (M.format < 1 || M.format > 9) {
    SetP("unknown", "vmaux", 118, FullError)(5, "Unknown matrix format: %i", M.format);
    return;
  }
  *rows = kRows[M.format];
  *cols = kCols[M.format];
}

int vect_length(SVectorT v) {
  if (v.format == 2) return 3;
  if (v.format == 4) return 4;
  SetP("unknown", "vmaux", 134, FullError)(5, "Unknown vector format: %i", v.format);
  return 0;
}
