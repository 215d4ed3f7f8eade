#include "host/myerror.h"
#include "linalg/genmat.h"

GeneralMatrixT InitGenMat(GeneralMatrixT* M, double x) {
  if (M == nullptr || !ProperGenMatQ(*M)) {
    SetP("unknown", "genmat4", 20, FullError)(10, "Cannot initialize an improper matrix");
  }
  for (int i = 0; i < M->m; ++i) {
    for (int j = 0; j < M->n; ++j) M->row[i][j] = x;
  }
  return *M;
}
