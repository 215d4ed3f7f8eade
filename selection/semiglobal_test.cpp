// The semi-global selection (cubepick's method 4): the path-cost kernel on
// small label sets, the summed path costs against the recursion written
// out over the whole image, and the entry over our own host (the stored
// volume, the spare list, refused vectors).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "host/own/module.h"
#include "host/simd.h"
#include "selection/pathcost.h"
#include "selection/paths.h"
#include "selection/pick.h"
#include "tests/support/entries.h"
#include "tests/support/path_sums.h"
#include "tests/support/volume_builder.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- The kernel.

struct StepCase {
  const char* name;
  std::vector<std::int16_t> d;
  std::vector<double> cost;
  std::vector<std::int16_t> dq;
  std::vector<double> lq;
  std::vector<double> want;
};

TEST(PathStep, TakesTheCheapestOfSameNearAndJumpLessThePredecessorsLeast) {
  const double p1 = 0.25;
  const double p2 = 1.0;
  const StepCase cases[] = {
      {"no predecessor: the path starts again", {3, 9}, {0.5, 0.75}, {}, {}, {0.5, 0.75}},
      {"same disparity", {3}, {0.5}, {3, 8}, {2.0, 1.5}, {0.5 + (2.0 - 1.5)}},
      {"one away, either side", {4, 6}, {0.5, 0.5}, {5, 20}, {1.5, 3.0}, {0.75, 0.75}},
      {"two away is a jump", {4}, {0.5}, {6}, {1.0}, {1.5}},
      {"a cheap jump beats a dear neighbour", {4}, {0.5}, {5, 30}, {3.0, 1.0}, {1.5}},
      {"equal disparities: the least of them", {4}, {0.0}, {4, 4, 9}, {2.5, 1.75, 1.5}, {0.25}},
      {"several labels against several", {1, 2, 5, 7}, {0, 0, 0, 0}, {2, 6, 7}, {1.0, 0.5, 2.0},
       {0.5 + 0.25, 0.5, 0.25, 0.25}},
      {"the 16-bit ends do not wrap", {-32768, 32767}, {1.0, 1.0}, {-32767, 32767}, {0.5, 0.5},
       {1.25, 1.0}},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> out(c.d.size(), -1.0);
    PathStep(c.d.data(), c.cost.data(), static_cast<int>(c.d.size()), c.dq.data(), c.lq.data(),
             static_cast<int>(c.dq.size()), p1, p2, out.data());
    EXPECT_EQ(out, c.want);
  }
}

TEST(PathStepRun, EqualsPathStepOnRunsOfConsecutiveDisparities) {
  std::mt19937 random(3);
  std::uniform_real_distribution<double> unit(0.0, 3.0);
  // The pixel's run against predecessors' runs that lie below, across,
  // inside, around and above it, and against none.
  const int offsets[] = {-30, -12, -6, -5, -4, -1, 0, 1, 2, 5, 6, 7, 20};
  const int lengths[] = {0, 1, 2, 5, 9, 17, 40};
  for (host::SimdLevel level : host::SimdLevels())
  for (int n : {1, 3, 6, 13, 25}) {
    const host::SimdForced forced(level);
    for (int off : offsets)
      for (int nq : lengths) {
        SCOPED_TRACE(std::string(host::SimdName(level)) + " n " + std::to_string(n) + " offset " + std::to_string(off) + " nq " +
                     std::to_string(nq));
        const int d0 = 40, dq0 = d0 + off;
        std::vector<std::int16_t> d(n), dq(nq);
        std::vector<double> cost(n), lq(nq);
        for (int i = 0; i < n; ++i) d[i] = static_cast<std::int16_t>(d0 + i), cost[i] = unit(random);
        for (int k = 0; k < nq; ++k) dq[k] = static_cast<std::int16_t>(dq0 + k), lq[k] = unit(random);
        std::vector<double> want(n), got(n), pad(nq + 4);
        PathStep(d.data(), cost.data(), n, dq.data(), lq.data(), nq, 0.3, 1.1, want.data());
        PathStepRun(d0, cost.data(), n, dq0, lq.data(), nq, 0.3, 1.1, got.data(), pad.data());
        EXPECT_EQ(got, want);
      }
  }
}

TEST(LabelCost, ClipsTheValueToMinusOneToOne) {
  const std::pair<float, double> cases[] = {
      {0.75f, 0.25},  {-0.5f, 1.5}, {1.0f, 0.0},  {1.5f, 0.0},
      {-3.0f, 2.0},   {INFINITY, 0.0}, {-INFINITY, 2.0}, {NAN, 2.0},
  };
  for (const auto& c : cases) EXPECT_EQ(LabelCost(c.first), c.second) << c.first;
}

// ---- The summed path costs against the recursion over the whole image.

using testsupport::Label;
using testsupport::Pixels;
using testsupport::Reference;

struct SumCase {
  int M, N;
  int rlo, rhi, clo, chi;  // where the hypotheses lie
  double empty;            // share of empty pixels among those
  int directions;
  const char* threads;
};

TEST(SumPathCosts, EqualsTheRecursionOverTheImageForAnyThreadCount) {
  const SumCase cases[] = {
      {1, 1, 0, 0, 0, 0, 0.0, 8, "1"},     {1, 12, 0, 0, 0, 11, 0.2, 4, "1"},
      {9, 1, 0, 8, 0, 0, 0.2, 8, "3"},     {7, 9, 0, 6, 0, 8, 0.3, 8, "1"},
      {40, 50, 0, 39, 0, 49, 0.1, 8, "1"}, {40, 50, 0, 39, 0, 49, 0.1, 8, "7"},
      {40, 50, 5, 30, 17, 44, 0.2, 8, "5"},  // a box inside the image
      {30, 30, 3, 3, 2, 27, 0.0, 8, "4"},  // one row of it
  };
  std::mt19937 random(7);
  for (const SumCase& k : cases) {
    SCOPED_TRACE(std::to_string(k.M) + "x" + std::to_string(k.N) + " threads " + k.threads);
    testsupport::Volume vol(k.M, k.N);
    Pixels px;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int c = k.clo; c <= k.chi; ++c)
      for (int r = k.rlo; r <= k.rhi; ++r) {
        if (unit(random) < k.empty) continue;
        const int n = 1 + static_cast<int>(unit(random) * 4);
        int d = static_cast<int>(unit(random) * 3);
        for (int i = 0; i < n; ++i) {
          const float v = static_cast<float>(2.0 * unit(random) - 1.0);
          vol.Add(r, c, d, v);
          px[{r, c}].push_back({d, LabelCost(v)});
          d += 1 + static_cast<int>(unit(random) * 3);
        }
      }
    setenv("STEREO_THREADS", k.threads, 1);
    PickState s(&vol.v);
    LoadPickState(s);
    LabelGridT g;
    LoadLabels(s, g);
    UninitVectorT<double> sum;
    SumPathCosts(g, k.directions, 0.1, 0.6, sum);
    unsetenv("STEREO_THREADS");
    const auto want = Reference(px, k.M, k.N, k.directions, 0.1, 0.6);
    std::size_t seen = 0;
    for (int c = 0; c < g.cols; ++c)
      for (int r = 0; r < g.rows; ++r) {
        const std::size_t cell = g.Box(r, c);
        auto w = want.find({g.r0 + r, g.c0 + c});
        const std::size_t n = g.first[cell + 1] - g.first[cell];
        ASSERT_EQ(n, w == want.end() ? 0 : w->second.size());
        for (std::size_t j = 0; j < n; ++j) EXPECT_EQ(sum[g.first[cell] + j], w->second[j]);
        seen += n;
      }
    EXPECT_EQ(seen, sum.size());
  }
}

// ---- The entry.

using ownhost::Array;
using testsupport::Doubles;

class SemiGlobalEntry : public testsupport::Entries {
 protected:
  ListNodeT** Grid(const mxArray* h) const { return StoredVolume(h).grid; }
  ListNodeT* Spare(const mxArray* h) const { return StoredVolume(h).spare; }
  static std::vector<ListNodeT*> Nodes(ListNodeT* list) {
    std::vector<ListNodeT*> out;
    if (list == nullptr) return out;
    ListNodeT* n = list;
    do {
      out.push_back(n);
      n = n->next;
    } while (n != list);
    return out;
  }
};

// One scan line of 5 pixels at disparity 4 (value 0.8) and, in the middle
// pixel, a stronger 11 (0.9); pixel 4 also holds a weak 9.
const std::vector<double> kLine = {0, 0, 4, 0.8, 0, 0, 1, 4, 0.8, 0, 0, 2, 4, 0.8, 0,
                                   0, 2, 11, 0.9, 0, 0, 3, 4, 0.8, 0, 0, 4, 4, 0.8, 1,
                                   0, 4, 9, 0.2, 2};

TEST_F(SemiGlobalEntry, KeepsTheSmoothLabelFixedAndSparesTheRestInVolumeOrder) {
  Array h = MakeVolume(1, 5, kLine);
  const std::vector<ListNodeT*> middle = Nodes(Grid(h.get())[2]);
  const std::vector<ListNodeT*> last = Nodes(Grid(h.get())[4]);
  Array params = Doubles(1, 5, {4, 0.05, 0.4, 4, 0});
  ownhost::CallResult r = Call("cubepick", 1, {h.get(), params.get()});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.printed, "");
  ListNodeT** grid = Grid(h.get());
  for (int c = 0; c < 5; ++c) {
    ASSERT_NE(grid[c], nullptr);
    EXPECT_EQ(grid[c]->next, grid[c]);
    EXPECT_EQ(Hyp(grid[c]).disparity, 4);
    EXPECT_EQ(Hyp(grid[c]).flags, c == 4 ? (FIXED | 1) : FIXED);
  }
  ASSERT_EQ(middle.size(), 2u);
  ASSERT_EQ(last.size(), 2u);
  const std::vector<ListNodeT*> spare = Nodes(Spare(h.get()));
  EXPECT_EQ(spare, (std::vector<ListNodeT*>{middle[1], last[1]}));
  EXPECT_EQ(Hyp(spare[1]).flags, 2);  // moved nodes keep their flags
  EXPECT_TRUE(Drop(h.get()));
}

TEST_F(SemiGlobalEntry, RefusedVectorsLeaveTheVolumeAsStored) {
  Array h = MakeVolume(1, 5, kLine);
  const std::vector<double> before = Elements(h.get());
  std::vector<std::vector<ListNodeT*>> cells;
  for (int c = 0; c < 5; ++c) cells.push_back(Nodes(Grid(h.get())[c]));
  struct Case {
    std::vector<double> p;
    const char* error;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {{4, -1}, "Parameter 2 (P1) must be a number from 0 to 1e+06"},
      {{4, 0.3, 0.2}, "Parameter 3 (P2) must be a number from 0.3 to 1e+06"},
      {{4, 0.1, 0.5, 3}, "Parameter 4 (directions) must be 4 or 8"},
      {{4, 0.1, 0.5, 1e300}, "Parameter 4 (directions) must be 4 or 8"},
      {{4, 0.1, 0.5, 8, nan}, "Parameter 5 (uniqueness) must be a number from 0 to below 1"},
      {{4, 0.1, 0.5, 8, 0, 0}, "Method 4 reads at most 5 elements, [4 P1 P2 D U]"},
  };
  for (const Case& c : cases) {
    Array params = Doubles(1, c.p.size(), c.p);
    ownhost::CallResult r = Call("cubepick", 1, {h.get(), params.get()});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(Elements(h.get()), before);
    for (int col = 0; col < 5; ++col) {
      EXPECT_EQ(Nodes(Grid(h.get())[col]), cells[col]);
      for (ListNodeT* n : cells[col]) EXPECT_EQ(Hyp(n).flags & FIXED, 0);
    }
  }
  EXPECT_TRUE(Drop(h.get()));
}

}  // namespace
