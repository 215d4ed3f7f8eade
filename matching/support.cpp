#include "matching/support.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "matching/columns.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Whether pixel (r, c) holds a match with `count` supporting neighbours;
// the count stops as soon as it is reached.
bool Kept(const double* D, int rows, int columns, int radius, const SupportRuleT& rule, int r,
          int c) {
  const double centre = D[static_cast<std::size_t>(c) * rows + r];
  if (std::isnan(centre)) return false;
  if (rule.count <= 0.0) return true;
  const int r0 = std::max(0, r - radius), r1 = std::min(rows - 1, r + radius);
  const int c0 = std::max(0, c - radius), c1 = std::min(columns - 1, c + radius);
  double votes = 0.0;
  for (int cc = c0; cc <= c1; ++cc) {
    const double* column = D + static_cast<std::size_t>(cc) * rows;
    for (int rr = r0; rr <= r1; ++rr) {
      if ((rr == r && cc == c) || !WithinTolerance(column[rr], centre, rule.tolerance)) continue;
      if (++votes >= rule.count) return true;
    }
  }
  return false;
}

}  // namespace

void KeepSupported(const double* D, int rows, int columns, const SupportRuleT& rule,
                   double* filtered, unsigned char* keep, int threads) {
  const int radius = static_cast<int>(std::min<long long>(rule.radius, std::max(rows, columns)));
  ForColumns(rows, columns, threads, [&](int c) {
    for (int r = 0; r < rows; ++r) {
      const std::size_t at = static_cast<std::size_t>(c) * rows + r;
      const bool kept = Kept(D, rows, columns, radius, rule, r, c);
      filtered[at] = kept ? D[at] : kNaN;
      if (keep) keep[at] = kept ? 1 : 0;
    }
  });
}
