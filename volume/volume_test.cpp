/*
 * Exercises the stereo hypothesis volume: a grid of circular node lists, one per cell, plus a list
 * of spare nodes, passed between calls as a small matrix handle. The handle tests follow a volume
 * through PutVolume, GetVolume, IsVolume and FreeVolume. The others build lists with ListAppend or
 * FillVolume, sort them or take their range, and read the result back by walking each cell from
 * its head. Empty cells are null while a volume is stored and NULLL while lists are in use, so a
 * stored grid has to be converted back before its lists are touched. The large-input tests compare
 * a grouped or threaded run with a plainer one on identical data.
 */
#include "volume/volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/volume_builder.h"
#include "volume/fill.h"

namespace {

using ownhost::Array;

using testsupport::Volume;

// Walks the ring once from its head, so the result shows the list order as well as its contents.
// The do/while is needed because the end of the ring is the head itself. Only NULLL counts as
// empty here: a grid still in its stored form, with null cells, must go through GetVolume or
// GridFromNull first.
std::vector<int> CellDisparities(ListNodeT* cell) {
  std::vector<int> out;
  if (cell == NULLL) return out;
  ListNodeT* n = cell;
  do {
    out.push_back(Hyp(n).disparity);
    n = n->next;
  } while (n != cell);
  return out;
}

TEST(VolumeHandle, PutAndGetRoundTripWithNullCells) {
  Volume t(3, 4);
  ListNodeT* spare = NULLL;
  // Cells are laid out column by column: row 2, column 1 with 3 rows is index 2 + 1 * 3 = 5, the
  // one occupied cell among the 12.
  ListAppend(&t.v.grid[CellIndex(2, 1, 3)], NewHypothesis(5, 1.0, 0, &spare));
  ListNodeT* spareNode = NewHypothesis(0, 0.0, 0, &spare);
  t.v.spare = spareNode;
  PutVolume(t.handle.get(), t.v.grid, t.v.spare, 3, 4);
  // e points into the handle's own data, so the later PutVolume shows through it without fetching
  // the pointer again.
  const double* e = mxGetPr(t.handle.get());
  EXPECT_EQ(e[1], kVolumeMarker);
  EXPECT_EQ(e[2], 3);
  EXPECT_EQ(e[3], 4);
  EXPECT_EQ(e[5], 0);
  // The spare pointer is kept as raw bytes in a double, not as a converted number, hence the
  // memcpy to recover it.
  ListNodeT* stored;
  std::memcpy(&stored, &e[4], sizeof stored);
  EXPECT_EQ(stored, spareNode);
  for (std::size_t i = 0; i < 12; ++i)
    EXPECT_EQ(t.v.grid[i] == nullptr, i != CellIndex(2, 1, 3)) << i;
  EXPECT_EQ(IsVolume(t.handle.get()), 1);

  // GetVolume hands back the same grid pointer and turns its null cells into NULLL in place, so
  // t.v.grid is usable again as well.
  DisparityVolume back;
  GetVolume(t.handle.get(), &back.grid, &back.spare, &back.dim1, &back.dim2);
  EXPECT_EQ(back.grid, t.v.grid);
  EXPECT_EQ(back.dim1, 3);
  EXPECT_EQ(back.dim2, 4);
  EXPECT_EQ(back.spare, spareNode);
  EXPECT_EQ(back.grid[0], NULLL);
  EXPECT_EQ(CellIndex(1, 0, 480), 1u);
  EXPECT_EQ(CellIndex(0, 1, 480), 480u);

  // An empty spare list is stored as all-zero bytes and read back as NULLL.
  t.v.spare = NULLL;
  // The node is freed only after t.v.spare has let go of it; the handle still holds its address
  // until the next PutVolume overwrites it.
  ListFreeNode(spareNode);
  PutVolume(t.handle.get(), t.v.grid, NULLL, 3, 4);
  EXPECT_EQ(e[4], 0.0);
  GetVolume(t.handle.get(), &back.grid, &back.spare, &back.dim1, &back.dim2);
  EXPECT_EQ(back.spare, NULLL);
}

TEST(VolumeHandle, IsVolumeLooksAtShapeMarkerAndSizes) {
  auto Handle = [](std::vector<double> e, std::size_t m = 2, std::size_t n = 3) {
    return Array(ownhost::MakeDouble(m, n, e.data()));
  };
  Volume live(2, 2);
  PutVolume(live.handle.get(), live.v.grid, NULLL, 2, 2);
  // PutVolume left null in the four cells. Restoring NULLL changes the grid only, not the handle,
  // which therefore still passes IsVolume.
  GridFromNull(live.v.grid, 4);
  EXPECT_EQ(IsVolume(live.handle.get()), 1);
  std::vector<double> e(mxGetPr(live.handle.get()), mxGetPr(live.handle.get()) + 6);
  e[1] = 3.14;
  EXPECT_EQ(IsVolume(Handle(e).get()), 0);
  // The same six numbers in a 3 by 2 matrix are refused: the shape has to be 2 by 3, not merely
  // six elements.
  EXPECT_EQ(IsVolume(Handle({0, kVolumeMarker, 2, 2, 0, 0}, 3, 2).get()), 0);
  EXPECT_EQ(IsVolume(Handle({0, kVolumeMarker, NAN, 2, 0, 0}).get()), 0);
  EXPECT_EQ(IsVolume(Handle({0, kVolumeMarker, 2, -1, 0, 0}).get()), 0);
  EXPECT_EQ(IsVolume(Handle({0, kVolumeMarker, 2.5, 2, 0, 0}).get()), 0);
  EXPECT_EQ(IsVolume(Handle({0, 0, 0, 0, 0, 0}).get()), 0);
  Array single(ownhost::MakeArray(mxSINGLE_CLASS, 2, 3));
  EXPECT_EQ(IsVolume(single.get()), 0);
}

TEST(VolumeHandle, OnlyLiveVolumesAsTheirLastCallLeftThem) {
  // Duplicates the six doubles of a handle, optionally replacing one of them, so a copy keeps the
  // state of the moment it was taken while the original moves on.
  auto Copy = [](const mxArray* h, int changed = -1, double value = 0) {
    std::vector<double> e(mxGetPr(h), mxGetPr(h) + 6);
    if (changed >= 0) e[changed] = value;
    return Array(ownhost::MakeDouble(2, 3, e.data()));
  };
  Volume t(3, 2);
  PutVolume(t.handle.get(), t.v.grid, NULLL, 3, 2);
  GridFromNull(t.v.grid, 6);
  Array before = Copy(t.handle.get());
  EXPECT_EQ(IsVolume(before.get()), 1);
  // Forged: made-up address, or the live address with other sizes.
  Array forged = Copy(t.handle.get(), 0, 12345.0);
  EXPECT_EQ(IsVolume(forged.get()), 0);
  // Element 2 is the row count, so this claims 6 by 2 = 12 cells for a grid that was stored with 3
  // by 2 = 6.
  EXPECT_EQ(IsVolume(Copy(t.handle.get(), 2, 6).get()), 0);
  // Stale: a copy taken before a call moved a node to the spare list.
  ListNodeT* spare = NULLL;
  // A non-empty spare list changes what PutVolume stores: before still carries the empty spare
  // entry and no longer matches, although its grid address and sizes are unchanged.
  t.v.spare = NewHypothesis(1, 1.0, 0, &spare);
  PutVolume(t.handle.get(), t.v.grid, t.v.spare, 3, 2);
  GridFromNull(t.v.grid, 6);
  EXPECT_EQ(IsVolume(t.handle.get()), 1);
  EXPECT_EQ(IsVolume(before.get()), 0);
  // Released: no copy names it any more.
  Array last = Copy(t.handle.get());
  // Both last and the handle itself still hold the old numbers after this call; they are refused
  // because the volume is gone, not because their contents changed.
  FreeVolume(&t.v);
  EXPECT_EQ(IsVolume(last.get()), 0);
  EXPECT_EQ(IsVolume(t.handle.get()), 0);
}

TEST(VolumeHelpers, SortAndRange) {
  Volume t(2, 2);
  ListNodeT* spare = NULLL;
  std::int16_t lo, hi;
  // With no hypotheses at all the range comes out inverted, low above high, which lets a caller
  // recognise an empty volume.
  DisparityRange(&lo, &hi, t.v.grid, 2, 2);
  EXPECT_EQ(lo, 32767);
  EXPECT_EQ(hi, -32767);
  for (int d : {3, -1, 2}) ListAppend(&t.v.grid[0], NewHypothesis(d, 1, 0, &spare));
  for (int d : {9, 4}) ListAppend(&t.v.grid[3], NewHypothesis(d, 1, 0, &spare));
  // Sorting can change which node comes first, so the grid entry must be updated too: cell 0 goes
  // from 3, -1, 2 to a ring whose head is -1. Cells 1 and 2 stay empty.
  SortVolume(t.v.grid, 2, 2);
  EXPECT_EQ(CellDisparities(t.v.grid[0]), (std::vector<int>{-1, 2, 3}));
  EXPECT_EQ(CellDisparities(t.v.grid[3]), (std::vector<int>{4, 9}));
  DisparityRange(&lo, &hi, t.v.grid, 2, 2);
  EXPECT_EQ(lo, -1);
  EXPECT_EQ(hi, 9);
}

TEST(VolumeHelpers, AddressAndDisparityOrder) {
  ListNodeT* spare = NULLL;
  ListNodeT* a = NewHypothesis(-5, 0, 0, &spare);
  ListNodeT* b = NewHypothesis(3, 0, 0, &spare);
  EXPECT_EQ(DisparityLess(a, b), 1);
  EXPECT_EQ(DisparityLess(b, a), 0);
  // The order is strict: equal disparities give 0 in both directions.
  EXPECT_EQ(DisparityLess(a, a), 0);
  EXPECT_EQ(AddressLess(a, b), a < b ? 1 : 0);
  EXPECT_EQ(AddressLess(b, a), b < a ? 1 : 0);
  ListFreeNode(a);
  ListFreeNode(b);
  try {
    ReportListError(1);
    ADD_FAILURE();
  } catch (const host::CallError& e) {
    EXPECT_EQ(e.text, "ListError: 1");
  }
}

TEST(Fill, ReusesSpareNodesBeforeAllocating) {
  Volume t(4, 4);
  ListNodeT* spare = NULLL;
  std::vector<ListNodeT*> pool;
  // The pool nodes carry 99 and 9s so that leftovers from their earlier use would show up in the
  // checks on pool[0].
  for (int i = 0; i < 2; ++i) pool.push_back(ListAppend(&t.v.spare, NewHypothesis(99, 9, 9, &spare)));
  // Five numbers per column, starting with row, column, disparity and value. Three columns meet
  // two spare nodes, so the first two take pool[0] and pool[1] in list order and the third needs a
  // new node.
  const double rep[] = {0, 0, 1, 0.5, 0, 1, 1, 2, 0.5, 0, 2, 2, 3, 0.5, 0};
  FillVolume(&t.v, rep, 3);
  EXPECT_EQ(t.v.spare, NULLL);
  EXPECT_EQ(t.v.grid[CellIndex(0, 0, 4)], pool[0]);
  EXPECT_EQ(t.v.grid[CellIndex(1, 1, 4)], pool[1]);
  EXPECT_EQ(Hyp(pool[0]).disparity, 1);
  EXPECT_EQ(Hyp(pool[0]).flags, 0);
  EXPECT_EQ(Hyp(pool[0]).support, 0.0f);
  EXPECT_EQ(CellDisparities(t.v.grid[CellIndex(2, 2, 4)]), (std::vector<int>{3}));
}

TEST(Fill, AppendsWithoutMergingAndKeepsExistingHypotheses) {
  Volume t(1, 1);
  const double rep[] = {0, 0, 4, 0.5, 0, 0, 0, 4, 0.5, 0, 0, 0, 2, 0.5, 0};
  FillVolume(&t.v, rep, 3);
  EXPECT_EQ(CellDisparities(t.v.grid[0]), (std::vector<int>{4, 4, 2}));
  // Filling again with just the first column adds a third 4 at the end, giving 4, 4, 2, 4 before
  // the sort.
  FillVolume(&t.v, rep, 1);
  SortVolume(t.v.grid, 1, 1);
  EXPECT_EQ(CellDisparities(t.v.grid[0]), (std::vector<int>{2, 4, 4, 4}));
}

// Large representations are appended cell by cell; the lists must be the
// ones that appending column by column gives (chunks below the grouping's
// threshold are appended that way): same hypotheses in the same order,
// skipped columns skipped, and the spare nodes all used up first.
TEST(Fill, LargeRepresentationsGiveTheSameListsAsColumnOrder) {
  constexpr int dim1 = 23, dim2 = 31;
  constexpr std::size_t columns = 20000, chunk = 1000;
  std::mt19937 random(5);
  // The bounds are inclusive, so rows -1 and 23 and columns -1 and 31 occur too; they lie outside
  // the 23 by 31 grid and mix columns that name no cell into the input.
  std::uniform_int_distribution<int> row(-1, dim1), col(-1, dim2), disparity(-40, 40);
  std::uniform_real_distribution<double> value(-1.5, 1.0);
  std::vector<double> rep;
  for (std::size_t k = 0; k < columns; ++k) {
    rep.insert(rep.end(), {double(row(random)), double(col(random)), double(disparity(random)),
                           value(random), double(k % 70)});
  }
  // Entry 2 of column 17 is its disparity.
  rep[5 * 17 + 2] = NAN;  // a skipped column among them
  auto fill = [&](bool whole, Volume& t, std::vector<ListNodeT*>* spareNodes) {
    ListNodeT* none = NULLL;
    for (int i = 0; i < 50; ++i)
      spareNodes->push_back(ListAppend(&t.v.spare, NewHypothesis(7, 7, 7, &none)));
    if (whole) {
      FillVolume(&t.v, rep.data(), columns);
    } else {
      // Grid and spare list carry over from one chunk to the next, so the 20 calls together append
      // the same 20000 columns in order.
      for (std::size_t k = 0; k < columns; k += chunk)
        FillVolume(&t.v, rep.data() + 5 * k, std::min(chunk, columns - k));
    }
  };
  Volume grouped(dim1, dim2), plain(dim1, dim2);
  std::vector<ListNodeT*> groupedSpare, plainSpare;
  fill(true, grouped, &groupedSpare);
  fill(false, plain, &plainSpare);
  EXPECT_EQ(grouped.v.spare, NULLL);
  EXPECT_EQ(plain.v.spare, NULLL);
  std::size_t total = 0;
  std::set<ListNodeT*> groupedNodes;
  for (std::size_t i = 0; i < CellCount(dim1, dim2); ++i) {
    std::vector<std::tuple<int, float, int>> a, b;
    // Nodes of the two volumes have different addresses, so the lists are compared by content;
    // addresses are collected for the grouped volume only, to look up its original spare nodes
    // afterwards.
    for (auto* v : {&grouped.v, &plain.v}) {
      auto& out = v == &grouped.v ? a : b;
      ListNodeT* cell = v->grid[i];
      if (cell == NULLL) continue;
      ListNodeT* n = cell;
      do {
        out.emplace_back(Hyp(n).disparity, Hyp(n).value, Hyp(n).flags);
        if (v == &grouped.v) groupedNodes.insert(n);
        n = n->next;
      } while (n != cell);
    }
    EXPECT_EQ(a, b) << "cell " << i;
    total += a.size();
  }
  // Guards against a hollow pass, since two volumes left empty would also compare equal.
  EXPECT_GT(total, columns / 2);
  for (ListNodeT* n : groupedSpare) EXPECT_EQ(groupedNodes.count(n), 1u);
}

// Large grids are sorted in blocks on worker threads; every cell must come
// out as the sort of that cell alone leaves it, equal disparities included.
TEST(VolumeHelpers, SortOfALargeGridIsTheSortOfEachCell) {
  constexpr int dim1 = 300, dim2 = 250;  // 75000 cells: many blocks
  Volume threaded(dim1, dim2), single(dim1, dim2);
  std::mt19937 random(9);
  // Up to six nodes share just four disparities, so ties are frequent. The random value attached
  // to each node tells tied nodes apart and makes a change in their order visible.
  std::uniform_int_distribution<int> count(0, 6), disparity(0, 3);
  ListNodeT* none = NULLL;
  for (std::size_t i = 0; i < CellCount(dim1, dim2); ++i)
    for (int k = count(random); k > 0; --k) {
      const int d = disparity(random);
      const double v = static_cast<double>(random() % 1000);
      ListAppend(&threaded.v.grid[i], NewHypothesis(d, v, 0, &none));
      ListAppend(&single.v.grid[i], NewHypothesis(d, v, 0, &none));
    }
  setenv("STEREO_THREADS", "7", 1);
  SortVolume(threaded.v.grid, dim1, dim2);
  unsetenv("STEREO_THREADS");
  for (std::size_t i = 0; i < CellCount(dim1, dim2); ++i) {
    // ListSort returns the new head, which has to be stored back or the cell would be walked from
    // the wrong node.
    single.v.grid[i] = ListSort(single.v.grid[i], DisparityLess);
    std::vector<std::pair<int, float>> a, b;
    for (auto [cell, out] : {std::make_pair(threaded.v.grid[i], &a), std::make_pair(single.v.grid[i], &b)}) {
      if (cell == NULLL) continue;
      ListNodeT* n = cell;
      do {
        out->emplace_back(Hyp(n).disparity, Hyp(n).value);
        n = n->next;
      } while (n != cell);
    }
    ASSERT_EQ(a, b) << "cell " << i;
  }
}

// The one-pass sort and range on many blocks: the lists of SortVolume, and
// the extremes of DisparityRange wherever they lie among the blocks.
TEST(VolumeHelpers, SortAndRangeInOnePassOfALargeGrid) {
  constexpr int dim1 = 300, dim2 = 250;
  for (const char* threads : {"1", "7", ""}) {
    SCOPED_TRACE(std::string("STEREO_THREADS=") + threads);
    Volume ranged(dim1, dim2), single(dim1, dim2);
    // Starting from 0 proves that the call itself writes the empty-range values.
    std::int16_t lo = 0, hi = 0;
    SortVolumeRange(ranged.v.grid, dim1, dim2, &lo, &hi);
    EXPECT_EQ(lo, 32767);
    EXPECT_EQ(hi, -32767);
    // Seeded inside the loop, so every thread setting sorts the same lists.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> count(0, 4), disparity(0, 3);
    ListNodeT* none = NULLL;
    for (std::size_t i = 0; i < CellCount(dim1, dim2); ++i)
      for (int k = count(random); k > 0; --k) {
        const int d = disparity(random);
        ListAppend(&ranged.v.grid[i], NewHypothesis(d, 0.5, 0, &none));
        ListAppend(&single.v.grid[i], NewHypothesis(d, 0.5, 0, &none));
      }
    // The other disparities lie in 0 to 3, so these two nodes alone set the range: the minimum -7
    // sits near the end of the 75000 cells and the maximum 40 near the start, which means partial
    // ranges must be combined correctly.
    for (auto [i, d] : {std::make_pair(70001, -7), std::make_pair(123, 40)}) {
      ListAppend(&ranged.v.grid[i], NewHypothesis(d, 0.5, 0, &none));
      ListAppend(&single.v.grid[i], NewHypothesis(d, 0.5, 0, &none));
    }
    if (*threads)
      setenv("STEREO_THREADS", threads, 1);
    else
      unsetenv("STEREO_THREADS");
    SortVolumeRange(ranged.v.grid, dim1, dim2, &lo, &hi);
    // Cleared before the reference run, so SortVolume and DisparityRange do not depend on the
    // setting under test.
    unsetenv("STEREO_THREADS");
    SortVolume(single.v.grid, dim1, dim2);
    std::int16_t lo1 = 0, hi1 = 0;
    DisparityRange(&lo1, &hi1, single.v.grid, dim1, dim2);
    EXPECT_EQ(lo, lo1);
    EXPECT_EQ(hi, hi1);
    EXPECT_EQ(lo, -7);
    EXPECT_EQ(hi, 40);
    for (std::size_t i = 0; i < CellCount(dim1, dim2); ++i)
      ASSERT_EQ(CellDisparities(ranged.v.grid[i]), CellDisparities(single.v.grid[i])) << "cell " << i;
  }
}

}  // namespace
