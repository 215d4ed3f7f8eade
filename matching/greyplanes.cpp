// greyplanes (stereo_match's own, in its private folder): G = greyplanes(I)
// is the grey double image of the M x N x 3 colour image I of any real
// numeric or logical class, rounded to whole values unless I is double or
// single (GreyOfPlanes).
#include <cstdint>

#include "host/host.h"
#include "matching/grey.h"

namespace {

template <class T>
void Grey(const mxArray* image, int rows, int columns, double* grey) {
  GreyOfPlanes(static_cast<const T*>(mxGetData(image)), rows, columns,
               !(mxIsDouble(image) || mxGetClassID(image) == mxSINGLE_CLASS), grey);
}

}  // namespace

extern "C" TOOLBOX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                           const mxArray* prhs[]) {
  host::RunEntry([&] {
    host::LimitOutputs(nlhs, 1);
    if (nrhs != 1) host::FailAs("nargin", "needs one colour image");
    const mxArray* image = prhs[0];
    const mwSize* size = mxGetDimensions(image);
    if (!(mxIsNumeric(image) || mxIsLogical(image)) || mxIsComplex(image) || mxIsSparse(image) ||
        mxGetNumberOfDimensions(image) != 3 || size[2] != 3 || size[0] > INT32_MAX ||
        size[1] > INT32_MAX)
      host::FailAs("image", "the image must be a real M x N x 3 array");
    const int rows = static_cast<int>(size[0]), columns = static_cast<int>(size[1]);
    // Every element is written.
    host::OwnedArray grey(mxCreateUninitNumericMatrix(rows, columns, mxDOUBLE_CLASS, mxREAL));
    double* out = mxGetPr(grey.get());
    switch (mxGetClassID(image)) {
      case mxDOUBLE_CLASS: Grey<double>(image, rows, columns, out); break;
      case mxSINGLE_CLASS: Grey<float>(image, rows, columns, out); break;
      case mxINT8_CLASS: Grey<std::int8_t>(image, rows, columns, out); break;
      case mxUINT8_CLASS: Grey<std::uint8_t>(image, rows, columns, out); break;
      case mxINT16_CLASS: Grey<std::int16_t>(image, rows, columns, out); break;
      case mxUINT16_CLASS: Grey<std::uint16_t>(image, rows, columns, out); break;
      case mxINT32_CLASS: Grey<std::int32_t>(image, rows, columns, out); break;
      case mxUINT32_CLASS: Grey<std::uint32_t>(image, rows, columns, out); break;
      case mxINT64_CLASS: Grey<std::int64_t>(image, rows, columns, out); break;
      case mxUINT64_CLASS: Grey<std::uint64_t>(image, rows, columns, out); break;
      default: Grey<bool>(image, rows, columns, out); break;  // logical
    }
    plhs[0] = grey.release();
  });
}
