// The flat scan-line selection against the list-walking oracle: the same
// volumes selected by both must end with the same lists (node for node),
// flags, values, supports, spare list and printed lines, for every method,
// parameter edge, worker count and instruction level.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/own/mex.h"
#include "host/simd.h"
#include "selection/line.h"
#include "selection/oracle/oracle.h"
#include "selection/pick.h"

namespace {

struct Hypothesis {
  int disparity;
  float value;
  int flags;
};

// A volume's contents in list order, cell by cell, and its spare nodes.
struct Scene {
  int M = 0;
  int N = 0;
  std::vector<std::vector<Hypothesis>> cells;  // index c*M + r
  int spare = 0;
};

// One built volume; node i is the i-th made (cells in order, then spare).
// Kept apart from testsupport::Volume: one scene built for both implementations, node ids kept.
class Built {
 public:
  // `stored`: empty cells as null pointers (the stored form), else NULLL.
  Built(const Scene& scene, bool stored) {
    v.dim1 = scene.M;
    v.dim2 = scene.N;
    v.spare = NULLL;
    v.grid = static_cast<ListNodeT**>(std::calloc(scene.cells.size() + 1, sizeof(ListNodeT*)));
    ListNodeT* none = NULLL;
    for (std::size_t i = 0; i < scene.cells.size(); ++i) {
      v.grid[i] = NULLL;
      for (const Hypothesis& h : scene.cells[i]) {
        ListNodeT* node = NewHypothesis(static_cast<std::int16_t>(h.disparity), h.value, h.flags, &none);
        Hyp(node).support = 0.25f;
        id[node] = static_cast<int>(id.size());
        ListAppend(&v.grid[i], node);
      }
      if (v.grid[i] == NULLL && stored) v.grid[i] = nullptr;
    }
    for (int k = 0; k < scene.spare; ++k) {
      ListNodeT* node = NewHypothesis(0, 0.0, 0, &none);
      id[node] = static_cast<int>(id.size());
      ListAppend(&v.spare, node);
    }
  }
  ~Built() {
    for (std::size_t i = 0; i < CellCount(v.dim1, v.dim2); ++i)
      if (v.grid[i] == nullptr) v.grid[i] = NULLL;
    FreeVolume(&v);
  }

  // Every cell's nodes (id, disparity, flags, value and support bits), a
  // mark for an empty cell in its stored form, then the spare list.
  std::vector<long long> Contents() const {
    std::vector<long long> out;
    auto add = [&](ListNodeT* node) {
      const HypothesisT& h = Hyp(node);
      std::uint32_t value, support;
      std::memcpy(&value, &h.value, 4);
      std::memcpy(&support, &h.support, 4);
      out.insert(out.end(), {id.at(node), h.disparity, h.flags, value, support});
    };
    for (std::size_t i = 0; i < CellCount(v.dim1, v.dim2); ++i) {
      ListForEach(v.grid[i], add);
      out.push_back(-1);
    }
    ListForEach(v.spare, add);
    return out;
  }

  DisparityVolume v;
  std::unordered_map<ListNodeT*, int> id;
};

// Grid cells stored empty must be null pointers after the scan-line selection.
bool EmptyCellsStored(const Built& b) {
  for (std::size_t i = 0; i < CellCount(b.v.dim1, b.v.dim2); ++i)
    if (b.v.grid[i] == NULLL) return false;
  return true;
}

struct Run {
  std::vector<long long> contents;
  std::string printed;
};

Run WithOracle(const Scene& scene, const std::vector<std::vector<double>>& calls) {
  Built b(scene, false);
  ownhost::TakeOutput();
  for (const std::vector<double>& p : calls) {
    const PickParams params = ReadPickParams(p.data(), p.size());
    oracle::PickState s;
    s.grid = b.v.grid;
    s.spare = &b.v.spare;
    s.M = scene.M;
    s.N = scene.N;
    s.verbose = 1;
    SortVolume(s.grid, s.M, s.N);
    DisparityRange(&s.dmin, &s.dmax, s.grid, s.M, s.N);
    oracle::SelectMatches(s, params.method, params.present, params.iterationLimit,
                          params.rejectionDifference, params.zoneRadius, params.repeatLimit,
                          params.competitorFactor);
  }
  return {b.Contents(), ownhost::TakeOutput()};
}

Run WithNew(const Scene& scene, const std::vector<std::vector<double>>& calls) {
  Built b(scene, true);
  ownhost::TakeOutput();
  for (const std::vector<double>& p : calls) {
    PickState s(&b.v, true);
    LoadPickState(s);
    SelectMatches(s, ReadPickParams(p.data(), p.size()));
  }
  EXPECT_TRUE(EmptyCellsStored(b));
  return {b.Contents(), ownhost::TakeOutput()};
}

// M x N pixels over disparities lo .. hi: `per` candidates a pixel on
// average (some pixels far more, above the ambiguity threshold), values on
// a coarse grid so that ties are common, repeated disparities in a cell,
// FIXED and CANDIDATE marks and user flags as earlier calls leave them.
Scene RandomScene(int M, int N, int lo, int hi, int per, unsigned seed) {
  std::mt19937 random(seed);
  auto uniform = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(random); };
  Scene scene;
  scene.M = M;
  scene.N = N;
  scene.cells.resize(static_cast<std::size_t>(M) * N);
  scene.spare = uniform(0, 3);
  for (auto& cell : scene.cells) {
    int count = uniform(0, 2 * per);
    if (uniform(0, 19) == 0) count = (hi - lo + 1) / 3 + uniform(1, 3);  // very ambiguous
    for (int i = 0; i < count; ++i) {
      Hypothesis h;
      h.disparity = uniform(0, 9) == 0 && !cell.empty() ? cell.back().disparity : uniform(lo, hi);
      h.value = static_cast<float>(uniform(-2, 10) * 0.1);
      const int f = uniform(0, 15);
      h.flags = uniform(0, 63) | (f == 0 ? FIXED : 0) | (f == 1 ? CANDIDATE | FIXED : 0) |
                (f == 2 ? CANDIDATE : 0);
      cell.push_back(h);
    }
  }
  return scene;
}

// A generated pair's volume: a slanted background and a nearer box, the
// true disparity with a high value and neighbours of it and a few random
// ones with lower values, as correlation peaks give them.
Scene GeneratedScene(int M, int N, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> high(0.75f, 1.0f), low(0.1f, 0.8f);
  Scene scene;
  scene.M = M;
  scene.N = N;
  scene.cells.resize(static_cast<std::size_t>(M) * N);
  for (int c = 0; c < N; ++c)
    for (int r = 0; r < M; ++r) {
      const bool box = r > M / 4 && r < 3 * M / 4 && c > N / 3 && c < 2 * N / 3;
      const int truth = box ? 20 : 4 + (8 * c) / N;
      auto& cell = scene.cells[static_cast<std::size_t>(c) * M + r];
      cell.push_back({truth, high(random), 0});
      cell.push_back({truth + 1, low(random), 0});
      for (int i = 0; i < 2; ++i) cell.push_back({static_cast<int>(random() % 28), low(random), 0});
    }
  return scene;
}

// At every instruction level this processor runs and several worker counts.
void ExpectSame(const Scene& scene, const std::vector<std::vector<double>>& calls) {
  const Run expected = WithOracle(scene, calls);
  for (const host::SimdLevel level : host::SimdLevels()) {
    const host::SimdForced forced(level);
    for (const char* threads : {"1", "2", "7", ""}) {
      SCOPED_TRACE(std::string("level ") + host::SimdName(level) + ", STEREO_THREADS=" + threads);
      if (*threads)
        setenv("STEREO_THREADS", threads, 1);
      else
        unsetenv("STEREO_THREADS");
      const Run got = WithNew(scene, calls);
      EXPECT_TRUE(got.contents == expected.contents);
      EXPECT_EQ(got.printed, expected.printed);
    }
  }
  unsetenv("STEREO_THREADS");
}

using Calls = std::vector<std::vector<double>>;

// Method 3: every radius sign, repeat limits 0, 1 and more, factors 0.9 and
// 1.0; a second call meets the FIXED marks of the first.
TEST(AgainstOracle, ScanLineSelection) {
  const Calls cases[] = {
      {{3, 3, 5, 0.9}},  {{3, 0, 5, 0.9}},  {{3, -1, 5, 0.9}}, {{3, 1, 1, 1.0}},
      {{3, 2, 0, 0.9}},  {{3, 4, 5, 1.0}},  {{3, 10, 5, 0.9}}, {{3}},
      {{3, 2, 5, 0.9}, {3, 3, 1, 1.0}},    {{2}, {3, 3, 5, 0.9}},
  };
  // Dense short lines, then long sparse ones where a change reaches beyond
  // the columns that the removal itself touched.
  for (unsigned seed = 1; seed <= 10; ++seed) {
    const Scene scene =
        seed <= 4 ? RandomScene(6, 37, 0, 17, 3, seed) : RandomScene(3, 150, 0, 30, 2, seed);
    for (const Calls& calls : cases) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", first vector of size " +
                   std::to_string(calls[0].size()) + " radius " +
                   std::to_string(calls[0].size() > 1 ? calls[0][1] : 3));
      ExpectSame(scene, calls);
    }
  }
}

// Method 0: every radius sign, tolerances 0, positive and negative,
// iteration limits 0, 1 and 10, defaults; FIXED marks of an earlier call.
TEST(AgainstOracle, ZoneMaximumSelection) {
  const Calls cases[] = {
      {{0, 0, 10, 0, 0, 0, 3, 0}},   {{0, 0, 10, 0, 0.15, 0, 2, 0}}, {{0, 0, 10, 0, -0.05, 0, 2, 0}},
      {{0, 0, 10, 0, 1e-300, 0, 1, 0}}, {{0, 0, 10, 0, -1e-300, 0, 1, 0}},
      {{0, 0, 1, 0, 0.1, 0, 0, 0}},  {{0, 0, 0, 0, 0, 0, 3, 0}},     {{0, 0, 10, 0, 0, 0, -2, 0}},
      {{0, 0, 10, 0, 0.3, 0, 40, 0}}, {{0}},
      {{0, 0, 2, 0, 0.2, 0, 2, 0}, {0, 0, 10, 0, 0, 0, 4, 0}},  {{2}, {0, 0, 10, 0, 0, 0, 3, 0}},
  };
  for (unsigned seed = 11; seed <= 14; ++seed) {
    const Scene scene = RandomScene(5, 41, 0, 17, 3, seed);
    for (const Calls& calls : cases) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", radius " +
                   std::to_string(calls[0].size() > 6 ? calls[0][6] : -99));
      ExpectSame(scene, calls);
    }
  }
  // A tiny negative tolerance that grows towards 0 pass by pass: small
  // values beat themselves at first and no longer later, large ones never.
  for (unsigned seed = 15; seed <= 18; ++seed) {
    Scene scene = RandomScene(4, 41, 0, 17, 3, seed);
    int i = 0;
    for (auto& cell : scene.cells)
      for (Hypothesis& h : cell)
        if (++i % 2 == 0) h.value *= 1e-3f;
    ExpectSame(scene, {{0, 0, 10, 0, -1e-17, 0, 2, 0}});
    ExpectSame(scene, {{0, 0, 10, 0, -1e-18, 0, 0, 0}});
  }
}

// Radii that span the disparity range (the zone tests and marks then come
// from sweeps over the partners), one short of it (walks), and beyond it;
// tolerances 0, positive and negative; values with NaN, infinities and
// signed zeros; lines long enough for the sweeps and short ones.
TEST(AgainstOracle, ZonesSpanningTheDisparityRange) {
  for (unsigned seed = 71; seed <= 76; ++seed) {
    Scene scene = seed % 2 == 0 ? RandomScene(4, 120, 3, 20, 3, seed) : RandomScene(3, 30, 0, 9, 2, seed);
    const int range = seed % 2 == 0 ? 17 : 9;
    int i = 0;
    for (auto& cell : scene.cells)
      for (Hypothesis& h : cell) {
        const float odd[] = {NAN, INFINITY, -INFINITY, 0.0f, -0.0f};
        if (++i % 23 == 0) h.value = odd[(i / 23) % 5];
      }
    for (const double t : {0.0, 0.15, 1e-300, -0.05}) {
      for (const int radius : {range - 1, range, range + 1, 200}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", t " + std::to_string(t) + ", radius " +
                     std::to_string(radius));
        ExpectSame(scene, {{0, 0, 10, 0, t, 0, static_cast<double>(radius), 0}});
      }
    }
    // FIXED marks of an earlier call, and an iteration limit of one.
    ExpectSame(scene, {{0, 0, 1, 0, 0, 0, static_cast<double>(range), 0}, {0, 0, 10, 0, 0.1, 0, 40, 0}});
  }
}

// REMOVE and ACCEPTED marks that hypotheses carry into the call (user
// flags, or a call that ended early): the first pass takes them as its own,
// and a hypothesis that kept its zone empty without being fixed is tested
// again. Radii short of the range, spanning it, and beyond.
TEST(AgainstOracle, MarksCarriedIntoZoneMaximumSelection) {
  for (unsigned seed = 81; seed <= 84; ++seed) {
    Scene scene = RandomScene(4, 60, 0, 12, 3, seed);
    int i = 0;
    for (auto& cell : scene.cells)
      for (Hypothesis& h : cell) {
        if (++i % 7 == 0) h.flags |= ACCEPTED;
        if (i % 11 == 0) h.flags |= REMOVE;
      }
    for (const double radius : {5.0, 12.0, 40.0}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", radius " + std::to_string(radius));
      ExpectSame(scene, {{0, 0, 10, 0, 0, 0, radius, 0}});
      ExpectSame(scene, {{0, 0, 1, 0, 0.1, 0, radius, 0}});
    }
  }
}

// Zones wider than the blocks of columns that walks skip when nothing in
// them can be met, on long lines whose removals change those blocks.
TEST(AgainstOracle, ZonesAcrossSkippedBlocks) {
  const Calls cases[] = {
      {{3, 5, 40, 0.9}}, {{3, 10, 20, 1.0}}, {{0, 0, 10, 0, 0, 0, 40, 0}}, {{0, 0, 10, 0, 0.1, 0, 20, 0}},
  };
  for (unsigned seed = 41; seed <= 46; ++seed) {
    const Scene scene = RandomScene(3, 150, 0, 40, seed % 2 == 0 ? 1 : 3, seed);
    for (const Calls& calls : cases) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", method " + std::to_string(calls[0][0]));
      ExpectSame(scene, calls);
    }
  }
}

// The walk keys and partner groups a removal updates in place must be
// those built afresh from the line it leaves (a stale block key skips
// columns that hold members).
TEST(ScanLine, RemovalLeavesTheKeysAndGroupsOfAFreshBuild) {
  for (unsigned seed = 51; seed <= 54; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Scene scene = RandomScene(1, 150, 0, 40, 1 + seed % 3, seed);
    Built b(scene, true);
    PickState s(&b.v);
    LoadPickState(s);
    LineT line;
    line.rays = true;
    LoadLine(s, 0, line, INT_MAX);
    std::mt19937 random(seed);
    while (line.Size() > 0) {
      Compact(line, [&](int) { return random() % 4 == 0; });
      LineT fresh = line;
      BuildKeys(fresh);
      BuildGroups(fresh);
      EXPECT_EQ(line.upper, fresh.upper);
      EXPECT_EQ(line.lower, fresh.lower);
      EXPECT_EQ(line.upperBlock, fresh.upperBlock);
      EXPECT_EQ(line.lowerBlock, fresh.lowerBlock);
      EXPECT_EQ(line.group, fresh.group);
      EXPECT_EQ(line.groupPartner, fresh.groupPartner);
      EXPECT_EQ(line.groupColumn, fresh.groupColumn);
      for (int j = 0; j < line.Size(); ++j) ASSERT_EQ(line.h[j].slot, fresh.h[j].slot);
    }
  }
}

TEST(AgainstOracle, WinnerTakesAllAndUnknownMethods) {
  const Scene scene = RandomScene(4, 9, 0, 9, 3, 21);
  for (const Calls& calls : {Calls{{2}}, Calls{{1}}, Calls{{2}, {2}}, Calls{{3}, {7}}}) ExpectSame(scene, calls);
}

TEST(AgainstOracle, GeneratedPair) {
  const Scene scene = GeneratedScene(24, 60, 3);
  for (const Calls& calls : {Calls{{3, 10, 5, 0.9}}, Calls{{3, 20, 5, 0.9}}, Calls{{3, 3, 5, 0.9}}, Calls{{0}},
                             Calls{{0, 0, 10, 0, 0.02, 0, 6, 0}}})
    ExpectSame(scene, calls);
}

// One pixel holding many hypotheses of one disparity and one value: every
// one is accepted and the last handled survives (the own-cell rule of the
// marking); and many disparities of equal value.
TEST(AgainstOracle, ManyEqualHypothesesInOnePixel) {
  Scene scene;
  scene.M = 1;
  scene.N = 1;
  scene.cells.resize(1);
  for (int i = 0; i < 300; ++i) scene.cells[0].push_back({5, 0.5f, 0});
  ExpectSame(scene, {{0}});
  ExpectSame(scene, {{0, 0, 10, 0, 0, 0, 0, 0}});
  scene.cells[0].clear();
  for (int i = 0; i < 300; ++i) scene.cells[0].push_back({i % 97, 0.5f, i % 3 == 0 ? FIXED : 0});
  ExpectSame(scene, {{0}});
  ExpectSame(scene, {{3, 2, 5, 0.9}});
}

// Pixels of up to 90 hypotheses over a wide range (below the ambiguity
// threshold): supports with hundreds of strong competitors.
TEST(AgainstOracle, CrowdedPixels) {
  const Scene scene = RandomScene(2, 12, 0, 299, 45, 61);
  for (const Calls& calls : {Calls{{3, 3, 5, 0.9}}, Calls{{3, 2, 1, 1.0}}, Calls{{0}}}) ExpectSame(scene, calls);
}

// Supports of values of full precision and every magnitude, so that the
// order of the additions matters: per line values from 2^-24 to 1 (summed
// in any order, exactly), from 2^-60 to 1 (summed in the walks' order), and
// lines that hold infinite and NaN values; both signs.
TEST(AgainstOracle, SupportsOfEveryMagnitude) {
  for (unsigned seed = 71; seed <= 74; ++seed) {
    Scene scene = RandomScene(6, 60, 0, 30, 3, seed);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (std::size_t i = 0; i < scene.cells.size(); ++i) {
      const int r = static_cast<int>(i % static_cast<std::size_t>(scene.M));
      const double span = r % 3 == 0 ? 24 : 60;
      for (Hypothesis& h : scene.cells[i]) {
        h.value = static_cast<float>(std::ldexp(1.0 + unit(random), -static_cast<int>(unit(random) * span) - 1));
        if (unit(random) < 0.2) h.value = -h.value;
        if (r % 3 == 2 && unit(random) < 0.05)
          h.value = unit(random) < 0.5 ? INFINITY : unit(random) < 0.5 ? -INFINITY : NAN;
      }
    }
    for (const Calls& calls : {Calls{{3, 3, 5, 0.9}}, Calls{{3, 10, 5, 0.9}}, Calls{{3, 0, 5, 1.0}},
                               Calls{{3, -1, 5, 0.9}}, Calls{{3, 20, 5, 0.9}}}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", radius " + std::to_string(calls[0][1]));
      ExpectSame(scene, calls);
    }
  }
}

// A support whose sum rounds, met in its walk's order, to exactly the
// value that cancels it: -0.75 - 0.75 * (((-0.5 + 2^-53) - 2^-54) - 0.5)
// is 0, while the same addends grouped otherwise give -1 + 2^-53 and a
// support of -0.75 * 2^-53. The second row widens the disparity range, so
// that four hypotheses in a pixel are not too many.
TEST(AgainstOracle, SupportSumInTheWalksOrder) {
  Scene scene;
  scene.M = 2;
  scene.N = 2;
  scene.cells.resize(4);
  scene.cells[0] = {{0, -0.75f, 0}};
  scene.cells[1] = {{14, 0.3f, 0}};
  scene.cells[2] = {{1, -0.5f, 0}, {2, -std::ldexp(1.0f, -54), 0}, {3, std::ldexp(1.0f, -53), 0}, {4, -0.5f, 0}};
  for (const Calls& calls : {Calls{{3, 1, 5, 0.9}}, Calls{{3, 3, 1, 0.9}}}) ExpectSame(scene, calls);
}

TEST(AgainstOracle, EmptyAndEdgeVolumes) {
  Scene empty;
  empty.M = 3;
  empty.N = 4;
  empty.cells.resize(12);
  empty.spare = 2;
  for (const Calls& calls : {Calls{{3}}, Calls{{0}}, Calls{{2}}}) ExpectSame(empty, calls);
  // The ends of the 16-bit range in one line.
  Scene wide = RandomScene(2, 9, -32767, 32767, 2, 31);
  for (const Calls& calls : {Calls{{3, 3, 5, 0.9}}, Calls{{0, 0, 10, 0, 0, 0, 5, 0}}})
    ExpectSame(wide, calls);
}

}  // namespace
