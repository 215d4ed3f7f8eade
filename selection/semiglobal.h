// Method 4 of cubepick: semi-global selection over the hypothesis lists.
// Each pixel's hypotheses are its labels, of cost 1 - value (LabelCost);
// path costs with penalties P1 (a change of one disparity between path
// neighbours) and P2 (any larger change) are summed over 4 or 8 directions
// (selection/paths.h), and each pixel keeps its label of least sum, FIXED,
// when the runner-up (the least sum among its labels more than one
// disparity away) is dearer by the uniqueness ratio U:
//   kept when sum(winner) <= (1 - U) * sum(runner-up), or without one.
// Equal sums keep the first label in list order (the smaller disparity).
// Every other hypothesis of the pixel, and every hypothesis of a pixel
// that is not kept, is moved to the spare list in volume order.
#pragma once

#include <cstddef>

struct PickState;

struct SemiGlobalParamsT {
  double p1;
  double p2;
  int directions;  // 4 or 8
  double uniqueness;
};

constexpr int kSemiGlobalMethod = 4;
// P = [4 P1 P2 D U]; trailing elements left out take these.
constexpr SemiGlobalParamsT kSemiGlobalDefaults{0.1, 1.0, 8, 0.2};
constexpr double kLargestPenalty = 1e6;

// Reads P1, P2, D and U from p[first], p[first + 1], ... as far as n
// elements go; the messages number the elements from 1 in p. Ends the call
// (host::Fail) on an element out of its range. Prints nothing.
SemiGlobalParamsT ReadPathParams(const double* p, std::size_t n, std::size_t first);

// Reads p[1 .. n-1] (n >= 1) for method 4; ends the call (host::Fail) on
// an element out of its range, before anything is changed. Prints nothing.
SemiGlobalParamsT ReadSemiGlobalParams(const double* p, std::size_t n);

// The method on a loaded volume (sorted, marks of winner-takes-all
// cleared). Everything it needs is allocated before the volume changes, so
// a failure leaves the volume as it was.
void SemiGlobalSelection(PickState& s, const SemiGlobalParamsT& params);
