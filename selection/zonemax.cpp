// Zone-maximum selection: every hypothesis that no member of its slack zone
// beats by more than the tolerance is fixed, and the rest of its zone goes
// to the spare list; the tolerance shrinks tenfold per pass.
//
// Zones lie within one scan line, so lines are worked on apart, on worker
// threads, in flat arrays (selection/line.h). While the tolerance cannot
// grow (t >= 0, the default) a line runs all its passes in one go, its
// arrays at hand; otherwise the passes follow each other over all lines.
// The nodes a pass removes join the spare list in volume order (cell after
// cell), as the sweep over the volume moves them, pass after pass.
//
// Work shared between passes: a hypothesis that was beaten by a member g of
// its zone stays beaten while g is there and the tolerance does not grow
// (value(g) > value(h) + t' for every t' <= t), so it is tested again only
// when g has gone. Its own cell is the zone's part every test starts with,
// and the cell's largest value answers for the whole cell. When the radius
// spans the disparity range (the default radius on most pairs), the other
// cells' part of every test of a line and the marks come from sweeps over
// the partners instead of a walk of each zone.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <utility>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "host/host.h"
#include "selection/line.h"
#include "selection/pick.h"

namespace {

// A line's tests go to the sweeps when there are at least (n + partners) /
// kSweepTests of them, n the line's hypotheses.
constexpr long long kSweepTests = 16;

// Per worker: a cache line of its own.
struct alignas(64) ZoneWorkT {
  std::vector<int> cellTop;  // per column: the index of the cell's largest value (NaN skipped), or -1
  std::vector<int> pending;  // the hypotheses to test that their own cell did not beat, ascending
  std::vector<int> pendingColumn;    // of pending[q]
  std::vector<float> pendingBound;   // of pending[q]
  std::vector<int> beaten;   // per pending hypothesis: a member that beat it (the sweeps: 1), or -1
  std::vector<float> best;   // per partner: the sweep's largest value
  // MarkSpanning: per column the accepted partners' extremes and the
  // forward limit.
  std::vector<int> high, low, forward;
};

bool Beats(const LineT& L, int g, float bound) { return g >= 0 && L.value[g] > bound; }

// The index of cell c's largest value (NaN skipped), or -1.
int CellTop(const LineT& L, int c) {
  int best = -1;
  for (int j = L.End(c) - 1; j >= L.Begin(c); --j)
    if (!std::isnan(L.value[j]) && (best < 0 || L.value[j] > L.value[best])) best = j;
  return best;
}

void CellTops(const LineT& L, ZoneWorkT& w) {
  w.cellTop.resize(static_cast<std::size_t>(L.N));
  for (int c = 0; c < L.N; ++c) w.cellTop[static_cast<std::size_t>(c)] = CellTop(L, c);
}

// IsZoneMaximum's walk beyond the own cell: a member of the slack zone of
// radius k (k >= 0) in another cell with a value above j's bound, or -1.
int BeatenByWalk(const LineT& L, int j, int k) {
  const float bound = L.h[j].bound;
  int found = -1;
  WalkSlackOthers(L, j, k, [&](int g) {
    if (L.value[g] > bound) {
      found = g;
      return true;
    }
    return false;
  });
  return found;
}

// Index contract of the sweeps. With k >= dmax - dmin the zone's reach
// min(k, dmax - d) and min(k, d - dmin) bounds nothing that the disparity
// range does not bound already, so the slack zone of j (column c, partner
// p) beyond its own cell is: columns c' >= c + 2 with partner p' <= p,
// column c + 1 with p' <= p - 1, columns c' <= c - 2 with p' >= p, column
// c - 1 with p' >= p + 1. The forward sweep visits the columns downwards
// and holds in best[p' + dmax + kPad] the largest value of partner p' among
// the columns inserted so far (c' >= c + 2), so column c's quadrant is the
// partners c + 2 - dmax .. p of best (none below has been inserted) and
// column c + 1 a few hypotheses; the backward sweep is its mirror (columns
// upwards, partners p .. c - 2 - dmin, none above inserted). A test reads
// four entries at a time from p outwards, so kPad entries of -inf lie
// before and after the partners. NaN values are never held (they beat
// nothing). w.beaten[q] is set when a member beats pending[q].
constexpr int kPad = 4;

#if defined(__SSE__)
// Whether one of best[x .. x+3] exceeds the bound.
inline bool AnyAbove(const float* best, int x, __m128 bound) {
  return _mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(best + x), bound)) != 0;
}
#endif

// *e = max(*e, v), NaN v leaving *e.
inline void Hold(float* e, float v) {
#if defined(__SSE__)
  _mm_store_ss(e, _mm_max_ss(_mm_set_ss(v), _mm_load_ss(e)));  // the second operand when either is NaN
#else
  if (v > *e) *e = v;
#endif
}

// Whether an entry of best[lo .. hi] exceeds the bound, read from hi down
// (entries below lo must be -inf as far as lo - 3).
bool AboveDownFrom(const float* best, int lo, int hi, float bound) {
#if defined(__SSE__)
  const __m128 b = _mm_set1_ps(bound);
  for (int x = hi - 3; x + 3 >= lo; x -= 4)
    if (AnyAbove(best, x, b)) return true;
#else
  for (int x = hi; x >= lo; --x)
    if (best[x] > bound) return true;
#endif
  return false;
}

// The same read from lo up (entries above hi -inf as far as hi + 3).
bool AboveUpFrom(const float* best, int lo, int hi, float bound) {
#if defined(__SSE__)
  const __m128 b = _mm_set1_ps(bound);
  for (int x = lo; x <= hi; x += 4)
    if (AnyAbove(best, x, b)) return true;
#else
  for (int x = lo; x <= hi; ++x)
    if (best[x] > bound) return true;
#endif
  return false;
}

void SweepForward(const LineT& L, ZoneWorkT& w) {
  const int off = L.dmax + kPad;
  float* best = w.best.data();
  std::fill(w.best.begin(), w.best.end(), -INFINITY);
  for (int q = static_cast<int>(w.pending.size()) - 1, c = L.N - 1; c >= 0 && q >= 0; --c) {
    const int cc = c + 2;  // the column that joins the quadrant of column c
    if (cc < L.N)
      for (int g = L.Begin(cc); g < L.End(cc); ++g) Hold(best + cc - L.disparity[g] + off, L.value[g]);
    for (; q >= 0 && w.pendingColumn[q] == c; --q) {
      const int j = w.pending[q];
      const float bound = w.pendingBound[q];
      if (AboveDownFrom(best, cc - L.dmax + off, c - L.disparity[j] + off, bound)) {
        w.beaten[q] = 1;
        continue;
      }
      if (c + 1 >= L.N) continue;
      const int reach = L.disparity[j] + 2;
      for (int g = L.End(c + 1) - 1; g >= L.Begin(c + 1) && L.disparity[g] >= reach; --g)
        if (L.value[g] > bound) {
          w.beaten[q] = 1;
          break;
        }
    }
  }
}

void SweepBackward(const LineT& L, ZoneWorkT& w) {
  const int off = L.dmax + kPad;
  float* best = w.best.data();
  std::fill(w.best.begin(), w.best.end(), -INFINITY);
  const int count = static_cast<int>(w.pending.size());
  for (int q = 0, c = 0; c < L.N && q < count; ++c) {
    const int cc = c - 2;
    if (cc >= 0)
      for (int g = L.Begin(cc); g < L.End(cc); ++g) Hold(best + cc - L.disparity[g] + off, L.value[g]);
    for (; q < count && w.pendingColumn[q] == c; ++q) {
      if (w.beaten[q] >= 0) continue;
      const int j = w.pending[q];
      const float bound = w.pendingBound[q];
      if (AboveUpFrom(best, c - L.disparity[j] + off, cc - L.dmin + off, bound)) {
        w.beaten[q] = 1;
        continue;
      }
      if (c == 0) continue;
      const int reach = L.disparity[j] - 2;
      for (int g = L.Begin(c - 1); g < L.End(c - 1) && L.disparity[g] <= reach; ++g)
        if (L.value[g] > bound) {
          w.beaten[q] = 1;
          break;
        }
    }
  }
}

// MarkAccepted's marks (REMOVE on the zone members of every accepted
// hypothesis but itself, in line order, then ACCEPTED and the own REMOVE
// cleared) when the zone spans the disparity range (k >= dmax - dmin,
// k >= 0). By the sweeps' contract, g (column c', partner p') is in the
// zone of an accepted h of an earlier column exactly when p' <= the largest
// accepted partner of the columns up to c' - 2, or p' <= that of column
// c' - 1 minus 1; of a later column, mirrored. So each column gets two
// limits from running extremes, and a cell's own members follow
// MarkAccepted's rule: an accepted one stays marked when a later column's
// accepted one marks it or an accepted one follows it in its cell; any
// other when it is marked at all or its cell holds an accepted one.
void MarkSpanning(LineT& L, ZoneWorkT& w) {
  constexpr int kNone = INT_MIN / 2;  // below every partner, and 1 below it too
  const int N = L.N;
  w.high.assign(static_cast<std::size_t>(N), kNone);
  w.low.assign(static_cast<std::size_t>(N), -kNone);
  int accepted = 0;
  for (int j = 0; j < L.Size(); ++j) {
    const LineHypT& x = L.h[j];
    if (!(x.flags & ACCEPTED)) continue;
    ++accepted;
    w.high[x.column] = std::max(w.high[x.column], x.partner);
    w.low[x.column] = std::min(w.low[x.column], x.partner);
  }
  if (accepted == 0) return;
  w.forward.resize(static_cast<std::size_t>(N));
  int run = kNone;  // the largest accepted partner of the columns up to c - 2
  for (int c = 0; c < N; ++c) {
    const int near = c >= 1 ? w.high[c - 1] - 1 : kNone;
    w.forward[c] = std::max(run, near);
    if (c >= 1) run = std::max(run, w.high[c - 1]);
  }
  run = -kNone;
  for (int c = N - 1; c >= 0; --c) {
    const int near = c + 1 < N ? w.low[c + 1] + 1 : -kNone;
    const int backward = std::min(run, near);
    if (c + 1 < N) run = std::min(run, w.low[c + 1]);
    const int b = L.Begin(c);
    const int e = L.End(c);
    int lastAccepted = -1;
    for (int j = b; j < e; ++j)
      if (L.h[j].flags & ACCEPTED) lastAccepted = j;
    for (int j = b; j < e; ++j) {
      LineHypT& x = L.h[j];
      const bool later = x.partner >= backward;
      if (x.flags & ACCEPTED) {
        const bool marked = later || j < lastAccepted;
        x.flags = (marked ? x.flags | REMOVE : x.flags & ~REMOVE) & ~ACCEPTED;
      } else if (later || x.partner <= w.forward[c] || lastAccepted >= 0) {
        x.flags |= REMOVE;
      }
    }
  }
}

// ZoneMaximumPass on one line; `keep` says whether earlier witnesses still
// beat (the tolerance did not grow), `first` whether the line may still
// carry REMOVE or ACCEPTED marks from before the call (after a pass none
// does). Returns the number removed.
int Pass(LineT& L, ZoneWorkT& w, int k, double t, bool keep, bool first) {
  const int n = L.Size();
  w.pending.clear();
  w.pendingColumn.clear();
  w.pendingBound.clear();
  // The hypotheses to test, in line order (pending for now).
  for (int j = 0; j < n; ++j) {
    const LineHypT& x = L.h[j];
    if (x.flags & FIXED) continue;
    if (keep && x.witness >= 0 && !L.gone[x.witness]) continue;
    w.pending.push_back(j);
  }
  // The own cell's largest value (NaN skipped) answers for the cell: formed
  // per column when most columns hold a test, else for the columns that do.
  const bool allTops = 4 * w.pending.size() > static_cast<std::size_t>(L.N);
  if (allTops) CellTops(L, w);
  int accepted = 0;
  std::size_t kept = 0;
  int topColumn = -1;
  int top = -1;
  for (const int j : w.pending) {
    LineHypT& x = L.h[j];
    // With t == 0 the threshold is the value itself.
    x.bound = t == 0 ? L.value[j] : FloatBelow(static_cast<long double>(static_cast<double>(L.value[j]) + t));
    if (k < 0) {  // a negative radius: an empty zone
      x.flags |= FIXED | ACCEPTED;
      x.witness = -1;
      ++accepted;
      continue;
    }
    if (x.column != topColumn) {
      topColumn = x.column;
      top = allTops ? w.cellTop[static_cast<std::size_t>(topColumn)] : CellTop(L, topColumn);
    }
    if (Beats(L, top, x.bound)) {
      x.witness = L.h[top].id;
    } else {
      w.pending[kept++] = j;
      w.pendingColumn.push_back(x.column);
      w.pendingBound.push_back(x.bound);
    }
  }
  w.pending.resize(kept);
  const int count = static_cast<int>(kept);
  w.beaten.assign(static_cast<std::size_t>(count), -1);
  // The sweeps cost O(n + partners) for the line (and are kept to partner
  // ranges of the line's size), a walk about a zone's members for each test.
  const long long partners = static_cast<long long>(L.N) + L.dmax - L.dmin;
  const bool spanning = k >= 0 && k >= L.dmax - L.dmin;
  const bool sweep = spanning && partners <= 4LL * n + 4096 && kSweepTests * count >= n + partners;
  if (sweep) {
    w.best.resize(static_cast<std::size_t>(partners) + 2 * kPad);
    SweepForward(L, w);
    SweepBackward(L, w);
  } else {
    for (int q = 0; q < count; ++q) w.beaten[q] = BeatenByWalk(L, w.pending[q], k);
  }
  for (int q = 0; q < count; ++q) {
    LineHypT& x = L.h[w.pending[q]];
    if (w.beaten[q] >= 0) {
      // The sweeps say only that a member beats: tested again in the next
      // pass the line runs.
      x.witness = sweep ? -1 : L.h[w.beaten[q]].id;
    } else {
      x.flags |= FIXED | ACCEPTED;
      x.witness = -1;
      ++accepted;
    }
  }
  // Nothing accepted and no marks left from before: nothing to mark or remove.
  if (accepted == 0 && !first) return 0;
  // The running extremes cost O(N + n) whatever the number accepted; the
  // general marks walk the zones of few.
  const long long reach = static_cast<long long>(L.dmax) - L.dmin + 1;
  if (spanning && (first || 2LL * accepted * reach > static_cast<long long>(L.N) + n))
    MarkSpanning(L, w);
  else
    MarkAccepted(L, k, false);
  return Compact(L, [&L](int j) { return (L.h[j].flags & REMOVE) != 0; });
}

// KeepBestFixed on one line; the number of cells that held several.
int KeepBest(LineT& L) {
  int affected = 0;
  for (int c = 0; c < L.N; ++c) {
    int best = -1;
    double bestValue = -DBL_MAX;
    int count = 0;
    for (int j = L.Begin(c); j < L.End(c); ++j) {
      LineHypT& x = L.h[j];
      if (!(x.flags & FIXED)) continue;
      ++count;
      x.flags &= ~FIXED;
      if (L.value[j] > bestValue) {
        best = j;
        bestValue = L.value[j];
      }
    }
    if (best >= 0) L.h[best].flags |= FIXED;
    if (count > 1) ++affected;
  }
  return affected;
}

// What a line leaves for the whole call: its removed nodes pass after pass
// (each pass's in column order, list order within a cell) and, when
// verbose, its statistics as loaded and after each pass it ran.
struct alignas(64) LineResultT {
  std::vector<ListNodeT*> removed;
  std::vector<int> removedColumn;
  std::vector<std::size_t> passEnd;  // per pass it ran: the end of the pass's removals
  std::vector<PickPeaksT> peaks;
  int affected = 0;

  // The removals of pass i, [first, second); none when the line did not run it.
  std::pair<std::size_t, std::size_t> Pass(std::size_t i) const {
    if (i >= passEnd.size()) return {removed.size(), removed.size()};
    return {i > 0 ? passEnd[i - 1] : 0, passEnd[i]};
  }
  // Its statistics after pass i (-1: as loaded).
  const PickPeaksT& PeaksAfter(long long i) const {
    const std::size_t at = static_cast<std::size_t>(i + 1);
    return peaks[at < peaks.size() ? at : peaks.size() - 1];
  }
};

// Per worker: a cache line of its own.
struct alignas(64) LineWorkT {
  LineT line;
  ZoneWorkT zone;
  std::size_t touched = 0;  // Touch's count, kept so that its reads stay
};

// Lines are loaded up to kTouchLines at a time after Touch has read their cells.
constexpr int kTouchLines = 8;

// Reads the cells of lines rows[from .. to-1] and their nodes column by
// column, in the grid's order (and, as volumes are filled, the nodes'):
// neighbouring rows' cells lie side by side, a line's a column apart, so
// a line loaded alone waits on memory for every cell. Returns the nodes.
std::size_t Touch(const PickState& s, const std::vector<int>& rows, int from, int to) {
  std::size_t nodes = 0;
  for (int c = 0; c < s.N(); ++c)
    for (int i = from; i < to; ++i) ListForEach(s.Cell(rows[i], c), [&nodes](ListNodeT*) { ++nodes; });
  return nodes;
}

// Runs the line's next pass (tolerance t, earlier witnesses kept or not)
// and records it; returns the number removed.
int RunPass(LineT& L, ZoneWorkT& w, LineResultT& res, int k, double t, bool keep, bool verbose) {
  const int removed = Pass(L, w, k, t, keep, res.passEnd.empty());
  res.passEnd.push_back(L.removed.size());
  if (verbose) res.peaks.push_back(LinePeaks(L));
  return removed;
}

void Finish(const PickState& s, LineT& L, LineResultT& res) {
  res.affected = KeepBest(L);
  StoreLine(s, L);
  res.removed.assign(L.removed.begin(), L.removed.end());
  res.removedColumn.assign(L.removedColumn.begin(), L.removedColumn.end());
}

// Each pass's removed nodes in volume order (cell after cell, list order
// within a cell), passes one after the other. Volume order is column after
// column, rows ascending within one: a line's removals of a pass come in
// column order and the lines in row order, so placing them by a count per
// column keeps (column, row, list) order. The columns are split into
// ranges that the workers place apart, once each range's start in every
// pass is known from its counts.
std::vector<ListNodeT*> SpareOrder(const std::vector<LineResultT>& results, int passes, int N,
                                   int workers) {
  const int chunks = std::max(1, workers > 1 ? std::min(N, 4 * workers) : 1);
  const int width = std::max(1, (N + chunks - 1) / chunks);
  // The removals of pass i of a line in columns [c0, c1): [first, second).
  auto span = [](const LineResultT& res, std::size_t i, int c0, int c1) {
    const auto range = res.Pass(i);
    const auto b = res.removedColumn.begin();
    const auto lo = std::lower_bound(b + range.first, b + range.second, c0);
    const auto hi = std::lower_bound(lo, b + range.second, c1);
    return std::make_pair(static_cast<std::size_t>(lo - b), static_cast<std::size_t>(hi - b));
  };
  // start[i * chunks + chunk]: where the range's removals of pass i begin.
  std::vector<std::size_t> start(static_cast<std::size_t>(passes) * chunks + 1, 0);
  RunLines(chunks, workers, [&](int chunk, int) {
    const int c0 = chunk * width;
    const int c1 = std::min(N, c0 + width);
    for (int i = 0; i < passes; ++i) {
      std::size_t count = 0;
      for (const LineResultT& res : results) {
        const auto q = span(res, static_cast<std::size_t>(i), c0, c1);
        count += q.second - q.first;
      }
      start[static_cast<std::size_t>(i) * chunks + chunk + 1] = count;
    }
  });
  for (std::size_t x = 1; x < start.size(); ++x) start[x] += start[x - 1];
  std::vector<ListNodeT*> order(start.back());
  RunLines(chunks, workers, [&](int chunk, int) {
    const int c0 = chunk * width;
    const int c1 = std::min(N, c0 + width);
    std::vector<std::size_t> at(static_cast<std::size_t>(width) + 1);
    for (int i = 0; i < passes; ++i) {
      std::fill(at.begin(), at.end(), std::size_t{0});
      for (const LineResultT& res : results) {
        const auto q = span(res, static_cast<std::size_t>(i), c0, c1);
        for (std::size_t x = q.first; x < q.second; ++x) ++at[static_cast<std::size_t>(res.removedColumn[x] - c0) + 1];
      }
      at[0] = start[static_cast<std::size_t>(i) * chunks + chunk];
      for (std::size_t x = 1; x < at.size(); ++x) at[x] += at[x - 1];
      for (const LineResultT& res : results) {
        const auto q = span(res, static_cast<std::size_t>(i), c0, c1);
        for (std::size_t x = q.first; x < q.second; ++x)
          order[at[static_cast<std::size_t>(res.removedColumn[x] - c0)]++] = res.removed[x];
      }
    }
  });
  return order;
}

// LinkNodes(nodes, 0, nodes.size()) in slices on the workers, the seams
// joined after.
ListNodeT* LinkAll(const std::vector<ListNodeT*>& nodes, int workers) {
  const std::size_t n = nodes.size();
  if (n == 0) return NULLL;
  const std::size_t slices = workers > 1 ? std::min<std::size_t>(n, 4 * static_cast<std::size_t>(workers)) : 1;
  const std::size_t per = (n + slices - 1) / slices;
  RunLines(static_cast<int>(slices), workers, [&](int k, int) {
    const std::size_t from = static_cast<std::size_t>(k) * per;
    LinkNodes(nodes, std::min(n, from), std::min(n, from + per));
  });
  for (std::size_t x = per; x < n; x += per) {
    nodes[x - 1]->next = nodes[x];
    nodes[x]->prev = nodes[x - 1];
  }
  nodes[n - 1]->next = nodes[0];
  nodes[0]->prev = nodes[n - 1];
  return nodes[0];
}

}  // namespace

void ZoneMaximumSelection(PickState& s, int n, int k, double t) {
  // Lines without hypotheses take part in nothing.
  const std::vector<int> rows = NonEmptyLines(s);
  const int count = static_cast<int>(rows.size());
  const int workers = LineWorkers(count);
  const bool verbose = s.verbose != 0;
  std::vector<LineResultT> results(count);
  std::vector<LineWorkT> work(workers);
  // The passes of the volume's loop.
  int passes = 0;
  if (t >= 0) {
    // The tolerance never grows, so every witness stays valid while it is
    // there, and a line that lost nothing in a pass loses nothing in any
    // later one: each line runs its passes alone, in one go while its
    // arrays are at hand, until one removes nothing. The whole volume's
    // loop went as far as the last line that still removed, and one pass
    // beyond.
    // Fewer lines a block where blocks of kTouchLines would leave workers idle.
    const int per = std::max(1, std::min(kTouchLines, count / workers));
    const int blocks = (count + per - 1) / per;
    RunLines(blocks, workers, [&](int block, int worker) {
      const int from = block * per;
      const int to = std::min(count, from + per);
      work[worker].touched += Touch(s, rows, from, to);
      for (int i = from; i < to; ++i) {
        LineT& L = work[worker].line;
        LineResultT& res = results[i];
        LoadLine(s, rows[i], L, 0x7FFFFFFF);
        if (verbose) res.peaks.push_back(L.loaded);
        double ti = t;
        double previous = NAN;
        for (int pass = 0; pass < n; ++pass) {
          if (RunPass(L, work[worker].zone, res, k, ti, ti <= previous, verbose) == 0) break;
          previous = ti;
          ti = ti * 0.1;
        }
        Finish(s, L, res);
      }
    });
    for (const LineResultT& res : results) passes = std::max(passes, static_cast<int>(res.passEnd.size()));
    if (n > 0) passes = std::max(passes, 1);  // a volume without lines still runs its first pass
  } else {
    // A tolerance that grows towards 0 (or NaN) tests every hypothesis
    // again in each pass: the passes follow each other over all lines,
    // while the volume loses something.
    std::vector<LineT> lines(count);
    RunLines(count, workers, [&](int i, int) {
      LoadLine(s, rows[i], lines[i], 0x7FFFFFFF);
      if (verbose) results[i].peaks.push_back(lines[i].loaded);
    });
    double previous = NAN;
    for (int removed = 1; passes < n && removed > 0; ++passes) {
      std::vector<int> counts(count);
      RunLines(count, workers, [&](int i, int worker) {
        counts[i] = RunPass(lines[i], work[worker].zone, results[i], k, t, t <= previous, verbose);
      });
      removed = 0;
      for (int c : counts) removed += c;
      previous = t;
      t = t * 0.1;
    }
    RunLines(count, workers, [&](int i, int) { Finish(s, lines[i], results[i]); });
  }

  auto report = [&](long long after) {
    if (!verbose) return;
    PickPeaksT peaks;
    for (const LineResultT& res : results) peaks.Add(res.PeaksAfter(after));
    PrintPickPeaks(s, peaks);
  };
  report(-1);
  for (int i = 0; i < passes; ++i) {
    if (verbose) mexPrintf("\ni=%i\n", i);
    report(i);
  }

  if (verbose) mexPrintf("Checking multiple FIXED hypotheses...\n");
  // Linked only now: until its line is stored, a removed node is still
  // linked into its cell's list.
  s.volume->spare = ListJoin(s.volume->spare, LinkAll(SpareOrder(results, passes, s.N(), workers), workers));
  int affected = 0;
  for (const LineResultT& res : results) affected += res.affected;
  if (verbose) {
    if (affected > 0)
      mexPrintf("Multiple FIXED hypotheses in %i pixels removed.\n", affected);
    else
      mexPrintf("None found.\n");
  }
}
