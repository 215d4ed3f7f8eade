// mapcrosscheck: the left-right consistency check of two disparity maps.
#include <climits>
#include <vector>

#include "host/host.h"
#include "matching/crosscheck.h"
#include "matching/mapargs.h"

extern "C" TOOLBOX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                           const mxArray* prhs[]) {
  host::RunEntry([&] {
    host::LimitOutputs(nlhs, 2);
    if (nrhs < 2 || nrhs > 3) host::FailAs("nargin", "needs two maps and a tolerance");
    if (!mapargs::RealMatrix(prhs[0]) || !mapargs::RealMatrix(prhs[1]))
      host::FailAs("map", "the maps must be real matrices");
    const std::size_t rows = mxGetM(prhs[0]), columns = mxGetN(prhs[0]);
    if (mxGetM(prhs[1]) != rows || mxGetN(prhs[1]) != columns)
      host::FailAs("size", "the two maps differ in size");
    ToleranceT tolerance{1.0, false};
    if (nrhs == 3 && !mapargs::Tolerance(prhs[2], &tolerance))
      host::FailAs("tolerance", "the tolerance must be a number of pixels, 0 or more");
    if (rows > INT_MAX || columns > INT_MAX) host::FailAs("map", "the maps are too large");

    std::vector<double> left, right;
    const double* DL = mapargs::AsDouble(prhs[0], &left);
    const double* DR = mapargs::AsDouble(prhs[1], &right);
    mapargs::FilterOutputsT out = mapargs::MakeFilterOutputs(rows, columns, nlhs);
    CrossCheck(DL, DR, static_cast<int>(rows), static_cast<int>(columns), tolerance,
               out.filteredData(), out.keepData());
    mapargs::PutFilterOutputs(&out, plhs);
  });
}
