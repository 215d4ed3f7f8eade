// Release of a volume (FreeVolume): every node of the cells and of the spare
// list is freed exactly once and the grid with them, whether the node
// addresses lie close together (ordered through a bitmap over their span) or
// far apart (ordered by a radix sort). The node pool's count of live nodes
// returns to where it was; with plain heap nodes (the sanitizer build) a node
// freed twice or left behind fails under the sanitizers.
#include "volume/volume.h"

#include "lists/nodepool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

struct ReleaseCase {
  const char* name;
  int dim1, dim2;
  int perCell;        // hypotheses in every cell
  int spare;          // nodes on the spare list
  std::size_t spacer;  // bytes held between two node allocations (0: none; else
                       // above the allocator's cached sizes)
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
  for (int k = 0; k < t.perCell; ++k)
    for (std::size_t i = 0; i < cells; ++i) ListAppend(&v.grid[i], node(k));
  for (int k = 0; k < t.spare; ++k) ListAppend(&v.spare, node(k));

  const int expected = static_cast<int>(cells) * t.perCell + t.spare;
  const long long filled = LiveNodes();
  EXPECT_EQ(FreeVolume(&v), expected);
  EXPECT_EQ(v.grid, nullptr);
  EXPECT_EQ(v.spare, NULLL);
  for (void* p : spacers) std::free(p);
  if (filled == before && expected > 0) return;  // plain heap nodes: no counts
  EXPECT_EQ(filled - before, expected);
  EXPECT_EQ(LiveNodes(), before);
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
                      ReleaseCase{"Large", 120, 160, 8, 1000, 0}),
    [](const ::testing::TestParamInfo<ReleaseCase>& info) { return info.param.name; });

}  // namespace
