#include "volume/peakfill.h"

#include <algorithm>
#include <new>
#include <vector>

#include "host/fail.h"
#include "host/workers.h"

namespace {

// A new hypothesis (disparity d, the value, flags 0) in `node`, as
// NewHypothesis makes it; the links are the caller's.
inline void Fresh(ListNodeT* node, std::int16_t d, float value) {
  HypothesisT* h = new (ListPayload(node)) HypothesisT;
  h->disparity = d;
  h->value = value;
  h->support = 0.0f;
  h->flags = 0;
}

}  // namespace

void PeakFillT::CutAhead(std::size_t count) {
  enough_ = fresh_.GrowTo(count);
  fresh_.nodes.Index();
  cut_.store(true, std::memory_order_release);
}

void PeakFillT::TouchAhead() {
  constexpr std::size_t kTouchNodes = kPoolSlabBytes / kPoolNodeBytes;
  if (!cut_.load(std::memory_order_acquire)) return;
  const std::size_t i = touched_.fetch_add(kTouchNodes, std::memory_order_relaxed);
  if (i < fresh_.nodes.size()) fresh_.nodes.Touch(i, std::min(fresh_.nodes.size(), i + kTouchNodes));
}

void PeakFillT::Fill(PixelRunsT runs, int threads) {
  if (threads <= 0) threads = host::WorkerThreads();
  const int M = volume_->dim1, N = volume_->dim2;
  ListNodeT*& spare = volume_->spare;
  // Hypotheses are numbered row after row (columns in order, each pixel's
  // in ascending disparity); hypothesis i takes node i: the spare list's
  // nodes in list order first, then new ones.
  std::vector<std::size_t> start(static_cast<std::size_t>(M) + 1, 0);
  for (int r = 0; r < M; ++r) start[r + 1] = start[r] + runs.rowTotal[static_cast<std::size_t>(r)];
  const std::size_t total = start[M];
  const std::size_t fromSpare = std::min(spares_, total);
  // Until the last new node is there nothing has changed; a failure hands
  // them all back.
  if (!enough_) host::Fail("Not enough memory");
  fresh_.Release(total - fromSpare);
  if (!fresh_.GrowTo(total - fromSpare)) host::Fail("Not enough memory");
  NodeRunsT nodes;
  nodes.Reserve(fromSpare + fresh_.nodes.runs());  // before the first change
  for (std::size_t i = 0; i < fromSpare; ++i) nodes.Add(ListUnlink(&spare, spare));
  nodes.Append(fresh_.nodes);
  fresh_.Clear();
  nodes.Index();

  // Rows are linked on the workers: every cell belongs to one row, and
  // every node to one hypothesis.
  constexpr int kLinkRows = 8;
  const int blocks = (M + kLinkRows - 1) / kLinkRows;
  std::atomic<int> next{0};
  auto work = [&](int) {
    for (int b = next.fetch_add(1); b < blocks; b = next.fetch_add(1)) {
      const int r0 = b * kLinkRows, r1 = std::min(M, r0 + kLinkRows);
      if (start[r1] == start[r0]) continue;
      NodeRunsT::CursorT cursor(nodes, start[r0]);
      for (int r = r0; r < r1; ++r)
        for (int c = 0; c < N; ++c) {
          const std::size_t pixel = static_cast<std::size_t>(r) * N + c;
          const std::uint32_t n = runs.count[pixel];
          if (n == 0) continue;
          const std::int16_t* d = &runs.disparity[pixel * runs.kept];
          // Value 1 unless given.
          const float* value = runs.value ? &runs.value[pixel * runs.kept] : nullptr;
          auto valueOf = [&](std::uint32_t j) { return value ? value[j] : 1.0f; };
          ListNodeT** cell = &volume_->grid[CellIndex(r, c, M)];
          // The grid as stored: an empty cell is null (or NULLL).
          if (ListEmpty(*cell)) {
            // The ring of NewHypothesis and ListAppend, linked in place.
            ListNodeT* first = cursor.Next();
            ListNodeT* last = first;
            Fresh(first, *d++, valueOf(0));
            for (std::uint32_t j = 1; j < n; ++j) {
              ListNodeT* one = cursor.Next();
              Fresh(one, *d++, valueOf(j));
              last->next = one;
              one->prev = last;
              last = one;
            }
            last->next = first;
            first->prev = last;
            *cell = first;
            continue;
          }
          ListNodeT* list = *cell;
          for (std::uint32_t j = 0; j < n; ++j) {
            ListNodeT* one = cursor.Next();
            one->next = one->prev = one;  // a list of one node, which NewHypothesis takes
            ListAppend(&list, NewHypothesis(*d++, valueOf(j), 0, &one));
          }
          *cell = ListSort(list, DisparityLess);
        }
    }
  };
  const int workers = std::max(1, std::min(threads, blocks));
  if (workers == 1 || total < 4096)
    work(0);
  else
    host::WorkerPool::Instance().Run(workers, work);
}
