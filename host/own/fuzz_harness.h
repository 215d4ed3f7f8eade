// What the libFuzzer targets share besides their input (fuzz_input.h): the
// check that stops the fuzzer on a broken expectation, and the deliverables
// built over our own host (OWN_MODULE_DIR), each loaded once per process.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/own/fuzz_input.h"
#include "host/own/mex.h"
#include "host/own/module.h"

namespace ownhost {

// A crash the fuzzer records with its input, also in a build without
// assertions.
inline void Require(bool ok) {
  if (!ok) __builtin_trap();
}

// A 3x3 double matrix: `base` (column-major) with up to three elements
// moved a little, or, one time in four, any values.
inline mxArray* FuzzMatrix3(FuzzInput& in, const double base[9]) {
  double m[9];
  std::memcpy(m, base, sizeof m);
  if (in.Byte() < 192) {
    for (int count = in.Byte() % 4; count > 0; --count) m[in.Byte() % 9] += 0.1 * in.Number();
  } else {
    for (double& x : m) x = in.Number();
  }
  return MakeDouble(3, 3, m);
}

// A lens model's two inputs appended to `args`: a camera matrix near
// `camera` (FuzzMatrix3) and a row of 0 to 9 small distortion coefficients.
inline void FuzzLensInputs(FuzzInput& in, const double camera[9], std::vector<mxArray*>* args) {
  args->push_back(FuzzMatrix3(in, camera));
  const std::size_t count = in.Byte() % 10;
  double dist[9];
  for (std::size_t k = 0; k < count; ++k) dist[k] = 0.01 * in.Number();
  args->push_back(MakeDouble(1, count, dist));
}

#ifdef OWN_MODULE_DIR
// The deliverable `name`, loaded on first use and kept for the process.
inline const Module& FuzzModule(const std::string& name) {
  static std::map<std::string, std::unique_ptr<Module>> modules;
  std::unique_ptr<Module>& module = modules[name];
  if (!module) module = std::make_unique<Module>(OWN_MODULE_DIR, name);
  return *module;
}
#endif

}  // namespace ownhost
