// Scratch memory of one call: n zeroed elements from the host's per-call
// allocator (mxCalloc), released with the holder on every way out, and by
// the host anyway when the call ends.
#pragma once

#include <mex.h>

#include <cstddef>

#include "host/fail.h"

namespace host {

template <class T>
class Scratch {
 public:
  // At least one element, so that a null pointer always means failure. With
  // `failText` the call ends with that text when the memory is not there;
  // without it get() is null and the caller reports the failure.
  explicit Scratch(std::size_t n, const char* failText = nullptr)
      : p_(static_cast<T*>(mxCalloc(n > 0 ? n : 1, sizeof(T)))) {
    if (p_ == nullptr && failText != nullptr) Fail(failText);
  }
  ~Scratch() { mxFree(p_); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  T* get() const { return p_; }

 private:
  T* p_;
};

}  // namespace host
