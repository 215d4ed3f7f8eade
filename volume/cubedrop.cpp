// cubedrop: releases a disparity volume and zeroes its handle.
#include "host/host.h"
#include "volume/volume.h"

extern "C" TOOLBOX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  host::RunEntry([&] {
    host::LimitOutputs(nlhs, 1);
    ListHandler = ReportListError;
    if (nrhs != 1) host::Fail("Wrong number of input parameters!");
    if (!IsVolume(prhs[0])) host::Fail("The argument is not a disparity volume");
    HeldVolume volume(prhs[0]);
    FreeVolume(&volume.v);
    volume.Forget();
    ClearHandle(volume.handle());
    plhs[0] = volume.handle();
  });
}
