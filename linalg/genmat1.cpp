#include <cstring>

#include "linalg/genmat.h"

int ProperGenMatQ(GeneralMatrixT M) {
  if (M.magic != GenMatMagic) return 0;
  if (M.row == nullptr) return M.m == 0 && M.n == 0 ? 1 : 0;
  return M.m != 0 || M.n != 0 ? 1 : 0;
}

int SameGenMatQ(GeneralMatrixT A, GeneralMatrixT B) {
  return ProperGenMatQ(A) && A.row == B.row && A.m == B.m && A.n == B.n ? 1 : 0;
}

int SquareGenMatQ(GeneralMatrixT M) { return ProperGenMatQ(M) && M.m == M.n ? 1 : 0; }

GeneralMatrixT CopyGenMat(GeneralMatrixT* D, GeneralMatrixT S) {
  if (D != nullptr && SameGenMatQ(*D, S)) return S;
  GeneralMatrixT R = ReallocGenMatM(D, S);
  for (int i = 0; i < R.m; ++i) {
    if (R.n > 0) std::memcpy(R.row[i], S.row[i], static_cast<std::size_t>(R.n) * sizeof(double));
  }
  return R;
}

GeneralMatrixT TransposeGenMat(GeneralMatrixT* D, GeneralMatrixT S) {
  GeneralMatrixT R = AllocGenMat(S.n, S.m);
  for (int i = 0; i < R.m; ++i) {
    for (int j = 0; j < R.n; ++j) R.row[i][j] = S.row[j][i];
  }
  if (D != nullptr) {
    FreeGenMat(D);
    *D = R;
  }
  return R;
}
