#include "readout/readout.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "volume/volume.h"

namespace {

const char* ListDamage(int code) {
  switch (code) {
    case 1: return "Warning: wild successor in list\n";
    case 2: return "Warning: list too long (forward run)\n";
    case 3: return "Warning: forward and backward chains diverge in list\n";
    case 10: return "Warning: NULLL is corrupted\n";
    case -1: return "Warning: wild predecessor in list\n";
    case -2: return "Warning: list too long (backward run)\n";
    default: return nullptr;
  }
}

// Reads the cells of block b into the maps: pixel i gets the disparity and
// value of the first FIXED hypothesis of cell i, or 0 and -1. True when a
// cell holds more than one.
bool ReadOutBlock(ListNodeT* const* grid, std::size_t count, std::size_t b, double* disparities,
                  double* correlations) {
  bool several = false;
  for (std::size_t i = BlockBegin(b); i < BlockEnd(b, count); ++i) {
    ListNodeT* match = nullptr;
    ListForEach(grid[i], [&](ListNodeT* node) {
      if (!(Hyp(node).flags & FIXED)) return;
      if (match == nullptr)
        match = node;
      else
        several = true;
    });
    if (match != nullptr) {
      disparities[i] = Hyp(match).disparity;
      correlations[i] = Hyp(match).value;
    } else {
      disparities[i] = 0.0;
      correlations[i] = -1.0;
    }
  }
  return several;
}

void ForgetReleased(HeldVolume* volume) {
  volume->Forget();
  ClearHandle(volume->handle());
}

}  // namespace

void CheckVolumeLists(const DisparityVolume& volume, bool verbose) {
  if (!verbose) return;
  const std::size_t count = CellCount(volume.dim1, volume.dim2);
  PeakStatisticsT stats;
  for (std::size_t i = 0; i < count; ++i) {
    ListNodeT* cell = volume.grid[i];
    if (const char* warning = ListDamage(ListCheck(cell))) mexPrintf("%s", warning);
    AddPeakCell(&stats, ListLength(cell), ListFind(cell, cell, IsFixed) != NULLL);
  }
  PrintPeakStatistics(stats);
}

void WarnMultipleFixed(const DisparityVolume& volume, bool verbose) {
  if (verbose) mexPrintf("Checking multiple FIXED hypotheses...\n");
  const std::size_t count = CellCount(volume.dim1, volume.dim2);
  for (std::size_t i = 0; i < count; ++i) {
    int fixed = 0;
    ListForEach(volume.grid[i], [&fixed](ListNodeT* node) {
      if (Hyp(node).flags & FIXED) ++fixed;
    });
    if (fixed > 1) {
      mexPrintf("Warning: Multiple FIXED hypotheses found!\n");
      return;
    }
  }
}

void SortAndRange(const DisparityVolume& volume, std::int16_t* smallest, std::int16_t* largest,
                  int threads, GatheredNodes* nodes) {
  const std::size_t count = CellCount(volume.dim1, volume.dim2);
  ListNodeT** grid = volume.grid;
  // Per block: its smallest and largest disparity, kept in locals while the
  // block is walked (neighbouring blocks' entries share a cache line).
  std::vector<std::int16_t> lo(CellBlocks(count), 32767);
  std::vector<std::int16_t> hi(lo.size(), -32767);
  auto block = [&](std::size_t b) {
    std::int16_t low = 32767, high = -32767;
    for (std::size_t i = BlockBegin(b); i < BlockEnd(b, count); ++i) {
      if (ListEmpty(grid[i])) continue;
      ListNodeT* cell = grid[i] = ListSort(grid[i], DisparityLess);
      low = std::min(low, Hyp(cell).disparity);
      high = std::max(high, Hyp(cell->prev).disparity);
    }
    lo[b] = low;
    hi[b] = high;
  };
  if (nodes == nullptr) {
    ForCellBlocks(count, block, threads);
  } else {
    // The spare list is walked beside the sort, as the first piece.
    ForBlocks(
        lo.size() + 1,
        [&](std::size_t piece) {
          if (piece == 0)
            nodes->GatherSpare(volume.spare);
          else
            block(piece - 1);
        },
        threads);
  }
  *smallest = lo.empty() ? 32767 : *std::min_element(lo.begin(), lo.end());
  *largest = hi.empty() ? -32767 : *std::max_element(hi.begin(), hi.end());
}

void ReadOutMaps(const DisparityVolume& volume, bool verbose, double* disparities,
                 double* correlations, int threads, GatheredNodes* nodes) {
  if (verbose) mexPrintf("Checking multiple FIXED hypotheses...\n");
  // Map element r + c*dim1 is pixel (r, c), which is also its cell index.
  // One walk of each cell gives its first FIXED hypothesis and whether it
  // holds another one; the warning, one line for the whole grid, is
  // printed here afterwards (workers never call the host).
  const std::size_t count = CellCount(volume.dim1, volume.dim2);
  ListNodeT* const* grid = volume.grid;
  std::atomic<bool> multiple{false};
  auto block = [&](std::size_t b) {
    if (ReadOutBlock(grid, count, b, disparities, correlations)) multiple = true;
    if (nodes != nullptr) nodes->GatherBlock(grid, count, b);
  };
  ForCellBlocks(count, block, threads);
  if (multiple) mexPrintf("Warning: Multiple FIXED hypotheses found!\n");
}

void ReadOutAndDispose(HeldVolume* volume, double* disparities, double* correlations,
                       int threads) {
  ListNodeT** grid = volume->v.grid;
  const std::size_t count = CellCount(volume->v.dim1, volume->v.dim2);
  std::atomic<bool> multiple{false};
  WalkCellsAndFree(
      &volume->v,
      [&](std::size_t b) {
        for (std::size_t i = BlockBegin(b); i < BlockEnd(b, count); ++i)
          if (!ListEmpty(grid[i])) grid[i] = ListSort(grid[i], DisparityLess);
        if (ReadOutBlock(grid, count, b, disparities, correlations)) multiple = true;
      },
      threads);
  ForgetReleased(volume);
  if (multiple) mexPrintf("Warning: Multiple FIXED hypotheses found!\n");
}

void DisposeVolume(HeldVolume* volume, bool verbose, GatheredNodes* nodes) {
  if (verbose) mexPrintf("Disposing disparity volume...\n");
  const int freed = nodes != nullptr ? FreeGathered(&volume->v, nodes) : FreeVolume(&volume->v);
  ForgetReleased(volume);
  if (verbose) mexPrintf("deleting %i items\n", freed);
  if (verbose) mexPrintf("Done.\n");
}
