#include "scoring/score.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "host/fail.h"
#include "host/workers.h"
#include "volume/volume.h"

namespace {

// An image's pixels as plain memory, taken on the calling thread so that the
// workers never touch the host.
struct PlaneT {
  const double* data;
  std::ptrdiff_t rows;
};

PlaneT Plane(ImageT image) {
  return {mxGetPr(image.array), static_cast<std::ptrdiff_t>(mxGetM(image.array))};
}

// Column by column, each column top to bottom.
void CopyWindow(double* buffer, PlaneT plane, WindowT w) {
  for (int c = w.left; c <= w.right; ++c) {
    const double* column = plane.data + static_cast<std::ptrdiff_t>(c) * plane.rows;
    for (int r = w.top; r <= w.bottom; ++r) *buffer++ = column[r];
  }
}

struct ScoringT {
  ListNodeT** grid;
  PlaneT base;
  PlaneT second;
  int dim1;
  int dim2;
  int mask;
  WindowT inner;  // the visited base pixels
};

// One work item: every visited pixel of base column c. Index contract: a
// hypothesis with disparity d at base pixel (r, c) compares base pixels
// (r + i, c + j) with second-image pixels (r + i, c - d + j), -h <= i, j <= h,
// both windows read column by column into A and B so that A[k] pairs with
// B[k]. Only `value` is written, and only in cells of column c, so columns
// are independent.
void ScoreColumn(const ScoringT& s, int c, double* A, double* B) {
  const int h = s.mask / 2;
  const int n = s.mask * s.mask;
  for (int r = s.inner.top; r <= s.inner.bottom; ++r) {
    ListNodeT* const cell = s.grid[CellIndex(r, c, s.dim1)];
    if (cell == NULLL) continue;
    bool baseCopied = false;  // A is the same for every hypothesis of the pixel
    ListNodeT* node = cell;
    do {
      HypothesisT& hyp = Hyp(node);
      const int c2 = c - hyp.disparity;
      if (c2 - h < 0 || c2 + h > s.dim2 - 1) {
        hyp.value = 0.0f;
      } else {
        if (!baseCopied) {
          CopyWindow(A, s.base, ConsWindow(r - h, c - h, r + h, c + h));
          baseCopied = true;
        }
        CopyWindow(B, s.second, ConsWindow(r - h, c2 - h, r + h, c2 + h));
        const double rho = CorrCoeff(A, B, n);
        hyp.value = static_cast<float>(rho * static_cast<double>(hyp.value));
      }
      node = node->next;
    } while (node != cell);
  }
}

// Window buffers from the host's per-call allocator, released on every way out.
class BuffersT {
 public:
  explicit BuffersT(std::size_t count)
      : data_(static_cast<double*>(mxCalloc(count, sizeof(double)))) {
    if (data_ == nullptr) host::Fail("Out of memory");
  }
  ~BuffersT() { mxFree(data_); }
  BuffersT(const BuffersT&) = delete;
  BuffersT& operator=(const BuffersT&) = delete;
  double* data() const { return data_; }

 private:
  double* data_;
};

}  // namespace

int ScoreThreads() { return host::WorkerThreads(); }

void ScoreVolume(ListNodeT** grid, ImageT base, ImageT second, int dim1, int dim2, int mask,
                 int threads) {
  const WindowT inner = InnerWindow(base, mask, mask);
  if (WindowEmptyQ(inner)) return;  // a mask larger than the image visits nothing
  if (threads <= 0) threads = ScoreThreads();
  threads = std::min(threads, inner.right - inner.left + 1);

  const std::size_t window = static_cast<std::size_t>(mask) * static_cast<std::size_t>(mask);
  // Each worker's pair of windows on cache lines of its own: workers that
  // shared a line would evict each other's writes on every hypothesis.
  constexpr std::size_t kLine = 64 / sizeof(double);
  const std::size_t stride = (2 * window + kLine - 1) / kLine * kLine + kLine;
  const BuffersT buffers(stride * static_cast<std::size_t>(threads));
  const ScoringT job{grid, Plane(base), Plane(second), dim1, dim2, mask, inner};

  // Columns are handed out one at a time; which worker scores a column does
  // not change its values.
  std::atomic<int> next{inner.left};
  auto work = [&job, &next, &buffers, window, stride, right = inner.right](int k) {
    double* A = buffers.data() + stride * static_cast<std::size_t>(k);
    double* B = A + window;
    for (int c = next.fetch_add(1); c <= right; c = next.fetch_add(1)) ScoreColumn(job, c, A, B);
  };

  if (threads == 1) {
    work(0);
    return;
  }
  host::WorkerPool::Instance().Run(threads, work);
}

void Img2C(double* buffer, ImageT image) { CopyWindow(buffer, Plane(image), image.window); }

// Single-pass sums in index order; cov = Sab - Sa*Sb/n and
// P = (Saa - Sa*Sa/n) * (Sbb - Sb*Sb/n), all in double. A negative P (only
// through rounding) or a NaN one gives the denominator 1; a denominator not
// above the smallest subnormal (a window without variance) gives 0.
double CorrCoeff(const double* a, const double* b, int n) {
  double Sa = 0.0, Sb = 0.0, Saa = 0.0, Sbb = 0.0, Sab = 0.0;
  for (int i = 0; i < n; ++i) {
    Sa += a[i];
    Sb += b[i];
    Saa += a[i] * a[i];
    Sbb += b[i] * b[i];
    Sab += a[i] * b[i];
  }
  const double cov = Sab - (Sa * Sb) / n;
  const double P = (Saa - (Sa * Sa) / n) * (Sbb - (Sb * Sb) / n);
  const double den = P >= 0.0 ? std::sqrt(P) : 1.0;
  if (!(den > std::numeric_limits<double>::denorm_min())) return 0.0;
  return cov / den;
}
