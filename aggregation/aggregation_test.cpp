// Semi-global sums over every disparity: the labels against CorrCoeff of
// copied windows, the chosen matches against the recursion and the
// uniqueness rule written out, the same bits at any thread count, and the
// volume left whole when memory is short.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "aggregation/aggregate.h"
#include "aggregation/labels.h"
#include "host/fail.h"
#include "host/simd.h"
#include "scoring/score.h"
#include "selection/pathcost.h"
#include "tests/support/any_threads.h"
#include "tests/support/path_sums.h"
#include "tests/support/volume_builder.h"

namespace {

// A column-major M x N image of doubles, whole numbers 0..255 or any reals.
struct Image {
  // M counts rows and N columns; pixel (r, c) lies at r + c * M in px, so with M = 9 pixel (2, 3)
  // is px[29].
  int M, N;
  std::vector<double> px;
  GreyImageT View() const { return {px.data(), PixelTypeT::kDouble, M, N}; }
  // Reads without a bounds check, so callers keep r in 0..M-1 and c in 0..N-1.
  double At(int r, int c) const { return px[static_cast<std::size_t>(r) + static_cast<std::size_t>(c) * M]; }
};

// Draws in storage order from one seeded generator, so the same arguments give the same image.
// Whole pixels are the floor of 256 times the draw; reals lie in -20..80.
Image Random(int M, int N, bool whole, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Image im{M, N, std::vector<double>(static_cast<std::size_t>(M) * N)};
  for (double& v : im.px) v = whole ? std::floor(256.0 * unit(random)) : 100.0 * unit(random) - 20.0;
  return im;
}

// The second image: the base shifted by `shift` columns (pixel c of the
// base shows at c - shift), with noise.
Image Shifted(const Image& base, int shift, bool whole, unsigned seed) {
  // The fresh random pixels serve as the noise: v below is read as noise before it is overwritten
  // with the shifted base.
  Image out = Random(base.M, base.N, whole, seed);
  for (int c = 0; c < base.N; ++c)
    for (int r = 0; r < base.M; ++r) {
      // Clamped to the image, so the last columns repeat the base's edge: with N = 14 and shift 2,
      // columns 11, 12 and 13 all read column 13.
      const int from = std::min(base.N - 1, std::max(0, c + shift));
      double& v = out.px[static_cast<std::size_t>(r) + static_cast<std::size_t>(c) * base.M];
      // Whole images get 0..3 added and stay integer-valued, while reals get between -0.4 and 1.6.
      // The noise is small beside the pixel range, so the true disparity stays equal to `shift`.
      v = base.At(r, from) + (whole ? std::floor(v / 64.0) : v / 50.0);
    }
  return out;
}

// CorrCoeff of the two windows copied column by column, each column top to
// bottom.
double Correlation(const Image& a, const Image& b, int r, int c, int d, int mask) {
  // The caller makes sure that both windows, centred on (r, c) and (r, c - d), lie inside the
  // images. The order of the pushes matters, because the results are compared bit for bit and
  // floating-point sums depend on the order of addition.
  const int m = mask / 2;
  std::vector<double> x, y;
  for (int j = -m; j <= m; ++j)
    for (int i = -m; i <= m; ++i) {
      x.push_back(a.At(r + i, c + j));
      y.push_back(b.At(r + i, c - d + j));
    }
  return CorrCoeff(x.data(), y.data(), mask * mask);
}

// One image size, window and disparity range. `whole` picks integer pixels, and `banded` narrows
// the range per pixel with MakeBands.
struct LabelCase {
  const char* name;
  int M, N, mask, dmin, dmax;
  bool whole;
  bool banded;
};

// With mask 7 and N = 40, column 28 pairs all 29 disparities of -3..25: seven groups of four and
// one left over, so both the lanes and the plain remainder run. The range -20..20 is cut by the
// image borders instead, and two rows under mask 3 give no label at all.
const LabelCase kLabelCases[] = {
    {"whole pixels, mask 3", 9, 14, 3, 0, 5, true, false},
    {"reals, mask 5", 11, 16, 5, -2, 6, false, false},
    {"reals, mask 7, runs of many lanes", 12, 40, 7, -3, 25, false, false},
    {"a range wider than the image pairs", 7, 10, 3, -20, 20, true, false},
    {"per-pixel bands", 10, 15, 3, -3, 8, true, true},
    {"an image narrower than the window", 2, 9, 3, 0, 3, true, false},
};

// The bands of a case: random runs inside dmin..dmax, some empty.
void MakeBands(const LabelCase& k, std::vector<std::int16_t>* lo, std::vector<std::int16_t>* hi) {
  // A fixed seed gives a case the same bands at each instruction level. Where p % 7 is 3, hi is
  // set to lo - 1, which is an empty run.
  std::mt19937 random(5);
  std::uniform_int_distribution<int> pick(k.dmin, k.dmax);
  lo->resize(static_cast<std::size_t>(k.M) * k.N);
  hi->resize(lo->size());
  for (std::size_t p = 0; p < lo->size(); ++p) {
    const int a = pick(random), b = pick(random);
    (*lo)[p] = static_cast<std::int16_t>(std::min(a, b));
    (*hi)[p] = static_cast<std::int16_t>(p % 7 == 3 ? std::min(a, b) - 1 : std::max(a, b));
  }
}

// Rebuilds the expected labels pixel by pixel from the definition and compares count, disparity,
// correlation and cost with the grid, for each instruction level and case.
TEST(CorrelationLabels, EveryPairableDisparityWithCorrCoeffOfItsWindowsAtEveryLevel) {
  for (host::SimdLevel level : host::SimdLevels())
  for (const LabelCase& k : kLabelCases) {
    const host::SimdForced forced(level);
    SCOPED_TRACE(std::string(k.name) + ", " + host::SimdName(level));
    const Image A = Random(k.M, k.N, k.whole, 1), B = Shifted(A, 2, k.whole, 2);
    SweepT sweep{k.dmin, k.dmax, k.mask, 1};
    // Declared outside the branch because the sweep keeps bare pointers into them, which must
    // still be valid when the labels are made.
    std::vector<std::int16_t> lo, hi;
    if (k.banded) {
      MakeBands(k, &lo, &hi);
      sweep.bandLo = lo.data();
      sweep.bandHi = hi.data();
    }
    LabelGridT g;
    UninitVectorT<float> rho;
    CorrelationLabels(A.View(), B.View(), sweep, &g, &rho, 3);
    // AggregatedPeaks judges the memory it needs from this count before the grid exists, so the
    // two must agree.
    EXPECT_EQ(g.Labels(), CountCorrelationLabels(k.M, k.N, sweep));
    const int m = k.mask / 2;
    std::size_t seen = 0;
    for (int c = 0; c < k.N; ++c)
      for (int r = 0; r < k.M; ++r) {
        // The disparities wanted here, ascending: the base window inside the image, the second
        // window inside it too, and d within the pixel's band if there is one.
        std::vector<int> want;
        if (r >= m && r <= k.M - 1 - m && c >= m && c <= k.N - 1 - m)
          for (int d = k.dmin; d <= k.dmax; ++d) {
            const std::size_t p = static_cast<std::size_t>(r) * k.N + c;
            if (c - d < m || c - d > k.N - 1 - m) continue;
            if (k.banded && (d < lo[p] || d > hi[p])) continue;
            want.push_back(d);
          }
        // Such a pixel may lie outside the grid's box, where the cell index would be meaningless.
        // Labels the grid wrongly gave to a pixel inside the box still show up in the total after
        // the loops.
        if (want.empty()) continue;
        const std::size_t cell = g.Box(r - g.r0, c - g.c0);
        // An assertion that stops the test, since the loop below indexes the run by want.size().
        ASSERT_EQ(g.first[cell + 1] - g.first[cell], want.size()) << r << " " << c;
        for (std::size_t i = 0; i < want.size(); ++i) {
          const std::size_t j = g.first[cell] + i;
          const float v = static_cast<float>(Correlation(A, B, r, c, want[i], k.mask));
          EXPECT_EQ(g.disparity[j], want[i]);
          // Compares the bytes, which is stricter than ==: 0 and -0 differ, and a NaN matches only
          // the same NaN.
          EXPECT_EQ(std::memcmp(&rho[j], &v, sizeof v), 0) << r << " " << c << " " << want[i];
          EXPECT_EQ(g.cost[j], LabelCost(v));
        }
        seen += want.size();
      }
    EXPECT_EQ(seen, g.Labels());
  }
}

// The winners written out: the labels as CorrCoeff gives them, the sums of
// the recursion (tests/support/path_sums.h), least sum first in ascending
// disparity, the runner-up more than one disparity away.
struct Winner {
  int d;
  float value;
};

// The second image's map from the same sums: at (r, x) the disparity of
// least sum among the base labels (r, x + d, d), the smallest on ties.
std::map<std::pair<int, int>, int> SecondWinners(
    const testsupport::Pixels& px, const std::map<std::pair<int, int>, std::vector<double>>& sum) {
  // Maps a second pixel (r, x) to its least sum so far and the disparity that gave it.
  std::map<std::pair<int, int>, std::pair<double, int>> best;
  for (const auto& cell : sum) {
    const std::vector<testsupport::Label>& labels = px.at(cell.first);
    for (std::size_t j = 0; j < labels.size(); ++j) {
      const std::pair<int, int> at{cell.first.first, cell.first.second - labels[j].d};
      auto b = best.find(at);
      // The tie is settled on the disparity itself, so the result doesn't rest on the order in
      // which the base pixels are visited.
      const bool better = b == best.end() || cell.second[j] < b->second.first ||
                          (cell.second[j] == b->second.first && labels[j].d < b->second.second);
      if (better) best[at] = {cell.second[j], labels[j].d};
    }
  }
  std::map<std::pair<int, int>, int> out;
  for (const auto& b : best) out[b.first] = b.second.second;
  return out;
}

// Works out the kept winners by brute force, as a reference for AggregatedPeaks. Bands in `s` are
// not read, so callers pass sweeps without them. `second`, if given, gets the map made from all
// the sums, before the uniqueness test drops any winner.
std::map<std::pair<int, int>, Winner> Winners(const Image& A, const Image& B, const SweepT& s,
                                              const SemiGlobalParamsT& p,
                                              std::map<std::pair<int, int>, int>* second = nullptr) {
  const int m = s.mask / 2;
  testsupport::Pixels px;
  std::map<std::pair<int, int>, std::vector<float>> values;
  for (int r = m; r <= A.M - 1 - m; ++r)
    for (int c = m; c <= A.N - 1 - m; ++c)
      for (int d = s.dmin; d <= s.dmax; ++d) {
        if (c - d < m || c - d > A.N - 1 - m) continue;
        const float v = static_cast<float>(Correlation(A, B, r, c, d, s.mask));
        // The cost comes from the correlation already rounded to float, as in CorrelationLabels; a
        // cost from the double could differ in its last bits.
        px[{r, c}].push_back({d, LabelCost(v)});
        values[{r, c}].push_back(v);
      }
  const auto sum = testsupport::Reference(px, A.M, A.N, p.directions, p.p1, p.p2);
  if (second != nullptr) *second = SecondWinners(px, sum);
  std::map<std::pair<int, int>, Winner> out;
  for (const auto& cell : sum) {
    // S[j] is the sum of labels[j]. The labels were pushed in ascending disparity, so the strict
    // comparison below keeps the smallest disparity on equal sums.
    const std::vector<double>& S = cell.second;
    const std::vector<testsupport::Label>& labels = px[cell.first];
    std::size_t best = 0;
    for (std::size_t j = 1; j < S.size(); ++j)
      if (S[j] < S[best]) best = j;
    // Direct neighbours of the winner are no rivals: if 3 wins, 2 and 4 are passed over. Without a
    // rival the winner is kept untested.
    bool rival = false, kept = true;
    double second = 0.0;
    for (std::size_t j = 0; j < S.size(); ++j)
      if (std::abs(labels[j].d - labels[best].d) > 1) {
        second = rival ? std::min(second, S[j]) : S[j];
        rival = true;
      }
    // With uniqueness 0.2 and a runner-up of 5.0, the winner must not exceed 4.0.
    if (rival) kept = S[best] <= (1.0 - p.uniqueness) * second;
    if (kept) out[cell.first] = {labels[best].d, values[cell.first][best]};
  }
  return out;
}

TEST(AggregatedPeaks, TheWinnersOfTheSumsWrittenOutAtAnyThreadCount) {
  struct Case {
    const char* name;
    int M, N, mask, dmin, dmax, shift;
    bool whole;
    SemiGlobalParamsT params;
  } cases[] = {
      {"8 directions, whole pixels", 13, 21, 3, 0, 6, 3, true, {0.1, 1.0, 8, 0.2}},
      {"4 directions, reals, mask 5", 12, 18, 5, -1, 5, 2, false, {0.2, 2.0, 4, 0.1}},
      {"no uniqueness asked", 9, 12, 3, 0, 4, 1, true, {0.05, 0.5, 8, 0.0}},
      {"a strict uniqueness", 9, 12, 3, 0, 4, 1, true, {0.05, 0.5, 8, 0.6}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Image A = Random(k.M, k.N, k.whole, 11), B = Shifted(A, k.shift, k.whole, 12);
    const SweepT sweep{k.dmin, k.dmax, k.mask, 1};
    std::map<std::pair<int, int>, int> wantSecond;
    const auto want = Winners(A, B, sweep, k.params, &wantSecond);
    auto run = [&](int threads) {
      // The count is set in the environment as well as passed, because AggregatedPeaks hands none
      // to SumPathCosts.
      setenv("STEREO_THREADS", std::to_string(threads).c_str(), 1);
      PeaksT peaks;
      // The filler -7 is neither NaN nor a disparity of these cases, so a pixel left unwritten
      // fails whichever check it meets.
      std::vector<double> second(static_cast<std::size_t>(k.M) * k.N, -7.0);
      const AggregationT done =
          AggregatedPeaks(A.View(), B.View(), sweep, k.params, &peaks, second.data(), threads);
      unsetenv("STEREO_THREADS");
      std::vector<int> got;
      EXPECT_EQ(second.size(), static_cast<std::size_t>(k.M) * k.N);
      std::size_t paired = 0;
      for (int r = 0; r < k.M; ++r)
        for (int x = 0; x < k.N; ++x) {
          // The second map is column-major, unlike the peaks below, which are indexed row by row.
          const double d = second[static_cast<std::size_t>(r) + static_cast<std::size_t>(x) * k.M];
          auto w = wantSecond.find({r, x});
          if (w == wantSecond.end()) {
            EXPECT_TRUE(std::isnan(d)) << r << " " << x;
            continue;
          }
          EXPECT_EQ(d, w->second) << r << " " << x;
          got.push_back(static_cast<int>(d));
          ++paired;
        }
      // Fails if a wanted pair lies outside the image, where the loops above would not have met
      // it.
      EXPECT_EQ(paired, wantSecond.size());
      std::size_t rows = 0;
      for (std::size_t r = 0; r < peaks.rowTotal.size(); ++r) rows += peaks.rowTotal[r];
      EXPECT_EQ(rows, done.matched);
      EXPECT_EQ(done.matched, want.size());
      for (int r = 0; r < k.M; ++r)
        for (int c = 0; c < k.N; ++c) {
          const std::size_t p = static_cast<std::size_t>(r) * k.N + c;
          auto w = want.find({r, c});
          EXPECT_EQ(peaks.count[p], w == want.end() ? 0u : 1u) << r << " " << c;
          // Disparity and value are left uninitialised where the count is 0, so they must not be
          // read there.
          if (peaks.count[p] == 0) continue;
          if (w != want.end()) {
            EXPECT_EQ(peaks.disparity[p], w->second.d) << r << " " << c;
            EXPECT_EQ(peaks.value[p], w->second.value) << r << " " << c;
          }
          got.push_back(peaks.disparity[p]);
          // Brings the float into the list of ints to the nearest millionth: 0.5 becomes 500000.
          got.push_back(static_cast<int>(std::lround(1e6 * peaks.value[p])));
        }
      return testsupport::Bits(got);
    };
    testsupport::ExpectSameAtAnyThreads(run, {2, 5}, k.name);
  }
}

TEST(AggregateVolume, AddsTheWinnersOrLeavesTheVolumeAsItWas) {
  const Image A = Random(10, 14, true, 21), B = Shifted(A, 2, true, 22);
  const SweepT sweep{0, 4, 3, 1};
  // Uniqueness 0 rejects no winner, so (4, 5) and (3, 3) are sure to be in `want`.
  const SemiGlobalParamsT params{0.1, 1.0, 8, 0.0};
  const auto want = Winners(A, B, sweep, params);
  testsupport::Volume vol(10, 14);
  // Both disparities lie outside the sweep's 0..4, so the winner must land between them and can't
  // coincide with either.
  vol.Add(4, 5, 30, 0.5).Add(4, 5, -2, 0.25);  // kept, the winner sorted in
  const AggregationT done = AggregateVolume(&vol.v, A.View(), B.View(), sweep, params);
  EXPECT_EQ(done.matched, want.size());
  const auto cell = vol.Cell(4, 5);
  ASSERT_EQ(cell.size(), 3u);
  EXPECT_EQ(cell[0].disparity, -2);
  EXPECT_EQ(cell[1].disparity, want.at({4, 5}).d);
  EXPECT_EQ(cell[2].disparity, 30);
  const auto one = vol.Cell(3, 3);
  // This cell was empty before the call, so it holds the winner alone.
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].disparity, want.at({3, 3}).d);
  EXPECT_EQ(one[0].value, want.at({3, 3}).value);
  EXPECT_EQ(one[0].flags, 0);

  // Refused before any work (requests below a megabyte never are): the
  // volume keeps exactly what it held.
  const Image wide = Random(200, 300, true, 23);
  testsupport::Volume big(200, 300);
  big.Add(4, 5, 30, 0.5);
  // The 60000 pixels alone need 74 bytes each with an eight-byte size_t, 4.44 million in all,
  // before 22 bytes for each label.
  setenv("STEREO_MEMORY_LIMIT", "1000000", 1);
  EXPECT_THROW(AggregateVolume(&big.v, wide.View(), wide.View(), {0, 63, 3, 1}, params),
               host::CallError);
  // Reached even if the expectation above fails, so the limit doesn't leak into later tests.
  unsetenv("STEREO_MEMORY_LIMIT");
  ASSERT_EQ(big.Cell(4, 5).size(), 1u);
  EXPECT_EQ(big.Cell(3, 3).size(), 0u);
}

}  // namespace
