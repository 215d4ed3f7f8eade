#include <cmath>
#include <utility>

#include "host/myerror.h"
#include "linalg/genmat.h"

int LU_DecompB(double** a, double* vv, int n, int* indx) {
  int d = 1;
  for (int i = 0; i < n; ++i) {
    double big = 0.0;
    for (int j = 0; j < n; ++j) {
      const double t = std::fabs(a[i][j]);
      if (t > big) big = t;
    }
    if (big == 0.0) {
      SetP("unknown", "genblu", 50, FullError)(10, "Singular matrix");
    }
    vv[i] = 1.0 / big;
  }
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < j; ++i) {
      double sum = a[i][j];
      for (int k = 0; k < i; ++k) sum -= a[i][k] * a[k][j];
      a[i][j] = sum;
    }
    double big = 0.0;
    int imax = j;  // kept when no candidate compares (all of them NaN)
    for (int i = j; i < n; ++i) {
      double sum = a[i][j];
      for (int k = 0; k < j; ++k) sum -= a[i][k] * a[k][j];
      a[i][j] = sum;
      const double dum = vv[i] * std::fabs(sum);
      if (dum >= big) {
        big = dum;
        imax = i;
      }
    }
    if (imax != j) {
      for (int k = 0; k < n; ++k) std::swap(a[imax][k], a[j][k]);
      d = -d;
      vv[imax] = vv[j];
    }
    indx[j] = imax;
    if (a[j][j] == 0.0) a[j][j] = 1e-20;
    const double dum = 1.0 / a[j][j];
    for (int i = j + 1; i < n; ++i) a[i][j] *= dum;
  }
  return d;
}

void LU_BacksubstB(double** a, int n, const int* indx, double* b) {
  int first = -1;
  for (int i = 0; i < n; ++i) {
    const int p = indx[i];
    double sum = b[p];
    b[p] = b[i];
    if (first >= 0) {
      for (int j = first; j < i; ++j) sum -= a[i][j] * b[j];
    } else if (sum != 0.0) {
      first = i;
    }
    b[i] = sum;
  }
  for (int i = n - 1; i >= 0; --i) {
    double sum = b[i];
    for (int j = i + 1; j < n; ++j) sum -= a[i][j] * b[j];
    b[i] = sum / a[i][i];
  }
}

void LU_DecompGen(GeneralMatrixT* L, GeneralMatrixT* U, GeneralMatrixT A) {
  if (L == nullptr || U == nullptr) {
    SetP("unknown", "genblu", 143, FullError)(10, "Expected a matrix pointer, got NULL");
  }
  if (!SquareGenMatQ(A)) {
    SetP("unknown", "genblu", 146, FullError)(10, "Not a square matrix");
  }
  if (SameGenMatQ(*L, *U)) {
    SetP("unknown", "genblu", 149, FullError)(10, "The results cannot be the same matrices");
  }
  bool inU;  // whether the decomposition runs in U's storage
  if (SameGenMatQ(*U, A)) {
    ReallocGenMatM(L, A);
    inU = true;
  } else if (SameGenMatQ(*L, A)) {
    ReallocGenMatM(U, A);
    inU = false;
  } else {
    ReallocGenMatM(U, A);
    ReallocGenMatM(L, A);
    CopyGenMat(U, A);
    inU = true;
  }
  GeneralMatrixT W = inU ? *U : *L;
  const int n = A.m;
  GenScratch<double> vv(static_cast<std::size_t>(n));
  GenScratch<int> indx(static_cast<std::size_t>(n));
  if (vv.get() == nullptr || indx.get() == nullptr) {
    SetP("unknown", "genblu", 175, FullError)(1, "Out of memory");
  }
  LU_DecompB(W.row, vv.get(), n, indx.get());
  double** l = L->row;
  double** u = U->row;
  for (int i = 0; i < n; ++i) {
    if (inU) {
      for (int j = 0; j < i; ++j) {
        l[i][j] = u[i][j];
        u[i][j] = 0.0;
      }
      l[i][i] = 1.0;
      for (int j = i + 1; j < n; ++j) l[i][j] = 0.0;
    } else {
      for (int j = 0; j < i; ++j) u[i][j] = 0.0;
      for (int j = i; j < n; ++j) {
        u[i][j] = l[i][j];
        l[i][j] = 0.0;
      }
      l[i][i] = 1.0;
    }
  }
}

GeneralMatrixT SolveLinSystem(GeneralMatrixT* X, GeneralMatrixT A, GeneralMatrixT B) {
  if (!SquareGenMatQ(A)) {
    SetP("unknown", "genblu", 217, FullError)(10, "Not a square matrix");
  }
  if (!ProperGenMatQ(A) || !ProperGenMatQ(B) || A.n != B.m) {
    SetP("unknown", "genblu", 220, FullError)(10, "Vector is incompatible with given matrix");
  }
  const int n = A.m;
  GenScratch<double> vv(static_cast<std::size_t>(n));
  GenScratch<int> indx(static_cast<std::size_t>(n));
  if (vv.get() == nullptr || indx.get() == nullptr) {
    SetP("unknown", "genblu", 226, FullError)(1, "Out of memory");
  }
  HeldGenMat W(CopyGenMat(nullptr, A));
  // Without a target the transpose is ours until it is returned; with one
  // it is the caller's as soon as TransposeGenMat has stored it.
  HeldGenMat own;
  GeneralMatrixT T = TransposeGenMat(X, B);
  if (X == nullptr) own.get() = T;
  LU_DecompB(W.get().row, vv.get(), n, indx.get());
  // T's row 0 is B's first column; a B without columns has nothing to solve.
  if (B.n > 0) LU_BacksubstB(W.get().row, n, indx.get(), T.row[0]);
  W.Reset();
  // Back to B's shape. The intermediate is released only when it has
  // storage, so that the empty system raises no release warning.
  HeldGenMat result(TransposeGenMat(nullptr, T));
  if (X == nullptr) {
    own.Reset();
  } else {
    if (X->row != nullptr) FreeGenMat(X);
    *X = result.get();
  }
  return result.release();
}

GeneralMatrixT InverseGenMat(GeneralMatrixT* Y, GeneralMatrixT A) {
  if (!SquareGenMatQ(A)) {
    SetP("unknown", "genblu", 252, FullError)(10, "Not a square matrix");
  }
  const int n = A.m;
  GenScratch<int> indx(static_cast<std::size_t>(n));
  GenScratch<double> col(static_cast<std::size_t>(n));
  if (indx.get() == nullptr || col.get() == nullptr) {
    SetP("unknown", "genblu", 257, FullError)(1, "Out of memory");
  }
  HeldGenMat own;
  GeneralMatrixT R = ReallocGenMatM(Y, A);
  if (Y == nullptr) own.get() = R;
  HeldGenMat W(CopyGenMat(nullptr, A));
  LU_DecompB(W.get().row, col.get(), n, indx.get());
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) col.get()[i] = 0.0;
    col.get()[j] = 1.0;
    LU_BacksubstB(W.get().row, n, indx.get(), col.get());
    for (int i = 0; i < n; ++i) R.row[i][j] = col.get()[i];
  }
  if (Y == nullptr) return own.release();
  return R;
}

GeneralMatrixT InversedGenMatColumn(GeneralMatrixT* Y, GeneralMatrixT A, unsigned k) {
  if (!SquareGenMatQ(A)) {
    SetP("unknown", "genblu", 287, FullError)(10, "Not a square matrix (%i x %i)", A.m, A.n);
  }
  if (k >= static_cast<unsigned>(A.m)) {
    SetP("unknown", "genblu", 290, FullError)(10, "Column index %i exceeds matrix dimensions %i x %i",
                                              static_cast<int>(k), A.m, A.m);
  }
  const int n = A.m;
  GenScratch<int> indx(static_cast<std::size_t>(n));
  GenScratch<double> col(static_cast<std::size_t>(n));
  if (indx.get() == nullptr || col.get() == nullptr) {
    SetP("unknown", "genblu", 295, FullError)(1, "Out of memory");
  }
  // A is copied before the target is reshaped: when Y designates A,
  // reshaping to m x 1 releases A's rows.
  HeldGenMat W(CopyGenMat(nullptr, A));
  HeldGenMat own;
  GeneralMatrixT R = ReallocGenMat(Y, static_cast<unsigned>(n), 1);
  if (Y == nullptr) own.get() = R;
  LU_DecompB(W.get().row, col.get(), n, indx.get());
  for (int i = 0; i < n; ++i) col.get()[i] = 0.0;  // it served as the scale scratch
  col.get()[k] = 1.0;
  LU_BacksubstB(W.get().row, n, indx.get(), col.get());
  for (int i = 0; i < n; ++i) R.row[i][0] = col.get()[i];
  if (Y == nullptr) return own.release();
  return R;
}
