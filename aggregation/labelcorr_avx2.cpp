// RunCorrelations four disparities at a time (built with -mavx2 -mfma;
// multiplications and additions stay apart, so nothing is fused): lane l
// of a group takes disparity d - l, whose second window lies l columns to
// the right, next to the others in the row-major second image. Every lane
// adds its products in window order and closes as CorrCoeffOfSums does.
// Without AVX2 at build time, the plain kernel.
#include "aggregation/labelcorr.h"

#include <cstddef>
#include <limits>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

void RunCorrelationsAvx2(const CorrPlanesT& p, int r, int c, int dlo, int dhi, float* rho) {
#if defined(__AVX2__)
  const int m = p.mask / 2;
  const double n = static_cast<double>(p.mask) * p.mask;
  const std::size_t at = static_cast<std::size_t>(r) * p.columns + c;
  const __m256d vn = _mm256_set1_pd(n);
  const __m256d Sa = _mm256_set1_pd(p.Sa[at]);
  const __m256d PA = _mm256_set1_pd(p.PA[at]);
  const __m256d zero = _mm256_setzero_pd();
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d tiny = _mm256_set1_pd(std::numeric_limits<double>::denorm_min());
  int d = dhi;
  for (; d - 3 >= dlo; d -= 4) {
    __m256d Sab = zero;
    for (int j = -m; j <= m; ++j) {
      const double* a = p.base + (r - m) + static_cast<std::ptrdiff_t>(c + j) * p.rows;
      const double* b = p.second + static_cast<std::ptrdiff_t>(r - m) * p.columns + (c - d + j);
      for (int i = 0; i < p.mask; ++i)
        Sab = _mm256_add_pd(Sab, _mm256_mul_pd(_mm256_set1_pd(a[i]),
                                               _mm256_loadu_pd(b + static_cast<std::ptrdiff_t>(i) * p.columns)));
    }
    // Second centres c - d .. c - d + 3: disparities d .. d - 3.
    const std::size_t q = at - static_cast<std::size_t>(d);
    const __m256d Sb = _mm256_loadu_pd(p.Sb + q);
    const __m256d PB = _mm256_loadu_pd(p.PB + q);
    // cov = Sab - (Sa * Sb) / n; den = sqrt(PA * PB) where PA * PB >= 0,
    // else 1; 0 where den is not above the smallest subnormal (or NaN).
    const __m256d cov = _mm256_sub_pd(Sab, _mm256_div_pd(_mm256_mul_pd(Sa, Sb), vn));
    const __m256d P = _mm256_mul_pd(PA, PB);
    const __m256d den = _mm256_blendv_pd(one, _mm256_sqrt_pd(P), _mm256_cmp_pd(P, zero, _CMP_GE_OQ));
    const __m256d s = _mm256_and_pd(_mm256_div_pd(cov, den), _mm256_cmp_pd(den, tiny, _CMP_GT_OQ));
    alignas(16) float out[4];
    _mm_store_ps(out, _mm256_cvtpd_ps(s));
    for (int l = 0; l < 4; ++l) rho[d - l - dlo] = out[l];
  }
  if (d >= dlo) RunCorrelations(p, r, c, dlo, d, rho);
#else
  RunCorrelations(p, r, c, dlo, dhi, rho);
#endif
}
