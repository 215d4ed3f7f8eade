// What every module shares towards the host: the mx/mex interface (the real
// host's header, or our own implementation in host/own for builds without a
// host process; the build picks one through the include path), the rule for
// ending a call with an error, and the argument checks of the entries.
#pragma once

#include <mex.h>

#include "host/fail.h"

#include <cmath>
#include <cstddef>
#include <exception>
#include <memory>
#include <new>
#include <string>

// Marks the one symbol a module exports; everything else is hidden.
#define TOOLBOX_EXPORT __attribute__((visibility("default")))

namespace host {

// An array the entry made and still owns: an output until the host takes it
// (release()), destroyed if the call ends before.
struct DestroyArray {
  void operator()(mxArray* a) const { mxDestroyArray(a); }
};
using OwnedArray = std::unique_ptr<mxArray, DestroyArray>;

// Runs an entry's body; every failure leaves through mexErrMsgTxt.
template <class Body>
void RunEntry(Body&& body) {
  std::string text;
  try {
    body();
    return;
  } catch (const CallError& e) {
    text = e.text;
  } catch (const std::bad_alloc&) {
    text = "Not enough memory";
  } catch (const std::exception& e) {
    text = std::string("Internal error: ") + e.what();
  } catch (...) {
    text = "Internal error";
  }
  mexErrMsgTxt(text.c_str());
}

// A real, full (not sparse) double array of at most two dimensions.
bool IsRealDoubleMatrix(const mxArray* a);

// Ends the call with `text` unless `a` is a real full double matrix.
void RequireRealDoubleMatrix(const mxArray* a, const char* text);

// The optional verbose switch: on when its value is greater than 0. Any real
// numeric or logical scalar (or matrix, whose first element counts) serves;
// an empty one is off; any other class ends the call.
bool VerboseFlag(const mxArray* a);

namespace detail {

// t is integral here; compared as a double before it is converted.
inline bool InRange(double t, long long lo, long long hi, long long* out) {
  if (!(t >= static_cast<double>(lo) && t <= static_cast<double>(hi))) return false;
  *out = static_cast<long long>(t);
  return true;
}

}  // namespace detail

// Truncates toward zero into [lo, hi]; false for NaN, infinities and values
// outside the range, so that no conversion has undefined behaviour. (Inline:
// the fill reads four numbers per hypothesis with these.)
inline bool TruncateToInt(double x, long long lo, long long hi, long long* out) {
  if (!std::isfinite(x)) return false;
  return detail::InRange(std::trunc(x), lo, hi, out);
}

// Rounds half away from zero (x >= 0: integer part of x + 0.5; else of
// x - 0.5) into [lo, hi]; false as for TruncateToInt.
inline bool RoundHalfAway(double x, long long lo, long long hi, long long* out) {
  if (!std::isfinite(x)) return false;
  return detail::InRange(std::trunc(x >= 0 ? x + 0.5 : x - 0.5), lo, hi, out);
}

}  // namespace host
