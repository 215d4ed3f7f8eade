// Fuzzes pairpoints through the deliverable, as a host would call it: a few
// positions (sometimes of a shape or class it must refuse), a homography
// near the identity or of any values, and, with four or five inputs, a
// camera matrix and up to nine distortion coefficients, the last input
// sometimes a text. The call must stop with one of its argument messages, or
// succeed with a 2 x P double array in which every position is finite in
// both coordinates or NaN in both (never infinite).
#include <cmath>
#include <cstdint>
#include <cstring>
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
      "Expecting pairpoints(x, H) or pairpoints(x, H, K, dist), and 'inverse' last for the way back",
      "The points must be a 2 x P real double matrix of (row, column) positions (parameter 1)",
      "Expecting a 3x3 real double homography (parameter 2)",
      "Expecting a 3x3 real double camera matrix (parameter 3)",
      "Expecting a real double vector of 0 to 5 or 8 distortion coefficients (parameter 4)",
      "The last parameter must be 'inverse'",
      "The homography is singular or not finite",
      "The camera matrix must be [fx s cx; 0 fy cy; 0 0 1], finite, fx and fy nonzero",
      "The distortion coefficients must be finite"};
  return messages;
}

using ownhost::FuzzLensInputs;
using ownhost::FuzzMatrix3;

// 'inverse' (as the host stores text: two bytes a character) or another text.
mxArray* Flag(ownhost::FuzzInput& in) {
  const char* texts[] = {"inverse", "INVERSE", "inv", "inversE", "forward"};
  const char* text = texts[in.Byte() % 5];
  const std::size_t n = std::strlen(text);
  mxArray* a = ownhost::MakeArray(mxCHAR_CLASS, 1, n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint16_t c = static_cast<unsigned char>(text[k]);
    std::memcpy(static_cast<char*>(mxGetData(a)) + 2 * k, &c, 2);
  }
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ownhost::FuzzInput in(data, size);
  std::vector<mxArray*> args;
  const std::size_t rows = in.Byte() % 8 == 0 ? 3 : 2, count = in.Byte() % 6;
  std::vector<double> x(rows * count);
  for (double& v : x) v = in.Byte() < 200 ? in.Byte() % 64 - 8 + 0.25 * (in.Byte() % 4) : in.Number();
  args.push_back(ownhost::MakeDouble(rows, count, x.data()));
  static const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  args.push_back(FuzzMatrix3(in, kIdentity));
  const std::uint8_t form = in.Byte() % 6;  // 2, 3, 4 or 5 inputs, or one too few or many
  const bool lens = form >= 3;
  if (lens) {
    static const double kCamera[9] = {50, 0, 0, 0, 50, 0, 24, 24, 1};
    FuzzLensInputs(in, kCamera, &args);
  }
  const bool flagged = form == 1 || form == 4;
  if (flagged) args.push_back(Flag(in));
  if (form == 5) args.push_back(Flag(in));  // a fifth input after four: must be 'inverse'
  std::vector<const mxArray*> call(args.begin(), form == 0 ? args.begin() + 1 : args.end());

  ownhost::CallResult r = ownhost::FuzzModule("pairpoints").Call(1, call);
  if (!r.ok) {
    Require(Messages().count(r.error) == 1);
  } else {
    Require(r.outputs.size() == 1 && r.outputs[0] != nullptr);
    const mxArray* y = r.outputs[0];
    Require(mxIsDouble(y) && mxGetM(y) == 2 && mxGetN(y) == count);
    for (std::size_t k = 0; k < count; ++k) {
      const double a = mxGetPr(y)[2 * k], b = mxGetPr(y)[2 * k + 1];
      Require(std::isnan(a) == std::isnan(b) && !std::isinf(a) && !std::isinf(b));
    }
    mxDestroyArray(r.outputs[0]);
  }
  for (mxArray* a : args) mxDestroyArray(a);
  return 0;
}
