// The path-cost kernel of the semi-global selection (cubepick's method 4):
// the cost of a label and one step of Hirschmueller's recursion from a
// pixel's predecessor on a path to the pixel, over sparse label sets.
//
// Index contract of PathStep. The pixel's labels are i = 0 .. n-1 with
// disparities d[i] in ascending order (equal disparities side by side) and
// costs cost[i]; its predecessor's labels are k = 0 .. nq-1 with ascending
// disparities dq[k] and path costs lq[k]. For every i it writes
//   out[i] = cost[i] + (t - m),  t = min(same, near + p1, m + p2),
// where m = min over k of lq[k], same = min of lq[k] over dq[k] == d[i]
// and near = min of lq[k] over |dq[k] - d[i]| == 1 (+inf when there is no
// such k); the additions are those written, in double precision, and the
// minima are exact, so the result does not depend on how they are formed.
// With nq == 0 (no predecessor: the image border or an empty pixel) the
// path starts again: out[i] = cost[i]. out may not alias lq; n and nq are
// at least 0, and nothing outside the ranges named is read or written.
#pragma once

#include <cstdint>

// The cost of a hypothesis of value v: 1 - v with v clipped to [-1, 1]
// (NaN counts as -1), so that costs lie in [0, 2] and a larger value never
// costs more.
inline double LabelCost(float v) {
  double x = static_cast<double>(v);
  if (!(x >= -1.0)) x = -1.0;
  if (x > 1.0) x = 1.0;
  return 1.0 - x;
}

void PathStep(const std::int16_t* d, const double* cost, int n, const std::int16_t* dq,
              const double* lq, int nq, double p1, double p2, double* out);

// PathStep for labels that are runs of consecutive disparities: the
// pixel's d[i] = d0 + i (i = 0 .. n-1), its predecessor's dq[k] = dq0 + k
// (k = 0 .. nq-1). out[i] is PathStep's, bit for bit. `pad` is scratch of
// at least nq + 4 doubles.
void PathStepRun(int d0, const double* cost, int n, int dq0, const double* lq, int nq, double p1,
                 double p2, double* out, double* pad);

// PathStepRun's labels from i0 on, which meet their predecessor up to i1,
// in AVX2 lanes four at a time (selection/pathcost_avx2.cpp): the index
// of the first label left; pad and at as PathStepRun forms them.
int PathStepLanesAvx2(const double* pad, int at, const double* cost, int i0, int i1, double p1,
                       double jump, double m, double* out);
