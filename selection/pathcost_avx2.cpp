// The AVX2 form of PathStepRun's labels that meet their predecessor (built
// with -mavx2 -mfma; no multiplication, so nothing is fused), four at a
// time; PathStepRun takes the rest. Without AVX2 at build time, none.
#include "selection/pathcost.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

// Index contract: for i0 <= i < the index returned (at most i1 + 1, whole
// groups of four), with below = pad[at + i - 1], same =
// pad[at + i], above = pad[at + i + 1]:
//   out[i] = cost[i] + (t - m),  t = min(same, min(below, above) + p1, jump)
// where every min is x < y ? x : y (the predecessor's costs are never NaN),
// so that four lanes give PathStep's results bit for bit.
int PathStepLanesAvx2(const double* pad, int at, const double* cost, int i0, int i1, double p1,
                      double jump, double m, double* out) {
  int i = i0;
#if defined(__AVX2__)
  const __m256d vp1 = _mm256_set1_pd(p1);
  const __m256d vjump = _mm256_set1_pd(jump);
  const __m256d vm = _mm256_set1_pd(m);
  for (; i + 3 <= i1; i += 4) {
    const __m256d below = _mm256_loadu_pd(pad + at + i - 1);
    const __m256d same = _mm256_loadu_pd(pad + at + i);
    const __m256d above = _mm256_loadu_pd(pad + at + i + 1);
    // _mm256_min_pd(x, y) is x < y ? x : y, lane by lane.
    const __m256d step = _mm256_add_pd(_mm256_min_pd(below, above), vp1);
    const __m256d t = _mm256_min_pd(same, _mm256_min_pd(step, vjump));
    _mm256_storeu_pd(out + i, _mm256_add_pd(_mm256_loadu_pd(cost + i), _mm256_sub_pd(t, vm)));
  }
#else
  (void)pad, (void)at, (void)cost, (void)i1, (void)p1, (void)jump, (void)m, (void)out;
#endif
  return i;
}
