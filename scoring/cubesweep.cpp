// cubesweep: adds the k best correlation peaks of every base pixel to a
// volume as hypotheses.
#include <climits>
#include <cmath>
#include <cstdint>

#include "host/host.h"
#include "scoring/sweep.h"
#include "scoring/sweepargs.h"
#include "volume/volume.h"

namespace {

// The optional scored flag: a real numeric or logical scalar, not NaN;
// set when it is not 0.
bool ScoredFlag(const mxArray* a) {
  if (!(mxIsNumeric(a) || mxIsLogical(a)) || mxIsComplex(a) || mxIsSparse(a) ||
      mxGetNumberOfElements(a) != 1 || std::isnan(mxGetScalar(a)))
    host::FailAs("scored", "The scored flag must be a real numeric or logical scalar, not NaN");
  return mxGetScalar(a) != 0.0;
}

}  // namespace

extern "C" TOOLBOX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                           const mxArray* prhs[]) {
  host::RunEntry([&] {
    host::LimitOutputs(nlhs, 1);
    ListHandler = ReportListError;
    if (nrhs < 6 || nrhs > 8) host::Fail("Wrong number of input parameters!");
    sweepargs::LeadingT in;
    sweepargs::ReadLeading(prhs, &in);
    long long k = 0;
    if (!sweepargs::Integers(prhs[5], 1, 1, INT_MAX, &k))
      host::Fail("Hypotheses per pixel must be an integer of at least 1");
    const bool verbose = nrhs >= 7 && sweepargs::VerboseScalar(prhs[6]);
    in.sweep.k = static_cast<int>(k);
    in.sweep.scored = nrhs == 8 && ScoredFlag(prhs[7]);
    sweepargs::RequireMagnitude(in);

    HeldVolume volume(prhs[0]);
    SweepVolume(&volume.v, in.base, in.second, in.sweep);
    if (verbose) {
      std::int16_t dmin, dmax;
      DisparityRange(&dmin, &dmax, volume.v.grid, volume.v.dim1, volume.v.dim2);
      mexPrintf("Disparity range: (%g, %g)\n", double(dmin), double(dmax));
    }
    volume.Put();
    plhs[0] = volume.handle();
  });
}
