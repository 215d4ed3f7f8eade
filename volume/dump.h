// A volume back to the 5-row representation that cubefill reads.
#pragma once

#include <cstddef>

#include "volume/volume.h"

// The number of hypotheses in the cells of the volume (stored form or not).
std::size_t HypothesisCount(const DisparityVolume& volume);

// Column after column of `rep` (5 x HypothesisCount doubles, column-major):
// row, column (from 0), disparity, value and flags of every hypothesis, in
// volume order: cells column-major (pixel (r, c) is cell c * dim1 + r),
// each cell in list order. Empty cells may be null or NULLL; nothing is
// changed.
void DumpVolume(const DisparityVolume& volume, double* rep);
