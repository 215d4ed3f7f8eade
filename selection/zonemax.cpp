// Zone-maximum selection: every hypothesis that no member of its slack zone
// beats by more than the tolerance is fixed, and the rest of its zone goes
// to the spare list; the tolerance shrinks tenfold per pass.
//
// Zones lie within one scan line, so each pass runs line by line on worker
// threads over lines held in flat arrays for the whole method; the passes
// follow each other because the loop ends on the whole volume's count. The
// nodes a pass removes join the spare list in volume order (cell after
// cell), as the sweep over the volume moves them.
//
// Work shared between passes: a hypothesis that was beaten by a member g of
// its zone stays beaten while g is there and the tolerance does not grow
// (value(g) > value(h) + t' for every t' <= t), so it is tested again only
// when g has gone. Its own cell is the zone's part every test starts with,
// and the cell's largest value answers for the whole cell.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "host/host.h"
#include "selection/line.h"
#include "selection/pick.h"

namespace {

// In (column, q = disparity - column) coordinates the slack zone of h is
// its own cell, the hypotheses g with c_h + 2 <= c_g <= c_h + k and
// q_g >= q_h (forward; within the disparity range by itself), those with
// c_h - k <= c_g <= c_h - 2 and q_g <= q_h (backward), and in the cells
// next to h those of disparity >= d_h + 2 and <= d_h - 2. The zone is
// symmetric: g is in h's exactly when h is in g's. So both the test (is a
// larger value in the zone?) and the marking (is an accepted hypothesis in
// the zone?) are range queries over columns among the points whose q has
// passed a threshold, answered by a sweep over q with a tree of maxima.

// Maxima over columns: each leaf holds a column's largest value so far
// (and which hypothesis holds it); NaN is never inserted (it never beats).
struct MaxTreeT {
  int size = 1;
  std::vector<float> value;
  std::vector<int> who;

  void Reset(int columns) {
    size = 1;
    while (size < columns) size *= 2;
    value.assign(2 * size, -INFINITY);
    who.assign(2 * size, -1);
  }
  void Insert(int column, float v, int j) {
    int i = column + size;
    if (!(v > value[i])) return;
    value[i] = v;
    who[i] = j;
    for (i /= 2; i >= 1; i /= 2) {
      const int l = 2 * i;
      const int best = value[l + 1] > value[l] ? l + 1 : l;
      if (value[i] == value[best] && who[i] == who[best]) break;
      value[i] = value[best];
      who[i] = who[best];
    }
  }
  // The hypothesis of the largest value in columns lo .. hi, or -1.
  int Max(int lo, int hi) const {
    int best = -1;
    float top = -INFINITY;
    for (int l = lo + size, r = hi + size + 1; l < r; l /= 2, r /= 2) {
      if (l & 1) {
        if (value[l] > top) top = value[l], best = who[l];
        ++l;
      }
      if (r & 1) {
        --r;
        if (value[r] > top) top = value[r], best = who[r];
      }
    }
    return best;
  }
};

struct ZoneWorkT {
  MaxTreeT tree;
  std::vector<int> byQ;       // hypotheses by q
  std::vector<int> queries;   // by q
  std::vector<int> sufMax;    // per position: the largest value from it to the cell's end
  std::vector<int> preMax;    // from the cell's start to it
  std::vector<char> sufAccepted, preAccepted;
  std::vector<char> forward, backward;  // marking: an accepted one in that half
};

int Q(const LineHypT& x) { return x.disparity - x.column; }

bool Beats(const LineT& L, int g, float bound) { return g >= 0 && L.h[g].value > bound; }

// Per cell: the index of the largest value (the first met, NaN skipped)
// from each position to the end and from the start to each position, and
// whether an accepted hypothesis lies there.
void CellSummaries(const LineT& L, ZoneWorkT& w) {
  const int n = L.Size();
  w.sufMax.assign(n, -1);
  w.preMax.assign(n, -1);
  w.sufAccepted.assign(n, 0);
  w.preAccepted.assign(n, 0);
  auto better = [&L](int a, int b) {  // b replaces a
    return b >= 0 && !std::isnan(L.h[b].value) && (a < 0 || L.h[b].value > L.h[a].value);
  };
  for (int c = 0; c < L.N; ++c) {
    const int b = L.Begin(c);
    const int e = L.End(c);
    int best = -1;
    char any = 0;
    for (int j = e - 1; j >= b; --j) {
      if (better(best, j)) best = j;
      any |= (L.h[j].flags & ACCEPTED) != 0;
      w.sufMax[j] = best;
      w.sufAccepted[j] = any;
    }
    best = -1;
    any = 0;
    for (int j = b; j < e; ++j) {
      if (better(best, j)) best = j;
      any |= (L.h[j].flags & ACCEPTED) != 0;
      w.preMax[j] = best;
      w.preAccepted[j] = any;
    }
  }
}

// The first position of cell c with disparity >= want (End when none), and
// the last with disparity <= want (Begin - 1 when none).
int FirstAtLeast(const LineT& L, int c, int want) {
  int lo = L.Begin(c), hi = L.End(c);
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (L.h[mid].disparity >= want) hi = mid; else lo = mid + 1;
  }
  return lo;
}
int LastAtMost(const LineT& L, int c, int want) {
  return FirstAtLeast(L, c, want + 1) - 1;
}

// The sweep: for every query j (in `queries`) the tree answers over the
// points with q >= q_j (descending) or q <= q_j (ascending), as `insert`
// takes them; answer(j) reads the tree.
template <class Insert, class Answer>
void Sweep(const LineT& L, ZoneWorkT& w, bool descending, Insert&& insert, Answer&& answer) {
  auto order = [&L, descending](int a, int b) {
    return descending ? Q(L.h[a]) > Q(L.h[b]) : Q(L.h[a]) < Q(L.h[b]);
  };
  std::sort(w.queries.begin(), w.queries.end(), order);
  w.tree.Reset(L.N);
  std::size_t p = 0;
  for (int j : w.queries) {
    const int q = Q(L.h[j]);
    for (; p < w.byQ.size() && (descending ? Q(L.h[w.byQ[p]]) >= q : Q(L.h[w.byQ[p]]) <= q); ++p)
      insert(w.byQ[p]);
    answer(j);
  }
}

// ZoneMaximumPass's test of the hypotheses in `w.queries` (their bounds
// set): each gets a witness (a member with a larger value than its bound)
// or none.
void TestZones(const LineT& L, ZoneWorkT& w, int k, std::vector<int>& witness) {
  const int N = L.N;
  // The own cell and the cells next to it first.
  std::vector<int> open;
  for (int j : w.queries) {
    const LineHypT& x = L.h[j];
    int g = w.sufMax[L.Begin(x.column)];  // the whole own cell
    if (!Beats(L, g, x.bound) && k >= 1 && x.column + 1 < N) {
      const int at = FirstAtLeast(L, x.column + 1, x.disparity + 2);
      g = at < L.End(x.column + 1) ? w.sufMax[at] : -1;
    }
    if (!Beats(L, g, x.bound) && k >= 1 && x.column >= 1) {
      const int at = LastAtMost(L, x.column - 1, x.disparity - 2);
      g = at >= L.Begin(x.column - 1) ? w.preMax[at] : -1;
    }
    if (Beats(L, g, x.bound))
      witness[j] = g;
    else if (k >= 2)
      open.push_back(j);
    else
      witness[j] = -1;
  }
  w.queries.swap(open);
  if (w.queries.empty()) return;
  std::sort(w.byQ.begin(), w.byQ.end(), [&L](int a, int b) { return Q(L.h[a]) > Q(L.h[b]); });
  std::vector<int> still;
  auto insert = [&](int g) {
    if (!std::isnan(L.h[g].value)) w.tree.Insert(L.h[g].column, L.h[g].value, g);
  };
  Sweep(L, w, true, insert, [&](int j) {
    const int c = L.h[j].column;
    const int g = c + 2 < N ? w.tree.Max(c + 2, std::min(N - 1, c + k)) : -1;
    if (Beats(L, g, L.h[j].bound))
      witness[j] = g;
    else
      still.push_back(j);
  });
  w.queries.swap(still);
  if (w.queries.empty()) return;
  std::reverse(w.byQ.begin(), w.byQ.end());  // ascending q (ties in any order)
  std::sort(w.byQ.begin(), w.byQ.end(), [&L](int a, int b) { return Q(L.h[a]) < Q(L.h[b]); });
  Sweep(L, w, false, insert, [&](int j) {
    const int c = L.h[j].column;
    const int g = c - 2 >= 0 ? w.tree.Max(std::max(0, c - k), c - 2) : -1;
    witness[j] = Beats(L, g, L.h[j].bound) ? g : -1;
  });
}

// ZoneMaximumPass's marking pass: in line order each accepted hypothesis
// marks the rest of its zone and clears its own mark. A hypothesis ends
// marked when an accepted one of its zone is handled after its own
// clearing: for an accepted one, one in a later column or later in its
// cell; for any other, any accepted one of its zone (or it was marked).
void MarkZones(LineT& L, ZoneWorkT& w, int k) {
  const int n = L.Size();
  const int N = L.N;
  w.forward.assign(n, 0);
  w.backward.assign(n, 0);
  if (k >= 1) {
    for (int j = 0; j < n; ++j) {
      const LineHypT& x = L.h[j];
      if (x.column + 1 < N) {
        const int at = FirstAtLeast(L, x.column + 1, x.disparity + 2);
        if (at < L.End(x.column + 1) && w.sufAccepted[at]) w.forward[j] = 1;
      }
      if (x.column >= 1) {
        const int at = LastAtMost(L, x.column - 1, x.disparity - 2);
        if (at >= L.Begin(x.column - 1) && w.preAccepted[at]) w.backward[j] = 1;
      }
    }
  }
  if (k >= 2) {
    std::vector<int> accepted;
    for (int j : w.byQ)
      if (L.h[j].flags & ACCEPTED) accepted.push_back(j);
    auto run = [&](bool descending) {
      w.queries.clear();
      for (int j = 0; j < n; ++j) w.queries.push_back(j);
      std::sort(accepted.begin(), accepted.end(), [&L, descending](int a, int b) {
        return descending ? Q(L.h[a]) > Q(L.h[b]) : Q(L.h[a]) < Q(L.h[b]);
      });
      std::swap(w.byQ, accepted);
      Sweep(L, w, descending, [&](int g) { w.tree.Insert(L.h[g].column, 1.0f, g); },
            [&](int j) {
              const int c = L.h[j].column;
              const bool any = descending ? c + 2 < N && w.tree.Max(c + 2, std::min(N - 1, c + k)) >= 0
                                          : c - 2 >= 0 && w.tree.Max(std::max(0, c - k), c - 2) >= 0;
              if (any) (descending ? w.forward : w.backward)[j] = 1;
            });
      std::swap(w.byQ, accepted);
    };
    run(true);
    run(false);
  }
  for (int c = 0; c < N; ++c) {
    int lastAccepted = -1;
    for (int j = L.Begin(c); j < L.End(c); ++j)
      if (L.h[j].flags & ACCEPTED) lastAccepted = j;
    for (int j = L.Begin(c); j < L.End(c); ++j) {
      LineHypT& x = L.h[j];
      bool marked;
      if (x.flags & ACCEPTED)
        marked = w.forward[j] || (k >= 0 && j < lastAccepted);
      else
        marked = (x.flags & REMOVE) || w.forward[j] || w.backward[j] || (k >= 0 && lastAccepted >= 0);
      x.flags = (marked ? x.flags | REMOVE : x.flags & ~REMOVE) & ~ACCEPTED;
    }
  }
}

// ZoneMaximumPass on one line; `keep` says whether earlier witnesses still
// beat (the tolerance did not grow). Returns the number removed.
int Pass(LineT& L, ZoneWorkT& w, int k, double t, bool keep) {
  const int n = L.Size();
  CellSummaries(L, w);
  w.queries.clear();
  for (int j = 0; j < n; ++j) {
    LineHypT& x = L.h[j];
    if (x.flags & FIXED) continue;
    if (keep && x.witness >= 0 && !L.gone[x.witness]) continue;
    x.bound = FloatBelow(static_cast<long double>(static_cast<double>(x.value) + t));
    if (k < 0) {  // an empty zone: nothing beats
      x.flags |= FIXED | ACCEPTED;
      x.witness = -1;
    } else {
      w.queries.push_back(j);
    }
  }
  if (!w.queries.empty()) {
    w.byQ.resize(n);
    for (int j = 0; j < n; ++j) w.byQ[j] = j;
    std::vector<int> witness(n, -1);
    std::vector<int> tested = w.queries;
    TestZones(L, w, k, witness);
    for (int j : tested) {
      LineHypT& x = L.h[j];
      if (witness[j] < 0) {
        x.flags |= FIXED | ACCEPTED;
        x.witness = -1;
      } else {
        x.witness = L.h[witness[j]].id;
      }
    }
  }
  CellSummaries(L, w);  // the accepted ones are known now
  w.byQ.resize(n);
  for (int j = 0; j < n; ++j) w.byQ[j] = j;
  MarkZones(L, w, k);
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
      if (x.value > bestValue) {
        best = j;
        bestValue = x.value;
      }
    }
    if (best >= 0) L.h[best].flags |= FIXED;
    if (count > 1) ++affected;
  }
  return affected;
}

struct LineStateT {
  LineT line;
  std::size_t passStart = 0;  // where this pass's removals start in line.removed
  int removed = 0;
  int affected = 0;
  PickPeaksT peaks;
};

}  // namespace

void ZoneMaximumSelection(PickState& s, int n, int k, double t) {
  const int M = s.M();
  // Lines without hypotheses take part in nothing.
  const std::vector<int> rows = NonEmptyLines(s);
  const int count = static_cast<int>(rows.size());
  const int workers = LineWorkers(count);
  std::vector<LineStateT> lines(count);
  std::vector<ZoneWorkT> zoneWork(workers);
  RunLines(count, workers, [&](int i, int) {
    LoadLine(s, rows[i], lines[i].line, 0x7FFFFFFF);
    lines[i].peaks = lines[i].line.loaded;
  });
  auto report = [&] {
    if (!s.verbose) return;
    PickPeaksT peaks;
    for (const LineStateT& l : lines) peaks.Add(l.peaks);
    PrintPickPeaks(s, peaks);
  };
  report();

  // Each pass's removed nodes in volume order (cell after cell, list order
  // within a cell), passes one after the other.
  std::vector<ListNodeT*> spareOrder;
  std::vector<std::pair<std::size_t, ListNodeT*>> pass;
  int removed = 1;
  double previous = NAN;
  for (int i = 0; i < n && removed > 0; ++i) {
    if (s.verbose) mexPrintf("\ni=%i\n", i);
    const bool keep = t <= previous;
    RunLines(count, workers, [&](int i, int worker) {
      LineStateT& l = lines[i];
      l.passStart = l.line.removed.size();
      l.removed = Pass(l.line, zoneWork[worker], k, t, keep);
      if (s.verbose) l.peaks = LinePeaks(l.line);
    });
    removed = 0;
    pass.clear();
    for (int i = 0; i < count; ++i) {
      const LineT& L = lines[i].line;
      removed += lines[i].removed;
      for (std::size_t q = lines[i].passStart; q < L.removed.size(); ++q)
        pass.emplace_back(CellIndex(L.row, L.removedColumn[q], M), L.removed[q]);
    }
    std::stable_sort(pass.begin(), pass.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& e : pass) spareOrder.push_back(e.second);
    previous = t;
    t = t * 0.1;
    report();
  }

  if (s.verbose) mexPrintf("Checking multiple FIXED hypotheses...\n");
  RunLines(count, workers, [&](int i, int) {
    lines[i].affected = KeepBest(lines[i].line);
    StoreLine(s, lines[i].line);
  });
  // Linked only now: until its line is stored, a removed node is still
  // linked into its cell's list.
  s.volume->spare = ListJoin(s.volume->spare, LinkNodes(spareOrder, 0, spareOrder.size()));
  int affected = 0;
  for (const LineStateT& l : lines) affected += l.affected;
  if (s.verbose) {
    if (affected > 0)
      mexPrintf("Multiple FIXED hypotheses in %i pixels removed.\n", affected);
    else
      mexPrintf("None found.\n");
  }
}
