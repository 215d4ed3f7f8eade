// Test support: a disparity volume built in the test's own process (no
// entry called), registered as live and released at the end of the test;
// and a plain grid of lists for the cores that take cells or a
// DisparityVolume directly.
#pragma once

#include <cstdint>
#include <vector>

#include "host/own/mex.h"
#include "volume/registry.h"
#include "volume/volume.h"

namespace testsupport {

// One hypothesis as a test writes and reads it.
struct Hypo {
  int disparity;
  float value;
  int flags;
};

class Volume {
 public:
  // Empty cells are this process's NULLL while the test works on it; a
  // handle matrix is at hand for PutVolume and GetVolume.
  Volume(int dim1, int dim2) : handle(mxCreateDoubleMatrix(2, 3, mxREAL)) {
    v.dim1 = dim1;
    v.dim2 = dim2;
    v.grid = static_cast<ListNodeT**>(
        VolumeRegistryAllocate(CellCount(dim1, dim2) + 1, sizeof(ListNodeT*)));
    GridFromNull(v.grid, CellCount(dim1, dim2));
    v.spare = NULLL;
    RegisterVolume(v.grid, dim1, dim2);
  }
  ~Volume() {
    if (v.grid != nullptr) FreeVolume(&v);
  }
  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;

  // Appends without sorting, as a list a deliverable stored may be.
  Volume& Add(int r, int c, int disparity, double value, int flags = 0) {
    AddNode(r, c, disparity, value, flags);
    return *this;
  }
  // Add, giving the node made (taken from the spare list first).
  ListNodeT* AddNode(int r, int c, int disparity, double value, int flags = 0) {
    ListNodeT* node = NewHypothesis(static_cast<std::int16_t>(disparity), value, flags, &v.spare);
    ListAppend(&v.grid[CellIndex(r, c, v.dim1)], node);
    return node;
  }
  // n new nodes (not taken from the spare list) on the spare list.
  Volume& AddSpare(int n) {
    for (int i = 0; i < n; ++i) {
      ListNodeT* none = NULLL;
      ListAppend(&v.spare, NewHypothesis(0, 0.0, 0, &none));
    }
    return *this;
  }
  // Stores the volume in the handle, which owns it from now on (the
  // deliverable called on it releases it), as a deliverable passes it on.
  ownhost::Array& Store() {
    PutVolume(handle.get(), v.grid, v.spare, v.dim1, v.dim2);
    v.grid = nullptr;
    v.spare = NULLL;
    return handle;
  }
  std::vector<Hypo> Cell(int r, int c) const { return Hypos(v.grid[CellIndex(r, c, v.dim1)]); }
  int Spare() const { return ListLength(v.spare); }
  // The nodes of the spare list in list order.
  std::vector<ListNodeT*> SpareNodes() const {
    std::vector<ListNodeT*> out;
    if (v.spare == NULLL) return out;
    ListNodeT* node = v.spare;
    do {
      out.push_back(node);
      node = node->next;
    } while (node != v.spare);
    return out;
  }

  // The hypotheses of a list in list order.
  static std::vector<Hypo> Hypos(ListNodeT* cell) {
    std::vector<Hypo> out;
    if (cell == NULLL) return out;
    ListNodeT* node = cell;
    do {
      out.push_back({Hyp(node).disparity, Hyp(node).value, Hyp(node).flags});
      node = node->next;
    } while (node != cell);
    return out;
  }

  DisparityVolume v;
  ownhost::Array handle;
};

// A grid of hypothesis lists in the test's own memory, not registered: empty
// cells are this process's NULLL, `v` the same cells as a volume (spare list
// empty at first). Every list and the spare list are released at the end.
class LocalGrid {
 public:
  LocalGrid(int dim1, int dim2) : cells(CellCount(dim1, dim2), NULLL) {
    v = {cells.data(), dim1, dim2, NULLL};
  }
  ~LocalGrid() {
    for (ListNodeT*& cell : cells) ListDestroy(&cell, ListFreeNode);
    ListDestroy(&v.spare, ListFreeNode);
  }
  LocalGrid(const LocalGrid&) = delete;
  LocalGrid& operator=(const LocalGrid&) = delete;

  // Appends a new node (not from the spare list) without sorting.
  HypothesisT& Add(int r, int c, int disparity, double value) {
    ListNodeT* none = NULLL;
    ListNodeT* node = NewHypothesis(static_cast<std::int16_t>(disparity), value, 0, &none);
    ListAppend(&cells[CellIndex(r, c, v.dim1)], node);
    return Hyp(node);
  }

  std::vector<ListNodeT*> cells;
  DisparityVolume v;
};

}  // namespace testsupport
