// The closest-point search and nearfind loaded as a module over our own host.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "closest/closest.h"
#include "host/own/module.h"
#include "tests/support/entries.h"

namespace {

// Points as rows; stored column-major as the host passes them.
std::vector<double> ColumnMajor(const std::vector<std::vector<double>>& rows) {
  const std::size_t n = rows.size();
  std::vector<double> out(3 * n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = 0; k < 3; ++k) out[i + k * n] = rows[i][k];
  return out;
}

struct Result {
  std::vector<double> inds, dists;
};

Result Search(const std::vector<std::vector<double>>& refs,
              const std::vector<std::vector<double>>& queries) {
  const std::vector<double> r = ColumnMajor(refs), q = ColumnMajor(queries);
  Result out{std::vector<double>(queries.size(), -7), std::vector<double>(queries.size(), -7)};
  ClosestPoints(out.inds.data(), out.dists.data(), refs.size(), r.data(), queries.size(),
                q.data());
  return out;
}

TEST(ClosestPoints, TiesGoToTheSmallerIndex) {
  // Both references lie 5 away from the query; the third one is farther.
  Result r = Search({{10, 0, 0}, {3, 4, 0}, {0, 0, 5}, {0, 6, 0}}, {{0, 0, 0}, {0, 6, 0.5}});
  EXPECT_EQ(r.inds, (std::vector<double>{2, 4}));
  EXPECT_EQ(r.dists, (std::vector<double>{5, 0.5}));
  EXPECT_EQ(ownhost::TakeOutput(), "start dist calc 4 2\n");
}

TEST(ClosestPoints, EqualPointsKeepTheSmallerIndexAtAnyDistance) {
  // The last 100 of 3000 reference points copy the first 100; each query
  // lies near one of the first 100, never on it, so its closest point has
  // an identical twin 2900 places later that must never win.
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> coord(-1000, 1000), offset(-0.3, 0.3);
  std::vector<std::vector<double>> refs(3000), queries;
  for (auto& p : refs) p = {coord(gen), coord(gen), coord(gen)};
  for (int j = 0; j < 100; ++j) refs[2900 + j] = refs[j];
  for (int k = 0; k < 5; ++k)
    for (int j = 0; j < 100; ++j)
      queries.push_back({refs[j][0] + offset(gen), refs[j][1] + offset(gen),
                         refs[j][2] + offset(gen)});
  Result r = Search(refs, queries);
  for (std::size_t i = 0; i < queries.size(); ++i)
    EXPECT_EQ(r.inds[i], static_cast<double>(i % 100 + 1)) << "query " << i;
  ownhost::TakeOutput();
}

TEST(ClosestPoints, NothingWithinTheStartDistance) {
  Result none = Search({}, {{1, 2, 3}, {0, 0, 0}});
  EXPECT_EQ(none.inds, (std::vector<double>{0, 0}));
  EXPECT_EQ(none.dists, (std::vector<double>{kStartDistance, kStartDistance}));
  // Exactly the start distance away, or farther: never the closest point.
  Result far = Search({{0, 0, 5e7}, {0, -6e7, 0}, {0, 0, 4.9999999e7}}, {{0, 0, 0}});
  EXPECT_EQ(far.inds, std::vector<double>{3});
  EXPECT_EQ(far.dists, std::vector<double>{4.9999999e7});
  Result edge = Search({{5e7, 0, 0}}, {{0, 0, 0}});
  EXPECT_EQ(edge.inds, std::vector<double>{0});
  EXPECT_EQ(edge.dists, std::vector<double>{kStartDistance});
  Result empty = Search({{1, 1, 1}}, {});
  EXPECT_TRUE(empty.inds.empty());
  EXPECT_EQ(ownhost::TakeOutput(),
            "start dist calc 0 2\nstart dist calc 3 1\nstart dist calc 1 1\nstart dist calc 1 0\n");
}

TEST(ClosestPoints, AgreesWithBruteForceOnRandomSets) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> coord(-100, 100);
  std::vector<std::vector<double>> refs(700), queries(900);
  for (auto& p : refs) p = {coord(gen), coord(gen), coord(gen)};
  for (auto& p : queries) p = {coord(gen), coord(gen), coord(gen)};
  Result r = Search(refs, queries);
  for (std::size_t i = 0; i < queries.size(); ++i) {
    std::size_t best = 0;
    double bestDistance = INFINITY;
    for (std::size_t j = 0; j < refs.size(); ++j) {
      const double d = std::sqrt(std::pow(queries[i][0] - refs[j][0], 2) +
                                 std::pow(queries[i][1] - refs[j][1], 2) +
                                 std::pow(queries[i][2] - refs[j][2], 2));
      if (d < bestDistance) {
        bestDistance = d;
        best = j;
      }
    }
    EXPECT_EQ(r.inds[i], static_cast<double>(best + 1)) << i;
    EXPECT_NEAR(r.dists[i], bestDistance, 1e-12 * bestDistance) << i;
  }
  ownhost::TakeOutput();
}

using ownhost::Array;

class NearFind : public testsupport::Entries {
 protected:
  const ownhost::Module& nearfind = Module("nearfind");
};

constexpr const char* kUsage = "[refinds, dists] = nearfind(refset, reconset)";

TEST_F(NearFind, ReturnsIndexAndDistanceColumns) {
  const std::vector<double> refs = ColumnMajor({{0, 0, 0}, {1, 1, 1}});
  const std::vector<double> queries = ColumnMajor({{1, 1, 2}, {0, 0, -3}, {0.5, 0.5, 0.5}});
  Array ref(ownhost::MakeDouble(2, 3, refs.data()));
  Array rec(ownhost::MakeDouble(3, 3, queries.data()));
  Array extra(ownhost::MakeScalar(1));
  ownhost::CallResult r = nearfind.Call(3, {ref.get(), rec.get(), extra.get()});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.printed,
            "num ref 2 num rec 3\nafter get ptrs \nafter mallocs\nafter get ptrs \n"
            "start dist calc 2 3\n");
  Array inds(r.outputs[0]);
  Array dists(r.outputs[1]);
  EXPECT_EQ(r.outputs[2], nullptr);
  ASSERT_EQ(mxGetM(inds.get()), 3u);
  ASSERT_EQ(mxGetN(inds.get()), 1u);
  ASSERT_EQ(mxGetM(dists.get()), 3u);
  ASSERT_EQ(mxGetN(dists.get()), 1u);
  EXPECT_EQ(std::vector<double>(mxGetPr(inds.get()), mxGetPr(inds.get()) + 3),
            (std::vector<double>{2, 1, 1}));
  EXPECT_EQ(std::vector<double>(mxGetPr(dists.get()), mxGetPr(dists.get()) + 3),
            (std::vector<double>{1, 3, std::sqrt(0.75)}));

  Array none(ownhost::MakeDouble(0, 3));
  r = nearfind.Call(2, {ref.get(), none.get()});
  ASSERT_TRUE(r.ok) << r.error;
  Array i0(r.outputs[0]), d0(r.outputs[1]);
  EXPECT_EQ(mxGetM(i0.get()), 0u);
  EXPECT_EQ(mxGetN(i0.get()), 1u);
  EXPECT_EQ(mxGetM(d0.get()), 0u);
  EXPECT_EQ(mxGetN(d0.get()), 1u);
}

TEST_F(NearFind, ArgumentErrorsPrintTheirLineAndStopWithTheUsage) {
  Array good(ownhost::MakeDouble(2, 3));
  Array four(ownhost::MakeDouble(2, 4));
  Array column(ownhost::MakeDouble(3, 1));
  Array single(ownhost::MakeArray(mxSINGLE_CLASS, 2, 3));
  Array integer(ownhost::MakeArray(mxINT32_CLASS, 2, 3));
  Array complex(ownhost::MakeArray(mxDOUBLE_CLASS, 2, 3, true));
  Array sparse(ownhost::MakeArray(mxDOUBLE_CLASS, 2, 3, false, true));
  Array text(ownhost::MakeArray(mxCHAR_CLASS, 1, 3));
  Array cube(ownhost::MakeArray3(mxDOUBLE_CLASS, 2, 3, 1));
  struct Case {
    int nlhs;
    std::vector<const mxArray*> inputs;
    const char* printed;
    const char* error;
  };
  const Case cases[] = {
      {2, {}, "\n nearfind: 2 parameters required\n", kUsage},
      {2, {good.get()}, "\n nearfind: 2 parameters required\n", kUsage},
      {1, {good.get(), good.get()}, "\n nearfind: 2 output parameters required\n", kUsage},
      {0, {good.get(), good.get()}, "\n nearfind: 2 output parameters required\n", kUsage},
      {2, {four.get(), good.get()}, "\n nearfind: pointsets must be Nx3\n", kUsage},
      {2, {good.get(), column.get()}, "\n nearfind: pointsets must be Nx3\n", kUsage},
      {2, {single.get(), good.get()}, "", "Pointsets must be real double matrices"},
      {2, {good.get(), integer.get()}, "", "Pointsets must be real double matrices"},
      {2, {complex.get(), good.get()}, "", "Pointsets must be real double matrices"},
      {2, {good.get(), sparse.get()}, "", "Pointsets must be real double matrices"},
      {2, {text.get(), good.get()}, "", "Pointsets must be real double matrices"},
      {2, {good.get(), cube.get()}, "", "Pointsets must be real double matrices"},
  };
  for (const Case& k : cases) {
    ownhost::CallResult r = nearfind.Call(k.nlhs, k.inputs);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.printed, k.printed);
    EXPECT_EQ(r.error, k.error);
  }
}

}  // namespace
