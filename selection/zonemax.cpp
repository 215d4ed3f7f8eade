// Zone-maximum selection: every hypothesis that no member of its slack zone
// beats by more than the tolerance is fixed, and the rest of its zone goes
// to the spare list; the tolerance shrinks tenfold per pass.
#include <cfloat>

#include "host/host.h"
#include "selection/pick.h"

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
