// Fuzzes match selection through the deliverables, as a host would call
// them: a small volume is made and filled, cubepick runs one to three times
// with arbitrary parameter vectors (any length, NaN, infinities, huge
// values, any method number), and cubetomap reads the volume out and
// releases it. Every call must either succeed or stop with one of its
// messages, and the volume must stay readable through every cubepick call,
// failed or not; the sanitizers catch the rest.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "host/own/fuzz_harness.h"
#include "host/own/fuzz_input.h"
#include "host/own/mex.h"
#include "host/own/module.h"

namespace {

struct Modules {
  ownhost::Module make{OWN_MODULE_DIR, "cubemake"};
  ownhost::Module fill{OWN_MODULE_DIR, "cubefill"};
  ownhost::Module pick{OWN_MODULE_DIR, "cubepick"};
  ownhost::Module tomap{OWN_MODULE_DIR, "cubetomap"};
  ownhost::Module drop{OWN_MODULE_DIR, "cubedrop"};
};

const Modules& Get() {
  static const Modules modules;
  return modules;
}

using ownhost::Require;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Mostly a narrow band, so that zones and rays meet neighbours, with the
// ends of the 16-bit range and values that narrow to it mixed in.
double Disparity(ownhost::FuzzInput& in) {
  const std::uint8_t b = in.Byte();
  if (b < 192) return b % 12 - 4;
  constexpr double kEdges[] = {32767, -32768, 32766, -32767, 32768, -32769, 65535, 1e9};
  if (b < 224) return kEdges[b % 8];
  return in.Number();
}

double Value(ownhost::FuzzInput& in) {
  const std::uint8_t b = in.Byte();
  if (b < 160) return (b % 21) * 0.05 - 0.1;  // ties are common on purpose
  if (b < 240) return in.Number();
  return in.Raw();
}

mxArray* Representation(ownhost::FuzzInput& in, int M, int N) {
  const std::size_t columns = in.Byte() % 40;
  std::vector<double> rep;
  rep.reserve(5 * columns);
  for (std::size_t k = 0; k < columns; ++k) {
    const std::uint8_t r = in.Byte();
    const std::uint8_t c = in.Byte();
    // Inside the grid nearly always; the reader skips the rest.
    rep.push_back(r < 250 && M > 0 ? r % M : r - 252.0);
    rep.push_back(c < 250 && N > 0 ? c % N : c - 252.0);
    rep.push_back(Disparity(in));
    rep.push_back(Value(in));
    rep.push_back(in.Byte() % 64);
  }
  return ownhost::MakeDouble(5, columns, rep.data());
}

// The parameter vector: any length 0 .. 10 and shape, the method mostly 0,
// 2, 3 or 4 with the lengths those methods read, any value in every element.
mxArray* Parameters(ownhost::FuzzInput& in) {
  const std::uint8_t kind = in.Byte();
  if (kind >= 250) {
    // Not a real double array.
    const mxClassID cls = kind == 250 ? mxINT32_CLASS : kind == 251 ? mxLOGICAL_CLASS : mxDOUBLE_CLASS;
    return ownhost::MakeArray(cls, 1, 4, kind >= 252 && kind < 254, kind >= 254);
  }
  static constexpr std::size_t kLengths[] = {0, 1, 4, 4, 8, 8, 2, 3};
  const std::uint8_t l = in.Byte();
  const std::size_t n = l < 192 ? kLengths[l % 8] : l % 11;
  std::vector<double> p(n);
  for (std::size_t i = 0; i < n; ++i) p[i] = in.Number();
  if (n > 0) {
    static constexpr double kMethods[] = {0, 2, 3, 2.9, 3.7, -0.5, 1, 4};
    const std::uint8_t m = in.Byte();
    if (m < 224) p[0] = kMethods[m % 8];
  }
  const std::uint8_t shape = in.Byte() % 4;
  std::size_t rows = 1, cols = n;
  if (shape == 1) std::swap(rows, cols);
  if (shape == 2 && n % 2 == 0 && n > 0) rows = 2, cols = n / 2;
  if (n == 0 && shape == 3) rows = 0, cols = 0;
  if (n == 0 && shape == 2) rows = 0, cols = 3;
  return ownhost::MakeDouble(rows, cols, p.data());
}

// Mostly a number; now and then an empty, integer, logical, complex or
// character array.
mxArray* Verbose(ownhost::FuzzInput& in, std::uint8_t v) {
  if (v < 192) return ownhost::MakeScalar(1.0);
  if (v < 240) return ownhost::MakeScalar(in.Number());
  static constexpr mxClassID kClasses[] = {mxDOUBLE_CLASS, mxINT8_CLASS, mxLOGICAL_CLASS,
                                           mxDOUBLE_CLASS, mxCHAR_CLASS, mxUINT32_CLASS};
  const int k = v % 6;
  return ownhost::MakeArray(kClasses[k], k == 0 ? 0 : 1, 1, k == 3);
}

// The messages cubepick may stop with on a valid volume.
bool ExpectedPickError(const std::string& text) {
  return text == "Parameters must be a real double array" ||
         text == "The verbose flag must be a real numeric scalar" ||
         (StartsWith(text, "Parameter ") &&
          text.find(" must be a finite number within the integer range") != std::string::npos) ||
         StartsWith(text, "Parameter 2 (P1) ") || StartsWith(text, "Parameter 3 (P2) ") ||
         text == "Parameter 4 (directions) must be 4 or 8" ||
         text == "Parameter 5 (uniqueness) must be a number from 0 to below 1" ||
         text == "Method 4 reads at most 5 elements, [4 P1 P2 D U]" ||
         StartsWith(text, "ListError");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Two workers, so that the threaded scan-line path is fuzzed as well.
  setenv("STEREO_THREADS", "2", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Modules& m = Get();
  ownhost::FuzzInput in(data, size);
  const int M = in.Byte() % 6;
  const int N = in.Byte() % 9;
  const double dims[2] = {double(M), double(N)};
  mxArray* sizeArg = ownhost::MakeDouble(1, 2, dims);
  ownhost::CallResult made = m.make.Call(1, {sizeArg});
  mxDestroyArray(sizeArg);
  Require(made.ok);
  mxArray* handle = made.outputs[0];

  mxArray* rep = Representation(in, M, N);
  ownhost::CallResult filled = m.fill.Call(1, {handle, rep});
  mxDestroyArray(rep);
  Require(filled.ok || StartsWith(filled.error, "ListError"));

  const int rounds = 1 + in.Byte() % 3;
  for (int round = 0; round < rounds; ++round) {
    mxArray* params = Parameters(in);
    const std::uint8_t v = in.Byte();
    mxArray* verbose = v < 128 ? nullptr : Verbose(in, v);
    std::vector<const mxArray*> args{handle, params};
    if (verbose != nullptr) args.push_back(verbose);
    ownhost::CallResult picked = m.pick.Call(v % 2, args);
    if (picked.ok)
      Require(picked.outputs[0] == handle);  // the very input array, rewritten
    else
      Require(ExpectedPickError(picked.error));
    mxDestroyArray(params);
    if (verbose != nullptr) mxDestroyArray(verbose);
  }

  // Reading out releases the volume; it must still be a readable volume.
  ownhost::CallResult read = m.tomap.Call(2, {handle});
  if (!read.ok) {
    m.drop.Call(1, {handle});
    __builtin_trap();
  }
  Require(read.outputs[0] != nullptr && read.outputs[1] != nullptr);
  Require(mxGetM(read.outputs[0]) == std::size_t(M) && mxGetN(read.outputs[0]) == std::size_t(N));
  mxDestroyArray(read.outputs[0]);
  mxDestroyArray(read.outputs[1]);
  mxDestroyArray(handle);
  ownhost::TakeOutput();
  ownhost::EndCall();
  return 0;
}
