// Loads a deliverable built over our own host and calls its entry, as the
// host does: each module loaded on its own (its own NULLL and state), the
// outputs handed back, an error seen as the text of mexErrMsgTxt.
#pragma once

#include <string>
#include <vector>

#include "mex.h"

namespace ownhost {

struct CallResult {
  bool ok = false;
  std::string error;           // the error's text when !ok
  std::string identifier;      // and its identifier
  std::string printed;         // what mexPrintf wrote during the call
  std::vector<mxArray*> outputs;  // as many slots as requested
};

class Module {
 public:
  // `name` is a deliverable's name; the module is looked up in `directory`.
  Module(const std::string& directory, const std::string& name);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // Calls the entry with the given inputs and `nlhs` output slots. Outputs
  // that the entry sets to one of the inputs are returned as that input.
  CallResult Call(int nlhs, const std::vector<const mxArray*>& inputs) const;

 private:
  std::string name_;
  void* library_ = nullptr;
  void (*entry_)(int, mxArray**, int, const mxArray**) = nullptr;
};

}  // namespace ownhost
