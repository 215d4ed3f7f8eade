// SweepVolume: the sweep's peaks into a volume, on nodes from its spare
// list and from the node pool, all or nothing.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "host/fail.h"
#include "host/workers.h"
#include "lists/nodepool.h"
#include "scoring/sweep.h"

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

// Nodes in runs: a run's nodes lie kPoolNodeBytes apart (the pool cuts
// them from its slabs so), a node alone is a run of one; node i of the
// whole is found through the runs' first indices. A table of a million
// node addresses would cost more to write than the nodes' links.
struct NodeRunT {
  char* first;
  std::size_t count;
};

class NodeRunsT {
 public:
  // Adds `count` nodes kPoolNodeBytes apart from `first` on.
  void Add(ListNodeT* first, std::size_t count = 1) {
    char* p = reinterpret_cast<char*>(first);
    if (!runs_.empty() && runs_.back().first + runs_.back().count * kPoolNodeBytes == p)
      runs_.back().count += count;
    else
      runs_.push_back({p, count});
    size_ += count;
  }
  std::size_t size() const { return size_; }
  // Drops all but the first `keep`, each stretch of a run passed to
  // `drop` as its first node and count (the last stretch first).
  template <class Drop>
  void Truncate(std::size_t keep, Drop&& drop) {
    while (size_ > keep) {
      NodeRunT& run = runs_.back();
      const std::size_t n = std::min(run.count, size_ - keep);
      drop(reinterpret_cast<ListNodeT*>(run.first + (run.count - n) * kPoolNodeBytes), n);
      run.count -= n;
      size_ -= n;
      if (run.count == 0) runs_.pop_back();
    }
  }
  std::size_t runs() const { return runs_.size(); }
  // Room for `count` runs, so that Add and Append of that many, and Index,
  // cannot throw.
  void Reserve(std::size_t count) {
    runs_.reserve(count);
    starts_.reserve(count);
  }
  void Append(const NodeRunsT& other) {
    for (const NodeRunT& run : other.runs_) {
      runs_.push_back(run);
      size_ += run.count;
    }
  }
  // Writes a byte of every page that nodes i0 .. i1 - 1 lie on (Index must
  // have been called), each into one of these nodes.
  void Touch(std::size_t i0, std::size_t i1) const {
    constexpr std::uintptr_t kPage = 4096;
    std::size_t k = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), i0) -
                                             starts_.begin() - 1);
    for (; k < runs_.size() && starts_[k] < i1; ++k) {
      const std::size_t a = std::max(i0, starts_[k]) - starts_[k];
      const std::size_t b = std::min(i1 - starts_[k], runs_[k].count);
      char* end = runs_[k].first + b * kPoolNodeBytes;
      for (char* p = runs_[k].first + a * kPoolNodeBytes; p < end;
           p = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(p) | (kPage - 1)) + 1))
        *static_cast<volatile char*>(p) = 0;
    }
  }
  // The first index of every run, for CursorT and Touch.
  void Index() {
    starts_.resize(runs_.size());
    std::size_t at = 0;
    for (std::size_t k = 0; k < runs_.size(); ++k, at += runs_[k - 1].count) starts_[k] = at;
  }

  // Walks the nodes from index i on (Index must have been called).
  class CursorT {
   public:
    CursorT(const NodeRunsT& runs, std::size_t i) : runs_(runs) {
      run_ = static_cast<std::size_t>(
          std::upper_bound(runs.starts_.begin(), runs.starts_.end(), i) - runs.starts_.begin() - 1);
      offset_ = i - runs.starts_[run_];
    }
    ListNodeT* Next() {
      if (offset_ == runs_.runs_[run_].count) ++run_, offset_ = 0;
      return reinterpret_cast<ListNodeT*>(runs_.runs_[run_].first + offset_++ * kPoolNodeBytes);
    }

   private:
    const NodeRunsT& runs_;
    std::size_t run_;
    std::size_t offset_;
  };

 private:
  std::vector<NodeRunT> runs_;
  std::vector<std::size_t> starts_;
  std::size_t size_ = 0;
};

// New nodes not yet in the volume, handed back to the pool (or the heap)
// unless taken. They are cut from the pool untouched, so that the workers,
// which link them, share the first touch of their pages; the heap serves
// when the pool does not.
class FreshNodesT {
 public:
  FreshNodesT() = default;
  ~FreshNodesT() { Release(0); }
  FreshNodesT(const FreshNodesT&) = delete;
  FreshNodesT& operator=(const FreshNodesT&) = delete;

  // Adds nodes until there are `count`; false when memory runs out. Only
  // on one thread at a time (the pool is not shared between threads).
  bool GrowTo(std::size_t count) {
    // The pool hands them out as runs of one slab each, without an
    // address per node.
    while (nodes.size() < count) {
      void* first = nullptr;
      const std::size_t got =
          NodePoolTakeRun(sizeof(ListNodeT) + sizeof(HypothesisT), count - nodes.size(), &first);
      if (got == 0) break;
      if (!KeepRun(static_cast<ListNodeT*>(first), got)) {
        for (std::size_t i = 0; i < got; ++i)
          ListFreeNode(
              reinterpret_cast<ListNodeT*>(static_cast<char*>(first) + i * kPoolNodeBytes));
        return false;
      }
    }
    const QuietListErrorsT quiet;
    while (nodes.size() < count) {
      auto* node = static_cast<ListNodeT*>(NodePoolTake(sizeof(ListNodeT) + sizeof(HypothesisT)));
      if (node == nullptr) node = ListNewNode(sizeof(HypothesisT));
      if (node == NULLL || !Keep(node)) return false;
    }
    return true;
  }
  // Hands back all but the first `keep`, a slab's stretch of a run in one
  // call of the pool.
  void Release(std::size_t keep) {
    nodes.Truncate(keep, [](ListNodeT* first, std::size_t count) {
      NodePoolStretches(reinterpret_cast<char*>(first), count, [](char* p, std::size_t n) {
        if (!NodePoolGiveRun(p, n))  // heap nodes are runs of one
          for (std::size_t i = 0; i < n; ++i)
            ListFreeNode(reinterpret_cast<ListNodeT*>(p + i * kPoolNodeBytes));
      });
    });
  }
  // Adds a node to the runs, or hands it back when there is no room for
  // one more run.
  bool Keep(ListNodeT* node) {
    if (KeepRun(node, 1)) return true;
    ListFreeNode(node);
    return false;
  }
  bool KeepRun(ListNodeT* first, std::size_t count) {
    try {
      nodes.Add(first, count);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  // Forgets them all (taken into the volume).
  void Clear() { nodes = NodeRunsT(); }

  NodeRunsT nodes;
};

// A new hypothesis (disparity d, the value, flags 0) in `node`, as
// NewHypothesis makes it; the links are the caller's.
inline void Fresh(ListNodeT* node, std::int16_t d, float value) {
  HypothesisT* h = new (ListPayload(node)) HypothesisT;
  h->disparity = d;
  h->value = value;
  h->support = 0.0f;
  h->flags = 0;
}

// Links the peaks into the volume on nodes of its spare list first, then
// on `fresh` ones (grown to the number needed); `enough` false (nodes cut
// ahead ran out) fails before anything changes.
void LinkPeaks(DisparityVolume* volume, const PeaksT& peaks, FreshNodesT* freshNodes, bool enough,
               int threads) {
  FreshNodesT& fresh = *freshNodes;
  const int M = volume->dim1, N = volume->dim2;
  ListNodeT*& spare = volume->spare;
  const std::size_t spares = SpareCount(spare);
  // Hypotheses are numbered row after row (columns in order, each pixel's
  // in ascending disparity); hypothesis i takes node i: the spare list's
  // nodes in list order first, then new ones.
  std::vector<std::size_t> start(static_cast<std::size_t>(M) + 1, 0);
  for (int r = 0; r < M; ++r) start[r + 1] = start[r] + peaks.rowTotal[static_cast<std::size_t>(r)];
  const std::size_t total = start[M];
  const std::size_t fromSpare = std::min(spares, total);
  // Until the last new node is there nothing has changed; a failure hands
  // them all back.
  if (!enough) host::Fail("Not enough memory");
  fresh.Release(total - fromSpare);
  if (!fresh.GrowTo(total - fromSpare)) host::Fail("Not enough memory");
  NodeRunsT nodes;
  nodes.Reserve(fromSpare + fresh.nodes.runs());  // before the first change
  for (std::size_t i = 0; i < fromSpare; ++i) nodes.Add(ListUnlink(&spare, spare));
  nodes.Append(fresh.nodes);
  fresh.Clear();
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
          const std::uint32_t n = peaks.count[pixel];
          if (n == 0) continue;
          const std::int16_t* d = &peaks.disparity[pixel * peaks.kept];
          // Value 1 unless scored.
          const float* value = peaks.value ? &peaks.value[pixel * peaks.kept] : nullptr;
          auto valueOf = [&](std::uint32_t j) { return value ? value[j] : 1.0f; };
          ListNodeT** cell = &volume->grid[CellIndex(r, c, M)];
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

}  // namespace

void SweepVolume(DisparityVolume* volume, GreyImageT base, GreyImageT second, SweepT sweep,
                 int threads) {
  if (threads <= 0) threads = host::WorkerThreads();
  const int M = volume->dim1, N = volume->dim2, m = sweep.mask / 2;
  ListNodeT*& spare = volume->spare;
  const std::size_t spares = SpareCount(spare);
  // While the workers sweep, the calling thread cuts as many new nodes as
  // the peaks can need when few are kept per pixel (the usual case); the
  // ones left over go back after.
  const std::size_t inner = static_cast<std::size_t>(std::max(0, M - 2 * m)) *
                            static_cast<std::size_t>(std::max(0, N - 2 * m));
  const int kept = KeptPeaks(sweep, N);
  const std::size_t bound = kept <= 4 ? inner * static_cast<std::size_t>(kept) : 0;
  const std::size_t ahead = bound > spares ? bound - spares : 0;
  // Refused before anything is swept or cut: the peaks of every pixel, and
  // a node for each beyond the spare ones, when every pixel that takes part
  // fills all its slots.
  const double slots = static_cast<double>(inner) * kept;
  const double slotBytes = sizeof(std::int16_t) + (sweep.scored ? sizeof(float) : 0);
  const double pixels = static_cast<double>(M) * N;
  if (!host::FitsInMemory(pixels * sizeof(std::uint32_t) + pixels * kept * slotBytes +
                          std::max(0.0, slots - static_cast<double>(spares)) * kPoolNodeBytes))
    host::Fail("Not enough memory");
  FreshNodesT fresh;
  bool enough = true;
  PeaksT peaks;
  // Once they are cut, the workers touch the new nodes' pages between
  // their units, a slab's worth at a time, so that the pages are made (and
  // cleared by the system) while the sweep runs, each by one worker, and
  // the linking does not wait for them.
  constexpr std::size_t kTouchNodes = (std::size_t{1} << 21) / kPoolNodeBytes;
  std::atomic<bool> cut{false};
  std::atomic<std::size_t> touched{0};
  SweepPeaks(
      base, second, sweep, threads, &peaks, SweepLanesT::kIntegers,
      [&] {
        enough = fresh.GrowTo(ahead);
        fresh.nodes.Index();
        cut.store(true, std::memory_order_release);
      },
      [&] {
        if (!cut.load(std::memory_order_acquire)) return;
        const std::size_t i = touched.fetch_add(kTouchNodes, std::memory_order_relaxed);
        if (i < fresh.nodes.size())
          fresh.nodes.Touch(i, std::min(fresh.nodes.size(), i + kTouchNodes));
      });

  LinkPeaks(volume, peaks, &fresh, enough, threads);
}

void AddPeaks(DisparityVolume* volume, const PeaksT& peaks, int threads) {
  if (threads <= 0) threads = host::WorkerThreads();
  std::size_t total = 0;
  for (std::size_t n : peaks.rowTotal) total += n;
  const std::size_t spares = SpareCount(volume->spare);
  if (!host::FitsInMemory(static_cast<double>(total > spares ? total - spares : 0) * kPoolNodeBytes))
    host::Fail("Not enough memory");
  FreshNodesT fresh;
  LinkPeaks(volume, peaks, &fresh, true, threads);
}
