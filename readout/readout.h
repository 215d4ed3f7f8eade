// Reading the accepted matches out of a disparity volume, and its release.
#pragma once

#include <cstdint>

#include "volume/volume.h"

// With `verbose`: ListCheck every cell, print a warning for each damaged
// one and the peak statistics line ("fixed" counts pixels holding a FIXED
// hypothesis). Changes nothing; prints nothing without `verbose`.
void CheckVolumeLists(const DisparityVolume& volume, bool verbose);

// Prints one warning (whether verbose or not) when some pixel holds more
// than one FIXED hypothesis. Changes nothing.
void WarnMultipleFixed(const DisparityVolume& volume, bool verbose);

// SortVolume and DisparityRange in one walk of the grid: every cell sorted
// by disparity, then the smallest first and the largest last disparity of
// the cells (32767 and -32767 without hypotheses). Blocks of cells are
// shared among `threads` workers (0: host::WorkerThreads()); the lists and
// the range do not depend on their number. With `nodes`, the spare list's
// addresses are gathered into it beside the sort.
void SortAndRange(const DisparityVolume& volume, std::int16_t* smallest, std::int16_t* largest,
                  int threads = 0, GatheredNodes* nodes = nullptr);

// WarnMultipleFixed, then fills the dim1 x dim2 column-major maps: pixel
// (r, c) gets the disparity and the value of the first FIXED hypothesis of
// its cell, or 0 and -1 when there is none. Cells are expected sorted, so
// with several FIXED hypotheses the smallest disparity wins. Both in one
// walk of the cells, shared among `threads` workers (0:
// host::WorkerThreads()); maps and printed lines do not depend on their
// number. With `nodes`, each block's addresses are gathered into it in the
// same walk.
void ReadOutMaps(const DisparityVolume& volume, bool verbose, double* disparities,
                 double* correlations, int threads = 0, GatheredNodes* nodes = nullptr);

// cubetomap's work without its verbose lines, in one walk of the cells
// shared among `threads` workers (0: host::WorkerThreads()): every cell
// sorted and read out into the maps as ReadOutMaps does, and the volume
// released as DisposeVolume does (its nodes freed as the walk goes on, the
// spare list's beside it); then the warning of WarnMultipleFixed when it
// applies. The maps and the line do not depend on the number of workers.
void ReadOutAndDispose(HeldVolume* volume, double* disparities, double* correlations,
                       int threads = 0);

// Frees every node (spare ones included) and the grid, then zeroes the
// handle, so that no later call takes it for a volume. With `nodes`, the
// addresses gathered there from every piece of the volume are freed
// instead of walking the lists again.
void DisposeVolume(HeldVolume* volume, bool verbose, GatheredNodes* nodes = nullptr);
