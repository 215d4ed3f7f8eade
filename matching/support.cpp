#include "matching/support.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "host/workers.h"

namespace {

constexpr std::size_t kSmallMap = 16384;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool Supports(double neighbour, double centre, const SupportRuleT& rule) {
  const double difference = std::fabs(neighbour - centre);
  if (!rule.singleTolerance) return difference <= rule.tolerance;
  // Beyond the single range the difference rounds to Inf (and the cast
  // would be undefined).
  const float narrow = difference > std::numeric_limits<float>::max()
                           ? std::numeric_limits<float>::infinity()
                           : static_cast<float>(difference);
  return narrow <= static_cast<float>(rule.tolerance);
}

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
      if ((rr == r && cc == c) || !Supports(column[rr], centre, rule)) continue;
      if (++votes >= rule.count) return true;
    }
  }
  return false;
}

}  // namespace

void KeepSupported(const double* D, int rows, int columns, const SupportRuleT& rule,
                   double* filtered, unsigned char* keep, int threads) {
  if (rows <= 0 || columns <= 0) return;
  const int radius = static_cast<int>(std::min<long long>(rule.radius, std::max(rows, columns)));
  // A small map is not worth waking the workers for.
  if (threads <= 0)
    threads = static_cast<std::size_t>(rows) * columns < kSmallMap ? 1 : host::WorkerThreads();
  threads = std::min(threads, columns);
  std::atomic<int> next{0};
  auto work = [&](int) {
    for (int c = next.fetch_add(1); c < columns; c = next.fetch_add(1))
      for (int r = 0; r < rows; ++r) {
        const std::size_t at = static_cast<std::size_t>(c) * rows + r;
        const bool kept = Kept(D, rows, columns, radius, rule, r, c);
        filtered[at] = kept ? D[at] : kNaN;
        if (keep) keep[at] = kept ? 1 : 0;
      }
  };
  if (threads == 1)
    work(0);
  else
    host::WorkerPool::Instance().Run(threads, work);
}
