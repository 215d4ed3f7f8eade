// cubetomap: the disparity and score maps of a volume's FIXED hypotheses;
// the volume is released afterwards.
#include <cstdint>

#include "host/host.h"
#include "readout/readout.h"
#include "volume/volume.h"

extern "C" TOOLBOX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                           const mxArray* prhs[]) {
  host::RunEntry([&] {
    host::LimitOutputs(nlhs, 2);
    ListHandler = ReportListError;
    if (nrhs != 1 && nrhs != 2) host::Fail("Wrong number of input parameters!");
    const bool verbose = nrhs == 2 && host::VerboseFlag(prhs[1]);
    if (!IsVolume(prhs[0])) host::Fail("The argument is not a disparity volume");
    // Leaving the call before the release puts the volume back as stored.
    HeldVolume volume(prhs[0]);
    const DisparityVolume& v = volume.v;
    // The addresses for the release are gathered in the walks of the
    // read-out; nothing is freed before the maps are complete.
    GatheredNodes nodes(CellCount(v.dim1, v.dim2));
    std::int16_t dmin, dmax;
    SortAndRange(v, &dmin, &dmax, 0, &nodes);
    if (verbose) mexPrintf("Disparity range: (%g, %g)\n", double(dmin), double(dmax));
    host::OwnedArray disparities(mxCreateDoubleMatrix(v.dim1, v.dim2, mxREAL));
    host::OwnedArray correlations(mxCreateDoubleMatrix(v.dim1, v.dim2, mxREAL));
    CheckVolumeLists(v, verbose);
    ReadOutMaps(v, verbose, mxGetPr(disparities.get()), mxGetPr(correlations.get()), 0, &nodes);
    plhs[0] = disparities.release();
    // The host gives a second slot only when the caller asks for it.
    if (nlhs > 1) plhs[1] = correlations.release();
    DisposeVolume(&volume, verbose, &nodes);
  });
}
