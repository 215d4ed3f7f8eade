// Release of a volume (FreeVolume): every node of the cells and of the spare
// list is freed exactly once and the grid with them, whether the node
// addresses lie close together or far apart (heap blocks between them),
// whether empty cells are NULLL or stored as null pointers, and whether the
// lists are walked on one thread or on several (a grid of many blocks). The
// node pool's count of live nodes returns to where it was and the slabs the
// volume filled go back; with plain heap nodes (the sanitizer build) a node
// freed twice or left behind fails under the sanitizers.
#include "volume/volume.h"

#include "lists/nodepool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

struct ReleaseCase {
  const char* name;
  int dim1, dim2;
  int perCell;        // hypotheses in every cell
  int spare;          // nodes on the spare list
  std::size_t spacer;  // bytes held between two node allocations (0: none; else
                       // above the allocator's cached sizes)
  bool stored = false;          // empty cells as null pointers, as between calls
  bool ragged = false;          // 0 to 2*perCell hypotheses per cell instead of perCell
  const char* threads = nullptr;  // STEREO_THREADS (null: the default)
};

long long LiveNodes() { return NodePoolCounts().nodes; }

class Release : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(Release, FreesEveryNodeOnceAndEmptiesTheVolume) {
  const ReleaseCase& t = GetParam();
  std::vector<void*> spacers;
  spacers.reserve(static_cast<std::size_t>(t.dim1) * t.dim2 * t.perCell + t.spare + 1);
  const long long before = LiveNodes();

  DisparityVolume v;
  v.dim1 = t.dim1;
  v.dim2 = t.dim2;
  v.spare = NULLL;
  const std::size_t cells = CellCount(t.dim1, t.dim2);
  v.grid = static_cast<ListNodeT**>(std::calloc(cells + 1, sizeof(ListNodeT*)));
  ASSERT_NE(v.grid, nullptr);
  GridFromNull(v.grid, cells);
  ListNodeT* none = NULLL;
  auto node = [&](int d) {
    if (t.spacer > 0) spacers.push_back(std::malloc(t.spacer));
    return NewHypothesis(static_cast<std::int16_t>(d), 1.0, 0, &none);
  };
  // Cells get their nodes in turns, so that a cell's nodes are not adjacent.
  std::mt19937 random(5);
  std::vector<int> counts(cells, t.perCell);
  if (t.ragged) {
    for (int& c : counts) c = static_cast<int>(random() % (2 * t.perCell + 1));
  }
  int expected = t.spare;
  for (int c : counts) expected += c;
  for (int k = 0; k < 2 * t.perCell; ++k)
    for (std::size_t i = 0; i < cells; ++i)
      if (k < counts[i]) ListAppend(&v.grid[i], node(k));
  for (int k = 0; k < t.spare; ++k) ListAppend(&v.spare, node(k));
  if (t.stored) GridToNull(v.grid, cells);

  const long long filled = LiveNodes();
  const long long slabs = NodePoolCounts().slabs;
  if (t.threads != nullptr) setenv("STEREO_THREADS", t.threads, 1);
  EXPECT_EQ(FreeVolume(&v), expected);
  unsetenv("STEREO_THREADS");
  EXPECT_EQ(v.grid, nullptr);
  EXPECT_EQ(v.spare, NULLL);
  for (void* p : spacers) std::free(p);
  if (filled == before && expected > 0) return;  // plain heap nodes: no counts
  EXPECT_EQ(filled - before, expected);
  EXPECT_EQ(LiveNodes(), before);
  // Only the slab new nodes are cut from may stay without live nodes.
  if (expected > 200000) {
    EXPECT_LT(NodePoolCounts().slabs, slabs - 1);
  }
  EXPECT_LE(NodePoolCounts().slabs, slabs);
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, Release,
    ::testing::Values(ReleaseCase{"Empty", 0, 5, 0, 0, 0},
                      ReleaseCase{"NoNodes", 4, 3, 0, 0, 0},
                      ReleaseCase{"OneNode", 1, 1, 1, 0, 0},
                      ReleaseCase{"SpareOnly", 2, 2, 0, 7, 0},
                      ReleaseCase{"Dense", 30, 40, 5, 13, 0},
                      ReleaseCase{"FarApart", 20, 30, 3, 5, 4096},
                      ReleaseCase{"FarApartLarge", 60, 80, 4, 100, 2048},
                      ReleaseCase{"Large", 120, 160, 8, 1000, 0},
                      ReleaseCase{"StoredCells", 30, 40, 2, 3, 0, true, true},
                      ReleaseCase{"ManyBlocksOneThread", 300, 250, 3, 50, 0, true, true, "1"},
                      ReleaseCase{"ManyBlocksSevenThreads", 300, 250, 3, 50, 0, true, true, "7"},
                      ReleaseCase{"ManyBlocksSparse", 300, 250, 1, 0, 0, false, true, "7"},
                      // The spare list in several stretches, freed as they come.
                      ReleaseCase{"LongSpareOneThread", 300, 250, 1, 40000, 0, true, true, "1"},
                      ReleaseCase{"LongSpareSevenThreads", 300, 250, 1, 40000, 0, true, true, "7"},
                      ReleaseCase{"LongSpareFarApart", 100, 120, 1, 30000, 1024, true, false, "4"}),
    [](const ::testing::TestParamInfo<ReleaseCase>& info) { return info.param.name; });

}  // namespace
