#include "volume/volume.h"

#include "volume/registry.h"

#include "host/workers.h"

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
  constexpr std::size_t kBlock = 4096;
  const std::size_t blocks = (count + kBlock - 1) / kBlock;
  const int workers = blocks < 16 ? 1 : static_cast<int>(std::min<std::size_t>(
                                            static_cast<std::size_t>(host::WorkerThreads()), blocks));
  std::atomic<std::size_t> next{0};
  auto work = [&](int) {
    for (std::size_t b = next.fetch_add(1); b < blocks; b = next.fetch_add(1)) {
      const std::size_t end = std::min(count, (b + 1) * kBlock);
      for (std::size_t i = b * kBlock; i < end; ++i)
        if (!ListEmpty(grid[i])) grid[i] = ListSort(grid[i], DisparityLess);
    }
  };
  if (workers == 1)
    work(0);
  else
    host::WorkerPool::Instance().Run(workers, work);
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

// Frees n distinct node addresses in ascending order. Heap nodes lie close
// together, so a bitmap over the span of the addresses (one bit per
// alignment step) usually sorts them in one pass with few cache misses;
// a sparse set goes through a least-significant-digit radix sort, or
// std::sort in place when no scratch memory is left.
void FreeAscending(std::uintptr_t* a, std::size_t n) {
  if (n == 0) return;
  std::uintptr_t lo = a[0];
  for (std::size_t i = 1; i < n; ++i) lo = std::min(lo, a[i]);
  std::uintptr_t differ = 0;
  for (std::size_t i = 0; i < n; ++i) differ |= a[i] - lo;
  const int step = differ == 0 ? 0 : __builtin_ctzll(differ);
  std::uintptr_t span = 0;  // the largest offset in alignment steps
  for (std::size_t i = 0; i < n; ++i) span = std::max(span, (a[i] - lo) >> step);
  auto release = [](std::uintptr_t address) {
    ListFreeNode(reinterpret_cast<ListNodeT*>(address));
  };

  const std::uintptr_t words = span / 64 + 1;
  if (words <= n) {  // at most 8 bytes of bitmap per node
    auto* bits = static_cast<std::uint64_t*>(std::calloc(words, sizeof(std::uint64_t)));
    if (bits != nullptr) {
      for (std::size_t i = 0; i < n; ++i) {
        const std::uintptr_t k = (a[i] - lo) >> step;
        bits[k / 64] |= std::uint64_t{1} << (k % 64);
      }
      for (std::uintptr_t w = 0; w < words; ++w)
        for (std::uint64_t word = bits[w]; word != 0; word &= word - 1) {
          const std::uintptr_t k = w * 64 + static_cast<std::uintptr_t>(__builtin_ctzll(word));
          release(lo + (k << step));
        }
      std::free(bits);
      return;
    }
  }

  auto* scratch = static_cast<std::uintptr_t*>(std::malloc(n * sizeof *a));
  if (scratch == nullptr) {
    std::sort(a, a + n);
  } else {
    constexpr int kDigitBits = 11;
    constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
    std::vector<std::size_t> start(kBuckets + 1);
    std::uintptr_t* from = a;
    std::uintptr_t* to = scratch;
    for (int shift = step; shift < 64 && (differ >> shift) != 0; shift += kDigitBits) {
      std::fill(start.begin(), start.end(), 0);
      for (std::size_t i = 0; i < n; ++i)
        ++start[(((from[i] - lo) >> shift) & (kBuckets - 1)) + 1];
      for (std::size_t b = 1; b <= kBuckets; ++b) start[b] += start[b - 1];
      for (std::size_t i = 0; i < n; ++i)
        to[start[((from[i] - lo) >> shift) & (kBuckets - 1)]++] = from[i];
      std::swap(from, to);
    }
    if (from != a) std::copy(from, from + n, a);
    std::free(scratch);
  }
  for (std::size_t i = 0; i < n; ++i) release(a[i]);
}

// Appends the addresses of the nodes of `list` to *nodes (capacity grown by
// doubling). False when the memory for them is not there.
bool GatherNodes(ListNodeT* list, std::uintptr_t** nodes, std::size_t* count,
                 std::size_t* capacity) {
  bool room = true;
  ListForEach(list, [&](ListNodeT* node) {
    if (!room) return;
    if (*count == *capacity) {
      const std::size_t grown = *capacity == 0 ? 4096 : 2 * *capacity;
      void* more = std::realloc(*nodes, grown * sizeof **nodes);
      if (more == nullptr) {
        room = false;
        return;
      }
      *nodes = static_cast<std::uintptr_t*>(more);
      *capacity = grown;
    }
    (*nodes)[(*count)++] = reinterpret_cast<std::uintptr_t>(node);
  });
  return room;
}

// The release through the list library alone, when no memory is left for
// the address array: pooled into one list, sorted by address, freed.
int FreeVolumeByList(DisparityVolume* volume) {
  const std::size_t count = CellCount(volume->dim1, volume->dim2);
  ListNodeT* all = volume->spare;
  for (std::size_t i = 0; i < count; ++i)
    if (!ListEmpty(volume->grid[i])) all = ListJoin(all, volume->grid[i]);
  all = ListSort(all, AddressLess);
  int n = ListLength(all);
  ListDestroy(&all, ListFreeNode);
  return n;
}

}  // namespace

// Nodes are freed in ascending address order, as a list sort by AddressLess
// would give, but sorted as an array of addresses: a merge sort of ten
// million scattered nodes spends its time on cache misses.
int FreeVolume(DisparityVolume* volume) {
  const std::size_t cells = CellCount(volume->dim1, volume->dim2);
  std::uintptr_t* nodes = nullptr;
  std::size_t count = 0, capacity = 0;
  bool gathered = GatherNodes(volume->spare, &nodes, &count, &capacity);
  for (std::size_t i = 0; gathered && i < cells; ++i)
    gathered = GatherNodes(volume->grid[i], &nodes, &count, &capacity);
  int n;
  // The cells are not emptied: the grid goes with the nodes, and writing
  // every cell would make a grid resident that was never touched.
  if (gathered) {
    FreeAscending(nodes, count);
    n = static_cast<int>(count);
  } else {
    n = FreeVolumeByList(volume);
  }
  std::free(nodes);
  ReleaseGrid(volume->grid);
  volume->grid = nullptr;
  volume->spare = NULLL;
  return n;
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
