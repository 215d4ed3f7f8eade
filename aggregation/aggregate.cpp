#include "aggregation/aggregate.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <vector>

#include "aggregation/labels.h"
#include "host/fail.h"
#include "host/host.h"
#include "host/interrupt.h"
#include "selection/paths.h"

namespace {

// Bytes per label: its disparity, cost, correlation and sum.
constexpr double kLabelBytes =
    sizeof(std::int16_t) + sizeof(double) + sizeof(float) + sizeof(double);
// Bytes per pixel: the images as doubles (base, second and second
// row-major), the four planes of window sums, the grid's cell and the
// peaks' count, disparity and value.
constexpr double kPixelBytes = 7 * sizeof(double) + sizeof(std::size_t) + sizeof(std::uint32_t) +
                               sizeof(std::int16_t) + sizeof(float);

// The second image's map from the base pixels' sums (AggregatedPeaks).
// Rows are independent; within one, the base pixels are met left to right
// and each one's labels in ascending disparity, so second pixel x meets
// its candidates (x + d, d) in ascending d and keeps the first of least sum.
void SecondMap(const LabelGridT& g, const UninitVectorT<double>& sum, int M, int N, double* map,
               int threads) {
  std::fill(map, map + static_cast<std::size_t>(M) * static_cast<std::size_t>(N),
            std::numeric_limits<double>::quiet_NaN());
  ForBlocks(
      static_cast<std::size_t>(g.rows),
      [&](std::size_t row) {
        const int r = static_cast<int>(row);
        std::vector<double> least(static_cast<std::size_t>(N));
        std::vector<int> best(static_cast<std::size_t>(N), INT_MIN);
        for (int c = 0; c < g.cols; ++c) {
          const std::size_t cell = g.Box(r, c);
          for (std::size_t j = g.first[cell]; j < g.first[cell + 1]; ++j) {
            const int d = g.disparity[j];
            const int x = g.c0 + c - d;
            if (best[static_cast<std::size_t>(x)] == INT_MIN || sum[j] < least[static_cast<std::size_t>(x)]) {
              least[static_cast<std::size_t>(x)] = sum[j];
              best[static_cast<std::size_t>(x)] = d;
            }
          }
        }
        const std::size_t R = static_cast<std::size_t>(g.r0 + r);
        for (int x = 0; x < N; ++x)
          if (best[static_cast<std::size_t>(x)] != INT_MIN)
            map[R + static_cast<std::size_t>(x) * static_cast<std::size_t>(M)] = best[static_cast<std::size_t>(x)];
      },
      threads);
}

}  // namespace

AggregationT AggregatedPeaks(GreyImageT base, GreyImageT second, const SweepT& sweep,
                             const SemiGlobalParamsT& params, PeaksT* peaks,
                             double* secondMap, int threads) {
  const int M = base.rows, N = base.columns;
  const double pixels = static_cast<double>(M) * N;
  AggregationT result;
  result.labels = CountCorrelationLabels(M, N, sweep);
  if (!host::FitsInMemory(static_cast<double>(result.labels) * kLabelBytes + pixels * kPixelBytes))
    host::Fail("Not enough memory");
  LabelGridT g;
  UninitVectorT<float> rho;
  CorrelationLabels(base, second, sweep, &g, &rho, threads);
  host::StopIfInterrupted();
  UninitVectorT<double> sum;
  SumPathCosts(g, params.directions, params.p1, params.p2, sum);
  host::StopIfInterrupted();

  peaks->kept = 1;
  peaks->pixels = static_cast<std::size_t>(M) * static_cast<std::size_t>(N);
  peaks->count.reset(new std::uint32_t[peaks->pixels]());
  peaks->disparity.reset(new std::int16_t[peaks->pixels]);
  peaks->value.reset(new float[peaks->pixels]);
  peaks->rowTotal.assign(static_cast<std::size_t>(M), 0);
  std::vector<std::size_t> rowRejected(static_cast<std::size_t>(M), 0);
  // Rows of the box are independent: each writes its own pixels and totals.
  ForBlocks(
      static_cast<std::size_t>(g.rows),
      [&](std::size_t row) {
        const int r = static_cast<int>(row);
        for (int c = 0; c < g.cols; ++c) {
          const std::size_t cell = g.Box(r, c);
          const std::size_t b = g.first[cell];
          const std::size_t e = g.first[cell + 1];
          if (b == e) continue;
          const std::size_t kept = ChooseLabel(g, sum, b, e, params.uniqueness);
          const int R = g.r0 + r;
          if (kept == kRejectedLabel) {
            ++rowRejected[static_cast<std::size_t>(R)];
            continue;
          }
          const std::size_t p = static_cast<std::size_t>(R) * static_cast<std::size_t>(N) +
                                static_cast<std::size_t>(g.c0 + c);
          peaks->count[p] = 1;
          peaks->disparity[p] = g.disparity[kept];
          peaks->value[p] = rho[kept];
          ++peaks->rowTotal[static_cast<std::size_t>(R)];
        }
      },
      threads);
  if (secondMap != nullptr) SecondMap(g, sum, M, N, secondMap, threads);
  for (int r = 0; r < M; ++r) {
    result.matched += peaks->rowTotal[static_cast<std::size_t>(r)];
    result.rejected += rowRejected[static_cast<std::size_t>(r)];
  }
  return result;
}

AggregationT AggregateVolume(DisparityVolume* volume, GreyImageT base, GreyImageT second,
                             const SweepT& sweep, const SemiGlobalParamsT& params,
                             double* secondMap, int threads) {
  PeaksT peaks;
  const AggregationT result =
      AggregatedPeaks(base, second, sweep, params, &peaks, secondMap, threads);
  AddPeaks(volume, peaks, threads);
  return result;
}
