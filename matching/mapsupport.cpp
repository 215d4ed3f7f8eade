// mapsupport: keeps the matches of a disparity map that their neighbours
// support.
#include <climits>
#include <cmath>
#include <vector>

#include "host/host.h"
#include "matching/mapargs.h"
#include "matching/support.h"

namespace {

bool Whole(const mxArray* a, double* x) {
  return mapargs::RealScalar(a, x) && std::isfinite(*x) && *x == std::trunc(*x) && *x >= 0.0;
}

}  // namespace

extern "C" TOOLBOX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                           const mxArray* prhs[]) {
  host::RunEntry([&] {
    host::LimitOutputs(nlhs, 2);
    if (nrhs < 3 || nrhs > 4) host::FailAs("nargin", "needs a map, a radius and a count");
    const mxArray* map = prhs[0];
    if (!mapargs::RealMatrix(map)) host::FailAs("map", "the map must be a real matrix");
    double radius = 0.0, count = 0.0;
    if (!Whole(prhs[1], &radius) || !Whole(prhs[2], &count))
      host::FailAs("neighbourhood", "the radius and the count must be integers, 0 or more");
    ToleranceT tolerance{1.0, false};
    if (nrhs == 4 && !mapargs::Tolerance(prhs[3], &tolerance))
      host::FailAs("tolerance", "the tolerance must be a number of pixels, 0 or more");
    const std::size_t rows = mxGetM(map), columns = mxGetN(map);
    if (rows > INT_MAX || columns > INT_MAX) host::FailAs("map", "the map is too large");

    std::vector<double> widened;
    const double* D = mapargs::AsDouble(map, &widened);
    mapargs::FilterOutputsT out = mapargs::MakeFilterOutputs(rows, columns, nlhs);
    // A radius beyond the map's sides reaches no further neighbours.
    const SupportRuleT rule{static_cast<long long>(std::fmin(radius, 1e9)), count, tolerance};
    KeepSupported(D, static_cast<int>(rows), static_cast<int>(columns), rule, out.filteredData(),
                  out.keepData());
    mapargs::PutFilterOutputs(&out, plhs);
  });
}
