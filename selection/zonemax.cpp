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

// Per worker: a cache line of its own.
struct alignas(64) ZoneWorkT {
  std::vector<int> sufMax;  // per position: the largest value from it to the cell's end
};

bool Beats(const LineT& L, int g, float bound) { return g >= 0 && L.value[g] > bound; }

// Per cell: the index of the largest value (NaN skipped) from each position
// to the cell's end.
void CellSummaries(const LineT& L, ZoneWorkT& w) {
  w.sufMax.assign(L.Size(), -1);
  for (int c = 0; c < L.N; ++c) {
    int best = -1;
    for (int j = L.End(c) - 1; j >= L.Begin(c); --j) {
      if (!std::isnan(L.value[j]) && (best < 0 || L.value[j] > L.value[best])) best = j;
      w.sufMax[j] = best;
    }
  }
}

// IsZoneMaximum's walk for one hypothesis: a member of its slack zone with
// a value above its bound (the own cell through its largest value), or -1.
int Beaten(const LineT& L, const ZoneWorkT& w, int j, int k) {
  const LineHypT& x = L.h[j];
  const int top = w.sufMax[L.Begin(x.column)];
  if (Beats(L, top, x.bound)) return top;
  int found = -1;
  WalkSlackOthers(L, j, k, [&](int g) {
    if (L.value[g] > x.bound) {
      found = g;
      return true;
    }
    return false;
  });
  return found;
}

// ZoneMaximumPass on one line; `keep` says whether earlier witnesses still
// beat (the tolerance did not grow). Returns the number removed.
int Pass(LineT& L, ZoneWorkT& w, int k, double t, bool keep) {
  const int n = L.Size();
  CellSummaries(L, w);
  for (int j = 0; j < n; ++j) {
    LineHypT& x = L.h[j];
    if (x.flags & FIXED) continue;
    if (keep && x.witness >= 0 && !L.gone[x.witness]) continue;
    x.bound = FloatBelow(static_cast<long double>(static_cast<double>(L.value[j]) + t));
    const int g = k < 0 ? -1 : Beaten(L, w, j, k);  // a negative radius: an empty zone
    if (g < 0) {
      x.flags |= FIXED | ACCEPTED;
      x.witness = -1;
    } else {
      x.witness = L.h[g].id;
    }
  }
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

// Per line, worked on by one worker at a time: a cache line of its own,
// as neighbouring lines run on other workers.
struct alignas(64) LineStateT {
  LineT line;
  std::size_t passStart = 0;  // where this pass's removals start in line.removed
  int removed = 0;
  int affected = 0;
  PickPeaksT peaks;
};

}  // namespace

void ZoneMaximumSelection(PickState& s, int n, int k, double t) {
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
  std::vector<std::size_t> columnStart(static_cast<std::size_t>(s.N()) + 1);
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
    // Volume order is column after column, rows ascending within one: a
    // line's removals come in column order and the lines in row order, so
    // placing them by a count per column keeps (column, row, list) order.
    removed = 0;
    std::fill(columnStart.begin(), columnStart.end(), std::size_t{0});
    for (int i = 0; i < count; ++i) {
      const LineT& L = lines[i].line;
      removed += lines[i].removed;
      for (std::size_t q = lines[i].passStart; q < L.removed.size(); ++q)
        ++columnStart[static_cast<std::size_t>(L.removedColumn[q]) + 1];
    }
    const std::size_t base = spareOrder.size();
    for (std::size_t c = 0; c < columnStart.size(); ++c)
      columnStart[c] += c > 0 ? columnStart[c - 1] : base;
    spareOrder.resize(base + static_cast<std::size_t>(removed));
    for (int i = 0; i < count; ++i) {
      const LineT& L = lines[i].line;
      for (std::size_t q = lines[i].passStart; q < L.removed.size(); ++q)
        spareOrder[columnStart[static_cast<std::size_t>(L.removedColumn[q])]++] = L.removed[q];
    }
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
