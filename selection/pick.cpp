#include "selection/pick.h"

#include <climits>

#include "host/host.h"

void LoadPickState(PickState& s) {
  SortVolumeRange(s.volume->grid, s.M(), s.N(), &s.dmin, &s.dmax);
}

void PickPeaksT::AddCell(int count, int fixedCount) {
  if (count < min) min = count;
  if (count > max) max = count;
  total += count;
  ++cells;
  fixed += fixedCount;
}

void PickPeaksT::Add(const PickPeaksT& other) {
  if (other.min < min) min = other.min;
  if (other.max > max) max = other.max;
  total += other.total;
  cells += other.cells;
  fixed += other.fixed;
}

PickPeaksT CountPickPeaks(const PickState& s) {
  PickPeaksT peaks;
  const std::size_t count = s.Cells();
  for (std::size_t i = 0; i < count; ++i) {
    int n = 0;
    int fixed = 0;
    ListForEach(s.volume->grid[i], [&](ListNodeT* node) {
      ++n;
      if (Hyp(node).flags & FIXED) ++fixed;
    });
    if (n > 0) peaks.AddCell(n, fixed);
  }
  return peaks;
}

void PrintPickPeaks(const PickState& s, const PickPeaksT& peaks) {
  if (!s.verbose) return;
  if (peaks.max == -1)
    mexPrintf("No peaks found.\n");
  else
    mexPrintf("# of peaks: min, max, mean, fixed, total =%3i, %3i, %5.2f, %6i, %6i\n", peaks.min,
              peaks.max, static_cast<double>(peaks.total) / static_cast<double>(peaks.cells),
              peaks.fixed, static_cast<int>(peaks.total));
}

void ClearCandidates(PickState& s) {
  const std::size_t count = s.Cells();
  for (std::size_t i = 0; i < count; ++i)
    ListForEach(s.volume->grid[i], [](ListNodeT* node) {
      HypothesisT& h = Hyp(node);
      if (h.flags & CANDIDATE) h.flags &= ~(CANDIDATE | FIXED);
    });
}

void WinnerTakesAll(PickState& s) {
  const std::size_t count = s.Cells();
  for (std::size_t i = 0; i < count; ++i) {
    // Every hypothesis is a candidate once and none is one afterwards: the
    // first of the largest value is fixed (a tie keeps the smaller disparity).
    ListNodeT* best = nullptr;
    ListForEach(s.volume->grid[i], [&best](ListNodeT* node) {
      if (best == nullptr || Hyp(node).value > Hyp(best).value) best = node;
      Hyp(node).flags &= ~CANDIDATE;
    });
    if (best != nullptr) Hyp(best).flags |= FIXED;
  }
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
  PickParams params{};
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
  } else if (params.method == kSemiGlobalMethod) {
    params.present = true;
    params.semiGlobal = ReadSemiGlobalParams(p, n);
  }
  return params;
}

void SelectMatches(PickState& s, const PickParams& read) {
  // Methods 0 and 3 clear stale marks as they copy each scan line.
  if (read.method != 0 && read.method != 3) ClearCandidates(s);
  const PickParams params = MethodParams(read, s.N(), s.verbose != 0);
  switch (params.method) {
    case 0:
      ZoneMaximumSelection(s, params.iterationLimit, params.zoneRadius, params.rejectionDifference);
      break;
    case 2:
      if (s.verbose) PrintPickPeaks(s, CountPickPeaks(s));
      WinnerTakesAll(s);
      if (s.verbose) PrintPickPeaks(s, CountPickPeaks(s));
      break;
    case 3:
      LineSelection(s, params.repeatLimit, params.zoneRadius, params.competitorFactor);
      break;
    case kSemiGlobalMethod:
      SemiGlobalSelection(s, params.semiGlobal);
      break;
    default:
      mexPrintf("Unknown method %i\n", params.method);
      break;
  }
}
