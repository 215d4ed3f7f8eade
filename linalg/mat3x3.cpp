/*
 * Builds, combines, inverts, loads and prints matrices of up to 4x4, passed and returned by value.
 * A format code stands for the shape: mat_size turns it into rows and columns, and roco_format
 * finds the code of a result and refuses shapes that have none. The loops run over the shape, so
 * results built from a zeroed matrix keep 0 outside it. Inversion and printing lend the rows to
 * the general matrix routines through a header instead of copying them to the heap.
 */
#include "linalg/mat3x3.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "host/myerror.h"
#include "linalg/genmat.h"
#include "linalg/mat3x4.h"
#include "linalg/vect3.h"

namespace {

// unique_ptr calls its deleter for non-null pointers only, so a failed fopen never reaches fclose.
struct CloseFile {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// A header over the rows of a small matrix, for the general operations.
struct SMatView {
  // The header points to this array and the array into *M, so a view must not outlive its matrix
  // or be copied.
  double* rows[4];
  GeneralMatrixT header;

  explicit SMatView(SMatrixT* M) {
    unsigned m = 0, n = 0;
    mat_size(&m, &n, *M);
    for (int i = 0; i < 4; ++i) rows[i] = M->values[i];
    header = GeneralMatrixT{rows, static_cast<int>(m), static_cast<int>(n), GenMatMagic};
  }
};

}  // namespace

SMatrixT Cons3x3Mat(double a1, double a2, double a3, double a4, double a5, double a6, double a7,
                    double a8, double a9) {
  return SMatrixT{6, {{a1, a2, a3, 0}, {a4, a5, a6, 0}, {a7, a8, a9, 0}, {0, 0, 0, 0}}};
}

SMatrixT ConsSMatValues(int rows, int cols, const double* values, int count) {
  SMatrixT M{};
  // Passing this check is not enough: 2x3 gets through and is refused by roco_format below.
  if (rows < 1 || rows > 4 || cols < 1 || cols > 4) {
    SetP("unknown", "mat3x3", 70, FullError)(10, "Matrix of unsupported size (%i x %i)", rows, cols);
  }
  M.format = roco_format(rows, 1, 1, cols);
  // With 4 columns, k = 6 lands in row 1, column 2, counted from 0.
  for (int k = 0; k < rows * cols && k < count; ++k) M.values[k / cols][k % cols] = values[k];
  return M;
}

SMatrixT MulSMatConst(SMatrixT M, double k) {
  unsigned rows = 0, cols = 0;
  mat_size(&rows, &cols, M);
  for (unsigned i = 0; i < rows; ++i) {
    for (unsigned j = 0; j < cols; ++j) M.values[i][j] *= k;
  }
  return M;
}

SMatrixT SumSMat(SMatrixT A, SMatrixT B) {
  // Equal codes mean equal shapes, so the size of A serves for both operands.
  if (A.format != B.format) {
    SetP("unknown", "mat3x3", 237, FullError)(7, "Incompatible matrix sizes");
  }
  unsigned rows = 0, cols = 0;
  mat_size(&rows, &cols, A);
  for (unsigned i = 0; i < rows; ++i) {
    for (unsigned j = 0; j < cols; ++j) A.values[i][j] += B.values[i][j];
  }
  return A;
}

SMatrixT SubSMat(SMatrixT A, SMatrixT B) {
  if (A.format != B.format) {
    SetP("unknown", "mat3x3", 252, FullError)(7, "Incompatible matrix sizes");
  }
  unsigned rows = 0, cols = 0;
  mat_size(&rows, &cols, A);
  for (unsigned i = 0; i < rows; ++i) {
    for (unsigned j = 0; j < cols; ++j) A.values[i][j] -= B.values[i][j];
  }
  return A;
}

SMatrixT MulSMat(SMatrixT A, SMatrixT B) {
  unsigned rA = 0, cA = 0, rB = 0, cB = 0;
  mat_size(&rA, &cA, A);
  mat_size(&rB, &cB, B);
  SMatrixT Q{};
  // Refuses unequal inner sizes before the loops run; 3x3 times 3x4 yields code 8.
  Q.format = roco_format(static_cast<int>(rA), static_cast<int>(cA), static_cast<int>(rB),
                         static_cast<int>(cB));
  for (unsigned i = 0; i < rA; ++i) {
    for (unsigned j = 0; j < cB; ++j) {
      double sum = 0.0;
      for (unsigned k = 0; k < cA; ++k) sum += A.values[i][k] * B.values[k][j];
      Q.values[i][j] = sum;
    }
  }
  return Q;
}

SMatrixT TransposeSMat(SMatrixT M) {
  // Result code per code of M; 0 marks the codes without a transpose.
  static constexpr int kTransposed[10] = {0, 1, 3, 2, 5, 4, 6, 7, 9, 8};
  // Must come before the table lookup, which the code indexes directly.
  if (M.format < 1 || M.format > 9) {
    SetP("unknown", "mat3x3", 161, FullError)(5, "Unknown vector format");
    return M;
  }
  unsigned rows = 0, cols = 0;
  mat_size(&rows, &cols, M);
  SMatrixT T{};
  T.format = kTransposed[M.format];
  for (unsigned i = 0; i < rows; ++i) {
    for (unsigned j = 0; j < cols; ++j) T.values[j][i] = M.values[i][j];
  }
  return T;
}

double DetSMat(SMatrixT M) {
  if (M.format == 7) {
    SetP("unknown", "mat3x3", 134, FullError)(8, "4x4 determinant unimplemented");
  }
  if (M.format != 6) {
    SetP("unknown", "mat3x3", 137, FullError)(7, "Incompatible matrix size");
  }
  // Triple product: rows (1,2,3), (0,1,4), (5,6,0) give the cross product (-24,20,-5) and the
  // determinant -24+40-15 = 1.
  return DotSVect(SMatRow(M, 1), CrossSVect(SMatRow(M, 2), SMatRow(M, 3)));
}

SMatrixT InvSMat(SMatrixT M) {
  if (M.format == 8) {
    SetP("unknown", "mat3x3", 181, FullError)(9, "Matrix is not square");
  }
  // Copying M gives the target its format code and shape; the inverse then overwrites the values.
  SMatrixT result = M;
  SMatView operand(&M);
  SMatView target(&result);
  InverseGenMat(&target.header, operand.header);
  return result;
}

SMatrixT PNormSMat(SMatrixT M) {
  unsigned rows = 0, cols = 0;
  mat_size(&rows, &cols, M);
  // A copy, because the loop turns this element itself into 1.
  const double x = M.values[rows - 1][cols - 1];
  if (std::fabs(x) > NormalizationThreshold) {
    for (unsigned i = 0; i < rows; ++i) {
      for (unsigned j = 0; j < cols; ++j) M.values[i][j] /= x;
    }
  } else {
    SetP("unknown", "mat3x3", 222, FullMessage)(0, "Failed to normalize a projective matrix");
  }
  return M;
}

SMatrixT Load3x3Mat(const char* name) {
  std::unique_ptr<std::FILE, CloseFile> file(std::fopen(name, "r"));
  if (!file) {
    SetP("unknown", "mat3x3", 91, FullError)(2, "cannot open file %s", name);
  }
  SMatrixT M{};
  M.format = 6;
  for (int i = 0; i < 3; ++i) {
    double* r = M.values[i];
    // The count is 3 on success, less when a non-number or the end interrupts the line.
    const int got = std::fscanf(file.get(), "%lg %lg %lg\n", &r[0], &r[1], &r[2]);
    if (got != 3) {
      // Closed before the report, so the descriptor does not depend on how the error leaves the
      // function.
      file.reset();
      SetP("unknown", "mat3x3", 98, FullError)(2, "cannot read matrix, expected 3 items, got %i", got);
    }
  }
  return M;
}

void PrintSMat(SMatrixT M, const char* name) {
  SMatView view(&M);
  PrintGenMat(view.header, name, nullptr);
}

void PrintSVect(SVectorT v, const char* name) {
  // Presents the vector as a matrix of one row.
  double* row[1] = {v.values};
  const GeneralMatrixT header{row, 1, vect_length(v), GenMatMagic};
  PrintGenMat(header, name, nullptr);
}
