// Scan-line selection: very ambiguous pixels are emptied, then each scan
// line is cleaned by support scores with a removal zone that grows from the
// pixel itself to the zone radius, then winner-takes-all fixes one
// hypothesis per pixel. Everything but the statistics and the spare list
// acts on one scan line, so each line runs from its load to its store on a
// worker thread (STEREO_THREADS, default the hardware's count); the removed
// lists are joined in the order of the plain loop afterwards.
//
// Work shared between steps: a support depends only on the hypotheses of
// its plain zone and rays (columns within k, and its partner), and the test
// only on supports and values there. Values do not change here, so after a
// step only the hypotheses within k columns of a removal or of the same
// partner form their support again, and only those within k columns of a
// changed support (or of the same partner) are tested again; the others keep
// what they had, which is what forming them again would give.
#include <algorithm>
#include <cstring>
#include <vector>

#include "host/host.h"
#include "selection/line.h"
#include "selection/pick.h"

namespace {

struct ScanT {
  int n;     // repeat limit
  int k;     // zone radius, the deepest depth
  double x;  // competitor factor
};

// HypothesisSupport: v - 0.75 * the sum, in double and in this order, of the
// values of the strong competitors met by the walks of the own cell, the
// forward and backward halves of the plain zone and the rays (a competitor
// met by two walks counts twice).
double Support(const LineT& L, int j, int k) {
  const LineHypT& x = L.h[j];
  const float strong = x.bound;
  const int d = L.disparity[j];
  const int c = x.column;
  double sum = 0.0;
  // The strong competitors' values are gathered without a branch (the
  // values would make it unpredictable: every value is stored, the count
  // grows for a strong one) and added in the order met, in batches: the
  // chain of dependent additions is as long as the competitors, not as the
  // walk.
  constexpr int kBatch = 64;
  float strongValues[kBatch];
  int pending = 0;
  auto flush = [&] {
    for (int i = 0; i < pending; ++i) sum += static_cast<double>(strongValues[i]);
    pending = 0;
  };
  auto add = [&](int g) {
    const float v = L.value[g];
    strongValues[pending] = v;
    pending += (g != j) & (v > strong);
    if (pending == kBatch) flush();
    return false;
  };
  for (int g = L.Begin(c); g < L.End(c); ++g) add(g);
  // The halves of the plain zone; columns that hold no member add nothing.
  for (int g = L.End(c) - 1; g >= L.Begin(c) && L.disparity[g] >= d; --g) add(g);
  WalkForward(L, j, k, 1, false, add);
  for (int g = L.Begin(c); g < L.End(c) && L.disparity[g] <= d; ++g) add(g);
  WalkBackward(L, j, k, 1, false, add);
  WalkRays(L, j, k, add);
  flush();
  return L.value[j] - 0.75 * sum;
}

// IsSupportWinner: no member of the slack zone and rays of radius k has a
// larger support and a value above the competitor bound.
bool Winner(const LineT& L, int j, int k) {
  const LineHypT& x = L.h[j];
  const float support = L.support[j];
  auto beats = [&](int g) { return L.support[g] > support && L.value[g] > x.bound; };
  for (int g = L.Begin(x.column); g < L.End(x.column); ++g)
    if (beats(g)) return false;
  if (WalkSlackOthers(L, j, k, beats)) return false;
  return !WalkRays(L, j, k, beats);
}

// Columns within a reach of listed columns, as a difference array;
// ApplySpread sets a flag on their hypotheses and starts it afresh.
struct Spread {
  std::vector<int> diff;
  bool any = false;
  void Reset(int N) {
    diff.assign(N + 1, 0);
    any = false;
  }
  void Add(int c, int k, int N) {
    any = true;
    diff[std::max(0, c - k)] += 1;
    diff[static_cast<int>(std::min<long long>(N, static_cast<long long>(c) + k + 1))] -= 1;
  }
};

// Sets `flag` on the hypotheses of j's partner (j included).
void MarkPartners(LineT& L, int j, bool LineHypT::*flag) {
  const int partner = L.h[j].partner;
  const int n = L.Size();
  for (int q = L.h[j].slot; q >= 0 && L.groupPartner[q] == partner; --q)
    L.h[L.group[q]].*flag = true;
  for (int q = L.h[j].slot + 1; q < n && L.groupPartner[q] == partner; ++q)
    L.h[L.group[q]].*flag = true;
}

void ApplySpread(LineT& L, Spread& spread, bool LineHypT::*flag) {
  if (!spread.any) return;
  int running = 0;
  for (int c = 0; c < L.N; ++c) {
    running += spread.diff[c];
    if (running > 0)
      for (int j = L.Begin(c); j < L.End(c); ++j) L.h[j].*flag = true;
  }
  spread.Reset(L.N);
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Per worker; a cache line of its own, as workers write their records'
// headers (sizes, flags) all the time.
struct alignas(64) LineWorkT {
  LineT line;
  Spread spread;
  int depth = -1;    // of the last step
  int removed = -1;  // by the last step
};

// LineStep at `depth`: supports, the test, the marks, the removal.
int Step(LineWorkT& w, int depth, int k) {
  LineT& L = w.line;
  const int n = L.Size();
  // A support reads values only: writing it at once changes no other.
  for (int j = 0; j < n; ++j) {
    LineHypT& x = L.h[j];
    if (!x.stale) continue;
    const float support = static_cast<float>(Support(L, j, k));
    if (SameBits(support, L.support[j])) continue;
    L.support[j] = support;
    w.spread.Add(x.column, k, L.N);
    MarkPartners(L, j, &LineHypT::retest);
  }
  ApplySpread(L, w.spread, &LineHypT::retest);
  const bool sameDepth = depth == w.depth;
  const int previousDepth = w.depth;
  w.depth = depth;
  for (int j = 0; j < n; ++j) {
    LineHypT& x = L.h[j];
    if (x.retest || x.stale) {
      const bool winner = Winner(L, j, k);
      if (winner != x.winner && sameDepth) {
        w.spread.Add(x.column, 2 * depth, L.N);
        MarkPartners(L, j, &LineHypT::push);
      }
      x.winner = winner;
    }
    x.retest = false;
    x.stale = false;
    if (x.winner) x.flags |= ACCEPTED;
    if (!sameDepth) x.push = true;
  }
  ApplySpread(L, w.spread, &LineHypT::push);
  // After a step at depth - 1 that removed nothing, the marks of radius
  // depth - 1 (zone and rays) were none, and the rays of radius depth are
  // among those: only the zone's new columns, depth away, can mark.
  const bool ring = previousDepth >= 0 && depth == previousDepth + 1 && w.removed == 0;
  MarkAccepted(L, depth, true, ring);
  // At the same depth, a hypothesis whose zone and rays saw no change of
  // members or winners since the last step marks what it marked then: only
  // nodes that were removed. So only the accepted ones within 2 * depth
  // columns of a changed winner, or of the partner of a changed winner or a
  // removed node, walk again. What a removal changes is found before the
  // groups are rebuilt.
  for (int j = 0; j < n; ++j) L.h[j].push = false;
  for (int j = 0; j < n; ++j)
    if (L.h[j].flags & REMOVE) {
      w.spread.Add(L.h[j].column, k, L.N);
      MarkPartners(L, j, &LineHypT::stale);
      MarkPartners(L, j, &LineHypT::push);
    }
  const int removed = Compact(L, [&L](int j) { return (L.h[j].flags & REMOVE) != 0; });
  ApplySpread(L, w.spread, &LineHypT::stale);
  w.removed = removed;
  return removed;
}

bool Unambiguous(const LineT& L) {
  for (int c = 0; c < L.N; ++c)
    if (L.End(c) - L.Begin(c) > 1) return false;
  return true;
}

// Depths 0 .. k on the line; the deepest depth that ran, -1 for none.
int SelectLine(LineWorkT& w, const ScanT& scan) {
  LineT& L = w.line;
  for (int j = 0; j < L.Size(); ++j)
    L.h[j].bound = FloatBelow(static_cast<long double>(scan.x) * static_cast<long double>(L.value[j]));
  w.spread.Reset(L.N);
  w.depth = -1;
  w.removed = -1;
  int reached = -1;
  for (int depth = 0; depth <= scan.k; ++depth) {
    if (Unambiguous(L)) break;
    for (int step = 0; step < scan.n; ++step)
      if (Step(w, depth, scan.k) == 0) break;
    reached = depth;
  }
  return reached;
}

// Winner-takes-all on the line (all candidates; none is one afterwards).
void FixBest(LineT& L) {
  for (int c = 0; c < L.N; ++c) {
    const int b = L.Begin(c);
    const int e = L.End(c);
    if (b == e) continue;
    int best = b;
    for (int j = b + 1; j < e; ++j)
      if (L.value[j] > L.value[best]) best = j;
    L.h[best].flags |= FIXED;
  }
}

// Per line, written by the line's worker: a cache line of its own.
struct alignas(64) LineResultT {
  PickPeaksT peaks[4];  // loaded, without the ambiguous pixels, selected, fixed
  int reached = -1;
  std::vector<std::pair<std::size_t, ListNodeT*>> emptied;  // (cell, list)
  ListNodeT* removed = NULLL;
  bool stored = false;
};

}  // namespace

void LineSelection(PickState& s, int n, int k, double x) {
  const int M = s.M();
  const int threshold = (s.dmax - s.dmin + 1) / 3;
  const ScanT scan{n, k, x};
  // Lines without hypotheses change nothing (with no hypothesis at all the
  // threshold is negative and every pixel counts as emptied).
  const std::vector<int> rows = NonEmptyLines(s);
  const int count = static_cast<int>(rows.size());
  std::vector<LineResultT> results(count);
  const int workers = LineWorkers(count);
  std::vector<LineWorkT> work(workers);
  for (LineWorkT& w : work) w.line.rays = true;
  auto line = [&](int i, int worker) {
    const int r = rows[i];
    LineWorkT& w = work[worker];
    LineT& L = w.line;
    LineResultT& result = results[i];
    LoadLine(s, r, L, threshold);
    result.peaks[0] = L.loaded;
    result.peaks[1] = LinePeaks(L);
    for (const auto& cell : L.emptied)
      result.emptied.emplace_back(CellIndex(r, cell.first, M), cell.second);
    result.reached = SelectLine(w, scan);
    result.peaks[2] = LinePeaks(L);
    FixBest(L);
    result.peaks[3] = LinePeaks(L);
    StoreLine(s, L);
    result.removed = LinkNodes(L.removed, 0, L.removed.size());
    result.stored = true;
  };

  PickPeaksT peaks[4];
  std::vector<std::pair<std::size_t, ListNodeT*>> emptied;
  int reached = 0;
  // The spare list as the whole-volume sweeps leave it: the emptied cells
  // in volume order, then each line's removed nodes, line after line. Only
  // stored lines have moved nodes out of their cells: when a line failed
  // (out of memory), the others' removed nodes still join the spare list.
  auto gather = [&] {
    for (const LineResultT& result : results) {
      if (!result.stored) continue;
      for (int i = 0; i < 4; ++i) peaks[i].Add(result.peaks[i]);
      emptied.insert(emptied.end(), result.emptied.begin(), result.emptied.end());
      reached = std::max(reached, result.reached);
    }
    std::sort(emptied.begin(), emptied.end());
    ListNodeT** spare = &s.volume->spare;
    for (const auto& cell : emptied) *spare = ListJoin(*spare, cell.second);
    for (const LineResultT& result : results)
      if (result.stored) *spare = ListJoin(*spare, result.removed);
  };
  try {
    RunLines(count, workers, line);
  } catch (...) {
    gather();
    throw;
  }
  gather();

  PrintPickPeaks(s, peaks[0]);
  if (s.verbose) {
    mexPrintf("Removing very ambiguous matches (over %i)...\n", threshold);
    const long long pixels = threshold < 0 ? static_cast<long long>(s.Cells()) : static_cast<long long>(emptied.size());
    mexPrintf("\tin %i pixels\n", static_cast<int>(pixels));
  }
  PrintPickPeaks(s, peaks[1]);
  if (s.verbose) mexPrintf("Maximum depth reached: %i (limit was %i)\n", reached, k);
  PrintPickPeaks(s, peaks[2]);
  PrintPickPeaks(s, peaks[3]);
}
