#include "scoring/score.h"

#include "scoring/scorelanes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "host/fail.h"
#include "host/interrupt.h"
#include "host/scratch.h"
#include "host/simd.h"
#include "host/workers.h"
#include "volume/volume.h"

namespace {

// Column by column, each column top to bottom.
void CopyWindow(double* buffer, PixelsT plane, WindowT w) {
  for (int c = w.left; c <= w.right; ++c) {
    const double* column = plane.Column(c);
    for (int r = w.top; r <= w.bottom; ++r) *buffer++ = column[r];
  }
}

// CorrCoeff's closing step: cov = Sab - Sa*Sb/n over the root of PA * PB
// (PA = Saa - Sa*Sa/n, PB = Sbb - Sb*Sb/n); a negative or NaN product gives
// the denominator 1, a denominator not above the smallest subnormal gives 0.
double Finish(double Sa, double PA, double Sb, double PB, double Sab, double n) {
  const double cov = Sab - (Sa * Sb) / n;
  const double P = PA * PB;
  const double den = P >= 0.0 ? std::sqrt(P) : 1.0;
  if (!(den > std::numeric_limits<double>::denorm_min())) return 0.0;
  return cov / den;
}

}  // namespace

void WindowSumsPlain(const ScoringT& s, const BandT& band, PixelsT plane, WindowT tile, double* table) {
  const int h = s.mask / 2;
  const int count = tile.bottom - tile.top + 1;
  for (int c = tile.left; c <= tile.right; ++c) {
    double sum[kBandRows] = {}, squares[kBandRows] = {};
    for (int j = -h; j <= h; ++j) {
      const double* column = plane.Column(c + j) + tile.top - h;
      for (int i = 0; i < s.mask; ++i)
        for (int t = 0; t < count; ++t) {
          const double v = column[t + i];
          sum[t] += v;
          squares[t] += v * v;
        }
    }
    for (int t = 0; t < count; ++t) {
      double* const pair = table + 2 * TableIndex(s, band, tile.top + t, c);
      pair[0] = sum[t];
      pair[1] = squares[t] - (sum[t] * sum[t]) / s.n;
    }
  }
}

void CorrelatePlain(const CorrLanesT& lanes, int mask, std::ptrdiff_t rows, double n, double* rho) {
  for (int l = 0; l < lanes.count; ++l) {
    double Sab = 0.0;
    for (int j = 0; j < mask; ++j) {
      const double* a = lanes.a[l] + j * rows;
      const double* b = lanes.b[l] + j * rows;
      for (int i = 0; i < mask; ++i) Sab += a[i] * b[i];
    }
    rho[l] = Finish(lanes.Sa[l], lanes.PA[l], lanes.Sb[l], lanes.PB[l], Sab, n);
  }
}

namespace {

using WindowSumsF = void (*)(const ScoringT&, const BandT&, PixelsT, WindowT, double*);
using CorrelateF = void (*)(const CorrLanesT&, int, std::ptrdiff_t, double, double*);

// The AVX2 forms run when asked for and at the AVX2 level.
bool Avx2(bool vectorized) { return vectorized && host::SimdActive() == host::SimdLevel::kAvx2; }

WindowSumsF Summer(bool vectorized) { return Avx2(vectorized) ? WindowSumsAvx2 : WindowSumsPlain; }

CorrelateF Correlator(bool vectorized) { return Avx2(vectorized) ? CorrelateAvx2 : CorrelatePlain; }


void Score(CorrLanesT* lanes, const ScoringT& s, CorrelateF correlate) {
  double rho[kLanes];
  correlate(*lanes, s.mask, s.second.rows, s.n, rho);
  for (int l = 0; l < lanes->count; ++l)
    if (HypothesisT* const hyp = lanes->hyp[l])
      hyp->value = static_cast<float>(rho[l] * static_cast<double>(hyp->value));
  lanes->count = 0;
}

// The hypotheses of base pixel (r, c) into the lanes, scored whenever they
// are full. Index contract: a hypothesis with disparity d compares base
// pixels (r + i, c + j) with second-image pixels (r + i, c - d + j),
// -h <= i, j <= h, both windows taken column by column (j outer, i inner),
// so that the k-th base pixel pairs with the k-th second pixel. Only
// `value` is written, and only in the cell of (r, c), so pixels are
// independent.
void ScorePixel(const ScoringT& s, const BandT& band, int r, int c, CorrLanesT* lanes,
                CorrelateF correlate) {
  const int h = s.mask / 2;
  const std::ptrdiff_t rows = s.second.rows;
  ListNodeT* const cell = s.grid[CellIndex(r, c, s.dim1)];
  if (ListEmpty(cell)) return;
  const double* const A = band.a + 2 * TableIndex(s, band, r, c);
  const double* const a = s.base.data + (r - h) + static_cast<std::ptrdiff_t>(c - h) * rows;
  ListForEach(cell, [&](ListNodeT* node) {
    HypothesisT& hyp = Hyp(node);
    const int c2 = c - hyp.disparity;
    if (c2 - h < 0 || c2 + h > s.dim2 - 1) {
      hyp.value = 0.0f;
      return;
    }
    const double* const B = band.b + 2 * TableIndex(s, band, r, c2);
    const int l = lanes->count;
    lanes->a[l] = a;
    lanes->b[l] = s.second.data + (r - h) + static_cast<std::ptrdiff_t>(c2 - h) * rows;
    lanes->Sa[l] = A[0];
    lanes->PA[l] = A[1];
    lanes->Sb[l] = B[0];
    lanes->PB[l] = B[1];
    lanes->hyp[l] = &hyp;
    if (++lanes->count == kLanes) Score(lanes, s, correlate);
  });
  // The next pixel starts a group: the rest of this one idles, repeating its first lane.
  const int first = lanes->count / kGroup * kGroup;
  if (lanes->count == first) return;
  for (int l = lanes->count; l < first + kGroup; ++l) {
    lanes->a[l] = lanes->a[first];
    lanes->b[l] = lanes->b[first];
    lanes->Sa[l] = lanes->Sa[first];
    lanes->PA[l] = lanes->PA[first];
    lanes->Sb[l] = lanes->Sb[first];
    lanes->PB[l] = lanes->PB[first];
    lanes->hyp[l] = nullptr;
  }
  lanes->count = first + kGroup;
  if (lanes->count == kLanes) Score(lanes, s, correlate);
}

// Cells this far ahead in the walk have their first node fetched, and half
// as far their neighbours in the ring (for any order of the nodes in memory).
constexpr int kAhead = 16;

void Prefetch(const void* p) { __builtin_prefetch(p, 1, 3); }

// Whether a cell's nodes lie nearer to those of the next cell in its row
// than to those of the next cell in its column, for most of a sample of the
// visited cells: then a tile is walked row after row, else column after
// column, so that the nodes are read in about their memory order
// (cubesweep makes them row after row, cubefill in the order of its input).
// The order of the walk changes no value.
bool NodesAlongRows(const ScoringT& s) {
  constexpr int kSamples = 16;  // a kSamples x kSamples lattice
  const WindowT w = s.inner;
  int alongRows = 0, alongColumns = 0;
  for (int i = 0; i < kSamples; ++i)
    for (int j = 0; j < kSamples; ++j) {
      const int r = w.top + static_cast<int>((static_cast<long long>(w.bottom - w.top) * i) / kSamples);
      const int c = w.left + static_cast<int>((static_cast<long long>(w.right - w.left) * j) / kSamples);
      if (r >= w.bottom || c >= w.right) continue;
      const ListNodeT* here = s.grid[CellIndex(r, c, s.dim1)];
      const ListNodeT* right = s.grid[CellIndex(r, c + 1, s.dim1)];
      const ListNodeT* down = s.grid[CellIndex(r + 1, c, s.dim1)];
      if (ListEmpty(here) || ListEmpty(right) || ListEmpty(down)) continue;
      auto distance = [here](const ListNodeT* other) {
        const auto a = reinterpret_cast<std::uintptr_t>(here), b = reinterpret_cast<std::uintptr_t>(other);
        return a > b ? a - b : b - a;
      };
      ++(distance(right) < distance(down) ? alongRows : alongColumns);
    }
  return alongRows > alongColumns;
}

// A pixel of a tile's walk, stepped along rows (byRows) or columns: the
// walk's next pixel without a division.
struct TileStepT {
  int r, c;

  void Next(WindowT tile, bool byRows) {
    if (byRows) {
      if (++c > tile.right) c = tile.left, ++r;
    } else {
      if (++r > tile.bottom) r = tile.top, ++c;
    }
  }
};

// Index contract: step t (0 <= t < width * height) of the walk is pixel
// (top + t / width, left + t % width) along rows, (top + t % height, left +
// t / height) along columns; `at`, `near` and `far` are steps t, t +
// kAhead / 2 and t + kAhead, read only while inside the tile.
void ScoreTile(const ScoringT& s, const BandT& band, WindowT tile, bool byRows, CorrLanesT* lanes,
               CorrelateF correlate) {
  const int width = tile.right - tile.left + 1;
  const int height = tile.bottom - tile.top + 1;
  const int count = width * height;
  auto stepAt = [&](int t) {
    return byRows ? TileStepT{tile.top + t / width, tile.left + t % width}
                  : TileStepT{tile.top + t % height, tile.left + t / height};
  };
  TileStepT at = stepAt(0), near = stepAt(kAhead / 2), far = stepAt(kAhead);
  for (int t = 0; t < count; ++t) {
    if (t + kAhead < count) {
      ListNodeT* const ahead = s.grid[CellIndex(far.r, far.c, s.dim1)];
      if (!ListEmpty(ahead)) Prefetch(ahead);
    }
    if (t + kAhead / 2 < count) {
      ListNodeT* const next = s.grid[CellIndex(near.r, near.c, s.dim1)];
      if (!ListEmpty(next)) {
        Prefetch(next->next);
        Prefetch(next->prev);
      }
    }
    ScorePixel(s, band, at.r, at.c, lanes, correlate);
    at.Next(tile, byRows);
    near.Next(tile, byRows);
    far.Next(tile, byRows);
  }
}

}  // namespace

int ScoreThreads() { return host::WorkerThreads(); }

void ScoreVolume(ListNodeT** grid, ImageT base, ImageT second, int dim1, int dim2, int mask,
                 int threads, bool vectorized) {
  const WindowT inner = InnerWindow(base, mask, mask);
  if (WindowEmptyQ(inner)) return;  // a mask larger than the image visits nothing
  host::StopIfInterrupted();
  if (threads <= 0) threads = ScoreThreads();
  // Bands are handed out one at a time; which worker takes a band does not
  // change its values.
  const int bands = (inner.bottom - inner.top + kBandRows) / kBandRows;
  threads = std::min(threads, bands);

  // Each worker's tables: both images' window sums of a band's centres,
  // formed once and read by every hypothesis that pairs the window.
  const int columns = inner.right - inner.left + 1;
  const std::size_t table = 2 * static_cast<std::size_t>(kBandRows) * columns;
  const host::Scratch<double> tables(2 * table * static_cast<std::size_t>(threads),
                                     "Out of memory");
  const ScoringT job{grid, Pixels(base), Pixels(second), dim1, dim2, mask,
                     static_cast<double>(mask) * mask, inner};
  const CorrelateF correlate = Correlator(vectorized);
  const WindowSumsF windowSums = Summer(vectorized);
  const bool byRows = NodesAlongRows(job);

  // An interrupt stops the handing out of bands: each band is scored whole
  // or not at all. (Putting back the values of those scored would need a
  // copy of every value, which costs the scoring a fifth of its time.)
  std::atomic<int> next{0};
  auto work = [&](int k) {
    double* const mine = tables.get() + 2 * table * static_cast<std::size_t>(k);
    CorrLanesT lanes;
    lanes.count = 0;
    for (int i = next.fetch_add(1); i < bands && !host::Interrupted(); i = next.fetch_add(1)) {
      const BandT band{inner.top + i * kBandRows, mine, mine + table};
      const int bottom = std::min(inner.bottom, band.top + kBandRows - 1);
      const WindowT rows = ConsWindow(band.top, inner.left, bottom, inner.right);
      windowSums(job, band, job.base, rows, band.a);
      windowSums(job, band, job.second, rows, band.b);
      for (int left = inner.left; left <= inner.right; left += kTileColumns)
        ScoreTile(job, band,
                  ConsWindow(band.top, left, bottom, std::min(inner.right, left + kTileColumns - 1)),
                  byRows, &lanes, correlate);
      if (lanes.count > 0) Score(&lanes, job, correlate);  // before the tables change
    }
  };
  if (threads == 1)
    work(0);
  else
    host::WorkerPool::Instance().Run(threads, work);
  host::StopIfInterrupted();
}

bool ScoreLanesVectorized() { return Correlator(true) != CorrelatePlain; }

void Img2C(double* buffer, ImageT image) { CopyWindow(buffer, Pixels(image), image.window); }

double CorrCoeffOfSums(double Sa, double PA, double Sb, double PB, double Sab, double n) {
  return Finish(Sa, PA, Sb, PB, Sab, n);
}

// Single-pass sums in index order; cov = Sab - Sa*Sb/n and
// P = (Saa - Sa*Sa/n) * (Sbb - Sb*Sb/n), all in double (see Finish).
namespace {

// Eight maxima side by side and no branch, so that the loop runs in vector
// lanes; a NaN or an infinity counts as 0.
template <class T>
double LargestFinite(const T* x, std::size_t n) {
  constexpr int kLanes = 8;
  double most[kLanes] = {};
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes)
    for (int l = 0; l < kLanes; ++l) {
      const double v = std::fabs(static_cast<double>(x[i + l]));
      const double finite = v <= std::numeric_limits<double>::max() ? v : 0.0;
      most[l] = most[l] < finite ? finite : most[l];
    }
  for (; i < n; ++i) {
    const double v = std::fabs(static_cast<double>(x[i]));
    const double finite = v <= std::numeric_limits<double>::max() ? v : 0.0;
    most[0] = most[0] < finite ? finite : most[0];
  }
  return *std::max_element(most, most + kLanes);
}

// LargestFinite over stretches of the elements on the workers (a maximum
// does not depend on their order).
template <class T>
double LargestFiniteOnWorkers(const T* x, std::size_t n) {
  constexpr std::size_t kStretch = std::size_t{1} << 18;
  const std::size_t stretches = (n + kStretch - 1) / kStretch;
  const int workers = static_cast<int>(std::min<std::size_t>(host::WorkerThreads(), stretches));
  if (workers <= 1) return LargestFinite(x, n);
  std::vector<double> most(static_cast<std::size_t>(workers), 0.0);
  std::atomic<std::size_t> next{0};
  host::WorkerPool::Instance().Run(workers, [&](int k) {
    for (std::size_t s = next.fetch_add(1); s < stretches; s = next.fetch_add(1)) {
      const std::size_t begin = s * kStretch;
      most[static_cast<std::size_t>(k)] = std::max(most[static_cast<std::size_t>(k)],
                                                   LargestFinite(x + begin, std::min(kStretch, n - begin)));
    }
  });
  return *std::max_element(most.begin(), most.end());
}

}  // namespace

double FiniteMagnitude(const double* x, std::size_t n) { return LargestFiniteOnWorkers(x, n); }
double FiniteMagnitude(const float* x, std::size_t n) { return LargestFiniteOnWorkers(x, n); }

void RequireCorrelationRange(double base, double second, int mask) {
  // n a, n b and n a b at most 2^511 keep every sum finite, compared as
  // quotients (see doc/numerics.md, section "Finite correlation sums").
  const double limit = std::ldexp(1.0, 511) / (static_cast<double>(mask) * mask);
  if (!(base <= limit && second <= limit && (base == 0.0 || second <= limit / base)))
    host::FailAs("magnitude", "Pixel values too large for the correlation sums");
}

double CorrCoeff(const double* a, const double* b, int n) {
  double Sa = 0.0, Sb = 0.0, Saa = 0.0, Sbb = 0.0, Sab = 0.0;
  for (int i = 0; i < n; ++i) {
    Sa += a[i];
    Sb += b[i];
    Saa += a[i] * a[i];
    Sbb += b[i] * b[i];
    Sab += a[i] * b[i];
  }
  return Finish(Sa, Saa - (Sa * Sa) / n, Sb, Sbb - (Sb * Sb) / n, Sab, n);
}

namespace {

// CorrCoeffAlong for K second windows: every sum is its own accumulator,
// added to in window order, so the K + 2 chains run side by side.
template <int K>
void CorrelateAlong(const double* a, const double* b, std::ptrdiff_t stride, int mask,
                    double* rho) {
  double Sa = 0.0, Saa = 0.0, Sb[K] = {}, Sbb[K] = {}, Sab[K] = {};
  for (int j = 0; j < mask; ++j) {
    const double* x = a + j * stride;
    const double* y = b + j * stride;
    for (int i = 0; i < mask; ++i) {
      const double v = x[i];
      Sa += v;
      Saa += v * v;
      // Unrolled, so that the sums stay in registers.
#pragma GCC unroll 3
      for (int k = 0; k < K; ++k) {
        const double w = y[k * stride + i];
        Sb[k] += w;
        Sbb[k] += w * w;
        Sab[k] += v * w;
      }
    }
  }
  const int n = mask * mask;
  const double PA = Saa - (Sa * Sa) / n;
  for (int k = 0; k < K; ++k) rho[k] = Finish(Sa, PA, Sb[k], Sbb[k] - (Sb[k] * Sb[k]) / n, Sab[k], n);
}

}  // namespace

void CorrCoeffAlong(const double* a, const double* b, std::ptrdiff_t stride, int mask, int count,
                    double* rho) {
  switch (count) {
    case 1: return CorrelateAlong<1>(a, b, stride, mask, rho);
    case 2: return CorrelateAlong<2>(a, b, stride, mask, rho);
    default: return CorrelateAlong<3>(a, b, stride, mask, rho);
  }
}
