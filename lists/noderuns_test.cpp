#include "lists/noderuns.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kSlabNodes = kPoolSlabBytes / kPoolNodeBytes;

ListNodeT* At(char* base, std::size_t i) {
  return reinterpret_cast<ListNodeT*>(base + i * kPoolNodeBytes);
}

// Adjacent nodes join the run before them, others start one; the cursor
// finds node i across runs, and Truncate hands back the tail stretches,
// the last first.
TEST(NodeRuns, RunsJoinAndAreWalkedAndCutFromTheEnd) {
  alignas(ListNodeT) static char block[64 * kPoolNodeBytes];
  NodeRunsT runs;
  runs.Add(At(block, 0), 3);
  runs.Add(At(block, 3));      // joins: 0 .. 3
  runs.Add(At(block, 10), 2);  // a run of its own: 10, 11
  runs.Add(At(block, 5));      // not after 11: 5
  ASSERT_EQ(runs.size(), 7u);
  ASSERT_EQ(runs.runs(), 3u);
  runs.Index();
  const std::vector<std::size_t> order = {0, 1, 2, 3, 10, 11, 5};
  for (std::size_t from = 0; from < order.size(); ++from) {
    NodeRunsT::CursorT cursor(runs, from);
    for (std::size_t i = from; i < order.size(); ++i)
      EXPECT_EQ(cursor.Next(), At(block, order[i])) << "from " << from << ", node " << i;
  }
  std::vector<std::pair<ListNodeT*, std::size_t>> dropped;
  runs.Truncate(2, [&](ListNodeT* first, std::size_t n) { dropped.emplace_back(first, n); });
  const std::vector<std::pair<ListNodeT*, std::size_t>> expected = {
      {At(block, 5), 1}, {At(block, 10), 2}, {At(block, 2), 2}};
  EXPECT_EQ(dropped, expected);
  EXPECT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs.runs(), 1u);
}

// Fresh nodes come from the pool as one run per slab, go back to it when
// released, all of them with the owner, and every page of theirs can be
// touched.
TEST(FreshNodes, CutAsSlabRunsAndHandedBack) {
  const NodePoolCountsT before = NodePoolCounts();
  const std::size_t count = 2 * kSlabNodes + 100;
  {
    FreshNodesT fresh;
    ASSERT_TRUE(fresh.GrowTo(count));
    EXPECT_EQ(fresh.nodes.size(), count);
    EXPECT_LE(fresh.nodes.runs(), 4u);
    EXPECT_EQ(NodePoolCounts().nodes - before.nodes, static_cast<long long>(count));
    fresh.nodes.Index();
    fresh.nodes.Touch(0, count);
    fresh.Release(kSlabNodes / 2);
    EXPECT_EQ(fresh.nodes.size(), kSlabNodes / 2);
    EXPECT_EQ(NodePoolCounts().nodes - before.nodes, static_cast<long long>(kSlabNodes / 2));
    ASSERT_TRUE(fresh.GrowTo(kSlabNodes));
    EXPECT_EQ(NodePoolCounts().nodes - before.nodes, static_cast<long long>(kSlabNodes));
  }
  EXPECT_EQ(NodePoolCounts().nodes, before.nodes);
}

}  // namespace
