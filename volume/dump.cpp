#include "volume/dump.h"

namespace {

// Calls visit(cell index, node) for every hypothesis in volume order.
template <class Fn>
void EachHypothesis(const DisparityVolume& volume, Fn&& visit) {
  const std::size_t cells = CellCount(volume.dim1, volume.dim2);
  for (std::size_t i = 0; i < cells; ++i) {
    ListNodeT* const cell = volume.grid[i];
    if (cell == nullptr || cell == NULLL) continue;
    ListNodeT* node = cell;
    do {
      visit(i, node);
      node = node->next;
    } while (node != cell);
  }
}

}  // namespace

std::size_t HypothesisCount(const DisparityVolume& volume) {
  std::size_t n = 0;
  EachHypothesis(volume, [&n](std::size_t, ListNodeT*) { ++n; });
  return n;
}

void DumpVolume(const DisparityVolume& volume, double* rep) {
  const std::size_t rows = static_cast<std::size_t>(volume.dim1);
  EachHypothesis(volume, [rows, &rep](std::size_t cell, ListNodeT* node) {
    const HypothesisT& h = Hyp(node);
    *rep++ = static_cast<double>(cell % rows);
    *rep++ = static_cast<double>(cell / rows);
    *rep++ = h.disparity;
    *rep++ = h.value;
    *rep++ = h.flags;
  });
}
