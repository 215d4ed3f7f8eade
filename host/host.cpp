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

namespace {

bool InRange(double t, long long lo, long long hi, long long* out) {
  // t is integral here; compare as doubles before converting.
  if (!(t >= static_cast<double>(lo) && t <= static_cast<double>(hi))) return false;
  *out = static_cast<long long>(t);
  return true;
}

}  // namespace

bool TruncateToInt(double x, long long lo, long long hi, long long* out) {
  if (!std::isfinite(x)) return false;
  return InRange(std::trunc(x), lo, hi, out);
}

bool RoundHalfAway(double x, long long lo, long long hi, long long* out) {
  if (!std::isfinite(x)) return false;
  return InRange(std::trunc(x >= 0 ? x + 0.5 : x - 0.5), lo, hi, out);
}

}  // namespace host
