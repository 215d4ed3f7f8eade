#include "selection/semiglobal.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "host/host.h"
#include "selection/line.h"
#include "selection/paths.h"
#include "selection/pick.h"

namespace {

constexpr std::size_t kMostElements = 5;

double ReadPenalty(const double* p, std::size_t i, double lowest, const char* name) {
  if (!(std::isfinite(p[i]) && p[i] >= lowest && p[i] <= kLargestPenalty))
    host::Failf("Parameter %zu (%s) must be a number from %g to %g", i + 1, name, lowest,
                kLargestPenalty);
  return p[i];
}

}  // namespace

SemiGlobalParamsT ReadPathParams(const double* p, std::size_t n, std::size_t first) {
  SemiGlobalParamsT params = kSemiGlobalDefaults;
  const std::size_t i1 = first, i2 = first + 1, iD = first + 2, iU = first + 3;
  if (n > i1) params.p1 = ReadPenalty(p, i1, 0.0, "P1");
  if (n > i2) params.p2 = ReadPenalty(p, i2, params.p1, "P2");
  if (n <= i2 && params.p2 < params.p1)
    host::Failf("Parameter %zu (P1) must not exceed the default P2, %g, when P2 is not given",
                i1 + 1, params.p2);
  if (n > iD) {
    long long v = 0;
    if (!host::TruncateToInt(p[iD], INT_MIN, INT_MAX, &v) || (v != 4 && v != 8))
      host::Failf("Parameter %zu (directions) must be 4 or 8", iD + 1);
    params.directions = static_cast<int>(v);
  }
  if (n > iU) {
    if (!(p[iU] >= 0.0 && p[iU] < 1.0))
      host::Failf("Parameter %zu (uniqueness) must be a number from 0 to below 1", iU + 1);
    params.uniqueness = p[iU];
  }
  return params;
}

SemiGlobalParamsT ReadSemiGlobalParams(const double* p, std::size_t n) {
  if (n > kMostElements)
    host::FailAsf("parameters", "Method 4 reads at most %zu elements, [4 P1 P2 D U]", kMostElements);
  return ReadPathParams(p, n, 1);
}

void SemiGlobalSelection(PickState& s, const SemiGlobalParamsT& params) {
  if (s.verbose) {
    mexPrintf("Parameters: [%g, %g, %i, %g]\n", params.p1, params.p2, params.directions,
              params.uniqueness);
    PrintPickPeaks(s, CountPickPeaks(s));
  }
  LabelGridT g;
  LoadLabels(s, g);
  UninitVectorT<double> sum;
  if (s.verbose) mexPrintf("Summing path costs along %i directions...\n", params.directions);
  SumPathCosts(g, params.directions, params.p1, params.p2, sum);
  std::vector<std::size_t> chosen(g.Cells());
  ForBlocks(static_cast<std::size_t>(g.cols), [&](std::size_t c) {
    for (int r = 0; r < g.rows; ++r) {
      const std::size_t cell = g.Box(r, static_cast<int>(c));
      const std::size_t b = g.first[cell];
      const std::size_t e = g.first[cell + 1];
      chosen[cell] = b == e ? kRejectedLabel : ChooseLabel(g, sum, b, e, params.uniqueness);
    }
  });
  std::vector<ListNodeT*> removed;
  removed.reserve(g.Labels());

  // Nothing below allocates: the volume changes only from here on.
  int rejected = 0;
  for (int c = 0; c < g.cols; ++c)
    for (int r = 0; r < g.rows; ++r) {
      const std::size_t cell = g.Box(r, c);
      const std::size_t b = g.first[cell];
      const std::size_t e = g.first[cell + 1];
      if (b == e) continue;
      const std::size_t kept = chosen[cell];
      for (std::size_t j = b; j < e; ++j)
        if (j != kept) removed.push_back(g.node[j]);
      ListNodeT*& stored = s.Cell(g.r0 + r, g.c0 + c);
      if (kept == kRejectedLabel) {
        ++rejected;
        stored = nullptr;  // the stored form of an empty cell
        continue;
      }
      ListNodeT* winner = g.node[kept];
      Hyp(winner).flags |= FIXED;
      if (e - b == 1) continue;
      winner->next = winner;
      winner->prev = winner;
      stored = winner;
    }
  s.volume->spare = ListJoin(s.volume->spare, LinkNodes(removed, 0, removed.size()));
  if (s.verbose) {
    mexPrintf("Removing ambiguous matches (uniqueness %g)...\n", params.uniqueness);
    mexPrintf("\tin %i pixels\n", rejected);
    PrintPickPeaks(s, CountPickPeaks(s));
  }
}
