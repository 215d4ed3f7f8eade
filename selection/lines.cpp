// Scan-line selection: very ambiguous pixels are emptied, then each scan
// line is cleaned by support scores with a removal zone that grows from the
// pixel itself to the zone radius, then winner-takes-all fixes one
// hypothesis per pixel. A step on line r reads and changes only line r, so
// the lines may run on worker threads (STEREO_THREADS, default the
// hardware's count) with the result of the plain loop.
#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <vector>

#include "host/host.h"
#include "host/workers.h"
#include "selection/pick.h"

namespace {

// The competitor bound x * value, formed in extended precision.
long double StrongBound(double x, float value) {
  return static_cast<long double>(x) * static_cast<long double>(value);
}

}  // namespace

void LineSelection(PickState& s, int n, int k, double x) {
  CountPeaks(s);
  RemoveAmbiguousPixels(s);
  CountPeaks(s);
  SelectLines(s, n, k, x);
  CountPeaks(s);
  WinnerTakesAll(s);
  CountPeaks(s);
}

void RemoveAmbiguousPixels(PickState& s) {
  const int threshold = (s.dmax - s.dmin + 1) / 3;
  if (s.verbose) mexPrintf("Removing very ambiguous matches (over %i)...\n", threshold);
  int count = 0;
  const std::size_t cells = s.Cells();
  for (std::size_t i = 0; i < cells; ++i) {
    if (ListLength(s.grid[i]) > threshold) {
      *s.spare = ListJoin(*s.spare, s.grid[i]);
      s.grid[i] = NULLL;
      ++count;
    }
  }
  if (s.verbose) mexPrintf("\tin %i pixels\n", count);
}

namespace {

// Depths 0 .. k on scan line r; the deepest depth that ran, -1 for none.
int SelectLine(PickState& s, int r, int n, int k, double x) {
  int reached = -1;
  for (int depth = 0; depth <= k; ++depth) {
    if (LineIsUnambiguous(s, r)) break;
    for (int step = 0; step < n; ++step)
      if (LineStep(s, r, depth, k, x) == 0) break;
    reached = depth;
  }
  return reached;
}

// Runs the lines on `workers` threads. A line reads and changes only its own
// cells; its removed nodes collect in a list of its own, and the lists are
// joined onto the spare list in line order afterwards, so the result is the
// one of the plain loop. Workers touch no host function and no global but
// the filter parameters, which are set before they start and only read.
int SelectLinesInParallel(PickState& s, int n, int k, double x, int workers) {
  UseRemoveFilter();
  std::vector<ListNodeT*> removed(static_cast<std::size_t>(s.M), NULLL);
  std::vector<int> reached(static_cast<std::size_t>(s.M), -1);
  std::atomic<int> next{0};
  std::exception_ptr fault;
  std::mutex faultLock;
  auto work = [&](int) {
    try {
      for (int r = next.fetch_add(1); r < s.M; r = next.fetch_add(1)) {
        PickState line = s;
        line.spare = &removed[static_cast<std::size_t>(r)];
        reached[static_cast<std::size_t>(r)] = SelectLine(line, r, n, k, x);
      }
    } catch (...) {
      // An error must reach the calling thread, never end the process.
      std::lock_guard<std::mutex> hold(faultLock);
      if (!fault) fault = std::current_exception();
      next.store(s.M);
    }
  };
  // With fewer threads than asked for, the lines left are shared by the rest.
  host::WorkerPool::Instance().Run(workers, work);
  int deepest = -1;
  for (int r = 0; r < s.M; ++r) {
    *s.spare = ListJoin(*s.spare, removed[static_cast<std::size_t>(r)]);
    deepest = std::max(deepest, reached[static_cast<std::size_t>(r)]);
  }
  if (fault) std::rethrow_exception(fault);
  return deepest;
}

}  // namespace

void SelectLines(PickState& s, int n, int k, double x) {
  int reached = 0;
  const int workers = s.M > 1 && k >= 0 ? std::min(host::WorkerThreads(), s.M) : 1;
  if (workers > 1) {
    reached = std::max(reached, SelectLinesInParallel(s, n, k, x, workers));
  } else {
    for (int r = 0; r < s.M; ++r) reached = std::max(reached, SelectLine(s, r, n, k, x));
  }
  if (s.verbose) mexPrintf("Maximum depth reached: %i (limit was %i)\n", reached, k);
}

int LineIsUnambiguous(const PickState& s, int r) {
  for (int c = 0; c < s.N; ++c) {
    ListNodeT* cell = s.Cell(r, c);
    if (cell != NULLL && cell->next != cell) return 0;
  }
  return 1;
}

int LineStep(PickState& s, int r, int depth, int k, double x) {
  ComputeLineSupport(s, r, k, x);
  // The test reads supports and values only: its outcome is independent of
  // the order. The marking order then decides between conflicting winners.
  ForEachInLine(s, r, [&](ListNodeT* node, int c) {
    if (IsSupportWinner(s, node, r, c, k, x)) Hyp(node).flags |= ACCEPTED;
  });
  ForEachInLine(s, r, [&](ListNodeT* node, int c) {
    HypothesisT& h = Hyp(node);
    if (!(h.flags & ACCEPTED)) return;
    MarkConflicts(s, node, r, c, depth);
    h.flags &= ~(REMOVE | ACCEPTED);
  });
  return RemoveMarkedInLine(s, r);
}

void ComputeLineSupport(const PickState& s, int r, int k, double x) {
  ForEachInLine(s, r, [&](ListNodeT* node, int c) {
    Hyp(node).support = static_cast<float>(HypothesisSupport(s, node, r, c, k, x));
  });
}

double HypothesisSupport(const PickState& s, ListNodeT* h, int r, int c, int k, double x) {
  const float v = Hyp(h).value;
  const int d = Hyp(h).disparity;
  const long double bound = StrongBound(x, v);
  double sum = 0.0;
  // Every walk adds what it meets: a competitor met by two walks counts twice.
  auto add = [&](ListNodeT* g) {
    if (g != h && Hyp(g).value > bound) sum += Hyp(g).value;
    return false;
  };
  ListNodeT* own = s.Cell(r, c);
  ListNodeT* node = own;
  do {
    add(node);
    node = node->next;
  } while (node != own);
  WalkPlainZone(s, d, r, c, k, add);
  WalkRays(s, d, r, c, k, add);
  return v - 0.75 * sum;
}

int IsSupportWinner(const PickState& s, ListNodeT* h, int r, int c, int k, double x) {
  const float support = Hyp(h).support;
  const long double bound = StrongBound(x, Hyp(h).value);
  auto beats = [&](ListNodeT* g) { return Hyp(g).support > support && Hyp(g).value > bound; };
  const int d = Hyp(h).disparity;
  if (WalkSlackZone(s, d, r, c, k, beats)) return 0;
  if (WalkRays(s, d, r, c, k, beats)) return 0;
  return 1;
}

void MarkConflicts(const PickState& s, ListNodeT* h, int r, int c, int depth) {
  auto mark = [h](ListNodeT* g) {
    if (g != h) Hyp(g).flags |= REMOVE;
    return false;
  };
  const int d = Hyp(h).disparity;
  WalkSlackZone(s, d, r, c, depth, mark);
  WalkRays(s, d, r, c, depth, mark);
}
