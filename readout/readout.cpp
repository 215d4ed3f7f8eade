#include "readout/readout.h"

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

void ReadOutMaps(const DisparityVolume& volume, bool verbose, double* disparities,
                 double* correlations) {
  WarnMultipleFixed(volume, verbose);
  // Map element r + c*dim1 is pixel (r, c), which is also its cell index.
  const std::size_t count = CellCount(volume.dim1, volume.dim2);
  for (std::size_t i = 0; i < count; ++i) {
    ListNodeT* cell = volume.grid[i];
    ListNodeT* match = ListFind(cell, cell, IsFixed);
    if (match != NULLL) {
      disparities[i] = Hyp(match).disparity;
      correlations[i] = Hyp(match).value;
    } else {
      disparities[i] = 0.0;
      correlations[i] = -1.0;
    }
  }
}

void DisposeVolume(HeldVolume* volume, bool verbose) {
  if (verbose) mexPrintf("Disposing disparity volume...\n");
  const int freed = FreeVolume(&volume->v);
  volume->Forget();
  if (verbose) mexPrintf("deleting %i items\n", freed);
  ClearHandle(volume->handle());
  if (verbose) mexPrintf("Done.\n");
}
