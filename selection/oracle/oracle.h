// The match selection with every walk following the list nodes of the
// volume: the reference that the selection must equal (surviving
// hypotheses, flags, supports, spare-list order, printed lines), written
// apart from its scan-line arrays and lanes; only the parameters each method
// runs with come from the selection's own MethodParams. It is linked by the
// tests and the benchmark only, never by a module. The state works on a grid
// whose empty cells are this library's NULLL.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lists/lists.h"
#include "volume/volume.h"

namespace oracle {

// What one call works on: the volume's cells, the head of the list that
// removed hypotheses are appended to (the volume's spare list), the size and
// the disparity range found when it was loaded (not updated on removal).
struct PickState {
  ListNodeT** grid = nullptr;
  ListNodeT** spare = nullptr;
  int M = 0;  // rows (dim1)
  int N = 0;  // columns (dim2)
  std::int16_t dmin = 32767;
  std::int16_t dmax = -32767;
  int verbose = 0;

  ListNodeT*& Cell(int r, int c) const { return grid[CellIndex(r, c, M)]; }
  std::size_t Cells() const { return CellCount(M, N); }
};

// ---- Cell walks. A visitor returns true to stop the whole walk; each walk
// returns true when it was stopped.

// From the largest disparity down while the disparity is at least `bound`.
template <class Fn>
bool WalkDownTo(ListNodeT* cell, int bound, Fn& visit) {
  if (cell == NULLL) return false;
  ListNodeT* node = cell->prev;
  for (;;) {
    if (Hyp(node).disparity < bound) return false;
    if (visit(node)) return true;
    if (node == cell) return false;
    node = node->prev;
  }
}

// From the smallest disparity up while the disparity is at most `bound`.
template <class Fn>
bool WalkUpTo(ListNodeT* cell, int bound, Fn& visit) {
  if (cell == NULLL) return false;
  ListNodeT* node = cell;
  do {
    if (Hyp(node).disparity > bound) return false;
    if (visit(node)) return true;
    node = node->next;
  } while (node != cell);
  return false;
}

// The first hypothesis with disparity `want`, met from the largest down
// (FindDown) or from the smallest up (FindUp); NULLL when there is none.
ListNodeT* FindDown(ListNodeT* cell, int want);
ListNodeT* FindUp(ListNodeT* cell, int want);

// Forward half, then backward half, of the slack (slack = true) or plain
// zone of radius k around disparity d at (r, c). A negative k walks nothing.
template <class Fn>
bool WalkZone(const PickState& s, int d, int r, int c, int k, bool slack, Fn&& visit) {
  const int kf = k < s.dmax - d ? k : s.dmax - d;
  for (int i = 0; i <= kf && c + i < s.N; ++i) {
    const int bound = d + i + (slack && i == 1 ? 1 : 0);
    if (WalkDownTo(s.Cell(r, c + i), bound, visit)) return true;
  }
  const int kb = k < d - s.dmin ? k : d - s.dmin;
  for (int i = 0; i <= kb && c - i >= 0; ++i) {
    const int bound = d - i - (slack && i == 1 ? 1 : 0);
    if (WalkUpTo(s.Cell(r, c - i), bound, visit)) return true;
  }
  return false;
}

template <class Fn>
bool WalkSlackZone(const PickState& s, int d, int r, int c, int k, Fn&& visit) {
  return WalkZone(s, d, r, c, k, true, visit);
}

template <class Fn>
bool WalkPlainZone(const PickState& s, int d, int r, int c, int k, Fn&& visit) {
  return WalkZone(s, d, r, c, k, false, visit);
}

// The rays beyond radius k (k >= 0): forward rays first, then backward.
template <class Fn>
bool WalkRays(const PickState& s, int d, int r, int c, int k, Fn&& visit) {
  const int i0 = k != 0 ? k + 1 : 2;
  for (int i = i0; i <= s.dmax - d && c + i < s.N; ++i) {
    ListNodeT* g = FindDown(s.Cell(r, c + i), d + i);
    if (g != NULLL && visit(g)) return true;
  }
  for (int i = i0; i <= d - s.dmin && c - i >= 0; ++i) {
    ListNodeT* g = FindUp(s.Cell(r, c - i), d - i);
    if (g != NULLL && visit(g)) return true;
  }
  return false;
}

// Calls visit(node, r, c) on every hypothesis in volume order: ascending
// cell index (r fastest), list order within a cell.
template <class Fn>
void ForEachHypothesis(const PickState& s, Fn&& visit) {
  for (int c = 0; c < s.N; ++c)
    for (int r = 0; r < s.M; ++r) {
      ListNodeT* cell = s.Cell(r, c);
      if (cell == NULLL) continue;
      ListNodeT* node = cell;
      do {
        visit(node, r, c);
        node = node->next;
      } while (node != cell);
    }
}

// Calls visit(node, c) on every hypothesis of scan line r, c = 0 .. N-1.
template <class Fn>
void ForEachInLine(const PickState& s, int r, Fn&& visit) {
  for (int c = 0; c < s.N; ++c) {
    ListNodeT* cell = s.Cell(r, c);
    if (cell == NULLL) continue;
    ListNodeT* node = cell;
    do {
      visit(node, c);
      node = node->next;
    } while (node != cell);
  }
}

// ---- Shared sweeps.

void ClearCandidates(PickState& s);
// Prints the statistics line when verbose; the number of FIXED hypotheses.
int CountPeaks(const PickState& s);
void WinnerTakesAll(PickState& s);
// Moves every hypothesis carrying REMOVE (of the volume, or of scan line r)
// to the spare list, flags unchanged; the number moved.
int RemoveMarked(PickState& s);
int RemoveMarkedInLine(PickState& s, int r);

// ---- Zone-maximum selection (method 0).

void ZoneMaximumSelection(PickState& s, int n, int k, double t);
int ZoneMaximumPass(PickState& s, int k, double t);
int IsZoneMaximum(const PickState& s, ListNodeT* h, int r, int c, int k, double t);
void MarkZone(const PickState& s, ListNodeT* h, int r, int c, int k);
void KeepBestFixed(PickState& s);

// ---- Scan-line selection (method 3).

void LineSelection(PickState& s, int n, int k, double x);
void RemoveAmbiguousPixels(PickState& s);
void SelectLines(PickState& s, int n, int k, double x);
int LineIsUnambiguous(const PickState& s, int r);
int LineStep(PickState& s, int r, int depth, int k, double x);
void ComputeLineSupport(const PickState& s, int r, int k, double x);
double HypothesisSupport(const PickState& s, ListNodeT* h, int r, int c, int k, double x);
int IsSupportWinner(const PickState& s, ListNodeT* h, int r, int c, int k, double x);
void MarkConflicts(const PickState& s, ListNodeT* h, int r, int c, int depth);

// ---- Dispatch.

// Clears stale marks, prints the warnings and parameters (MethodParams),
// runs the method (the method's parameters as ReadPickParams gives them).
void SelectMatches(PickState& s, int method, bool present, int iterationLimit,
                   double rejectionDifference, std::int16_t zoneRadius, int repeatLimit,
                   double competitorFactor);

}  // namespace oracle
