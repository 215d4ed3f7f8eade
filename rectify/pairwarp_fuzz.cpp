// Fuzzes pairwarp through the deliverable, as a host would call it: a small
// image of any numeric class (grey or colour, sometimes of a class or
// storage it must refuse), a homography near the identity or of any values,
// a rectified size of one to three elements and, with five inputs, a camera
// matrix and up to nine distortion coefficients. The call must stop with one
// of its argument messages, or succeed with a double array of the size asked
// for whose every element is NaN or lies between the smallest and largest
// value of its image plane (bilinear sampling mixes neighbours, it never
// goes beyond them).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "host/own/fuzz_harness.h"
#include "host/own/fuzz_input.h"
#include "host/own/mex.h"
#include "host/own/module.h"

namespace {

using ownhost::Require;

const std::set<std::string>& Messages() {
  static const std::set<std::string> messages = {
      "Expecting three or five parameters",
      "The image must be a real numeric array of at most three dimensions (parameter 1)",
      "Expecting a 3x3 real double homography (parameter 2)",
      "Expecting a 1x2 matrix (parameter 3)",
      "Expecting a 1x2 real double matrix (parameter 3)",
      "Expecting a 3x3 real double camera matrix (parameter 4)",
      "Expecting a real double vector of 0 to 5 or 8 distortion coefficients (parameter 5)",
      "Wrong rectified image size",
      "Rectified image too large",
      "The homography is singular or not finite",
      "The camera matrix must be [fx s cx; 0 fy cy; 0 0 1], finite, fx and fy nonzero",
      "The distortion coefficients must be finite"};
  return messages;
}

// A small image; its values (as doubles, plane after plane) go to `values`.
mxArray* Image(ownhost::FuzzInput& in, std::vector<double>* values, std::size_t* planes) {
  const std::size_t rows = in.Byte() % 6, cols = in.Byte() % 6;
  *planes = in.Byte() % 4 == 3 ? 3 : 1;
  const std::uint8_t kind = in.Byte() % 8;
  const mxClassID cls = kind < 3 ? mxDOUBLE_CLASS : kind == 3 ? mxSINGLE_CLASS
                        : kind == 4 ? mxUINT8_CLASS : kind == 5 ? mxINT16_CLASS
                        : kind == 6 ? mxLOGICAL_CLASS : mxCHAR_CLASS;
  mxArray* a = *planes == 1 ? ownhost::MakeArray(cls, rows, cols)
                            : ownhost::MakeArray3(cls, rows, cols, *planes);
  const std::size_t n = rows * cols * *planes;
  values->assign(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = in.Number();
    switch (cls) {
      case mxDOUBLE_CLASS: (*values)[i] = x; mxGetPr(a)[i] = x; break;
      case mxSINGLE_CLASS: {
        const float f = static_cast<float>(x);
        (*values)[i] = f;
        static_cast<float*>(mxGetData(a))[i] = f;
        break;
      }
      case mxUINT8_CLASS: {
        const std::uint8_t v = static_cast<std::uint8_t>(in.Byte());
        (*values)[i] = v;
        static_cast<std::uint8_t*>(mxGetData(a))[i] = v;
        break;
      }
      case mxINT16_CLASS: {
        const std::int16_t v = static_cast<std::int16_t>(in.Byte() * 257 - 30000);
        (*values)[i] = v;
        static_cast<std::int16_t*>(mxGetData(a))[i] = v;
        break;
      }
      default: break;
    }
  }
  return a;
}

using ownhost::FuzzLensInputs;
using ownhost::FuzzMatrix3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ownhost::FuzzInput in(data, size);
  std::vector<double> values;
  std::size_t planes = 1;
  std::vector<mxArray*> args;
  args.push_back(Image(in, &values, &planes));
  static const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  args.push_back(FuzzMatrix3(in, kIdentity));
  const std::size_t sizerCount = 1 + in.Byte() % 3;
  double sizer[3] = {0, 0, 0};
  for (std::size_t k = 0; k < sizerCount; ++k) sizer[k] = in.Number() < 0 ? in.Number() : 1 + in.Byte() % 9;
  args.push_back(ownhost::MakeDouble(1, sizerCount, sizer));
  const std::uint8_t nrhs = in.Byte() % 8;
  if (nrhs >= 3) {
    static const double kCamera[9] = {5, 0, 0, 0, 5, 0, 2, 2, 1};
    FuzzLensInputs(in, kCamera, &args);
  }
  const std::size_t inputs = nrhs < 3 ? 3 : nrhs == 7 ? 4 : 5;
  std::vector<const mxArray*> call(args.begin(), args.begin() + std::min(inputs, args.size()));

  ownhost::CallResult r = ownhost::FuzzModule("pairwarp").Call(1, call);
  if (!r.ok) {
    Require(Messages().count(r.error) == 1);
  } else {
    Require(r.outputs.size() == 1 && r.outputs[0] != nullptr);
    const mxArray* J = r.outputs[0];
    Require(mxIsDouble(J));
    const std::size_t nur = static_cast<std::size_t>(std::trunc(sizer[0]));
    const std::size_t nvr = static_cast<std::size_t>(std::trunc(sizer[1]));
    Require(mxGetM(J) == nur && mxGetN(J) == nvr * planes);
    const std::size_t plane = values.size() / planes, out = nur * nvr;
    for (std::size_t p = 0; p < planes; ++p) {
      const auto first = values.begin() + p * plane, last = first + plane;
      if (std::any_of(first, last, [](double x) { return !std::isfinite(x); })) continue;
      const double lo = plane ? *std::min_element(first, last) : 0.0;
      const double hi = plane ? *std::max_element(first, last) : 0.0;
      const double slack = 1e-9 * std::max({std::fabs(lo), std::fabs(hi), 1.0});
      for (std::size_t i = 0; i < out; ++i) {
        const double x = mxGetPr(J)[i + p * out];
        Require(std::isnan(x) || (plane > 0 && x >= lo - slack && x <= hi + slack));
      }
    }
    mxDestroyArray(r.outputs[0]);
  }
  for (mxArray* a : args) mxDestroyArray(a);
  return 0;
}
