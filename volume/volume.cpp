#include "volume/volume.h"

#include "volume/registry.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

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

void GetVolume(const mxArray* handle, ListNodeT*** grid, ListNodeT** spare, int* dim1, int* dim2) {
  const double* e = mxGetPr(handle);
  std::memcpy(grid, &e[0], sizeof *grid);
  *spare = ReadAddress(&e[4]);
  *dim1 = static_cast<int>(e[2]);
  *dim2 = static_cast<int>(e[3]);
  GridFromNull(*grid, CellCount(*dim1, *dim2));
  if (*spare == nullptr) *spare = NULLL;
}

void PutVolume(mxArray* handle, ListNodeT** grid, ListNodeT* spare, int dim1, int dim2) {
  GridToNull(grid, CellCount(dim1, dim2));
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

void GridFromNull(ListNodeT** cells, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (cells[i] == nullptr) cells[i] = NULLL;
}

void GridToNull(ListNodeT** cells, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (cells[i] == NULLL) cells[i] = nullptr;
}

void SortVolume(ListNodeT** grid, int dim1, int dim2) {
  const std::size_t count = CellCount(dim1, dim2);
  for (std::size_t i = 0; i < count; ++i) grid[i] = ListSort(grid[i], DisparityLess);
}

void DisparityRange(std::int16_t* smallest, std::int16_t* largest, ListNodeT** grid, int dim1,
                    int dim2) {
  std::int16_t lo = 32767;
  std::int16_t hi = -32767;
  const std::size_t count = CellCount(dim1, dim2);
  for (std::size_t i = 0; i < count; ++i) {
    ListNodeT* cell = grid[i];
    if (cell == NULLL) continue;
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

int FreeVolume(DisparityVolume* volume) {
  const std::size_t count = CellCount(volume->dim1, volume->dim2);
  ListNodeT* all = volume->spare;
  for (std::size_t i = 0; i < count; ++i) {
    all = ListJoin(all, volume->grid[i]);
    volume->grid[i] = NULLL;
  }
  all = ListSort(all, AddressLess);
  int n = ListLength(all);
  ListDestroy(&all, ListFreeNode);
  ReleaseGrid(volume->grid);
  volume->grid = nullptr;
  volume->spare = NULLL;
  return n;
}

HeldVolume::HeldVolume(const mxArray* handle) : handle_(const_cast<mxArray*>(handle)) {
  GetVolume(handle_, &v.grid, &v.spare, &v.dim1, &v.dim2);
}

HeldVolume::~HeldVolume() {
  if (held_) PutVolume(handle_, v.grid, v.spare, v.dim1, v.dim2);
}

void HeldVolume::Put() {
  PutVolume(handle_, v.grid, v.spare, v.dim1, v.dim2);
  held_ = false;
}
