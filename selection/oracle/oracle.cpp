// The list-walking match selection, the reference of the tests (see oracle.h).
#include "selection/oracle/oracle.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <climits>
#include <exception>
#include <mutex>
#include <vector>

#include "host/host.h"
#include "host/workers.h"
#include "selection/pickparams.h"

namespace oracle {

ListNodeT* FindDown(ListNodeT* cell, int want) {
  if (cell == NULLL) return NULLL;
  ListNodeT* node = cell->prev;
  for (;;) {
    const int d = Hyp(node).disparity;
    if (d == want) return node;
    if (d < want || node == cell) return NULLL;  // sorted: nothing below can match
    node = node->prev;
  }
}

ListNodeT* FindUp(ListNodeT* cell, int want) {
  if (cell == NULLL) return NULLL;
  ListNodeT* node = cell;
  do {
    const int d = Hyp(node).disparity;
    if (d == want) return node;
    if (d > want) return NULLL;
    node = node->next;
  } while (node != cell);
  return NULLL;
}

void ClearCandidates(PickState& s) {
  ForEachHypothesis(s, [](ListNodeT* node, int, int) {
    HypothesisT& h = Hyp(node);
    if (h.flags & CANDIDATE) h.flags &= ~(CANDIDATE | FIXED);
  });
}

int CountPeaks(const PickState& s) {
  int min = 1000;
  int max = -1;
  long long total = 0;
  long long cells = 0;
  int fixed = 0;
  const std::size_t count = s.Cells();
  for (std::size_t i = 0; i < count; ++i) {
    ListNodeT* cell = s.grid[i];
    if (cell == NULLL) continue;
    int n = 0;
    ListNodeT* node = cell;
    do {
      ++n;
      if (Hyp(node).flags & FIXED) ++fixed;
      node = node->next;
    } while (node != cell);
    if (n < min) min = n;
    if (n > max) max = n;
    total += n;
    ++cells;
  }
  if (s.verbose) {
    if (max == -1)
      mexPrintf("No peaks found.\n");
    else
      mexPrintf("# of peaks: min, max, mean, fixed, total =%3i, %3i, %5.2f, %6i, %6i\n", min, max,
                static_cast<double>(total) / static_cast<double>(cells), fixed,
                static_cast<int>(total));
  }
  return fixed;
}

void WinnerTakesAll(PickState& s) {
  ForEachHypothesis(s, [](ListNodeT* node, int, int) { Hyp(node).flags |= CANDIDATE; });
  const std::size_t count = s.Cells();
  for (std::size_t i = 0; i < count; ++i) {
    ListNodeT* cell = s.grid[i];
    ListNodeT* best = ListFind(cell, cell, HasCandidate);
    if (best == NULLL) continue;
    Hyp(best).flags &= ~CANDIDATE;
    // Once around the ring from the first candidate; a tie keeps the node
    // met first, the one of smaller disparity.
    for (ListNodeT* node = best->next; node != best; node = node->next) {
      HypothesisT& h = Hyp(node);
      if (!(h.flags & CANDIDATE)) continue;
      if (h.value > Hyp(best).value) best = node;
      h.flags &= ~CANDIDATE;
    }
    Hyp(best).flags |= FIXED;
  }
}

namespace {

int RemoveMarkedCell(PickState& s, ListNodeT** cell) {
  ListNodeT* removed = ListExtract(cell, [](ListNodeT* node) {
    return (Hyp(node).flags & REMOVE) != 0 ? node : NULLL;
  });
  const int n = ListLength(removed);
  *s.spare = ListJoin(*s.spare, removed);
  return n;
}

}  // namespace

int RemoveMarked(PickState& s) {
  int count = 0;
  const std::size_t cells = s.Cells();
  for (std::size_t i = 0; i < cells; ++i) count += RemoveMarkedCell(s, &s.grid[i]);
  return count;
}

int RemoveMarkedInLine(PickState& s, int r) {
  int count = 0;
  for (int c = 0; c < s.N; ++c) count += RemoveMarkedCell(s, &s.Cell(r, c));
  return count;
}

void SelectMatches(PickState& s, int method, bool present, int iterationLimit,
                   double rejectionDifference, std::int16_t zoneRadius, int repeatLimit,
                   double competitorFactor) {
  ClearCandidates(s);
  ::PickParams read{};
  read.method = method;
  read.present = present;
  read.iterationLimit = iterationLimit;
  read.rejectionDifference = rejectionDifference;
  read.zoneRadius = zoneRadius;
  read.repeatLimit = repeatLimit;
  read.competitorFactor = competitorFactor;
  const ::PickParams params = MethodParams(read, s.N, s.verbose != 0);
  switch (method) {
    case 0:
      ZoneMaximumSelection(s, params.iterationLimit, params.zoneRadius, params.rejectionDifference);
      break;
    case 2:
      CountPeaks(s);
      WinnerTakesAll(s);
      CountPeaks(s);
      break;
    case 3:
      LineSelection(s, params.repeatLimit, params.zoneRadius, params.competitorFactor);
      break;
    default:
      mexPrintf("Unknown method %i\n", method);
      break;
  }
}

// ---- Zone-maximum selection.

void ZoneMaximumSelection(PickState& s, int n, int k, double t) {
  CountPeaks(s);
  int removed = 1;
  for (int i = 0; i < n && removed > 0; ++i) {
    if (s.verbose) mexPrintf("\ni=%i\n", i);
    removed = ZoneMaximumPass(s, k, t);
    t = t * 0.1;
    CountPeaks(s);
  }
  KeepBestFixed(s);
}

int ZoneMaximumPass(PickState& s, int k, double t) {
  // The test reads values only, so its outcome is independent of the order.
  ForEachHypothesis(s, [&](ListNodeT* node, int r, int c) {
    HypothesisT& h = Hyp(node);
    if (!(h.flags & FIXED) && IsZoneMaximum(s, node, r, c, k, t)) h.flags |= FIXED | ACCEPTED;
  });
  // The marking order decides between two accepted hypotheses in each
  // other's zone: the one handled later clears its own mark and survives.
  ForEachHypothesis(s, [&](ListNodeT* node, int r, int c) {
    HypothesisT& h = Hyp(node);
    if (!(h.flags & ACCEPTED)) return;
    MarkZone(s, node, r, c, k);
    h.flags &= ~(REMOVE | ACCEPTED);
  });
  return RemoveMarked(s);
}

int IsZoneMaximum(const PickState& s, ListNodeT* h, int r, int c, int k, double t) {
  const double threshold = static_cast<double>(Hyp(h).value) + t;
  const bool beaten = WalkSlackZone(s, Hyp(h).disparity, r, c, k, [threshold](ListNodeT* g) {
    return Hyp(g).value > threshold;
  });
  return beaten ? 0 : 1;
}

void MarkZone(const PickState& s, ListNodeT* h, int r, int c, int k) {
  WalkSlackZone(s, Hyp(h).disparity, r, c, k, [h](ListNodeT* g) {
    if (g != h) Hyp(g).flags |= REMOVE;
    return false;
  });
}

void KeepBestFixed(PickState& s) {
  if (s.verbose) mexPrintf("Checking multiple FIXED hypotheses...\n");
  int affected = 0;
  const std::size_t cells = s.Cells();
  for (std::size_t i = 0; i < cells; ++i) {
    ListNodeT* cell = s.grid[i];
    if (cell == NULLL) continue;
    ListNodeT* best = NULLL;
    double bestValue = -DBL_MAX;
    int count = 0;
    ListNodeT* node = cell;
    do {
      HypothesisT& h = Hyp(node);
      if (h.flags & FIXED) {
        ++count;
        h.flags &= ~FIXED;
        if (h.value > bestValue) {
          best = node;
          bestValue = h.value;
        }
      }
      node = node->next;
    } while (node != cell);
    if (best != NULLL) Hyp(best).flags |= FIXED;
    if (count > 1) ++affected;
  }
  if (s.verbose) {
    if (affected > 0)
      mexPrintf("Multiple FIXED hypotheses in %i pixels removed.\n", affected);
    else
      mexPrintf("None found.\n");
  }
}

// ---- Scan-line selection.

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
// one of the plain loop. Workers touch no host function and no global.
int SelectLinesInParallel(PickState& s, int n, int k, double x, int workers) {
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

}  // namespace oracle
