#include "volume/fill.h"

#include <climits>

void FillVolume(DisparityVolume* volume, const double* rep, std::size_t columns) {
  for (std::size_t k = 0; k < columns; ++k) {
    const double* col = rep + 5 * k;
    const double value = col[3];
    if (!(value > -1.0)) continue;
    long long r, c, d, f;
    if (!host::RoundHalfAway(col[0], 0, volume->dim1 - 1LL, &r)) continue;
    if (!host::RoundHalfAway(col[1], 0, volume->dim2 - 1LL, &c)) continue;
    if (!host::RoundHalfAway(col[2], INT_MIN, INT_MAX, &d)) continue;
    if (!host::TruncateToInt(col[4], INT_MIN, INT_MAX, &f)) continue;
    // Two's complement narrowing: the disparity's low 16 bits.
    const auto disparity = static_cast<std::int16_t>(static_cast<std::uint16_t>(d & 0xFFFF));
    ListNodeT* node = NewHypothesis(disparity, value, static_cast<std::int32_t>(f) & USER_FLAGS,
                                    &volume->spare);
    ListNodeT** cell =
        &volume->grid[CellIndex(static_cast<int>(r), static_cast<int>(c), volume->dim1)];
    ListAppend(cell, node);
  }
}
