#include "scoring/sweep.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "host/fail.h"
#include "host/workers.h"

namespace {

// Centre rows swept together: every disparity visits the band's rows one
// after the other with running column sums, and the band's image rows, box
// sums and peak state stay in the core's cache for the whole range.
constexpr int kBandRows = 8;

constexpr double kNoBar = -std::numeric_limits<double>::infinity();

template <class T>
void FetchRowOf(const void* data, std::ptrdiff_t rows, int r, int columns, double* out) {
  const T* p = static_cast<const T*>(data) + r;
  for (int c = 0; c < columns; ++c) out[c] = static_cast<double>(p[c * rows]);
}

// Row r of the image as doubles.
void FetchRow(const PixelsT& image, int r, double* out) {
  switch (image.type) {
    case PixelTypeT::kDouble:
      return FetchRowOf<double>(image.data, image.rows, r, image.columns, out);
    case PixelTypeT::kSingle:
      return FetchRowOf<float>(image.data, image.rows, r, image.columns, out);
    case PixelTypeT::kUint8:
      return FetchRowOf<std::uint8_t>(image.data, image.rows, r, image.columns, out);
    case PixelTypeT::kUint16:
      return FetchRowOf<std::uint16_t>(image.data, image.rows, r, image.columns, out);
  }
}

struct JobT {
  PixelsT base;
  PixelsT second;
  int M;
  int N;
  int m;  // mask / 2
  int dmin;
  int dmax;
  int kept;  // hypotheses kept per pixel: k, or fewer when the range has fewer peaks
  double n;  // mask * mask
};

// One worker's scratch for a band of up to kBandRows centre rows; all of it
// grows with the image width (and the kept peaks), none with its height.
struct BandT {
  std::vector<double> a, b;            // image rows r0 - m .. r1 + m, row after row
  std::vector<double> Sa, PA, Sb, PB;  // per centre: Sum, Sum^2 - Sum*Sum/n
  std::vector<double> col;             // column sums of A*B(shifted) for one d
  std::vector<double> sum, sum2;       // column sums for the box sums
  // Peak state per pixel: s at the previous disparity, whether s rose into
  // it (all bits set) or it was the first valid one, and the bar a new peak
  // must pass (the k-th best s, -inf while fewer are kept).
  std::vector<double> prev, bar;
  std::vector<std::uint64_t> rise;
  std::vector<double> keptS;  // kept peaks, best first
  std::vector<int> keptD;
  std::vector<int> count;
  // The vector step's offers of one row: which lanes of each group of four
  // columns offer, and the values they offer.
  std::vector<std::uint8_t> enter;
  std::vector<double> held;

  explicit BandT(const JobT& job) {
    const std::size_t N = static_cast<std::size_t>(job.N);
    const std::size_t rows = kBandRows + 2 * static_cast<std::size_t>(job.m);
    const std::size_t pixels = kBandRows * N;
    a.resize(rows * N);
    b.resize(rows * N);
    Sa.resize(pixels);
    PA.resize(pixels);
    Sb.resize(pixels);
    PB.resize(pixels);
    col.resize(N);
    sum.resize(N);
    sum2.resize(N);
    prev.resize(pixels);
    bar.resize(pixels);
    rise.resize(pixels);
    keptS.resize(pixels * static_cast<std::size_t>(job.kept));
    keptD.resize(pixels * static_cast<std::size_t>(job.kept));
    count.resize(pixels);
    enter.resize(N / 4 + 1);
    held.resize(N);
  }
};

// CorrCoeff's closing step (scoring/score.cpp) on the sums of one pair of
// windows, PA = Saa - (Sa*Sa)/n and PB = Sbb - (Sb*Sb)/n formed as there.
inline double Correlation(double Sa, double PA, double Sb, double PB, double Sab, double n) {
  const double cov = Sab - (Sa * Sb) / n;
  const double P = PA * PB;
  const double den = P >= 0.0 ? std::sqrt(P) : 1.0;
  if (!(den > std::numeric_limits<double>::denorm_min())) return 0.0;
  return cov / den;
}

// Offers the peak (s, d) to a pixel's kept peaks (best first; an equal s
// stays behind the smaller disparity, which came first). s passes the bar.
void Offer(BandT& w, std::size_t p, int kept, double s, int d) {
  double* S = &w.keptS[p * kept];
  int* D = &w.keptD[p * kept];
  int pos = w.count[p] < kept ? w.count[p]++ : kept - 1;  // a full list drops its worst
  while (pos > 0 && s > S[pos - 1]) {
    S[pos] = S[pos - 1];
    D[pos] = D[pos - 1];
    --pos;
  }
  S[pos] = s;
  D[pos] = d;
  w.bar[p] = w.count[p] == kept ? S[kept - 1] : kNoBar;
}

// The peak rule at one pixel p for its value s at disparity d: d - 1 is a
// peak when s rose into it (or it was the first valid disparity) and s does
// not rise beyond it; the last valid disparity is a peak when s rose into it.
inline void StepPixel(BandT& w, std::size_t p, int kept, double s, int d, bool first, bool last) {
  if (first) {
    w.rise[p] = ~std::uint64_t{0};
  } else {
    const double pv = w.prev[p];
    if (w.rise[p] != 0 && pv >= s && pv > w.bar[p]) Offer(w, p, kept, pv, d - 1);
    w.rise[p] = s > pv ? ~std::uint64_t{0} : 0;
  }
  w.prev[p] = s;
  if (last && w.rise[p] != 0 && s > w.bar[p]) Offer(w, p, kept, s, d);
}

// One centre row (band row t) at disparity d over the valid columns
// cl..ch: the box sum of `col` (the column sums of A*B shifted by d), the
// correlation and the peak rule. Index contract: Sab at column c is
// col[c - m] + ... + col[c + m] in that order; Sa, PA are read at c, Sb, PB
// at c - d.
void RowStepPlain(const JobT& job, BandT& w, int t, int d, int cl, int ch) {
  const int m = job.m;
  const std::size_t row = static_cast<std::size_t>(t) * job.N;
  const double* col = w.col.data();
  for (int c = cl; c <= ch; ++c) {
    double Sab = col[c - m];
    for (int j = 1 - m; j <= m; ++j) Sab += col[c + j];
    const std::size_t p = row + c;
    const double s = Correlation(w.Sa[p], w.PA[p], w.Sb[p - d], w.PB[p - d], Sab, job.n);
    const bool first = d == std::max(job.dmin, c - (job.N - 1 - m));
    const bool last = d == std::min(job.dmax, c - m);
    StepPixel(w, p, job.kept, s, d, first, last);
  }
}

// The column sums of band row t for disparity d over columns lo..hi: built
// from the 2m + 1 window rows at t = 0, else moved down one row (the row
// that enters added, the one that leaves subtracted; exact for integers).
void ColumnsPlain(const JobT& job, BandT& w, int t, int d, int lo, int hi) {
  const std::size_t N = job.N;
  const int span = 2 * job.m + 1;
  double* col = w.col.data();
  if (t == 0) {
    for (int c = lo; c <= hi; ++c) {
      double s = w.a[c] * w.b[c - d];
      for (int i = 1; i < span; ++i) s += w.a[i * N + c] * w.b[i * N + c - d];
      col[c] = s;
    }
    return;
  }
  const double* an = &w.a[(t + span - 1) * N];
  const double* bn = &w.b[(t + span - 1) * N] - d;
  const double* ao = &w.a[(t - 1) * N];
  const double* bo = &w.b[(t - 1) * N] - d;
  for (int c = lo; c <= hi; ++c) col[c] = col[c] + an[c] * bn[c] - ao[c] * bo[c];
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same two steps four columns at a time. Every lane forms the same
// operations in the same order as the plain code (nothing is fused), so the
// values are bit for bit the plain ones; the peak rule runs in the lanes
// for the columns whose first and last valid disparities are dmin and dmax,
// the few others (and every offer) go through StepPixel.
__attribute__((target("avx2"))) void ColumnsAvx2(const JobT& job, BandT& w, int t, int d,
                                                 int lo, int hi) {
  const std::size_t N = job.N;
  const int span = 2 * job.m + 1;
  double* col = w.col.data();
  int c = lo;
  if (t == 0) {
    for (; c + 3 <= hi; c += 4) {
      __m256d s = _mm256_mul_pd(_mm256_loadu_pd(&w.a[c]), _mm256_loadu_pd(&w.b[c - d]));
      for (int i = 1; i < span; ++i)
        s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_loadu_pd(&w.a[i * N + c]),
                                           _mm256_loadu_pd(&w.b[i * N + c - d])));
      _mm256_storeu_pd(&col[c], s);
    }
    return ColumnsPlain(job, w, t, d, c, hi);
  }
  const double* an = &w.a[(t + span - 1) * N];
  const double* bn = &w.b[(t + span - 1) * N] - d;
  const double* ao = &w.a[(t - 1) * N];
  const double* bo = &w.b[(t - 1) * N] - d;
  for (; c + 3 <= hi; c += 4) {
    const __m256d in = _mm256_mul_pd(_mm256_loadu_pd(an + c), _mm256_loadu_pd(bn + c));
    const __m256d out = _mm256_mul_pd(_mm256_loadu_pd(ao + c), _mm256_loadu_pd(bo + c));
    _mm256_storeu_pd(&col[c], _mm256_sub_pd(_mm256_add_pd(_mm256_loadu_pd(&col[c]), in), out));
  }
  ColumnsPlain(job, w, t, d, c, hi);
}

__attribute__((target("avx2"))) void RowStepAvx2(const JobT& job, BandT& w, int t, int d,
                                                 int cl, int ch) {
  const int m = job.m;
  const std::size_t row = static_cast<std::size_t>(t) * job.N;
  const double* col = w.col.data();
  // Columns whose first or last valid disparity is d without d being dmin
  // or dmax: c = N - 1 - m + d (first, d <= 0) and c = m + d (last, d >= 0).
  const bool specialHigh = d > job.dmin && d <= 0;
  const bool specialLow = d < job.dmax && d >= 0;
  const int lo = cl + (specialLow ? 1 : 0);
  const int hi = ch - (specialHigh ? 1 : 0);
  const bool firstAll = d == job.dmin;
  const __m256d first = _mm256_castsi256_pd(_mm256_set1_epi64x(firstAll ? -1 : 0));
  const __m256d n = _mm256_set1_pd(job.n);
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d tiny = _mm256_set1_pd(std::numeric_limits<double>::denorm_min());
  const __m256d zero = _mm256_setzero_pd();
  double* prev = w.prev.data() + row;
  double* bar = w.bar.data() + row;
  double* rise = reinterpret_cast<double*>(w.rise.data() + row);
  const double* Sa = w.Sa.data() + row;
  const double* PA = w.PA.data() + row;
  const double* Sb = w.Sb.data() + row - d;
  const double* PB = w.PB.data() + row - d;
  std::uint8_t* enter = w.enter.data();
  double* held = w.held.data();
  int c = lo;
  for (; c + 3 <= hi; c += 4) {
    __m256d Sab = _mm256_loadu_pd(&col[c - m]);
    for (int j = 1 - m; j <= m; ++j) Sab = _mm256_add_pd(Sab, _mm256_loadu_pd(&col[c + j]));
    const __m256d cov = _mm256_sub_pd(
        Sab, _mm256_div_pd(_mm256_mul_pd(_mm256_loadu_pd(Sa + c), _mm256_loadu_pd(Sb + c)), n));
    const __m256d P = _mm256_mul_pd(_mm256_loadu_pd(PA + c), _mm256_loadu_pd(PB + c));
    const __m256d den = _mm256_blendv_pd(one, _mm256_sqrt_pd(P), _mm256_cmp_pd(P, zero, _CMP_GE_OQ));
    const __m256d s =
        _mm256_and_pd(_mm256_div_pd(cov, den), _mm256_cmp_pd(den, tiny, _CMP_GT_OQ));
    const __m256d pv = _mm256_loadu_pd(prev + c);
    const __m256d peak = _mm256_and_pd(_mm256_loadu_pd(rise + c), _mm256_cmp_pd(pv, s, _CMP_GE_OQ));
    // Offers are rare and unpredictable: noted here, made after the loop,
    // so that no branch stalls the lanes.
    enter[(c - lo) / 4] = static_cast<std::uint8_t>(_mm256_movemask_pd(
        _mm256_and_pd(peak, _mm256_cmp_pd(pv, _mm256_loadu_pd(bar + c), _CMP_GT_OQ))));
    _mm256_storeu_pd(held + c, pv);
    _mm256_storeu_pd(rise + c, _mm256_or_pd(_mm256_cmp_pd(s, pv, _CMP_GT_OQ), first));
    _mm256_storeu_pd(prev + c, s);
  }
  for (int g = 0; g < (c - lo) / 4; ++g)
    if (enter[g] != 0)
      for (int l = 0; l < 4; ++l)
        if (enter[g] & (1 << l)) {
          const int k = lo + 4 * g + l;
          Offer(w, row + k, job.kept, held[k], d - 1);
        }
  if (d == job.dmax)
    for (int k = lo; k < c; ++k) {
      const std::size_t p = row + k;
      if (w.rise[p] != 0 && w.prev[p] > w.bar[p]) Offer(w, p, job.kept, w.prev[p], d);
    }
  // The last columns and the special ones through the plain step, with
  // their own first and last (one column may be both).
  RowStepPlain(job, w, t, d, c, hi);
  if (specialLow) RowStepPlain(job, w, t, d, cl, cl);
  if (specialHigh && !(specialLow && ch == cl)) RowStepPlain(job, w, t, d, ch, ch);
}
#endif

using ColumnsF = void (*)(const JobT&, BandT&, int, int, int, int);
using RowStepF = void (*)(const JobT&, BandT&, int, int, int, int);

struct KernelT {
  ColumnsF columns;
  RowStepF rowStep;
};

KernelT Kernel() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return {ColumnsAvx2, RowStepAvx2};
#endif
  return {ColumnsPlain, RowStepPlain};
}

// Sum and sum of squares of every mask x mask window centred on the band's
// rows: out[t * N + c] for m <= c <= N - 1 - m (exact for integers).
void BoxSums(const JobT& job, BandT& w, const std::vector<double>& rows, int bandRows,
             std::vector<double>& S, std::vector<double>& PS) {
  const int N = job.N, m = job.m, span = 2 * m + 1;
  for (int t = 0; t < bandRows; ++t) {
    for (int c = 0; c < N; ++c) {
      double s = 0.0, s2 = 0.0;
      for (int i = 0; i < span; ++i) {
        const double x = rows[static_cast<std::size_t>(t + i) * N + c];
        s += x;
        s2 += x * x;
      }
      w.sum[c] = s;
      w.sum2[c] = s2;
    }
    for (int c = m; c <= N - 1 - m; ++c) {
      double s = 0.0, s2 = 0.0;
      for (int j = -m; j <= m; ++j) {
        s += w.sum[c + j];
        s2 += w.sum2[c + j];
      }
      const std::size_t p = static_cast<std::size_t>(t) * N + c;
      S[p] = s;
      PS[p] = s2 - (s * s) / job.n;
    }
  }
}

// The peaks of centre rows r0 .. r0 + bandRows - 1 into peaks.
void SweepBand(const JobT& job, BandT& w, KernelT kernel, int r0, int bandRows, PeaksT* peaks) {
  const int N = job.N, m = job.m;
  for (int t = 0; t < bandRows + 2 * m; ++t) {
    FetchRow(job.base, r0 - m + t, &w.a[static_cast<std::size_t>(t) * N]);
    FetchRow(job.second, r0 - m + t, &w.b[static_cast<std::size_t>(t) * N]);
  }
  BoxSums(job, w, w.a, bandRows, w.Sa, w.PA);
  BoxSums(job, w, w.b, bandRows, w.Sb, w.PB);
  const std::size_t pixels = static_cast<std::size_t>(bandRows) * N;
  std::fill(w.rise.begin(), w.rise.begin() + pixels, 0);
  std::fill(w.prev.begin(), w.prev.begin() + pixels, 0.0);
  std::fill(w.bar.begin(), w.bar.begin() + pixels, kNoBar);
  std::fill(w.count.begin(), w.count.begin() + pixels, 0);

  for (int d = job.dmin; d <= job.dmax; ++d) {
    const int cl = m + std::max(0, d);
    const int ch = N - 1 - m + std::min(0, d);
    if (cl > ch) continue;
    for (int t = 0; t < bandRows; ++t) {
      kernel.columns(job, w, t, d, cl - m, ch + m);
      kernel.rowStep(job, w, t, d, cl, ch);
    }
  }

  for (int t = 0; t < bandRows; ++t) {
    const int r = r0 + t;
    std::vector<std::int16_t>& out = peaks->disparity[r];
    std::size_t total = 0;
    for (int c = 0; c < N; ++c) total += w.count[static_cast<std::size_t>(t) * N + c];
    out.reserve(total);
    for (int c = 0; c < N; ++c) {
      const std::size_t p = static_cast<std::size_t>(t) * N + c;
      int* D = &w.keptD[p * job.kept];
      const int n = w.count[p];
      std::sort(D, D + n);
      for (int i = 0; i < n; ++i) out.push_back(static_cast<std::int16_t>(D[i]));
      peaks->count[static_cast<std::size_t>(r) * N + c] = static_cast<std::uint32_t>(n);
    }
  }
}

}  // namespace

void SweepPeaks(PixelsT base, PixelsT second, SweepT sweep, int threads, PeaksT* peaks) {
  const int M = base.rows, N = base.columns, m = sweep.mask / 2;
  peaks->count.assign(static_cast<std::size_t>(M) * static_cast<std::size_t>(N), 0);
  peaks->disparity.assign(static_cast<std::size_t>(M), {});
  const int innerRows = M - 2 * m;
  if (innerRows <= 0 || N - 2 * m <= 0) return;  // no window fits
  // Peaks are never neighbours, so a run of n disparities has at most
  // (n + 1) / 2 of them.
  const long long range = static_cast<long long>(sweep.dmax) - sweep.dmin + 1;
  const int kept = static_cast<int>(std::min<long long>(sweep.k, (range + 1) / 2));
  const JobT job{base, second, M, N, m, sweep.dmin, sweep.dmax, kept,
                 static_cast<double>(sweep.mask) * sweep.mask};
  const int bands = (innerRows + kBandRows - 1) / kBandRows;
  if (threads <= 0) threads = host::WorkerThreads();
  threads = std::max(1, std::min(threads, bands));
  std::vector<BandT> scratch;
  scratch.reserve(static_cast<std::size_t>(threads));
  for (int i = 0; i < threads; ++i) scratch.emplace_back(job);
  const KernelT kernel = Kernel();

  // Bands are handed out one at a time; a band writes only its own rows.
  std::atomic<int> next{0};
  std::atomic<bool> short_of_memory{false};
  auto work = [&](int worker) {
    try {
      for (int b = next.fetch_add(1); b < bands; b = next.fetch_add(1)) {
        const int r0 = m + b * kBandRows;
        SweepBand(job, scratch[static_cast<std::size_t>(worker)], kernel, r0,
                  std::min(kBandRows, M - m - r0), peaks);
      }
    } catch (const std::bad_alloc&) {
      short_of_memory = true;
      next = bands;
    }
  };
  if (threads == 1)
    work(0);
  else
    host::WorkerPool::Instance().Run(threads, work);
  if (short_of_memory) throw std::bad_alloc();
}

namespace {

// Turns ListNewNode's failure into a null result for the length of the
// reservation, so that it can be undone.
class QuietListErrorsT {
 public:
  QuietListErrorsT() : saved_(ListHandler) {
    ListHandler = [](int) { return 1; };
  }
  ~QuietListErrorsT() { ListHandler = saved_; }
  QuietListErrorsT(const QuietListErrorsT&) = delete;
  QuietListErrorsT& operator=(const QuietListErrorsT&) = delete;

 private:
  ListHandlerT saved_;
};

}  // namespace

void SweepVolume(DisparityVolume* volume, PixelsT base, PixelsT second, SweepT sweep,
                 int threads) {
  if (threads <= 0) threads = host::WorkerThreads();
  const int M = volume->dim1, N = volume->dim2;
  PeaksT peaks;
  SweepPeaks(base, second, sweep, threads, &peaks);

  // Hypotheses are numbered row after row (columns in order, each pixel's
  // in ascending disparity); hypothesis i takes node i: the spare list's
  // nodes in list order first, then new ones.
  std::vector<std::size_t> start(static_cast<std::size_t>(M) + 1, 0);
  for (int r = 0; r < M; ++r) start[r + 1] = start[r] + peaks.disparity[r].size();
  const std::size_t total = start[M];
  std::vector<ListNodeT*> nodes(total);

  ListNodeT*& spare = volume->spare;
  std::size_t fromSpare = 0;
  for (ListNodeT* node = spare; node != NULLL && fromSpare < total;) {
    ++fromSpare;
    node = node->next;
    if (node == spare) break;
  }
  // New nodes first: until the last one is there nothing has changed, and
  // a failure hands them all back.
  {
    const QuietListErrorsT quiet;
    for (std::size_t i = fromSpare; i < total; ++i) {
      ListNodeT* node = ListNewNode(sizeof(HypothesisT));
      if (node == NULLL) {
        for (std::size_t j = fromSpare; j < i; ++j) ListFreeNode(nodes[j]);
        host::Fail("Not enough memory");
      }
      nodes[i] = node;
    }
  }
  for (std::size_t i = 0; i < fromSpare; ++i) nodes[i] = ListUnlink(&spare, spare);

  // Rows are linked on the workers: every cell belongs to one row, and
  // every node to one hypothesis.
  constexpr int kLinkRows = 8;
  const int blocks = (M + kLinkRows - 1) / kLinkRows;
  std::atomic<int> next{0};
  auto work = [&](int) {
    for (int b = next.fetch_add(1); b < blocks; b = next.fetch_add(1))
      for (int r = b * kLinkRows; r < std::min(M, (b + 1) * kLinkRows); ++r) {
        std::size_t i = start[r];
        const std::int16_t* d = peaks.disparity[r].data();
        for (int c = 0; c < N; ++c) {
          const std::uint32_t n = peaks.count[static_cast<std::size_t>(r) * N + c];
          if (n == 0) continue;
          ListNodeT** cell = &volume->grid[CellIndex(r, c, M)];
          const bool had = *cell != NULLL;
          ListNodeT* list = *cell;
          for (std::uint32_t j = 0; j < n; ++j) {
            ListNodeT* one = nodes[i++];
            ListAppend(&list, NewHypothesis(*d++, 1.0, 0, &one));
          }
          *cell = had ? ListSort(list, DisparityLess) : list;
        }
      }
  };
  const int workers = std::max(1, std::min(threads, blocks));
  if (workers == 1 || total < 4096)
    work(0);
  else
    host::WorkerPool::Instance().Run(workers, work);
}
