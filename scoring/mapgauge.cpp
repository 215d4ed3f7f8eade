// mapgauge: the per-pixel least-squares coefficient along a disparity map.
#include <climits>

#include "host/host.h"
#include "host/myerror.h"
#include "scoring/gauge.h"

namespace {

// Ends the call with the code of a report from the shared modules.
void QuitToMatlab(int code) { host::Failf("Error code: %i", code); }

// A mask side: truncated toward zero; odd (help mapgauge), and also at least
// 1, since a side of 0 or less has no window pixel to fit.
bool ReadSide(double x, int* side) {
  long long v;
  if (!host::TruncateToInt(x, INT_MIN, INT_MAX, &v)) return false;
  *side = static_cast<int>(v);
  return true;
}

}  // namespace

extern "C" TOOLBOX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                           const mxArray* prhs[]) {
  host::RunEntry([&] {
    host::LimitOutputs(nlhs, 1);
    if (nrhs != 6) host::Fail("Wrong number of input parameters!");
    for (int k = 0; k < 5; ++k)
      host::RequireRealDoubleMatrix(prhs[k], "The images and the disparity map must be real double matrices");
    const ImageT I1 = MATLAB2Img(prhs[0]), I2 = MATLAB2Img(prhs[1]), I3 = MATLAB2Img(prhs[2]),
                 I4 = MATLAB2Img(prhs[3]), D = MATLAB2Img(prhs[4]);
    for (const ImageT* other : {&I2, &I3, &I4, &D})
      if (!SameWindowSizeQ(I1.window, other->window))
        host::Fail("The images and/or the disparity map differ in size!");
    const mxArray* mask = prhs[5];
    if (mxGetNumberOfElements(mask) < 2)
      host::Fail("The mask size is to be given as [rows columns]");
    host::RequireRealDoubleMatrix(mask, "The mask size must be a real double matrix");
    int maskRows, maskColumns;
    if (!ReadSide(mxGetPr(mask)[0], &maskRows) || !ReadSide(mxGetPr(mask)[1], &maskColumns))
      host::Fail("The mask size is to be odd");
    if (maskRows % 2 == 0 || maskColumns % 2 == 0) host::Fail("The mask size is to be odd");
    if (maskRows < 1 || maskColumns < 1) host::Fail("The mask size is to be positive");

    SetupLogFile("stderr");
    CallAtError(QuitToMatlab);
    ImageT R = CreateImg(static_cast<int>(mxGetM(prhs[4])), static_cast<int>(mxGetN(prhs[4])), 0);
    host::OwnedArray result(R.array);
    FitMap(&R, I1, I2, I3, I4, D, maskRows, maskColumns);
    plhs[0] = result.release();
  });
}
