#include "selection/pathcost.h"

#include "host/simd.h"

#include <algorithm>
#include <limits>

void PathStep(const std::int16_t* d, const double* cost, int n, const std::int16_t* dq,
              const double* lq, int nq, double p1, double p2, double* out) {
  if (nq == 0) {
    for (int i = 0; i < n; ++i) out[i] = cost[i];
    return;
  }
  double m = lq[0];
  for (int k = 1; k < nq; ++k)
    if (lq[k] < m) m = lq[k];
  const double jump = m + p2;
  constexpr double kNone = std::numeric_limits<double>::infinity();
  // Both lists ascend: the predecessor's labels within one of d[i] start at
  // `low`, which only moves forward.
  int low = 0;
  for (int i = 0; i < n; ++i) {
    const int di = d[i];
    while (low < nq && dq[low] < di - 1) ++low;
    double same = kNone;
    double near = kNone;
    for (int k = low; k < nq && dq[k] <= di + 1; ++k) {
      if (dq[k] == di) {
        if (lq[k] < same) same = lq[k];
      } else if (lq[k] < near) {
        near = lq[k];
      }
    }
    double t = jump;
    const double step = near + p1;
    if (step < t) t = step;
    if (same < t) t = same;
    out[i] = cost[i] + (t - m);
  }
}

void PathStepRun(int d0, const double* cost, int n, int dq0, const double* lq, int nq, double p1,
                 double p2, double* out, double* pad) {
  if (nq == 0) {
    for (int i = 0; i < n; ++i) out[i] = cost[i];
    return;
  }
  // Four minima side by side (exact, so in any order).
  double least[4] = {lq[0], lq[0], lq[0], lq[0]};
  int k = 1;
  for (; k + 4 <= nq; k += 4)
    for (int l = 0; l < 4; ++l) least[l] = lq[k + l] < least[l] ? lq[k + l] : least[l];
  for (; k < nq; ++k) least[0] = lq[k] < least[0] ? lq[k] : least[0];
  double m = least[0];
  for (int l = 1; l < 4; ++l) m = least[l] < m ? least[l] : m;
  const double jump = m + p2;
  // (m + p2) - m, as PathStep forms t - m where t is the jump.
  const double jumpStep = jump - m;
  constexpr double kNone = std::numeric_limits<double>::infinity();
  // pad[k + 2] = lq[k], with two labels of +inf on each side: label i meets
  // its predecessor's d - 1, d and d + 1 at k - 1, k, k + 1 (k = d - dq0).
  pad[0] = pad[1] = pad[nq + 2] = pad[nq + 3] = kNone;
  for (int k = 0; k < nq; ++k) pad[k + 2] = lq[k];
  // Labels more than one disparity from every predecessor label only jump.
  const int lo = std::max(0, dq0 - 1 - d0);
  const int hi = std::min(n - 1, dq0 + nq - d0);
  int i = 0;
  for (; i < lo && i < n; ++i) out[i] = cost[i] + jumpStep;
  // The minima are exact, so the order in which they are taken is free:
  // branch-free selects that the compiler can put in vector lanes.
  const int at = 2 + (d0 - dq0);
  if (i <= hi) {
    if (host::SimdActive() == host::SimdLevel::kAvx2)
      i = PathStepLanesAvx2(pad, at, cost, i, hi, p1, jump, m, out);
    for (; i <= hi; ++i) {
      const double below = pad[at + i - 1], same = pad[at + i], above = pad[at + i + 1];
      const double near = below < above ? below : above;
      const double step = near + p1;
      double t = step < jump ? step : jump;
      t = same < t ? same : t;
      out[i] = cost[i] + (t - m);
    }
  }
  for (; i < n; ++i) out[i] = cost[i] + jumpStep;
}
