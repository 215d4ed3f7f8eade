// nearfind: for every query point, the closest reference point's 1-based
// index and the distance to it.
#include "closest/closest.h"
#include "host/host.h"

namespace {

constexpr const char* kUsage = "[refinds, dists] = nearfind(refset, reconset)";
constexpr int kDimensions = 3;

}  // namespace

extern "C" TOOLBOX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                           const mxArray* prhs[]) {
  host::RunEntry([&] {
    // Outputs beyond the second are ignored (the help text's promise): a
    // search changes nothing, so no call has to be refused before it.
    if (nrhs < 2) {
      mexPrintf("\n nearfind: %d parameters required\n", 2);
      host::FailAs("inputs", kUsage);
    }
    if (nlhs < 2) {
      mexPrintf("\n nearfind: %d output parameters required\n", 2);
      host::FailAs("outputs", kUsage);
    }
    const mxArray* refset = prhs[0];
    const mxArray* reconset = prhs[1];
    // The coordinates are read as doubles: refuse any other storage.
    if (!host::IsRealDoubleMatrix(refset) || !host::IsRealDoubleMatrix(reconset))
      host::Fail("Pointsets must be real double matrices");
    const std::size_t nRef = mxGetM(refset);
    const std::size_t nRec = mxGetM(reconset);
    if (mxGetN(refset) != kDimensions || mxGetN(reconset) != kDimensions) {
      mexPrintf("\n nearfind: pointsets must be Nx%d\n", kDimensions);
      host::FailAs("pointsets", kUsage);
    }
    // These progress lines are part of the function's output as its help
    // text lists them (fixed lines, printed on every call): keep them as
    // they stand, in this order.
    mexPrintf("num ref %d num rec %d\n", static_cast<int>(nRef), static_cast<int>(nRec));
    const double* references = mxGetPr(refset);
    const double* queries = mxGetPr(reconset);
    mexPrintf("after get ptrs \n");
    host::OwnedArray inds(mxCreateDoubleMatrix(nRec, 1, mxREAL));
    host::OwnedArray dists(mxCreateDoubleMatrix(nRec, 1, mxREAL));
    mexPrintf("after mallocs\n");
    double* indData = mxGetPr(inds.get());
    double* distData = mxGetPr(dists.get());
    mexPrintf("after get ptrs \n");
    ClosestPoints(indData, distData, nRef, references, nRec, queries);
    plhs[0] = inds.release();
    plhs[1] = dists.release();
  });
}
