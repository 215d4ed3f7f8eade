// mapsupport: keeps the matches of a disparity map that their neighbours
// support.
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "host/host.h"
#include "matching/support.h"

namespace {

// A real numeric (not logical, not char) array.
bool RealNumeric(const mxArray* a) { return mxIsNumeric(a) && !mxIsComplex(a); }

// A real numeric scalar: its value as a double.
bool RealScalar(const mxArray* a, double* x) {
  if (!RealNumeric(a) || mxGetNumberOfElements(a) != 1) return false;
  *x = mxGetScalar(a);
  return true;
}

bool Whole(const mxArray* a, double* x) {
  return RealScalar(a, x) && std::isfinite(*x) && *x == std::trunc(*x) && *x >= 0.0;
}

template <class T>
void Widen(const void* data, std::size_t n, double* out) {
  const T* x = static_cast<const T*>(data);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<double>(x[i]);
}

// The map's elements as doubles (M-code's double(D)).
void MapAsDouble(const mxArray* a, double* out) {
  const void* data = mxGetData(a);
  const std::size_t n = mxGetNumberOfElements(a);
  switch (mxGetClassID(a)) {
    case mxSINGLE_CLASS: Widen<float>(data, n, out); break;
    case mxINT8_CLASS: Widen<std::int8_t>(data, n, out); break;
    case mxUINT8_CLASS: Widen<std::uint8_t>(data, n, out); break;
    case mxINT16_CLASS: Widen<std::int16_t>(data, n, out); break;
    case mxUINT16_CLASS: Widen<std::uint16_t>(data, n, out); break;
    case mxINT32_CLASS: Widen<std::int32_t>(data, n, out); break;
    case mxUINT32_CLASS: Widen<std::uint32_t>(data, n, out); break;
    case mxINT64_CLASS: Widen<std::int64_t>(data, n, out); break;
    case mxUINT64_CLASS: Widen<std::uint64_t>(data, n, out); break;
    default: Widen<double>(data, n, out); break;
  }
}

}  // namespace

extern "C" TOOLBOX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                           const mxArray* prhs[]) {
  host::RunEntry([&] {
    host::LimitOutputs(nlhs, 2);
    if (nrhs < 3 || nrhs > 4)
      host::FailAs("nargin", "needs a map, a radius and a count");
    const mxArray* map = prhs[0];
    if (!RealNumeric(map) || mxIsSparse(map) || mxGetNumberOfDimensions(map) != 2)
      host::FailAs("map", "the map must be a real matrix");
    double radius = 0.0, count = 0.0;
    if (!Whole(prhs[1], &radius) || !Whole(prhs[2], &count))
      host::FailAs("neighbourhood", "the radius and the count must be integers, 0 or more");
    double tolerance = 1.0;
    if (nrhs == 4 && (!RealScalar(prhs[3], &tolerance) || std::isnan(tolerance) || tolerance < 0.0))
      host::FailAs("tolerance", "the tolerance must be a number of pixels, 0 or more");
    const std::size_t rows = mxGetM(map), columns = mxGetN(map);
    if (rows > INT_MAX || columns > INT_MAX) host::FailAs("map", "the map is too large");

    std::vector<double> widened;
    const double* D = mxGetPr(map);
    if (!mxIsDouble(map)) {
      widened.resize(rows * columns);
      MapAsDouble(map, widened.data());
      D = widened.data();
    }
    host::OwnedArray filtered(mxCreateDoubleMatrix(rows, columns, mxREAL));
    host::OwnedArray keep;
    if (nlhs >= 2) keep.reset(mxCreateNumericMatrix(rows, columns, mxLOGICAL_CLASS, mxREAL));
    // A radius beyond the map's sides reaches no further neighbours.
    const SupportRuleT rule{static_cast<long long>(std::fmin(radius, 1e9)), count, tolerance,
                            nrhs == 4 && mxGetClassID(prhs[3]) == mxSINGLE_CLASS};
    KeepSupported(D, static_cast<int>(rows), static_cast<int>(columns), rule,
                  mxGetPr(filtered.get()),
                  keep ? static_cast<unsigned char*>(mxGetData(keep.get())) : nullptr);
    plhs[0] = filtered.release();
    if (keep) plhs[1] = keep.release();
  });
}
