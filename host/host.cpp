#include "host/host.h"

#include <cmath>

namespace host {

bool IsRealDoubleMatrix(const mxArray* a) {
  return a != nullptr && mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a) &&
         mxGetNumberOfDimensions(a) == 2;
}

void RequireRealDoubleMatrix(const mxArray* a, const char* text) {
  if (!IsRealDoubleMatrix(a)) Fail(text);
}

bool VerboseFlag(const mxArray* a) {
  if (a == nullptr) return false;
  if (!(mxIsNumeric(a) || mxIsLogical(a)) || mxIsComplex(a) || mxIsSparse(a))
    Fail("The verbose flag must be a real numeric scalar");
  if (mxIsEmpty(a)) return false;
  return mxGetScalar(a) > 0.0;
}

}  // namespace host
