// cubesgm: adds to a volume the match of every base pixel that semi-global
// sums over all its disparities choose; the second image's map from the
// same sums when asked for.
#include <cstddef>
#include <cstdint>

#include "aggregation/aggregate.h"
#include "host/host.h"
#include "scoring/sweepargs.h"
#include "selection/semiglobal.h"
#include "volume/volume.h"

namespace {

constexpr std::size_t kMostParameters = 4;

// P = [P1 P2 D U] as far as given; an empty P takes every default.
SemiGlobalParamsT Params(const mxArray* a) {
  if (!host::IsRealDoubleMatrix(a))
    host::FailAs("parameters", "Parameters must be a real double array, [P1 P2 D U]");
  const std::size_t n = mxGetNumberOfElements(a);
  if (n > kMostParameters)
    host::FailAsf("parameters", "Parameters have at most %zu elements, [P1 P2 D U]",
                  kMostParameters);
  return ReadPathParams(mxGetPr(a), n, 0);
}

}  // namespace

extern "C" TOOLBOX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                           const mxArray* prhs[]) {
  host::RunEntry([&] {
    host::LimitOutputs(nlhs, 2);
    ListHandler = ReportListError;
    if (nrhs < 5 || nrhs > 7) host::Fail("Wrong number of input parameters!");
    sweepargs::LeadingT in;
    sweepargs::ReadLeading(prhs, &in);
    const SemiGlobalParamsT params = nrhs >= 6 ? Params(prhs[5]) : kSemiGlobalDefaults;
    const bool verbose = nrhs == 7 && sweepargs::VerboseScalar(prhs[6]);
    sweepargs::RequireMagnitude(in);

    // The second map is made before the volume changes: all or nothing.
    host::OwnedArray secondMap;
    if (nlhs >= 2) {
      if (!host::FitsInMemory(static_cast<double>(in.base.rows) * in.base.columns * sizeof(double)))
        host::Fail("Not enough memory");
      secondMap.reset(mxCreateUninitNumericMatrix(in.base.rows, in.base.columns, mxDOUBLE_CLASS, mxREAL));
    }
    HeldVolume volume(prhs[0]);
    if (verbose)
      mexPrintf("Parameters: [%g, %g, %i, %g]\n", params.p1, params.p2, params.directions,
                params.uniqueness);
    const AggregationT done = AggregateVolume(&volume.v, in.base, in.second, in.sweep, params,
                                              secondMap ? mxGetPr(secondMap.get()) : nullptr);
    if (verbose) {
      mexPrintf("Summed path costs of %zu labels along %i directions\n", done.labels,
                params.directions);
      mexPrintf("Removing ambiguous matches (uniqueness %g)...\n", params.uniqueness);
      mexPrintf("\tin %zu pixels\n", done.rejected);
      std::int16_t dmin, dmax;
      DisparityRange(&dmin, &dmax, volume.v.grid, volume.v.dim1, volume.v.dim2);
      mexPrintf("Disparity range: (%g, %g)\n", double(dmin), double(dmax));
    }
    volume.Put();
    plhs[0] = volume.handle();
    if (secondMap) plhs[1] = secondMap.release();
  });
}
