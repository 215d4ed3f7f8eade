// What the libFuzzer targets share besides their input (fuzz_input.h): the
// check that stops the fuzzer on a broken expectation, and the deliverables
// built over our own host (OWN_MODULE_DIR), each loaded once per process.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "host/own/module.h"

namespace ownhost {

// A crash the fuzzer records with its input, also in a build without
// assertions.
inline void Require(bool ok) {
  if (!ok) __builtin_trap();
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
