// pairalign: rectifying homographies and projection matrices of a camera
// pair.
#include <climits>

#include "host/host.h"
#include "host/myerror.h"
#include "linalg/vmmatlab.h"
#include "rectify/rectcam.h"

namespace {

// Ends the call with the code of a report from the shared modules.
void QuitToMatlab(int code) { host::Failf("error code: %i", code); }

void RequireCamera(const mxArray* a, int parameter) {
  if (mxGetM(a) != 3 || mxGetN(a) != 4)
    host::Failf("Wrong camera projection matrix (parameter %i)", parameter);
  if (!host::IsRealDoubleMatrix(a))
    host::Failf("Camera projection matrix must be a real double matrix (parameter %i)", parameter);
}

void RequireSizeShape(const mxArray* a, int parameter) {
  if (mxGetM(a) * mxGetN(a) != 2) host::Failf("Expecting a 1x2 matrix (parameter %i)", parameter);
  if (!host::IsRealDoubleMatrix(a))
    host::Failf("Expecting a 1x2 real double matrix (parameter %i)", parameter);
}

// The two elements truncated toward zero; each must be at least 1.
void ReadSize(const mxArray* a, const char* message, int* nu, int* nv) {
  const double* e = mxGetPr(a);
  long long u, v;
  if (!host::TruncateToInt(e[0], 1, INT_MAX, &u) || !host::TruncateToInt(e[1], 1, INT_MAX, &v))
    host::Fail(message);
  *nu = static_cast<int>(u);
  *nv = static_cast<int>(v);
}

}  // namespace

extern "C" TOOLBOX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  host::RunEntry([&] {
    host::LimitOutputs(nlhs, 4);
    if (nrhs != 5) host::Fail("Expecting five parameters");
    RequireCamera(prhs[0], 1);
    RequireCamera(prhs[1], 2);
    for (int k = 2; k < 5; ++k) RequireSizeShape(prhs[k], k + 1);
    int nu1, nv1, nu2, nv2, nur, nvr;
    ReadSize(prhs[2], "Wrong first raw image size", &nu1, &nv1);
    ReadSize(prhs[3], "Wrong second raw image size", &nu2, &nv2);
    ReadSize(prhs[4], "Wrong rectified image size", &nur, &nvr);

    CallAtError(QuitToMatlab);
    SetupLogFile("stderr");
    const SMatrixT P1 = MATLAB2SMat(mxGetPr(prhs[0]), 3, 4);
    const SMatrixT P2 = MATLAB2SMat(mxGetPr(prhs[1]), 3, 4);
    SMatrixT result[4];
    RectifyCameraPair(&result[0], &result[1], &result[2], &result[3], P1, P2, nu1, nv1, nu2, nv2,
                      nur, nvr);

    // The host hands out at least one slot, and one per requested output.
    const int slots = nlhs < 1 ? 1 : nlhs > 4 ? 4 : nlhs;
    static constexpr int kColumns[4] = {3, 3, 4, 4};
    for (int k = 0; k < slots; ++k) plhs[k] = mxCreateDoubleMatrix(3, kColumns[k], mxREAL);
    for (int k = 0; k < slots; ++k) SMat2MATLAB(mxGetPr(plhs[k]), result[k]);
  });
}
