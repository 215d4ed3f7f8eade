// The sweep's single-precision screen (sweep_kernels.h), built with -mavx2
// -mfma: the peaks of eight pixels decided on single-precision values, with
// the bound below, and a pixel too close to call decided on its exact
// values. Without AVX2 at build time, none.
#include "scoring/sweep_kernels.h"

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <limits>

namespace sweepkernel {

namespace {

// The bound: |s - sf| < 2^-18 where |sf| < 2, so two sf more than 2^-16
// apart order their s alike; a closer comparison leaves the pixel to s
// (see doc/numerics.md, section "The single-precision screen").
constexpr float kScreenMinP = 0x1p-100f;
constexpr float kScreenMax = 2.0f;  // |sf| below this
constexpr float kScreenTolerance = 0x1p-16f;
constexpr float kScreenNone = std::numeric_limits<float>::lowest();  // ordered below any sf

// The screened values of disparity d, one row of w.sf.
float* ScreenedOf(const JobT& job, UnitScratchT& w, int d) {
  return &w.sf[static_cast<std::size_t>(d - job.dmin) * kStripColumns];
}

// One screened value from the sums of a pair of windows.
inline float Screened(double Sa, double PA, double Sb, double PB, double Sab, double n) {
  const double cov = Sab - DivideByN(Sa * Sb, n, 1.0 / n);
  const double P = PA * PB;
  if (P == 0.0) return 0.0f;
  const float p = static_cast<float>(P);
  if (!(p >= kScreenMinP && p <= std::numeric_limits<float>::max()))
    return std::numeric_limits<float>::quiet_NaN();
  const float s = static_cast<float>(cov) / std::sqrt(p);
  return std::fabs(s) < kScreenMax ? s : std::numeric_limits<float>::quiet_NaN();
}

// fl(cov) and fl(P) of Screened for columns c .. c + 3 (as CorrelationsAvx2
// reads them), cov 0 and P 1 where P = 0.
template <int kSpan>
inline __attribute__((always_inline)) void ScreenInputsAvx2(const double* col, const double* Sa,
                                                            const double* PA, const double* Sb,
                                                            const double* PB, int c, int span,
                                                            __m256d nv, __m256d y, __m128* cf,
                                                            __m128* pf) {
  __m256d Sab = _mm256_loadu_pd(&col[c]);
  for (int j = 1; j < (kSpan > 0 ? kSpan : span); ++j)
    Sab = _mm256_add_pd(Sab, _mm256_loadu_pd(&col[c + j]));
  const __m256d SaSb = _mm256_mul_pd(_mm256_loadu_pd(Sa + c), _mm256_loadu_pd(Sb + c));
  const __m256d q = _mm256_mul_pd(SaSb, y);
  const __m256d cov = _mm256_sub_pd(Sab, _mm256_fmadd_pd(_mm256_fnmadd_pd(q, nv, SaSb), y, q));
  const __m256d P = _mm256_mul_pd(_mm256_loadu_pd(PA + c), _mm256_loadu_pd(PB + c));
  const __m256d zero = _mm256_setzero_pd();
  const __m256d flat = _mm256_cmp_pd(P, zero, _CMP_EQ_OQ);
  *cf = _mm256_cvtpd_ps(_mm256_blendv_pd(cov, zero, flat));
  *pf = _mm256_cvtpd_ps(_mm256_blendv_pd(P, _mm256_set1_pd(1.0), flat));
}

// cf / sqrt(pf) within the bound above, NaN where undecided.
inline __attribute__((always_inline)) __m256 ScreenQuotientAvx2(__m256 cf, __m256 pf) {
  const __m256 r0 = _mm256_rsqrt_ps(pf);
  const __m256 t = _mm256_mul_ps(_mm256_mul_ps(pf, r0), r0);
  const __m256 h = _mm256_fnmadd_ps(_mm256_set1_ps(0.5f), t, _mm256_set1_ps(1.5f));
  const __m256 s = _mm256_mul_ps(cf, _mm256_mul_ps(r0, h));
  const __m256 bad = _mm256_or_ps(_mm256_cmp_ps(pf, _mm256_set1_ps(kScreenMinP), _CMP_NGE_UQ),
                                  _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), s),
                                                _mm256_set1_ps(kScreenMax), _CMP_NLT_UQ));
  return _mm256_or_ps(s, bad);  // all bits set: a NaN
}

// The screened values of columns cl .. ch (as c - c0) at disparity d into
// its row of w.sf, eight at a time, from the column sums of ColumnsAvx2.
template <int kSpan>
void ScreenAvx2(const JobT& job, UnitScratchT& w, const UnitT& u, int t, int d, int cl, int ch) {
  double* col = ColumnsOf(job, w, d);
  float* out = ScreenedOf(job, w, d);
  const int span = kSpan > 0 ? kSpan : 2 * job.m + 1;
  const WindowSumsT sums = WindowSumsOf(w, u, t, d);
  const double *Sa = sums.Sa, *PA = sums.PA, *Sb = sums.Sb, *PB = sums.PB;
  const __m256d n = _mm256_set1_pd(job.n), y = _mm256_set1_pd(1.0 / job.n);
  int c = cl;
  __m128 c0, p0, c1, p1;
  for (; c + 7 <= ch; c += 8) {
    ScreenInputsAvx2<kSpan>(col, Sa, PA, Sb, PB, c, span, n, y, &c0, &p0);
    ScreenInputsAvx2<kSpan>(col, Sa, PA, Sb, PB, c + 4, span, n, y, &c1, &p1);
    _mm256_storeu_ps(out + c, ScreenQuotientAvx2(_mm256_set_m128(c1, c0), _mm256_set_m128(p1, p0)));
  }
  for (; c + 3 <= ch; c += 4) {
    ScreenInputsAvx2<kSpan>(col, Sa, PA, Sb, PB, c, span, n, y, &c0, &p0);
    _mm_storeu_ps(out + c, _mm256_castps256_ps128(ScreenQuotientAvx2(_mm256_zextps128_ps256(c0),
                                                                     _mm256_zextps128_ps256(p0))));
  }
  for (; c <= ch; ++c) {
    double Sab = col[c];
    for (int j = 1; j < span; ++j) Sab += col[c + j];
    out[c] = Screened(Sa[c], PA[c], Sb[c], PB[c], Sab, job.n);
  }
}

// Decides the pixel of centre column c of band row t on its exact
// correlations, formed as CorrelationsPlain forms them from the column
// sums of every disparity (which hold band row t).
void ExactPixel(const JobT& job, UnitScratchT& w, const UnitT& u, int t, int c, PeaksT* peaks) {
  int dlo, dhi;
  PixelRun(job, u.r0 + t, c, &dlo, &dhi);
  const int span = 2 * job.m + 1, x = c - u.c0;
  for (int d = dlo; d <= dhi; ++d) {
    const double* col = ColumnsOf(job, w, d);
    const WindowSumsT sums = WindowSumsOf(w, u, t, d);
    double Sab = col[x];
    for (int j = 1; j < span; ++j) Sab += col[x + j];
    w.sx[d - dlo] = Correlation(sums.Sa[x], sums.PA[x], sums.Sb[x], sums.PB[x], Sab, job.n);
  }
  PixelPeaks(job, w, w.sx.data(), 1, dlo, dhi, u.r0 + t, c, peaks);
}

// Lanes where a and b are not ordered (see the bound above).
inline __attribute__((always_inline)) __m256 UnorderedAvx2(__m256 a, __m256 b) {
  return _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(a, b)),
                       _mm256_set1_ps(kScreenTolerance), _CMP_NGT_UQ);
}

// Eight lanes of the peak rule on the screened values (columns g .. g + 7
// of band row t): the kept peaks of each lane in K registers, best first;
// the last value and whether s rose into it; the lanes left to ExactPixel.
template <int K>
struct ScreenLanesT {
  __m256 S[K], D[K];
  __m256 prev, rise, open;
};

// Offers x at disparity dx in the lanes of `offer`, without a branch: it
// enters when it beats the last kept one, and moves every kept one it
// beats down by one.
template <int K>
inline __attribute__((always_inline)) void OfferAvx2(ScreenLanesT<K>& v, __m256 offer, __m256 x,
                                                     __m256 dx) {
  v.open = _mm256_or_ps(v.open, _mm256_and_ps(offer, UnorderedAvx2(x, v.S[K - 1])));
  const __m256 enters = _mm256_and_ps(offer, _mm256_cmp_ps(x, v.S[K - 1], _CMP_GT_OQ));
  // No branch on whether any lane enters: it would be mispredicted often.
  __m256 beats[K];
  for (int j = 0; j < K - 1; ++j) {
    beats[j] = _mm256_and_ps(offer, _mm256_cmp_ps(x, v.S[j], _CMP_GT_OQ));
    v.open = _mm256_or_ps(v.open, _mm256_and_ps(enters, UnorderedAvx2(x, v.S[j])));
  }
  beats[K - 1] = enters;
  for (int j = K - 1; j > 0; --j) {
    v.S[j] = _mm256_blendv_ps(_mm256_blendv_ps(v.S[j], x, beats[j]), v.S[j - 1], beats[j - 1]);
    v.D[j] = _mm256_blendv_ps(_mm256_blendv_ps(v.D[j], dx, beats[j]), v.D[j - 1], beats[j - 1]);
  }
  v.S[0] = _mm256_blendv_ps(v.S[0], x, beats[0]);
  v.D[0] = _mm256_blendv_ps(v.D[0], dx, beats[0]);
}

// Disparity dv with value s in lanes that may be at their first or last
// disparity (dlo, dhi) or outside their run: d - 1 is offered when s rose
// into it (or it is dlo) and does not rise beyond it, d when it is dhi and
// s rose into it (or it is dlo).
template <int K>
inline __attribute__((always_inline)) void EdgeStepAvx2(ScreenLanesT<K>& v, __m256 s, __m256 dv,
                                                        __m256 dlo, __m256 dhi) {
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 valid =
      _mm256_and_ps(_mm256_cmp_ps(dv, dlo, _CMP_GE_OQ), _mm256_cmp_ps(dv, dhi, _CMP_LE_OQ));
  const __m256 first = _mm256_cmp_ps(dv, dlo, _CMP_EQ_OQ);
  const __m256 last = _mm256_cmp_ps(dv, dhi, _CMP_EQ_OQ);
  v.open =
      _mm256_or_ps(v.open, _mm256_andnot_ps(first, _mm256_and_ps(valid, UnorderedAvx2(v.prev, s))));
  const __m256 peakPrev = _mm256_andnot_ps(
      first, _mm256_and_ps(_mm256_and_ps(valid, v.rise), _mm256_cmp_ps(v.prev, s, _CMP_GE_OQ)));
  const __m256 riseNew = _mm256_or_ps(first, _mm256_cmp_ps(s, v.prev, _CMP_GT_OQ));
  const __m256 peakLast = _mm256_and_ps(_mm256_and_ps(valid, last), riseNew);
  const __m256 x = _mm256_blendv_ps(s, v.prev, peakPrev);
  const __m256 dx = _mm256_blendv_ps(dv, _mm256_sub_ps(dv, one), peakPrev);
  v.prev = _mm256_blendv_ps(v.prev, s, valid);
  v.rise = _mm256_blendv_ps(v.rise, riseNew, valid);
  OfferAvx2(v, _mm256_or_ps(peakPrev, peakLast), x, dx);
}

// The same where every lane is inside its run, neither at its first nor at
// its last disparity: no lane masks.
template <int K>
inline __attribute__((always_inline)) void InnerStepAvx2(ScreenLanesT<K>& v, __m256 s, __m256 dv) {
  v.open = _mm256_or_ps(v.open, UnorderedAvx2(v.prev, s));
  const __m256 offer = _mm256_and_ps(v.rise, _mm256_cmp_ps(v.prev, s, _CMP_GE_OQ));
  const __m256 x = v.prev;
  v.rise = _mm256_cmp_ps(s, v.prev, _CMP_GT_OQ);
  v.prev = s;
  OfferAvx2(v, offer, x, _mm256_sub_ps(dv, _mm256_set1_ps(1.0f)));
}

// The peaks of columns g .. g + 7 of band row t from the screened values;
// an undecided lane is decided by ExactPixel.
template <int K>
void ScreenedPeaksGroupAvx2(const JobT& job, UnitScratchT& w, const UnitT& u, int t, int g,
                            PeaksT* peaks) {
  alignas(32) float lo[8], hi[8];
  int dStart = INT_MAX, dEnd = INT_MIN;
  // Between the largest dlo and the smallest dhi of eight valid lanes no
  // lane is at its first or last disparity.
  bool full = true;
  int inLo = INT_MIN, inHi = INT_MAX;
  for (int l = 0; l < 8; ++l) {
    const int c = g + l;
    int dlo = INT_MAX, dhi = INT_MIN;  // beyond the strip: never valid
    if (c <= u.c1) PixelRun(job, u.r0 + t, c, &dlo, &dhi);
    lo[l] = static_cast<float>(dlo);
    hi[l] = static_cast<float>(dhi);
    if (dlo <= dhi) {
      dStart = std::min(dStart, dlo);
      dEnd = std::max(dEnd, dhi);
      inLo = std::max(inLo, dlo);
      inHi = std::min(inHi, dhi);
    } else {
      full = false;
    }
  }
  if (dStart > dEnd) return;
  const __m256 dlo = _mm256_load_ps(lo), dhi = _mm256_load_ps(hi);
  const __m256 one = _mm256_set1_ps(1.0f);
  ScreenLanesT<K> v;
  for (int j = 0; j < K; ++j) {
    v.S[j] = _mm256_set1_ps(kScreenNone);
    v.D[j] = _mm256_setzero_ps();
  }
  v.prev = v.rise = v.open = _mm256_setzero_ps();
  // Disparities before e0 and from e1 on need the lane masks.
  const int e0 = full ? inLo + 1 : dEnd + 1;
  const int e1 = full ? std::max(e0, inHi) : dEnd + 1;
  const float* sd = &ScreenedOf(job, w, dStart)[g - u.c0];
  __m256 dv = _mm256_set1_ps(static_cast<float>(dStart));
  int d = dStart;
  for (; d < e0; ++d, sd += kStripColumns, dv = _mm256_add_ps(dv, one))
    EdgeStepAvx2(v, _mm256_loadu_ps(sd), dv, dlo, dhi);
  for (; d < e1; ++d, sd += kStripColumns, dv = _mm256_add_ps(dv, one))
    InnerStepAvx2(v, _mm256_loadu_ps(sd), dv);
  for (; d <= dEnd; ++d, sd += kStripColumns, dv = _mm256_add_ps(dv, one))
    EdgeStepAvx2(v, _mm256_loadu_ps(sd), dv, dlo, dhi);
  alignas(32) float keptS[K][8], keptD[K][8];
  for (int j = 0; j < K; ++j) {
    _mm256_store_ps(keptS[j], v.S[j]);
    _mm256_store_ps(keptD[j], v.D[j]);
  }
  const int undecided = _mm256_movemask_ps(v.open);
  for (int l = 0; l < 8; ++l) {
    if (lo[l] > hi[l]) continue;
    if (undecided & (1 << l)) {
      ExactPixel(job, w, u, t, g + l, peaks);
      continue;
    }
    int ds[K];
    int count = 0;
    for (int j = 0; j < K; ++j)
      if (keptS[j][l] != kScreenNone) ds[count++] = static_cast<int>(keptD[j][l]);
    Emit(job, u.r0 + t, g + l, ds, count, peaks);
  }
}

template <int K>
void ScreenedPeaksAvx2(const JobT& job, UnitScratchT& w, const UnitT& u, int t, PeaksT* peaks) {
  for (int g = u.c0; g <= u.c1; g += 8) ScreenedPeaksGroupAvx2<K>(job, w, u, t, g, peaks);
}

}  // namespace

PeaksF ScreenedPeaksAvx2For(int kept) {
  switch (kept) {
    case 1:
      return ScreenedPeaksAvx2<1>;
    case 2:
      return ScreenedPeaksAvx2<2>;
    case 3:
      return ScreenedPeaksAvx2<3>;
    case 4:
      return ScreenedPeaksAvx2<4>;
    default:
      return nullptr;
  }
}

CorrelationsF ScreenAvx2For(int mask) {
  switch (mask) {
    case 3:
      return ScreenAvx2<3>;
    case 5:
      return ScreenAvx2<5>;
    case 7:
      return ScreenAvx2<7>;
    default:
      return ScreenAvx2<0>;
  }
}

}  // namespace sweepkernel
#else
namespace sweepkernel {

PeaksF ScreenedPeaksAvx2For(int) { return nullptr; }

CorrelationsF ScreenAvx2For(int) { return nullptr; }

}  // namespace sweepkernel
#endif
