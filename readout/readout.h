// Reading the accepted matches out of a disparity volume, and its release.
#pragma once

#include "volume/volume.h"

// With `verbose`: ListCheck every cell, print a warning for each damaged
// one and the peak statistics line ("fixed" counts pixels holding a FIXED
// hypothesis). Changes nothing; prints nothing without `verbose`.
void CheckVolumeLists(const DisparityVolume& volume, bool verbose);

// Prints one warning (whether verbose or not) when some pixel holds more
// than one FIXED hypothesis. Changes nothing.
void WarnMultipleFixed(const DisparityVolume& volume, bool verbose);

// Fills the dim1 x dim2 column-major maps: pixel (r, c) gets the disparity
// and the value of the first FIXED hypothesis of its cell, or 0 and -1 when
// there is none. Cells are expected sorted, so with several FIXED
// hypotheses the smallest disparity wins.
void ReadOutMaps(const DisparityVolume& volume, bool verbose, double* disparities,
                 double* correlations);

// Frees every node (spare ones included) and the grid, then zeroes the
// handle, so that no later call takes it for a volume.
void DisposeVolume(HeldVolume* volume, bool verbose);
