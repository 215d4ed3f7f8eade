// cubecount (tests only): n = cubecount() is the number of volumes alive in
// this process, so that a test can see that a call released all it made.
#include "host/host.h"
#include "volume/registry.h"

extern "C" TOOLBOX_EXPORT void mexFunction(int, mxArray* plhs[], int nrhs, const mxArray*[]) {
  host::RunEntry([&] {
    if (nrhs != 0) host::Fail("cubecount() takes no input");
    plhs[0] = mxCreateDoubleMatrix(1, 1, mxREAL);
    mxGetPr(plhs[0])[0] = VolumeRegistryCount();
  });
}
