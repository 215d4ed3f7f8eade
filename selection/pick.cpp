#include "selection/pick.h"

#include <climits>

#include "host/host.h"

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
  ListNodeT* removed = ListFilterFlags(cell);
  const int n = ListLength(removed);
  *s.spare = ListJoin(*s.spare, removed);
  return n;
}

}  // namespace

void UseRemoveFilter() {
  // Written only when they differ: once set before line workers start, the
  // steps on the workers only read them.
  if (FilterMask != REMOVE) FilterMask = REMOVE;
  if (FilterSense != 1) FilterSense = 1;
}

int RemoveMarked(PickState& s) {
  UseRemoveFilter();
  int count = 0;
  const std::size_t cells = s.Cells();
  for (std::size_t i = 0; i < cells; ++i) count += RemoveMarkedCell(s, &s.grid[i]);
  return count;
}

int RemoveMarkedInLine(PickState& s, int r) {
  UseRemoveFilter();
  int count = 0;
  for (int c = 0; c < s.N; ++c) count += RemoveMarkedCell(s, &s.Cell(r, c));
  return count;
}

namespace {

int ReadInt(const double* p, std::size_t i) {
  long long v = 0;
  if (!host::TruncateToInt(p[i], INT_MIN, INT_MAX, &v))
    host::Failf("Parameter %zu must be a finite number within the integer range", i + 1);
  return static_cast<int>(v);
}

// The zone radius keeps the low 16 bits of the truncated value.
std::int16_t ReadRadius(const double* p, std::size_t i) {
  return static_cast<std::int16_t>(ReadInt(p, i));
}

}  // namespace

PickParams ReadPickParams(const double* p, std::size_t n) {
  PickParams params;
  params.method = ReadInt(p, 0);
  if (params.method == 0 && n == 8) {
    params.present = true;
    params.iterationLimit = ReadInt(p, 2);
    params.rejectionDifference = p[4];
    params.zoneRadius = ReadRadius(p, 6);
  } else if (params.method == 3 && n == 4) {
    params.present = true;
    params.zoneRadius = ReadRadius(p, 1);
    params.repeatLimit = ReadInt(p, 2);
    params.competitorFactor = p[3];
  }
  return params;
}

void SelectMatches(PickState& s, const PickParams& params) {
  ClearCandidates(s);
  switch (params.method) {
    case 0: {
      int n = params.iterationLimit;
      double t = params.rejectionDifference;
      std::int16_t k = params.zoneRadius;
      if (!params.present) {
        const int radius = static_cast<int>(static_cast<long long>(s.N) * 40 / 256);
        mexPrintf(
            "Warning: not enough parameteres specified.Proceed with [%g, %i, %i, %g, %g, %i, "
            "%g]\n",
            0.0, 10, 1, 0.0, 0.0, radius, 0.0);
        n = 10;
        t = 0.0;
        k = static_cast<std::int16_t>(radius);
      }
      const double equality = 0.0;  // the equality difference is fixed at 0
      if (t < equality) mexPrintf("Warning: rejection difference is lower thanthe equality difference.\n");
      if (s.verbose)
        mexPrintf("Parameters: [%g, %i, %i, %g, %g, %i, %g]\n", equality, n, 1, t, 0.0, int(k),
                  0.0);
      ZoneMaximumSelection(s, n, k, t);
      break;
    }
    case 2:
      if (s.verbose) mexPrintf("Parameters: none\n");
      CountPeaks(s);
      WinnerTakesAll(s);
      CountPeaks(s);
      break;
    case 3: {
      std::int16_t k = params.zoneRadius;
      int n = params.repeatLimit;
      double x = params.competitorFactor;
      if (!params.present) {
        mexPrintf("Warning: not enough parameteres specified.Proceed with [%i, %i, %g]\n", 3, 5,
                  0.9);
        k = 3;
        n = 5;
        x = 0.9;
      }
      LineSelection(s, n, k, x);
      break;
    }
    default:
      mexPrintf("Unknown method %i\n", params.method);
      break;
  }
}
