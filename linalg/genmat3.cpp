#include "host/myerror.h"
#include "linalg/genmat.h"

GeneralMatrixT MulGenMat(GeneralMatrixT* R, GeneralMatrixT A, GeneralMatrixT B) {
  if (A.n != B.m) {
    SetP("unknown", "genmat3", 53, FullError)(10, "Inner matrix dimensions must agree (%i != %i)", A.n,
                                               B.m);
  }
  // An operand that the target designates is read from a copy taken before
  // the target is reshaped: reshaping may release the operand's rows, and
  // the product overwrites them row by row otherwise.
  HeldGenMat copyA, copyB;
  if (R != nullptr && SameGenMatQ(*R, A)) {
    copyA.get() = CopyGenMat(nullptr, A);
    A = copyA.get();
  }
  if (R != nullptr && SameGenMatQ(*R, B)) {
    copyB.get() = CopyGenMat(nullptr, B);
    B = copyB.get();
  }
  GeneralMatrixT Q = ReallocGenMat(R, static_cast<unsigned>(A.m), static_cast<unsigned>(B.n));
  for (int i = 0; i < Q.m; ++i) {
    for (int j = 0; j < Q.n; ++j) {
      double sum = 0.0;
      for (int k = 0; k < A.n; ++k) sum += A.row[i][k] * B.row[k][j];
      Q.row[i][j] = sum;
    }
  }
  return Q;
}
