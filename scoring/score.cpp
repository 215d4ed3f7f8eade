#include "scoring/score.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "host/fail.h"
#include "host/scratch.h"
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

struct ScoringT {
  ListNodeT** grid;
  PixelsT base;
  PixelsT second;
  int dim1;
  int dim2;
  int mask;
  WindowT inner;  // the visited base pixels
};

// Up to kLanes hypotheses of one base pixel are correlated together, one
// lane each. Every lane forms exactly the sums of CorrCoeff, element after
// element in window order, and the same closing arithmetic, so a lane's
// value is bit for bit the sequential one; only independent sums share an
// instruction. The sums of the base window alone (Sa, Saa and Sa*Sa/n) are
// the same for all hypotheses of a pixel and formed once.
constexpr int kLanes = 4;

struct BaseSumsT {
  const double* a;  // the base window, column by column
  double Sa;
  double Saa;
  double SaSaN;  // (Sa * Sa) / n
};

struct LanesT {
  const double* b[kLanes];  // top-left pixel of each lane's second window
  HypothesisT* hyp[kLanes];
  int count;
};

// CorrCoeff's closing step: cov = Sab - Sa*Sb/n over the root of
// (Saa - Sa*Sa/n) * (Sbb - Sb*Sb/n); a negative or NaN product gives the
// denominator 1, a denominator not above the smallest subnormal gives 0.
double Finish(const BaseSumsT& w, double Sb, double Sbb, double Sab, double n) {
  const double cov = Sab - (w.Sa * Sb) / n;
  const double P = (w.Saa - w.SaSaN) * (Sbb - (Sb * Sb) / n);
  const double den = P >= 0.0 ? std::sqrt(P) : 1.0;
  if (!(den > std::numeric_limits<double>::denorm_min())) return 0.0;
  return cov / den;
}

// Lane by lane in plain code: the reference the vector form must equal.
void CorrelatePlain(const BaseSumsT& w, const LanesT& lanes, int mask, std::ptrdiff_t rows,
                    double* rho) {
  const double n = static_cast<double>(mask) * mask;
  for (int l = 0; l < lanes.count; ++l) {
    double Sb = 0.0, Sbb = 0.0, Sab = 0.0;
    const double* a = w.a;
    for (int j = 0; j < mask; ++j) {
      const double* b = lanes.b[l] + j * rows;
      for (int i = 0; i < mask; ++i) {
        Sb += b[i];
        Sbb += b[i] * b[i];
        Sab += *a++ * b[i];
      }
    }
    rho[l] = Finish(w, Sb, Sbb, Sab, n);
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Four lanes in the four doubles of an AVX2 register. Lanes beyond
// lanes.count read lane 0's window and are not stored. IEEE addition,
// multiplication, division and square root round the same in a vector as
// alone, and nothing is fused (no FMA is enabled here).
__attribute__((target("avx2"))) void CorrelateAvx2(const BaseSumsT& w, const LanesT& lanes,
                                                   int mask, std::ptrdiff_t rows, double* rho) {
  const double* b[kLanes];
  for (int l = 0; l < kLanes; ++l) b[l] = lanes.b[l < lanes.count ? l : 0];
  __m256d Sb = _mm256_setzero_pd(), Sbb = Sb, Sab = Sb;
  const double* a = w.a;
  for (int j = 0; j < mask; ++j) {
    const std::ptrdiff_t o = j * rows;
    const double *b0 = b[0] + o, *b1 = b[1] + o, *b2 = b[2] + o, *b3 = b[3] + o;
    for (int i = 0; i < mask; ++i) {
      const __m256d v = _mm256_set_pd(b3[i], b2[i], b1[i], b0[i]);
      const __m256d av = _mm256_broadcast_sd(a++);
      Sb = _mm256_add_pd(Sb, v);
      Sbb = _mm256_add_pd(Sbb, _mm256_mul_pd(v, v));
      Sab = _mm256_add_pd(Sab, _mm256_mul_pd(av, v));
    }
  }
  const __m256d n = _mm256_set1_pd(static_cast<double>(mask) * mask);
  const __m256d cov = _mm256_sub_pd(Sab, _mm256_div_pd(_mm256_mul_pd(_mm256_set1_pd(w.Sa), Sb), n));
  const __m256d P = _mm256_mul_pd(_mm256_set1_pd(w.Saa - w.SaSaN),
                                  _mm256_sub_pd(Sbb, _mm256_div_pd(_mm256_mul_pd(Sb, Sb), n)));
  const __m256d nonNegative = _mm256_cmp_pd(P, _mm256_setzero_pd(), _CMP_GE_OQ);
  const __m256d den = _mm256_blendv_pd(_mm256_set1_pd(1.0), _mm256_sqrt_pd(P), nonNegative);
  const __m256d positive = _mm256_cmp_pd(
      den, _mm256_set1_pd(std::numeric_limits<double>::denorm_min()), _CMP_GT_OQ);
  alignas(32) double out[kLanes];
  _mm256_store_pd(out, _mm256_and_pd(_mm256_div_pd(cov, den), positive));
  for (int l = 0; l < lanes.count; ++l) rho[l] = out[l];
}
#endif

using CorrelateF = void (*)(const BaseSumsT&, const LanesT&, int, std::ptrdiff_t, double*);

CorrelateF Correlator(bool vectorized) {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (vectorized && avx2) return CorrelateAvx2;
#endif
  (void)vectorized;
  return CorrelatePlain;
}

void Score(const LanesT& lanes, const BaseSumsT& w, int mask, std::ptrdiff_t rows,
           CorrelateF correlate) {
  double rho[kLanes];
  correlate(w, lanes, mask, rows, rho);
  for (int l = 0; l < lanes.count; ++l)
    lanes.hyp[l]->value = static_cast<float>(rho[l] * static_cast<double>(lanes.hyp[l]->value));
}

// One base pixel (r, c). Index contract: a hypothesis with disparity d
// compares base pixels (r + i, c + j) with second-image pixels
// (r + i, c - d + j), -h <= i, j <= h, both windows taken column by column
// (j outer, i inner), so that the k-th base pixel pairs with the k-th second
// pixel. Only `value` is written, and only in the cell of (r, c), so pixels
// are independent. A is the worker's buffer of mask x mask doubles for the
// base window.
void ScorePixel(const ScoringT& s, int r, int c, double* A, CorrelateF correlate) {
  const int h = s.mask / 2;
  const int n = s.mask * s.mask;
  const std::ptrdiff_t rows = s.second.rows;
  ListNodeT* const cell = s.grid[CellIndex(r, c, s.dim1)];
  if (ListEmpty(cell)) return;
  BaseSumsT w{A, 0.0, 0.0, 0.0};
  bool baseCopied = false;  // the base window is the same for every hypothesis of the pixel
  LanesT lanes;
  lanes.count = 0;
  ListForEach(cell, [&](ListNodeT* node) {
    HypothesisT& hyp = Hyp(node);
    const int c2 = c - hyp.disparity;
    if (c2 - h < 0 || c2 + h > s.dim2 - 1) {
      hyp.value = 0.0f;
    } else {
      if (!baseCopied) {
        CopyWindow(A, s.base, ConsWindow(r - h, c - h, r + h, c + h));
        for (int k = 0; k < n; ++k) {
          w.Sa += A[k];
          w.Saa += A[k] * A[k];
        }
        w.SaSaN = (w.Sa * w.Sa) / n;
        baseCopied = true;
      }
      lanes.b[lanes.count] = s.second.data + (r - h) + static_cast<std::ptrdiff_t>(c2 - h) * rows;
      lanes.hyp[lanes.count] = &hyp;
      if (++lanes.count == kLanes) {
        Score(lanes, w, s.mask, rows, correlate);
        lanes.count = 0;
      }
    }
  });
  if (lanes.count > 0) Score(lanes, w, s.mask, rows, correlate);
}

// A work unit is a tile of kTileRows x kTileColumns visited pixels, walked
// row after row: the images' lines it reads stay in the core's cache, and
// volumes whose nodes were made row after row (cubesweep's) are read in
// their memory order.
constexpr int kTileRows = 16;
constexpr int kTileColumns = 64;

// Cells this far ahead in the walk have their first node fetched, and half
// as far their neighbours in the ring (for any order of the nodes in memory).
constexpr int kAhead = 16;

void Prefetch(const void* p) { __builtin_prefetch(p, 1, 3); }

void ScoreTile(const ScoringT& s, WindowT tile, double* A, CorrelateF correlate) {
  const int width = tile.right - tile.left + 1;
  const int count = width * (tile.bottom - tile.top + 1);
  auto cellAt = [&](int t) {
    return s.grid[CellIndex(tile.top + t / width, tile.left + t % width, s.dim1)];
  };
  for (int t = 0; t < count; ++t) {
    if (t + kAhead < count) {
      ListNodeT* const far = cellAt(t + kAhead);
      if (!ListEmpty(far)) Prefetch(far);
    }
    if (t + kAhead / 2 < count) {
      ListNodeT* const near = cellAt(t + kAhead / 2);
      if (!ListEmpty(near)) {
        Prefetch(near->next);
        Prefetch(near->prev);
      }
    }
    ScorePixel(s, tile.top + t / width, tile.left + t % width, A, correlate);
  }
}

}  // namespace

int ScoreThreads() { return host::WorkerThreads(); }

void ScoreVolume(ListNodeT** grid, ImageT base, ImageT second, int dim1, int dim2, int mask,
                 int threads, bool vectorized) {
  const WindowT inner = InnerWindow(base, mask, mask);
  if (WindowEmptyQ(inner)) return;  // a mask larger than the image visits nothing
  if (threads <= 0) threads = ScoreThreads();
  // Tiles are handed out one at a time; which worker scores a tile does not
  // change its values.
  const int across = (inner.right - inner.left + kTileColumns) / kTileColumns;
  const int down = (inner.bottom - inner.top + kTileRows) / kTileRows;
  const int tiles = across * down;
  threads = std::min(threads, tiles);

  const std::size_t window = static_cast<std::size_t>(mask) * static_cast<std::size_t>(mask);
  // Each worker's base window on cache lines of its own: workers that shared
  // a line would evict each other's writes at every pixel.
  constexpr std::size_t kLine = 64 / sizeof(double);
  const std::size_t stride = (window + kLine - 1) / kLine * kLine + kLine;
  const host::Scratch<double> buffers(stride * static_cast<std::size_t>(threads), "Out of memory");
  const ScoringT job{grid, Pixels(base), Pixels(second), dim1, dim2, mask, inner};
  const CorrelateF correlate = Correlator(vectorized);

  std::atomic<int> next{0};
  auto work = [&job, &next, &buffers, stride, correlate, inner, across, tiles](int k) {
    double* A = buffers.get() + stride * static_cast<std::size_t>(k);
    for (int i = next.fetch_add(1); i < tiles; i = next.fetch_add(1)) {
      const int top = inner.top + (i / across) * kTileRows;
      const int left = inner.left + (i % across) * kTileColumns;
      ScoreTile(job, ConsWindow(top, left, std::min(inner.bottom, top + kTileRows - 1),
                                std::min(inner.right, left + kTileColumns - 1)),
                A, correlate);
    }
  };

  if (threads == 1) {
    work(0);
    return;
  }
  host::WorkerPool::Instance().Run(threads, work);
}

bool ScoreLanesVectorized() { return Correlator(true) != CorrelatePlain; }

void Img2C(double* buffer, ImageT image) { CopyWindow(buffer, Pixels(image), image.window); }

// Single-pass sums in index order; cov = Sab - Sa*Sb/n and
// P = (Saa - Sa*Sa/n) * (Sbb - Sb*Sb/n), all in double (see Finish).
double CorrCoeff(const double* a, const double* b, int n) {
  double Sa = 0.0, Sb = 0.0, Saa = 0.0, Sbb = 0.0, Sab = 0.0;
  for (int i = 0; i < n; ++i) {
    Sa += a[i];
    Sb += b[i];
    Saa += a[i] * a[i];
    Sbb += b[i] * b[i];
    Sab += a[i] * b[i];
  }
  return Finish(BaseSumsT{a, Sa, Saa, (Sa * Sa) / n}, Sb, Sbb, Sab, n);
}
