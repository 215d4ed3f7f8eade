// Fuzzes pairalign through the deliverable, as a host would call it: two
// cameras (a plausible pair perturbed, small numbers, or any bit pattern),
// three image sizes of any value and a shape of one or two elements, any
// number of requested outputs. The call must succeed with a 3x3 or 3x4
// matrix in every slot the host provides, or stop with the message its
// arguments call for, or with a code-10 report of the computation. A
// successful call on a plausible pair must give rectified cameras whose
// first and third rows agree, so that a world point gets one u in both.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "host/own/fuzz_harness.h"
#include "host/own/fuzz_input.h"
#include "host/own/mex.h"
#include "host/own/module.h"

namespace {

using ownhost::Require;

// Column-major 3x4; *plausible stays true only for a lightly perturbed pair.
mxArray* Camera(ownhost::FuzzInput& in, int which, bool* plausible) {
  // [I | -c] with centres (-0.5, 0.1, -6) and (0.5, 0.2, -6), scaled like
  // a camera with a focal length of 500 pixels centred on (320, 240).
  const double base[2][12] = {{500, 0, 0, 0, 500, 0, 320, 240, 1, 2170, 1390, 6},
                              {500, 0, 0, 0, 500, 0, 320, 240, 1, 1670, 1340, 6}};
  double p[12];
  const std::uint8_t mode = in.Byte();
  if (mode < 128) {
    for (int i = 0; i < 12; ++i) p[i] = base[which][i];
    for (int count = in.Byte() % 4; count > 0; --count) {
      const int i = in.Byte() % 12;
      const std::uint8_t how = in.Byte();
      if (how < 192) {
        p[i] += in.Number() * 0.01 * (std::fabs(p[i]) + 1);
      } else {
        p[i] = in.Number();
        *plausible = false;
      }
    }
  } else {
    *plausible = false;
    for (double& x : p) x = mode < 224 ? in.Number() : in.Raw();
  }
  return ownhost::MakeDouble(3, 4, p);
}

struct Size {
  mxArray* array;
  bool shapeOk;
  bool valueOk;
  bool wide;  // no image (or rectified image) collapses to a line
};

bool Whole(double x) { return x >= 1.0 && x < 2147483648.0; }  // truncates to 1 .. INT_MAX

Size ImageSize(ownhost::FuzzInput& in) {
  const std::uint8_t b = in.Byte();
  double e[3];
  if (b < 160) {
    e[0] = 1 + in.Byte() % 8 * 97;
    e[1] = 1 + in.Byte() % 8 * 71;
  } else if (b < 240) {
    e[0] = in.Number();
    e[1] = in.Number();
  } else {
    e[0] = in.Raw();
    e[1] = in.Raw();
  }
  e[2] = 100;
  const std::uint8_t shape = in.Byte();
  const std::size_t rows = shape >= 248 ? 1 : shape % 2 ? 2 : 1;
  const std::size_t cols = shape >= 248 ? 3 : 3 - rows;
  Size s{ownhost::MakeDouble(rows, cols, e), rows * cols == 2, Whole(e[0]) && Whole(e[1]),
         e[0] >= 8 && e[1] >= 8};
  return s;
}

// Rows 1 and 3 of two column-major 3x4 matrices agree within rounding.
bool SameRows13(const double* a, const double* b) {
  for (int row : {0, 2}) {
    double scale = 0.0;
    for (int j = 0; j < 4; ++j) scale = std::fmax(scale, std::fabs(a[row + 3 * j]));
    for (int j = 0; j < 4; ++j)
      if (!(std::fabs(a[row + 3 * j] - b[row + 3 * j]) <= 1e-6 * scale)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ownhost::FuzzInput in(data, size);
  bool plausible = true;
  mxArray* p1 = Camera(in, 0, &plausible);
  mxArray* p2 = Camera(in, 1, &plausible);
  Size sizes[3] = {ImageSize(in), ImageSize(in), ImageSize(in)};
  const int nlhs = in.Byte() % 5;

  std::string expected;  // the argument message the call must stop with
  for (int k = 0; k < 3 && expected.empty(); ++k)
    if (!sizes[k].shapeOk) expected = "Expecting a 1x2 matrix (parameter " + std::to_string(k + 3) + ")";
  static const char* const kWrongSize[3] = {"Wrong first raw image size", "Wrong second raw image size",
                                            "Wrong rectified image size"};
  for (int k = 0; k < 3 && expected.empty(); ++k)
    if (!sizes[k].valueOk) expected = kWrongSize[k];

  ownhost::CallResult r =
      ownhost::FuzzModule("pairalign").Call(nlhs, {p1, p2, sizes[0].array, sizes[1].array, sizes[2].array});
  if (!expected.empty()) {
    Require(!r.ok && r.error == expected);
  } else if (!r.ok) {
    Require(r.error == "error code: 10");
  } else {
    const std::size_t slots = nlhs < 1 ? 1 : nlhs;
    Require(r.outputs.size() == slots);
    // Near-degenerate geometry (an image a pixel wide, a range that almost
    // collapses) makes the rows agree only as far as the rounding lets
    // them; with a collapsing range the elements are huge.
    bool tame = true;
    for (std::size_t k = 0; k < slots; ++k) {
      Require(r.outputs[k] != nullptr);
      Require(mxGetM(r.outputs[k]) == 3 && mxGetN(r.outputs[k]) == (k < 2 ? 3u : 4u));
      for (std::size_t i = 0; i < mxGetNumberOfElements(r.outputs[k]); ++i)
        tame = tame && std::fabs(mxGetPr(r.outputs[k])[i]) < 1e8;
    }
    for (const Size& s : sizes) tame = tame && s.wide;
    if (plausible && tame && slots == 4)
      Require(SameRows13(mxGetPr(r.outputs[2]), mxGetPr(r.outputs[3])));
    for (mxArray* out : r.outputs) mxDestroyArray(out);
  }
  mxDestroyArray(p1);
  mxDestroyArray(p2);
  for (Size& s : sizes) mxDestroyArray(s.array);
  ownhost::TakeOutput();
  ownhost::EndCall();
  return 0;
}
