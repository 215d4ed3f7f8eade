#include "volume/volume.h"

#include "volume/registry.h"

#include "host/workers.h"
#include "lists/nodepool.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

ListNodeT* ReadAddress(const double* element) {
  ListNodeT* p;
  std::memcpy(&p, element, sizeof p);
  return p;
}

void WriteAddress(double* element, ListNodeT* p) {
  std::memset(element, 0, sizeof(double));
  std::memcpy(element, &p, sizeof p);
}

bool IsSize(double x) { return x >= 0.0 && x <= INT_MAX && x == std::trunc(x); }

// PutVolume's writing of the handle, without the pass over the cells.
void WriteHandle(mxArray* handle, ListNodeT** grid, ListNodeT* spare, int dim1, int dim2) {
  double* e = mxGetPr(handle);
  std::memset(&e[0], 0, sizeof(double));
  std::memcpy(&e[0], &grid, sizeof grid);
  e[1] = kVolumeMarker;
  e[2] = dim1;
  e[3] = dim2;
  WriteAddress(&e[4], spare == NULLL ? nullptr : spare);
  e[5] = 0.0;
  VolumeRegistryUpdate(grid, spare == NULLL ? nullptr : spare);
}

}  // namespace

int IsVolume(const mxArray* handle) {
  if (!host::IsRealDoubleMatrix(handle) || mxGetM(handle) != 2 || mxGetN(handle) != 3) return 0;
  const double* e = mxGetPr(handle);
  if (e[1] != kVolumeMarker) return 0;
  if (!IsSize(e[2]) || !IsSize(e[3])) return 0;
  // Only a volume alive in this process, exactly as its last call left it.
  return VolumeRegistryMatches(ReadAddress(&e[0]), static_cast<int>(e[2]),
                               static_cast<int>(e[3]), ReadAddress(&e[4]));
}

void RegisterVolume(ListNodeT** grid, int dim1, int dim2) {
  VolumeRegistryAdd(grid, dim1, dim2, nullptr);
}

DisparityVolume StoredVolume(const mxArray* handle) {
  const double* e = mxGetPr(handle);
  DisparityVolume v;
  std::memcpy(&v.grid, &e[0], sizeof v.grid);
  v.spare = ReadAddress(&e[4]);
  v.dim1 = static_cast<int>(e[2]);
  v.dim2 = static_cast<int>(e[3]);
  return v;
}

void GetVolume(const mxArray* handle, ListNodeT*** grid, ListNodeT** spare, int* dim1, int* dim2) {
  const DisparityVolume v = StoredVolume(handle);
  GridFromNull(v.grid, CellCount(v.dim1, v.dim2));
  *grid = v.grid;
  *spare = v.spare == nullptr ? NULLL : v.spare;
  *dim1 = v.dim1;
  *dim2 = v.dim2;
}

void PutVolume(mxArray* handle, ListNodeT** grid, ListNodeT* spare, int dim1, int dim2) {
  GridToNull(grid, CellCount(dim1, dim2));
  WriteHandle(handle, grid, spare, dim1, dim2);
}

void PutEmptyVolume(mxArray* handle, ListNodeT** grid, int dim1, int dim2) {
  WriteHandle(handle, grid, NULLL, dim1, dim2);
}

void GridFromNull(ListNodeT** cells, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (cells[i] == nullptr) cells[i] = NULLL;
}

void GridToNull(ListNodeT** cells, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (cells[i] == NULLL) cells[i] = nullptr;
}

// Cells are independent: a large grid is sorted in blocks on worker threads
// (the sort only relinks the nodes of its own cell), with the same lists as
// the plain loop.
void SortVolume(ListNodeT** grid, int dim1, int dim2) {
  const std::size_t count = CellCount(dim1, dim2);
  ForCellBlocks(count, [&](std::size_t b) {
    for (std::size_t i = BlockBegin(b); i < BlockEnd(b, count); ++i)
      if (!ListEmpty(grid[i])) grid[i] = ListSort(grid[i], DisparityLess);
  });
}

void SortVolumeRange(ListNodeT** grid, int dim1, int dim2, std::int16_t* smallest,
                     std::int16_t* largest) {
  const std::size_t count = CellCount(dim1, dim2);
  // Per block, written once at its end: min and max do not depend on the
  // order the blocks are done in.
  std::vector<std::int16_t> lo(CellBlocks(count), 32767);
  std::vector<std::int16_t> hi(CellBlocks(count), -32767);
  ForCellBlocks(count, [&](std::size_t b) {
    const std::size_t end = std::min(count, (b + 1) * kCellBlock);
    std::int16_t low = 32767;
    std::int16_t high = -32767;
    for (std::size_t i = b * kCellBlock; i < end; ++i) {
      if (ListEmpty(grid[i])) continue;
      grid[i] = ListSort(grid[i], DisparityLess);
      low = std::min(low, Hyp(grid[i]).disparity);
      high = std::max(high, Hyp(grid[i]->prev).disparity);
    }
    lo[b] = low;
    hi[b] = high;
  });
  *smallest = lo.empty() ? 32767 : *std::min_element(lo.begin(), lo.end());
  *largest = hi.empty() ? -32767 : *std::max_element(hi.begin(), hi.end());
}

void DisparityRange(std::int16_t* smallest, std::int16_t* largest, ListNodeT** grid, int dim1,
                    int dim2) {
  std::int16_t lo = 32767;
  std::int16_t hi = -32767;
  const std::size_t count = CellCount(dim1, dim2);
  for (std::size_t i = 0; i < count; ++i) {
    ListNodeT* cell = grid[i];
    if (ListEmpty(cell)) continue;
    if (Hyp(cell).disparity < lo) lo = Hyp(cell).disparity;
    if (Hyp(cell->prev).disparity > hi) hi = Hyp(cell->prev).disparity;
  }
  *smallest = lo;
  *largest = hi;
}

int ReportListError(int code) { host::Failf("ListError: %i", code); }

int AddressLess(ListNodeT* a, ListNodeT* b) {
  return reinterpret_cast<std::uintptr_t>(a) < reinterpret_cast<std::uintptr_t>(b) ? 1 : 0;
}

int DisparityLess(ListNodeT* a, ListNodeT* b) {
  return Hyp(a).disparity < Hyp(b).disparity ? 1 : 0;
}

void ReleaseGrid(ListNodeT** grid) {
  VolumeRegistryRemove(grid);
  std::free(grid);
}

void ClearHandle(mxArray* handle) {
  double* e = mxGetPr(handle);
  for (int i = 0; i < 6; ++i) e[i] = 0.0;
}

namespace {

// Appends the nodes of `list` to the batch. False when the memory for them
// is not there.
bool Gather(ListNodeT* list, NodeBatch* batch) {
  bool room = true;
  ListForEach(list, [&](ListNodeT* node) {
    if (!room) return;
    if (batch->count == batch->capacity) {
      const std::size_t grown = batch->capacity == 0 ? 256 : 2 * batch->capacity;
      void* more = std::realloc(batch->nodes, grown * sizeof *batch->nodes);
      if (more == nullptr) {
        room = false;
        return;
      }
      batch->nodes = static_cast<void**>(more);
      batch->capacity = grown;
    }
    batch->nodes[batch->count++] = node;
  });
  return room;
}

// Frees the nodes of a batch: the pool's in runs of one slab, the others
// (heap blocks) one by one.
void FreeBatch(NodeBatch* batch) {
  const std::size_t others = NodePoolGiveMany(batch->nodes, batch->count);
  for (std::size_t i = 0; i < others; ++i) std::free(batch->nodes[i]);
}

// The release without memory for the addresses: node by node, list by list.
int FreeVolumeByList(DisparityVolume* volume) {
  const std::size_t count = CellCount(volume->dim1, volume->dim2);
  int n = ListLength(volume->spare);
  ListDestroy(&volume->spare, ListFreeNode);
  for (std::size_t i = 0; i < count; ++i) {
    n += ListLength(volume->grid[i]);
    ListForEach(volume->grid[i], ListFreeNode);
  }
  return n;
}

}  // namespace

GatheredNodes::GatheredNodes(std::size_t cells) : batches_(CellBlocks(cells) + 1) {}

GatheredNodes::~GatheredNodes() {
  for (NodeBatch& batch : batches_) std::free(batch.nodes);
}

void GatheredNodes::GatherSpare(ListNodeT* spare) {
  if (!Gather(spare, &batches_.back())) complete_ = false;
}

void GatheredNodes::GatherBlock(ListNodeT* const* grid, std::size_t cells, std::size_t b) {
  for (std::size_t i = BlockBegin(b); i < BlockEnd(b, cells); ++i)
    if (!ListEmpty(grid[i]) && !Gather(grid[i], &batches_[b])) {
      complete_ = false;
      return;
    }
}

// The nodes are freed in no particular order: the lists are walked on
// worker threads, block by block of cells, and what they hold is released
// afterwards on this thread (the node pool is not shared between threads).
// The order cannot be seen from outside: the pool never hands a released
// node out again, a slab goes back to the heap when its last node is
// released, which by the end of the release is the same set of slabs
// whatever the order, the number freed does not depend on it, and the
// addresses that later heap blocks get are no part of any result (a
// handle's address elements carry no meaning as numbers). An order by
// address cost a sort of every node and did not buy anything.
int FreeVolume(DisparityVolume* volume) {
  const std::size_t cells = CellCount(volume->dim1, volume->dim2);
  GatheredNodes nodes(cells);
  // The spare list, often most of the nodes after a selection and walked
  // by one worker, is the first piece taken, so that the blocks of cells
  // run beside it.
  ForBlocks(CellBlocks(cells) + 1, [&](std::size_t piece) {
    if (piece == 0)
      nodes.GatherSpare(volume->spare);
    else
      nodes.GatherBlock(volume->grid, cells, piece - 1);
  });
  return FreeGathered(volume, &nodes);
}

int FreeGathered(DisparityVolume* volume, GatheredNodes* nodes) {
  std::size_t n = 0;
  if (nodes->complete_) {
    for (NodeBatch& batch : nodes->batches_) {
      FreeBatch(&batch);
      n += batch.count;
    }
  } else {
    n = static_cast<std::size_t>(FreeVolumeByList(volume));
  }
  // The cells are not emptied: the grid goes with the nodes, and writing
  // every cell would make a grid resident that was never touched.
  ReleaseGrid(volume->grid);
  volume->grid = nullptr;
  volume->spare = NULLL;
  return static_cast<int>(n);
}

HeldVolume::HeldVolume(const mxArray* handle) : handle_(const_cast<mxArray*>(handle)) {
  v = StoredVolume(handle_);
  if (v.spare == nullptr) v.spare = NULLL;
}

HeldVolume::~HeldVolume() {
  if (held_) WriteHandle(handle_, v.grid, v.spare, v.dim1, v.dim2);
}

void HeldVolume::Put() {
  WriteHandle(handle_, v.grid, v.spare, v.dim1, v.dim2);
  held_ = false;
}

void AddPeakCell(PeakStatisticsT* stats, int length, bool hasFixed) {
  if (length == 0) return;
  if (hasFixed) ++stats->fixed;
  if (length < stats->min) stats->min = length;
  if (length > stats->max) stats->max = length;
  stats->total += length;
  ++stats->cells;
}

PeakStatisticsT CountPeaks(ListNodeT* const* grid, std::size_t count) {
  PeakStatisticsT stats;
  for (std::size_t i = 0; i < count; ++i) {
    ListNodeT* cell = grid[i];
    AddPeakCell(&stats, ListLength(cell), ListFind(cell, cell, IsFixed) != NULLL);
  }
  return stats;
}

void PrintPeakStatistics(const PeakStatisticsT& stats) {
  // 0 / 0 would print with the sign the processor happens to give it.
  const double mean = stats.cells > 0 ? static_cast<double>(stats.total) / stats.cells
                                      : std::numeric_limits<double>::quiet_NaN();
  mexPrintf("# of peaks: min, max, mean, fixed, total = %i, %i, %g, %i, %lld\n", stats.min,
            stats.max, mean, stats.fixed, stats.total);
}
