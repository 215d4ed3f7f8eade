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
  const int d = x.disparity;
  const int c = x.column;
  double sum = 0.0;
  auto add = [&](int g) {
    if (g != j && L.h[g].value > strong) sum += L.h[g].value;
    return false;
  };
  for (int g = L.Begin(c); g < L.End(c); ++g) add(g);
  const int kf = k < L.dmax - d ? k : L.dmax - d;
  for (int i = 0; i <= kf && c + i < L.N; ++i)
    for (int g = L.End(c + i) - 1; g >= L.Begin(c + i) && L.h[g].disparity >= d + i; --g) add(g);
  const int kb = k < d - L.dmin ? k : d - L.dmin;
  for (int i = 0; i <= kb && c - i >= 0; ++i)
    for (int g = L.Begin(c - i); g < L.End(c - i) && L.h[g].disparity <= d - i; ++g) add(g);
  WalkRays(L, j, k, add);
  return x.value - 0.75 * sum;
}

// IsSupportWinner: no member of the slack zone and rays of radius k has a
// larger support and a value above the competitor bound.
bool Winner(const LineT& L, int j, int k) {
  const LineHypT& x = L.h[j];
  auto beats = [&](int g) { return L.h[g].support > x.support && L.h[g].value > x.bound; };
  for (int g = L.Begin(x.column); g < L.End(x.column); ++g)
    if (beats(g)) return false;
  if (WalkSlackOthers(L, j, k, beats)) return false;
  return !WalkRays(L, j, k, beats);
}

// Sets `flag` on every hypothesis within k columns of a listed column or of
// the same partner as a listed hypothesis (given by its slot).
struct Spread {
  std::vector<int> diff;
  void Reset(int N) { diff.assign(N + 1, 0); }
  void Add(int c, int k, int N) {
    diff[std::max(0, c - k)] += 1;
    diff[static_cast<int>(std::min<long long>(N, static_cast<long long>(c) + k + 1))] -= 1;
  }
};

void MarkPartners(LineT& L, int j, bool LineHypT::*flag) {
  const int partner = L.h[j].partner;
  const int n = L.Size();
  for (int q = L.h[j].slot; q >= 0 && L.h[L.group[q]].partner == partner; --q)
    L.h[L.group[q]].*flag = true;
  for (int q = L.h[j].slot + 1; q < n && L.h[L.group[q]].partner == partner; ++q)
    L.h[L.group[q]].*flag = true;
}

void ApplySpread(LineT& L, Spread& spread, bool LineHypT::*flag) {
  int running = 0;
  for (int c = 0; c < L.N; ++c) {
    running += spread.diff[c];
    if (running > 0)
      for (int j = L.Begin(c); j < L.End(c); ++j) L.h[j].*flag = true;
  }
  spread.Reset(L.N);
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct LineWorkT {
  LineT line;
  Spread spread;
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
    if (SameBits(support, x.support)) continue;
    x.support = support;
    w.spread.Add(x.column, k, L.N);
    MarkPartners(L, j, &LineHypT::retest);
  }
  ApplySpread(L, w.spread, &LineHypT::retest);
  for (int j = 0; j < n; ++j) {
    LineHypT& x = L.h[j];
    if (x.retest || x.stale) x.winner = Winner(L, j, k);
    x.retest = false;
    x.stale = false;
    if (x.winner) x.flags |= ACCEPTED;
  }
  MarkAccepted(L, depth, true);
  // What a removal changes is found before the groups are rebuilt.
  for (int j = 0; j < n; ++j)
    if (L.h[j].flags & REMOVE) {
      w.spread.Add(L.h[j].column, k, L.N);
      MarkPartners(L, j, &LineHypT::stale);
    }
  const int removed = Compact(L, [&L](int j) { return (L.h[j].flags & REMOVE) != 0; });
  ApplySpread(L, w.spread, &LineHypT::stale);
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
  for (LineHypT& x : L.h)
    x.bound = FloatBelow(static_cast<long double>(scan.x) * static_cast<long double>(x.value));
  w.spread.Reset(L.N);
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
      if (L.h[j].value > L.h[best].value) best = j;
    L.h[best].flags |= FIXED;
  }
}

struct LineResultT {
  PickPeaksT peaks[4];  // loaded, without the ambiguous pixels, selected, fixed
  int reached = -1;
  std::vector<std::pair<std::size_t, ListNodeT*>> emptied;  // (cell, list)
  ListNodeT* removed = NULLL;
};

}  // namespace

void LineSelection(PickState& s, int n, int k, double x) {
  const int M = s.M();
  const int threshold = (s.dmax - s.dmin + 1) / 3;
  const ScanT scan{n, k, x};
  std::vector<LineResultT> results(M);
  const int workers = LineWorkers(M);
  std::vector<LineWorkT> work(workers);
  for (LineWorkT& w : work) w.line.rays = true;
  RunLines(M, workers, [&](int r, int worker) {
    LineWorkT& w = work[worker];
    LineT& L = w.line;
    LineResultT& result = results[r];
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
  });

  PickPeaksT peaks[4];
  std::vector<std::pair<std::size_t, ListNodeT*>> emptied;
  int reached = 0;
  for (const LineResultT& result : results) {
    for (int i = 0; i < 4; ++i) peaks[i].Add(result.peaks[i]);
    emptied.insert(emptied.end(), result.emptied.begin(), result.emptied.end());
    reached = std::max(reached, result.reached);
  }
  // The spare list as the whole-volume sweeps leave it: the emptied cells
  // in volume order, then each line's removed nodes, line after line.
  std::sort(emptied.begin(), emptied.end());
  ListNodeT** spare = &s.volume->spare;
  for (const auto& cell : emptied) *spare = ListJoin(*spare, cell.second);
  for (const LineResultT& result : results) *spare = ListJoin(*spare, result.removed);

  PrintPickPeaks(s, peaks[0]);
  if (s.verbose) {
    mexPrintf("Removing very ambiguous matches (over %i)...\n", threshold);
    mexPrintf("\tin %i pixels\n", static_cast<int>(emptied.size()));
  }
  PrintPickPeaks(s, peaks[1]);
  if (s.verbose) mexPrintf("Maximum depth reached: %i (limit was %i)\n", reached, k);
  PrintPickPeaks(s, peaks[2]);
  PrintPickPeaks(s, peaks[3]);
}
