#pragma once

#include <cstddef>

#include "volume/volume.h"

// Appends one hypothesis per column of the 5-row representation `rep`
// (column-major: row, column, disparity, value, flags) to its pixel's list.
// Coordinates and disparities are rounded half away from zero, the disparity
// then narrowed to its low 16 bits; flags are truncated and masked with
// USER_FLAGS. A column is skipped when its value is not above -1, its pixel
// lies outside the grid, or a number it needs is not finite or not in the
// int range. Spare nodes are reused before any allocation. Cells are not
// sorted here.
void FillVolume(DisparityVolume* volume, const double* rep, std::size_t columns);
