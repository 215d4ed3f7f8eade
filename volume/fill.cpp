#include "volume/fill.h"

#include <climits>
#include <cstdint>
#include <new>
#include <vector>

namespace {

// One column read as the representation's rules say, or false when the
// column is to be skipped.
struct ColumnT {
  std::size_t cell;
  std::int16_t disparity;
  std::int32_t flags;
  float value;
};

bool ReadColumn(const double* col, int dim1, int dim2, ColumnT* out) {
  const double value = col[3];
  if (!(value > -1.0)) return false;
  long long r, c, d, f;
  if (!host::RoundHalfAway(col[0], 0, dim1 - 1LL, &r)) return false;
  if (!host::RoundHalfAway(col[1], 0, dim2 - 1LL, &c)) return false;
  if (!host::RoundHalfAway(col[2], INT_MIN, INT_MAX, &d)) return false;
  if (!host::TruncateToInt(col[4], INT_MIN, INT_MAX, &f)) return false;
  out->cell = CellIndex(static_cast<int>(r), static_cast<int>(c), dim1);
  // Two's complement narrowing: the disparity's low 16 bits.
  out->disparity = static_cast<std::int16_t>(static_cast<std::uint16_t>(d & 0xFFFF));
  out->flags = static_cast<std::int32_t>(f) & USER_FLAGS;
  out->value = static_cast<float>(value);
  return true;
}

// The node is made first: a failure leaves the cell as it was stored.
void Append(DisparityVolume* volume, const ColumnT& h) {
  ListNodeT* node = NewHypothesis(h.disparity, h.value, h.flags, &volume->spare);
  ListNodeT*& cell = volume->grid[h.cell];
  if (cell == nullptr) cell = NULLL;
  ListAppend(&cell, node);
}

// The new hypotheses of one cell, in column order.
struct PackedT {
  std::int16_t disparity;
  std::int8_t flags;
  float value;
};

// Appends cell after cell instead of column after column: candidates
// usually come one per pixel at a time, so that a cell's nodes would lie a
// whole grid's worth of nodes apart, and every append and the sort after it
// would miss the cache. Within a cell the column order is kept, and spare
// nodes are still taken before any new one, in spare-list order: the lists
// are the same as column-by-column appending makes, only which node holds
// which hypothesis differs. False when there is no memory for the grouping.
bool FillByCell(DisparityVolume* volume, const double* rep, std::size_t columns) {
  const std::size_t cells = CellCount(volume->dim1, volume->dim2);
  if (columns > UINT32_MAX || cells > UINT32_MAX) return false;
  std::vector<std::uint32_t> start;
  std::vector<PackedT> packed;
  try {
    start.assign(cells + 1, 0);
    std::size_t taken = 0;
    ColumnT h;
    for (std::size_t k = 0; k < columns; ++k)
      if (ReadColumn(rep + 5 * k, volume->dim1, volume->dim2, &h)) {
        ++start[h.cell + 1];
        ++taken;
      }
    packed.resize(taken);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (std::size_t i = 0; i < cells; ++i) start[i + 1] += start[i];
  std::vector<std::uint32_t>& next = start;  // becomes each cell's end
  ColumnT h;
  for (std::size_t k = 0; k < columns; ++k)
    if (ReadColumn(rep + 5 * k, volume->dim1, volume->dim2, &h))
      packed[next[h.cell]++] = {h.disparity, static_cast<std::int8_t>(h.flags), h.value};
  // next[i] is now the end of cell i, and so the start of cell i + 1.
  std::size_t p = 0;
  for (std::size_t i = 0; i < cells; ++i)
    for (; p < next[i]; ++p) Append(volume, {i, packed[p].disparity, packed[p].flags, packed[p].value});
  return true;
}

}  // namespace

void FillVolume(DisparityVolume* volume, const double* rep, std::size_t columns) {
  // Small representations gain nothing from the grouping.
  if (columns >= 4096 && FillByCell(volume, rep, columns)) return;
  ColumnT h;
  for (std::size_t k = 0; k < columns; ++k)
    if (ReadColumn(rep + 5 * k, volume->dim1, volume->dim2, &h)) Append(volume, h);
}
