/*
 * Scores one pixel's labels a disparity at a time, summing the windows' products afresh and taking
 * each window's own sums from the planes.
 */
#include "aggregation/labelcorr.h"

#include <cstddef>

#include "scoring/score.h"

void RunCorrelations(const CorrPlanesT& p, int r, int c, int dlo, int dhi, float* rho) {
  const int m = p.mask / 2;
  const double n = static_cast<double>(p.mask) * p.mask;
  const std::size_t at = static_cast<std::size_t>(r) * p.columns + c;
  for (int d = dlo; d <= dhi; ++d) {
    double Sab = 0.0;
    for (int j = -m; j <= m; ++j) {
      const double* a = p.base + (r - m) + static_cast<std::ptrdiff_t>(c + j) * p.rows;
      const double* b = p.second + static_cast<std::ptrdiff_t>(r - m) * p.columns + (c - d + j);
      for (int i = 0; i < p.mask; ++i) Sab += a[i] * b[static_cast<std::ptrdiff_t>(i) * p.columns];
    }
    // A negative d wraps in size_t and still lands right: at = 100 and d = -2 give 102.
    const std::size_t q = at - static_cast<std::size_t>(d);
    rho[d - dlo] = static_cast<float>(CorrCoeffOfSums(p.Sa[at], p.PA[at], p.Sb[q], p.PB[q], Sab, n));
  }
}
