// Fuzzes the 5-row representation reader through the deliverables, as a
// host would call them: make a volume, fill it (twice, so that sorting
// merges old and new hypotheses), release it. Every call must either
// succeed or stop with a message; the sanitizers catch the rest.
#include <cstdint>
#include <vector>

#include "host/own/fuzz_harness.h"
#include "host/own/fuzz_input.h"
#include "host/own/mex.h"
#include "host/own/module.h"

namespace {

using ownhost::FuzzModule;
using ownhost::Require;

mxArray* Representation(ownhost::FuzzInput& in) {
  const std::size_t columns = in.left() / 10;
  std::vector<double> rep(5 * columns);
  for (double& x : rep) x = in.Number();
  return ownhost::MakeDouble(5, columns, rep.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ownhost::FuzzInput in(data, size);
  const double dims[2] = {double(in.Byte() % 12), double(in.Byte() % 12)};
  mxArray* size_arg = ownhost::MakeDouble(1, 2, dims);
  ownhost::CallResult made = FuzzModule("cubemake").Call(1, {size_arg});
  mxDestroyArray(size_arg);
  if (!made.ok) return 0;
  mxArray* handle = made.outputs[0];
  mxArray* verbose = ownhost::MakeScalar(1);
  for (int round = 0; round < 2; ++round) {
    mxArray* rep = Representation(in);
    ownhost::CallResult filled = FuzzModule("cubefill").Call(1, {handle, rep, verbose});
    Require(filled.ok || filled.error.rfind("ListError", 0) == 0);
    mxDestroyArray(rep);
  }
  ownhost::CallResult dropped = FuzzModule("cubedrop").Call(1, {handle});
  Require(dropped.ok);
  mxDestroyArray(verbose);
  mxDestroyArray(handle);
  ownhost::TakeOutput();
  ownhost::EndCall();
  return 0;
}
