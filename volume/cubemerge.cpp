// cubemerge: unites two disparity volumes of the same size into the first.
// The progress marks it prints ("hello 0?", "getpr?", "free?", "hello ?1",
// "hello ?2") are fixed lines of its output, listed in its help text: they
// stay exactly as they are, in their order, on every call.
#include "host/host.h"
#include "volume/merge.h"
#include "volume/volume.h"

extern "C" TOOLBOX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  host::RunEntry([&] {
    host::LimitOutputs(nlhs, 1);
    ListHandler = ReportListError;
    if (nrhs != 2 && nrhs != 3) host::Fail("Wrong number of input parameters!");
    if (!IsVolume(prhs[0])) host::Fail("First argument is not a disparity volume");
    if (!IsVolume(prhs[1])) host::Fail("Second argument is not a disparity volume");
    // Until the union is written, leaving the call puts both volumes back.
    HeldVolume first(prhs[0]);
    HeldVolume second(prhs[1]);
    if (first.v.dim1 != second.v.dim1 || first.v.dim2 != second.v.dim2)
      host::Fail(
          "Disparity volumes have different size. (Neither of them have been destroyed.)");
    // Two handles of one volume would free the grid that the union keeps.
    if ((first.v.grid == second.v.grid && first.v.grid != nullptr) ||
        (first.v.spare == second.v.spare && first.v.spare != NULLL))
      host::Fail("Cannot merge a disparity volume with itself");
    const bool verbose = nrhs == 3 && host::VerboseFlag(prhs[2]);
    UniteVolumes(&first.v, &second.v, verbose);
    mexPrintf("hello 0?\n");
    mexPrintf("getpr?\n");
    second.Forget();
    ClearHandle(second.handle());
    ReleaseGrid(second.v.grid);
    mexPrintf("free?\n");
    mexPrintf("hello ?1\n");
    first.Put();
    mexPrintf("hello ?2\n");
    plhs[0] = first.handle();
  });
}
