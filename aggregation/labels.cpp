/*
 * Builds the label grid that the path sums run on: for each base pixel, the run of disparities
 * whose two windows fit in the images, with their correlations and costs. A first pass counts the
 * runs, a running sum turns the counts into offsets, and a last pass fills the slots. PixelRun
 * decides the run in the counting, the filling and CountCorrelationLabels alike, so the three
 * can't disagree.
 */
#include "aggregation/labels.h"

#include <algorithm>
#include <cstdint>

#include "aggregation/labelcorr.h"
#include "host/simd.h"
#include "selection/pathcost.h"
#include "volume/volume.h"

namespace {

// The run dlo .. dhi of pixel (r, c) under the contract (dlo > dhi: none).
struct RunT {
  int dlo;
  int dhi;
};

// The second centre c - d must stay in m..columns-1-m, which bounds d on both sides. With 14
// columns, mask 3, c = 5 and a sweep of 0..5, the limits -7 and 4 leave 0..4.
RunT PixelRun(const SweepT& sweep, int columns, int r, int c) {
  const int m = sweep.mask / 2;
  RunT run{std::max(sweep.dmin, c - (columns - 1 - m)), std::min(sweep.dmax, c - m)};
  // Bands can only narrow the run, possibly to nothing. Testing bandLo alone means that bandHi
  // must be set along with it.
  if (sweep.bandLo != nullptr) {
    const std::size_t p = static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) + c;
    run.dlo = std::max<int>(run.dlo, sweep.bandLo[p]);
    run.dhi = std::min<int>(run.dhi, sweep.bandHi[p]);
  }
  return run;
}

// The image as a column-major plane of doubles.
template <class T>
void Widen(const void* data, std::size_t n, double* out) {
  const T* p = static_cast<const T*>(data);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<double>(p[i]);
}

std::vector<double> Plane(GreyImageT image) {
  const std::size_t n = static_cast<std::size_t>(image.rows) * static_cast<std::size_t>(image.columns);
  std::vector<double> plane(n);
  switch (image.type) {
    case PixelTypeT::kDouble: Widen<double>(image.data, n, plane.data()); break;
    case PixelTypeT::kSingle: Widen<float>(image.data, n, plane.data()); break;
    case PixelTypeT::kUint8: Widen<std::uint8_t>(image.data, n, plane.data()); break;
    case PixelTypeT::kUint16: Widen<std::uint16_t>(image.data, n, plane.data()); break;
  }
  return plane;
}

}  // namespace

// Allocates nothing, so a caller can weigh the memory before CorrelationLabels claims it.
std::size_t CountCorrelationLabels(int rows, int columns, const SweepT& sweep) {
  const int m = sweep.mask / 2;
  std::size_t labels = 0;
  for (int r = m; r <= rows - 1 - m; ++r)
    for (int c = m; c <= columns - 1 - m; ++c) {
      const RunT run = PixelRun(sweep, columns, r, c);
      if (run.dlo <= run.dhi) labels += static_cast<std::size_t>(run.dhi - run.dlo + 1);
    }
  return labels;
}

void CorrelationLabels(GreyImageT base, GreyImageT second, const SweepT& sweep, LabelGridT* g,
                       UninitVectorT<float>* rho, int threads) {
  const int M = base.rows, N = base.columns, m = sweep.mask / 2;
  *g = LabelGridT{};
  rho->clear();
  // No window fits. The lone 0 in `first` still makes a valid table of offsets, for zero cells.
  if (M - 2 * m <= 0 || N - 2 * m <= 0) {
    g->first.assign(1, 0);
    return;
  }
  g->r0 = m;
  g->c0 = m;
  g->rows = M - 2 * m;
  g->cols = N - 2 * m;
  g->first.assign(g->Cells() + 1, 0);
  g->consecutive = true;
  ForBlocks(
      static_cast<std::size_t>(g->cols),
      [&](std::size_t column) {
        const int c = static_cast<int>(column);
        for (int r = 0; r < g->rows; ++r) {
          const RunT run = PixelRun(sweep, N, g->r0 + r, g->c0 + c);
          // Each length goes one place past its cell, so that the running sum below leaves a
          // cell's start at its own index. Lengths 3, 0, 2 are stored as 0, 3, 0, 2 and become 0,
          // 3, 3, 5: cell 1 is empty and cell 2 owns slots 3 and 4.
          g->first[g->Box(r, c) + 1] =
              run.dlo <= run.dhi ? static_cast<std::size_t>(run.dhi - run.dlo + 1) : 0;
        }
      },
      threads);
  for (std::size_t i = 1; i < g->first.size(); ++i) g->first[i] += g->first[i - 1];
  const std::size_t labels = g->first.back();
  g->disparity.resize(labels);
  g->cost.resize(labels);
  rho->resize(labels);
  const std::vector<double> a = Plane(base);
  const std::vector<double> bColumns = Plane(second);
  const std::size_t pixels = a.size();
  // Sums at centres too near the border stay 0; no run reaches them. `b` is the second image
  // row-major, which puts the windows of neighbouring disparities side by side for the vector
  // kernel.
  std::vector<double> b(pixels), Sa(pixels), PA(pixels), Sb(pixels), PB(pixels);
  ForBlocks(
      static_cast<std::size_t>(M),
      [&](std::size_t row) {
        for (int c = 0; c < N; ++c)
          b[row * N + c] = bColumns[row + static_cast<std::size_t>(c) * M];
      },
      threads);
  // Every window's sums in window order, as CorrCoeff adds them.
  const double n = static_cast<double>(sweep.mask) * sweep.mask;
  ForBlocks(
      static_cast<std::size_t>(M - 2 * m),
      [&](std::size_t row) {
        const int r = m + static_cast<int>(row);
        for (int c = m; c <= N - 1 - m; ++c) {
          double sa = 0.0, saa = 0.0, sb = 0.0, sbb = 0.0;
          for (int j = -m; j <= m; ++j)
            for (int i = -m; i <= m; ++i) {
              // Column by column, top to bottom: another order could change the last bits and
              // break the match with CorrCoeff.
              const std::size_t at = static_cast<std::size_t>(r + i) + static_cast<std::size_t>(c + j) * M;
              sa += a[at];
              saa += a[at] * a[at];
              sb += bColumns[at];
              sbb += bColumns[at] * bColumns[at];
            }
          const std::size_t p = static_cast<std::size_t>(r) * N + c;
          Sa[p] = sa;
          PA[p] = saa - (sa * sa) / n;
          Sb[p] = sb;
          PB[p] = sbb - (sb * sb) / n;
        }
      },
      threads);
  const CorrPlanesT planes{a.data(), b.data(), Sa.data(), PA.data(), Sb.data(), PB.data(), M, N, sweep.mask};
  const bool lanes = host::SimdActive() == host::SimdLevel::kAvx2;
  // Columns can run in parallel because the offsets give each pixel its own slots.
  ForBlocks(
      static_cast<std::size_t>(g->cols),
      [&](std::size_t column) {
        const int c = g->c0 + static_cast<int>(column);
        for (int r = g->r0; r < g->r0 + g->rows; ++r) {
          const RunT run = PixelRun(sweep, N, r, c);
          if (run.dlo > run.dhi) continue;
          const std::size_t first = g->first[g->Box(r - g->r0, c - g->c0)];
          float* values = rho->data() + first;
          if (lanes)
            RunCorrelationsAvx2(planes, r, c, run.dlo, run.dhi, values);
          else
            RunCorrelations(planes, r, c, run.dlo, run.dhi, values);
          for (int d = run.dlo; d <= run.dhi; ++d) {
            const std::size_t j = first + static_cast<std::size_t>(d - run.dlo);
            g->disparity[j] = static_cast<std::int16_t>(d);
            // Taken from the stored float, so cost and correlation agree whichever kernel ran.
            g->cost[j] = LabelCost(values[d - run.dlo]);
          }
        }
      },
      threads);
}
