#include "volume/merge.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// One group of a cell's sorted list: its first node and the running sums.
struct GroupT {
  ListNodeT* first;
  int k;
  double v;  // sum of values
  double w;  // sum of disparity * (1 + value)
};

GroupT OpenGroup(ListNodeT* node) {
  const HypothesisT& h = Hyp(node);
  const double value = h.value;
  return GroupT{node, 1, value, h.disparity * (1.0 + value)};
}

void CloseGroup(const GroupT& g) {
  HypothesisT& r = Hyp(g.first);
  if (g.k >= 2) {
    r.value = static_cast<float>(g.v / g.k);
    const double d = std::trunc(g.w / (g.k + g.v));
    // A weighted mean of the group's disparities. When the weights sum to
    // 0 it has no value, and a quotient beyond the int range cannot be
    // narrowed: R keeps its disparity then.
    if (std::isfinite(d) && d >= std::numeric_limits<std::int32_t>::min() &&
        d <= std::numeric_limits<std::int32_t>::max()) {
      const auto wide = static_cast<std::int32_t>(d);
      r.disparity = static_cast<std::int16_t>(static_cast<std::uint16_t>(wide & 0xFFFF));
    }
  }
  r.flags &= ~REMOVE;
}

void MarkGroups(ListNodeT* cell, double tolerance) {
  GroupT g = OpenGroup(cell);
  for (ListNodeT* node = cell->next; node != cell; node = node->next) {
    HypothesisT& h = Hyp(node);
    if (std::fabs(static_cast<double>(h.disparity) - Hyp(g.first).disparity) <= tolerance) {
      ++g.k;
      const double value = h.value;
      g.v += value;
      g.w += h.disparity * (1.0 + value);
      h.flags |= REMOVE;
    } else {
      CloseGroup(g);
      g = OpenGroup(node);
    }
  }
  CloseGroup(g);
}

}  // namespace

void MergeEqualHypotheses(DisparityVolume* volume, double tolerance, bool verbose) {
  if (verbose) mexPrintf("merging equal hypotheses...\n");
  const std::size_t count = CellCount(volume->dim1, volume->dim2);
  for (std::size_t i = 0; i < count; ++i)
    if (!ListEmpty(volume->grid[i])) MarkGroups(volume->grid[i], tolerance);
  for (std::size_t i = 0; i < count; ++i)
    volume->spare = ListJoin(volume->spare, ListRemoveFlagged(&volume->grid[i], REMOVE));
}

void UniteVolumes(DisparityVolume* first, DisparityVolume* second, bool verbose) {
  const std::size_t count = CellCount(first->dim1, first->dim2);
  bool firstHas = false;
  bool secondHas = false;
  for (std::size_t i = 0; i < count; ++i) {
    if (!ListEmpty(first->grid[i])) firstHas = true;
    if (ListEmpty(second->grid[i])) continue;  // nothing to move: neither cell is written
    secondHas = true;
    first->grid[i] = ListEmpty(first->grid[i]) ? second->grid[i] : ListJoin(first->grid[i], second->grid[i]);
    // Volume 2 must never be written back with nodes it no longer owns.
    second->grid[i] = nullptr;
  }
  first->spare = ListJoin(first->spare, second->spare);
  second->spare = NULLL;
  const bool both = firstHas && secondHas;
  if (both) SortVolume(first->grid, first->dim1, first->dim2);
  PrintPeakStatistics(CountPeaks(first->grid, count));
  if (both) MergeEqualHypotheses(first, kMergeTolerance, verbose);
  if (verbose) {
    std::int16_t dmin, dmax;
    DisparityRange(&dmin, &dmax, first->grid, first->dim1, first->dim2);
    mexPrintf("Disparity range: (%g, %g)\n", static_cast<double>(dmin), static_cast<double>(dmax));
    mexPrintf("hello 00?\n");
    PrintPeakStatistics(CountPeaks(first->grid, count));
  }
}
