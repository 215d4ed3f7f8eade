#include <cstddef>
#include <cstdlib>

#include "host/myerror.h"
#include "linalg/genmat.h"

namespace {

void ReleaseRows(double** row, int count) {
  for (int i = 0; i < count; ++i) std::free(row[i]);
  std::free(row);
}

}  // namespace

GeneralMatrixT AllocGenMat(int m, int n) {
  if (m == 0 && n == 0) return GeneralMatrixT{nullptr, 0, 0, GenMatMagic};
  // A negative size is a count no allocator grants. Zero counts still get
  // one element, so that the row array and the rows of a proper matrix are
  // never null.
  auto** row = m < 0 ? nullptr
                     : static_cast<double**>(std::calloc(m > 0 ? std::size_t(m) : 1, sizeof(double*)));
  if (row == nullptr) {
    SetP("unknown", "genmatm", 50, FullError)(1, "Out of Memory");
  }
  if (n < 0) {
    std::free(row);
    SetP("unknown", "genmatm", 56, FullError)(1, "Out of Memory");
  }
  const std::size_t cols = n > 0 ? static_cast<std::size_t>(n) : 1;
  for (int i = 0; i < m; ++i) {
    row[i] = static_cast<double*>(std::calloc(cols, sizeof(double)));
    if (row[i] == nullptr) {
      ReleaseRows(row, i);
      SetP("unknown", "genmatm", 56, FullError)(1, "Out of Memory");
    }
  }
  return GeneralMatrixT{row, m, n, GenMatMagic};
}

GeneralMatrixT ReallocGenMat(GeneralMatrixT* M, unsigned m, unsigned n) {
  if (M == nullptr) return AllocGenMat(static_cast<int>(m), static_cast<int>(n));
  if (!ProperGenMatQ(*M)) {
    SetP("unknown", "genmatm", 71, FullMessage)(0, "Warning: Attempting to free an improper matrix");
    *M = AllocGenMat(static_cast<int>(m), static_cast<int>(n));
    return *M;
  }
  if (static_cast<unsigned>(M->m) == m && static_cast<unsigned>(M->n) == n) return *M;
  FreeGenMat(M);
  *M = AllocGenMat(static_cast<int>(m), static_cast<int>(n));
  return *M;
}

GeneralMatrixT ReallocGenMatM(GeneralMatrixT* M, GeneralMatrixT A) {
  if (M == nullptr) return AllocGenMat(A.m, A.n);
  if (SameGenMatQ(*M, A)) return A;
  return ReallocGenMat(M, static_cast<unsigned>(A.m), static_cast<unsigned>(A.n));
}

void FreeGenMat(GeneralMatrixT* M) {
  if (M == nullptr || M->row == nullptr || !ProperGenMatQ(*M)) {
    SetP("unknown", "genmatm", 100, FullMessage)(0, "Warning: Attempting to free an improper matrix");
    return;
  }
  ReleaseRows(M->row, M->m);
  *M = GeneralMatrixT{nullptr, 0, 0, 0.0};
}
