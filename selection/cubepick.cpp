// cubepick: selects the matches of a disparity volume in place.
#include "host/host.h"
#include "host/myerror.h"
#include "selection/pick.h"
#include "volume/volume.h"

namespace {

// Reports of the shared modules end the call with the code as its text.
void QuitWithCode(int code) { host::Failf("Error: %i", code); }

const double kDefaultVector[] = {3, 10, 5, 0.9};

// The location users have always seen in the report of an invalid volume.
constexpr int kInvalidVolumeLine = 72;

bool IsRealDoubleArray(const mxArray* a) {
  return mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a);
}

}  // namespace

extern "C" TOOLBOX_EXPORT void mexFunction(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  host::RunEntry([&] {
    ListHandler = ReportListError;
    CallAtError(QuitWithCode);
    if (nrhs != 2 && nrhs != 3) host::Fail("Wrong number of input parameters!");
    const bool verbose = nrhs == 3 && host::VerboseFlag(prhs[2]);
    if (!IsRealDoubleArray(prhs[1])) host::Fail("Parameters must be a real double array");
    const double* p = mxGetPr(prhs[1]);
    std::size_t n = mxGetM(prhs[1]) * mxGetN(prhs[1]);
    if (n < 1) {
      SetP("unknown", "cubepick", __LINE__, FullMessage)(
          0, "Warning: Algorithm is not specified, proceed with [%g, %g, %g, %g]",
          kDefaultVector[0], kDefaultVector[1], kDefaultVector[2], kDefaultVector[3]);
      p = kDefaultVector;
      n = 4;
    }
    const PickParams params = ReadPickParams(p, n);
    if (!IsVolume(prhs[0]))
      SetP("unknown", "cubepick", kInvalidVolumeLine, FullError)(10, "Invalid volume");

    HeldVolume volume(prhs[0]);  // written back even when the call ends in an error
    PickState s(&volume.v, verbose);
    LoadPickState(s);
    if (s.verbose) mexPrintf("Disparity range: (%i, %i)\n", int(s.dmin), int(s.dmax));
    SelectMatches(s, params);
    volume.Put();
    plhs[0] = volume.handle();
  });
}
