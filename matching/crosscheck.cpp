#include "matching/crosscheck.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "matching/columns.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

void CrossCheck(const double* DL, const double* DR, int rows, int columns,
                const ToleranceT& tolerance, double* checked, unsigned char* keep,
                int threads) {
  ForColumns(rows, columns, threads, [&](int c) {
    for (int r = 0; r < rows; ++r) {
      const std::size_t at = static_cast<std::size_t>(c) * rows + r;
      const double d = DL[at];
      bool kept = false;
      if (std::isfinite(d)) {
        // In doubles first: a huge disparity points far outside the map.
        const double target = c - std::round(d);
        if (target >= 0.0 && target <= columns - 1) {
          const std::size_t back = static_cast<std::size_t>(target) * rows + r;
          kept = WithinTolerance(DR[back], d, tolerance);
        }
      }
      checked[at] = kept ? d : kNaN;
      if (keep) keep[at] = kept ? 1 : 0;
    }
  });
}
