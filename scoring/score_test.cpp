#include "scoring/score.h"

#include "host/fail.h"
#include "host/simd.h"
#include "host/workers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/own/module.h"
#include "tests/support/entries.h"
#include "tests/support/volume_builder.h"
#include "lists/lists.h"
#include "volume/volume.h"

namespace {

using ownhost::Array;

using testsupport::DoublesOf;

double At(const mxArray* a, int r, int c) {
  return mxGetPr(a)[r + c * static_cast<int>(mxGetM(a))];
}

// A grid of hypothesis lists in this process, with this module's NULLL.
class Grid : public testsupport::LocalGrid {
 public:
  using LocalGrid::LocalGrid;

  std::vector<float> Values() {
    std::vector<float> v;
    for (ListNodeT* cell : cells) {
      if (cell == NULLL) continue;
      ListNodeT* node = cell;
      do {
        v.push_back(Hyp(node).value);
        node = node->next;
      } while (node != cell);
    }
    return v;
  }
  void Score(const mxArray* base, const mxArray* second, int mask, int threads = 1,
             bool vectorized = true) {
    ScoreVolume(cells.data(), MATLAB2Img(base), MATLAB2Img(second), v.dim1, v.dim2, mask, threads,
                vectorized);
  }
};

// The textbook form: the covariance of the centred sequences over the root
// of the product of their sums of squares.
double Pearson(const std::vector<double>& a, const std::vector<double>& b) {
  const double n = static_cast<double>(a.size());
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) ma += a[i], mb += b[i];
  ma /= n;
  mb /= n;
  double sab = 0, saa = 0, sbb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  return sab / std::sqrt(saa * sbb);
}

TEST(CorrCoeff, AgreesWithTheCentredFormula) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> u(0.0, 255.0);
  for (int n : {9, 25, 49, 121, 441}) {
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<double> a(n), b(n);
      const double mix = trial / 19.0;  // from unrelated to nearly equal windows
      for (int i = 0; i < n; ++i) {
        a[i] = u(random);
        b[i] = mix * a[i] + (1 - mix) * u(random);
      }
      EXPECT_NEAR(CorrCoeff(a.data(), b.data(), n), Pearson(a, b), 1e-12) << n << " " << trial;
    }
  }
}

TEST(CorrCoeff, ExtremesAndWindowsWithoutVariance) {
  const std::vector<double> a = {3, 1, 4, 1, 5, 9, 2, 6, 5};
  std::vector<double> neg(9), affine(9), flat(9, 7.0), half(9, 0.1);
  for (int i = 0; i < 9; ++i) neg[i] = -a[i], affine[i] = 2 * a[i] + 3;
  EXPECT_NEAR(CorrCoeff(a.data(), a.data(), 9), 1.0, 1e-15);
  EXPECT_NEAR(CorrCoeff(a.data(), neg.data(), 9), -1.0, 1e-15);
  EXPECT_NEAR(CorrCoeff(a.data(), affine.data(), 9), 1.0, 1e-15);
  EXPECT_EQ(CorrCoeff(flat.data(), flat.data(), 9), 0.0);
  EXPECT_EQ(CorrCoeff(a.data(), flat.data(), 9), 0.0);
  EXPECT_EQ(CorrCoeff(flat.data(), a.data(), 9), 0.0);
  const std::vector<double> withNaN = {3, 1, NAN, 1, 5, 9, 2, 6, 5};
  EXPECT_TRUE(std::isnan(CorrCoeff(withNaN.data(), a.data(), 9)));
}

TEST(Img2C, ColumnByColumn) {
  Array m = DoublesOf(4, 5, [](int r, int c) { return 10.0 * r + c; });
  double buffer[6];
  Img2C(buffer, {m.get(), {1, 2, 2, 4}});
  const std::vector<double> expect = {12, 22, 13, 23, 14, 24};
  EXPECT_EQ(std::vector<double>(buffer, buffer + 6), expect);
}

// The correlation of the two windows help cubescore names, built here pixel by pixel.
float Expected(const mxArray* base, const mxArray* second, int r, int c, int d, int mask,
               float value) {
  const int h = mask / 2;
  std::vector<double> a, b;
  for (int j = -h; j <= h; ++j)
    for (int i = -h; i <= h; ++i) {
      a.push_back(At(base, r + i, c + j));
      b.push_back(At(second, r + i, c - d + j));
    }
  const double rho = CorrCoeff(a.data(), b.data(), mask * mask);
  return static_cast<float>(rho * static_cast<double>(value));
}

TEST(ScoreVolume, PairsBasePixelWithTheShiftedSecondPixel) {
  std::mt19937 random(9);
  std::uniform_real_distribution<double> u(0.0, 255.0);
  Array base = DoublesOf(12, 16, [&](int, int) { return u(random); });
  Array other = DoublesOf(12, 16, [&](int, int) { return u(random); });
  // second(r, c) = base(r, c + 3): disparity 3 finds the base window again.
  Array second = DoublesOf(
      12, 16, [&](int r, int c) { return c + 3 < 16 ? At(base.get(), r, c + 3) : u(random); });
  Grid g(12, 16);
  HypothesisT& match = g.Add(5, 10, 3, 0.5);
  HypothesisT& near = g.Add(5, 10, 2, 1.0);
  HypothesisT& far = g.Add(5, 10, 4, 1.0);
  g.Score(base.get(), second.get(), 5);
  EXPECT_NEAR(match.value, 0.5f, 1e-6);
  EXPECT_EQ(near.value, Expected(base.get(), second.get(), 5, 10, 2, 5, 1.0f));
  EXPECT_EQ(far.value, Expected(base.get(), second.get(), 5, 10, 4, 5, 1.0f));
  EXPECT_LT(std::fabs(near.value), 0.9f);

  // Bit for bit the help text's value at every visited pixel and disparity.
  Grid all(12, 16);
  struct Probe {
    int r, c, d;
    HypothesisT* h;
  };
  std::vector<Probe> hyps;
  for (int c = 0; c < 16; ++c)
    for (int r = 0; r < 12; ++r)
      for (int d : {-3, 0, 1, 5}) hyps.push_back({r, c, d, &all.Add(r, c, d, 0.75)});
  all.Score(base.get(), other.get(), 5);
  for (const Probe& x : hyps) {
    float expect = 0.75f;  // within 2 pixels of the border: not visited
    if (x.r >= 2 && x.r <= 9 && x.c >= 2 && x.c <= 13) {
      const int c2 = x.c - x.d;
      expect = c2 - 2 < 0 || c2 + 2 > 15
                   ? 0.0f
                   : Expected(base.get(), other.get(), x.r, x.c, x.d, 5, 0.75f);
    }
    EXPECT_EQ(x.h->value, expect) << x.r << "," << x.c << " d " << x.d;
  }
}

// The same value or both NaN (a NaN's payload may differ with operand order).
bool Same(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(ScoreVolume, RandomVolumesEqualTheSequentialFormula) {
  // Random volumes: 0 to 9 hypotheses a pixel (every lane count and
  // remainder), repeated disparities, disparities whose window leaves the
  // image on either side, border pixels, windows without variance (a flat
  // patch), a NaN pixel, and negative, zero and tiny old values. Every value
  // must be the help text's formula bit for bit, whatever the thread count and
  // whether vector lanes are used.
  RecordProperty("vector_lanes", ScoreLanesVectorized() ? "AVX2" : "none (plain lanes only)");
  if (!ScoreLanesVectorized()) std::cout << "No AVX2 here: the vectorized runs use plain lanes\n";
  struct Config {
    int rows, columns, mask, maxHypotheses;
    bool withNaN;
  };
  const Config configs[] = {{23, 31, 5, 9, false}, {17, 40, 3, 6, true}, {30, 26, 7, 9, false},
                            {12, 12, 11, 5, false}, {40, 19, 9, 4, true}};
  std::mt19937 random(33);
  for (const Config& k : configs) {
    std::uniform_real_distribution<double> u(0.0, 255.0);
    auto pixel = [&](int r, int c) { return r < 6 && c < 8 ? 42.0 : u(random); };
    Array base = DoublesOf(k.rows, k.columns, pixel);
    Array second = DoublesOf(k.rows, k.columns, pixel);
    if (k.withNaN) mxGetPr(second.get())[k.rows * (k.columns / 2) + k.rows / 2] = NAN;
    std::uniform_int_distribution<int> count(0, k.maxHypotheses);
    std::uniform_int_distribution<int> disparity(-k.columns / 2, k.columns / 2);
    std::uniform_int_distribution<int> tie(0, 3);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    struct Probe {
      int r, c, d;
      float old;
    };
    std::vector<Probe> probes;
    for (int c = 0; c < k.columns; ++c)
      for (int r = 0; r < k.rows; ++r) {
        const int n = count(random);
        for (int i = 0; i < n; ++i) {
          const int d = i > 0 && tie(random) == 0 ? probes.back().d : disparity(random);
          const float old = i == 1 ? 0.0f : i == 2 ? 1e-30f : static_cast<float>(value(random));
          probes.push_back({r, c, d, old});
        }
      }
    std::vector<float> expect;
    const int h = k.mask / 2;
    for (const Probe& x : probes) {
      const int c2 = x.c - x.d;
      if (x.r < h || x.r >= k.rows - h || x.c < h || x.c >= k.columns - h)
        expect.push_back(x.old);
      else if (c2 - h < 0 || c2 + h > k.columns - 1)
        expect.push_back(0.0f);
      else
        expect.push_back(Expected(base.get(), second.get(), x.r, x.c, x.d, k.mask, x.old));
    }
    struct Run {
      int threads;
      bool vectorized;
    };
    for (const host::SimdLevel level : host::SimdLevels()) {
      for (const Run run : {Run{1, false}, Run{1, true}, Run{3, false}, Run{7, true}, Run{0, true}}) {
        const host::SimdForced forced(level);
        Grid g(k.rows, k.columns);
        std::vector<HypothesisT*> hyps;
        for (const Probe& x : probes) hyps.push_back(&g.Add(x.r, x.c, x.d, x.old));
        g.Score(base.get(), second.get(), k.mask, run.threads, run.vectorized);
        int differing = 0;
        for (std::size_t i = 0; i < probes.size(); ++i)
          if (!Same(hyps[i]->value, expect[i]) && differing++ < 5)
            ADD_FAILURE() << host::SimdName(level) << " " << k.rows << "x" << k.columns << " mask " << k.mask
                          << " threads " << run.threads << (run.vectorized ? " vectorized" : " plain") << ": ("
                          << probes[i].r << ", " << probes[i].c << ") d " << probes[i].d << " gave "
                          << hyps[i]->value << ", expected " << expect[i];
        EXPECT_EQ(differing, 0);
      }
    }
  }
}

TEST(ScoreVolume, ImageKindsAndWorkerCountsEqualTheSequentialFormula) {
  // Images taller than a band and wider than a tile, so that bands, their
  // short last one and several tiles a band are scored; pixels of several
  // kinds; NaN and infinite pixels; hypotheses of every pixel including
  // the border, their disparities negative, zero and beyond the image on
  // either side. Every value must be the help text's formula bit for bit for
  // any STEREO_THREADS.
  struct Kind {
    const char* name;
    std::function<double(std::mt19937&)> pixel;
    bool withNonFinite;
  };
  const Kind kinds[] = {
      {"integers", [](std::mt19937& g) { return static_cast<double>(g() % 256); }, false},
      {"quarters", [](std::mt19937& g) { return (g() % 1021) / 4.0; }, false},
      {"grey weights", [](std::mt19937& g) {
         return 0.2989 * (g() % 256) + 0.5870 * (g() % 256) + 0.1140 * (g() % 256);
       }, false},
      // Sums whose rounding depends on the order of their terms: a change
      // of order shows in the float values, not only in the last bits.
      {"absorbing", [](std::mt19937& g) {
         const double v[] = {0x1p53, -0x1p53, 0x1p40, 1.0, 3.0, 0.75};
         return v[g() % 6];
       }, false},
      {"with NaN and Inf", [](std::mt19937& g) { return (g() % 1021) / 4.0; }, true},
  };
  const int masks[] = {3, 5, 15};
  const int rows = 43, columns = 150;
  for (const Kind& kind : kinds)
    for (int mask : masks) {
      std::mt19937 random(static_cast<unsigned>(mask * 7 + kind.name[0]));
      Array base = DoublesOf(rows, columns, [&](int, int) { return kind.pixel(random); });
      Array second = DoublesOf(rows, columns, [&](int, int) { return kind.pixel(random); });
      // A flat patch: windows without variance.
      for (int c = 0; c < 20; ++c)
        for (int r = 0; r < 20; ++r) mxGetPr(base.get())[r + c * rows] = 7.25;
      if (kind.withNonFinite) {
        mxGetPr(base.get())[20 + 70 * rows] = NAN;
        mxGetPr(second.get())[30 + 40 * rows] = INFINITY;
        mxGetPr(second.get())[10 + 110 * rows] = -INFINITY;
      }
      std::uniform_int_distribution<int> disparity(-40, 60);
      struct Probe {
        int r, c, d;
        float old;
      };
      std::vector<Probe> probes;
      for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r)
          for (int k = 0, n = static_cast<int>(random() % 5); k < n; ++k)
            probes.push_back({r, c, disparity(random), 0.5f + k});
      const int h = mask / 2;
      std::vector<float> expect;
      for (const Probe& x : probes) {
        const int c2 = x.c - x.d;
        if (x.r < h || x.r >= rows - h || x.c < h || x.c >= columns - h)
          expect.push_back(x.old);
        else if (c2 - h < 0 || c2 + h > columns - 1)
          expect.push_back(0.0f);
        else
          expect.push_back(Expected(base.get(), second.get(), x.r, x.c, x.d, mask, x.old));
      }
      for (const char* threads : {"1", "2", "7", ""}) {
        if (*threads != '\0')
          setenv("STEREO_THREADS", threads, 1);
        else
          unsetenv("STEREO_THREADS");
        for (const host::SimdLevel level : host::SimdLevels()) {
          for (bool vectorized : {true, false}) {
            const host::SimdForced forced(level);
            Grid g(rows, columns);
            std::vector<HypothesisT*> hyps;
            for (const Probe& x : probes) hyps.push_back(&g.Add(x.r, x.c, x.d, x.old));
            g.Score(base.get(), second.get(), mask, 0, vectorized);
            int differing = 0;
            for (std::size_t i = 0; i < probes.size(); ++i)
              if (!Same(hyps[i]->value, expect[i]) && differing++ < 3)
                ADD_FAILURE() << host::SimdName(level) << " " << kind.name << " mask " << mask
                              << " STEREO_THREADS '" << threads
                              << "'" << (vectorized ? " vectorized" : " plain") << ": ("
                              << probes[i].r << ", " << probes[i].c << ") d " << probes[i].d
                              << " gave " << hyps[i]->value << ", expected " << expect[i];
            EXPECT_EQ(differing, 0);
          }
        }
      }
      unsetenv("STEREO_THREADS");
    }
}

TEST(ScoreVolume, MatchingWindowAtTheImageEdges) {
  Array base = DoublesOf(9, 9, [](int r, int c) { return (r * 7 + c * c) % 11; });
  Grid g(9, 9);
  HypothesisT& leavesLeft = g.Add(4, 3, 2, 0.6);    // c2 = 1: columns -1 ... 3
  HypothesisT& touchesLeft = g.Add(4, 4, 2, 0.6);   // c2 = 2: columns 0 ... 4
  HypothesisT& leavesRight = g.Add(4, 6, -1, 0.6);  // c2 = 7: columns 5 ... 9
  HypothesisT& touchesRight = g.Add(4, 5, -1, -0.6);
  HypothesisT& border = g.Add(1, 4, 0, 0.6);  // row 1 < h: kept
  g.Score(base.get(), base.get(), 5);
  EXPECT_EQ(leavesLeft.value, 0.0f);
  EXPECT_EQ(leavesRight.value, 0.0f);
  EXPECT_EQ(touchesLeft.value, Expected(base.get(), base.get(), 4, 4, 2, 5, 0.6f));
  EXPECT_EQ(touchesRight.value, Expected(base.get(), base.get(), 4, 5, -1, 5, -0.6f));
  EXPECT_NE(touchesLeft.value, 0.0f);
  EXPECT_EQ(border.value, 0.6f);

  // A mask larger than the image visits nothing and takes no scratch.
  Grid big(9, 9);
  HypothesisT& kept = big.Add(4, 4, 0, 0.3);
  big.Score(base.get(), base.get(), 11);
  EXPECT_EQ(kept.value, 0.3f);
  EXPECT_EQ(ownhost::OpenScratch(), 0u);
}

TEST(ScoreVolume, ThreadCountDoesNotChangeValues) {
  std::mt19937 random(21);
  std::uniform_real_distribution<double> u(0.0, 255.0);
  Array base = DoublesOf(40, 53, [&](int, int) { return u(random); });
  Array second = DoublesOf(40, 53, [&](int, int) { return u(random); });
  std::vector<std::vector<float>> results;
  for (int threads : {1, 2, 7, 64, 1000}) {
    std::mt19937 hyps(4);
    std::uniform_int_distribution<int> disparity(-6, 6);
    Grid g(40, 53);
    for (int c = 0; c < 53; ++c)
      for (int r = 0; r < 40; ++r)
        for (int k = 0; k < 3; ++k) g.Add(r, c, disparity(hyps), 1.0);
    g.Score(base.get(), second.get(), 7, threads);
    results.push_back(g.Values());
    EXPECT_EQ(ownhost::OpenScratch(), 0u);
  }
  for (std::size_t i = 1; i < results.size(); ++i) {
    ASSERT_EQ(results[i].size(), results[0].size());
    EXPECT_EQ(std::memcmp(results[i].data(), results[0].data(), results[0].size() * sizeof(float)),
              0)
        << i;
  }
}

TEST(ScoreVolume, WorkerCountFromTheEnvironment) {
  const int fallback = host::Cores();
  struct Case {
    const char* value;
    int expect;
  };
  const Case cases[] = {{"3", 3},           {"1", 1},       {"0", fallback},   {"-2", fallback},
                        {"4x", fallback},   {"", fallback}, {"many", fallback}, {"1e12", fallback},
                        {"1000000000000", fallback}, {"100000", fallback}};
  for (const Case& k : cases) {
    setenv("STEREO_THREADS", k.value, 1);
    // Never more workers than cores: the rest would only wait.
    EXPECT_EQ(ScoreThreads(), std::min(k.expect, fallback)) << k.value;
  }
  unsetenv("STEREO_THREADS");
  EXPECT_EQ(ScoreThreads(), fallback);
}

// ---- The deliverable, loaded as the host loads it.

class Entry : public testsupport::Entries {
 protected:
  const ownhost::Module& make = Module("cubemake");
  const ownhost::Module& fill = Module("cubefill");
  const ownhost::Module& drop = Module("cubedrop");
  const ownhost::Module& score = Module("cubescore");

  Array Make(double rows, double cols) { return MakeVolume(rows, cols); }
  static ListNodeT** GridOf(const mxArray* h) {
    return StoredVolume(h).grid;
  }
  // The values of one cell in list order.
  static std::vector<float> Cell(const mxArray* h, int index) {
    std::vector<float> v;
    ListNodeT* cell = GridOf(h)[index];
    if (cell == nullptr) return v;
    ListNodeT* node = cell;
    do {
      v.push_back(Hyp(node).value);
      node = node->next;
    } while (node != cell);
    return v;
  }
};

TEST_F(Entry, ScoresInPlace) {
  Array h = Make(7, 8);
  Fill(h.get(), {3, 4, 0, 1, 0, 3, 4, 1, 1, 0});
  Array base = DoublesOf(7, 8, [](int r, int c) { return (r * 5 + c * 3) % 7; });
  Array mask(ownhost::MakeScalar(3));
  ownhost::CallResult r = score.Call(1, {h.get(), base.get(), base.get(), mask.get()});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.outputs[0], h.get());
  const std::vector<float> v = Cell(h.get(), CellIndex(3, 4, 7));
  ASSERT_EQ(v.size(), 2u);
  EXPECT_NEAR(v[0], 1.0f, 1e-6);
  EXPECT_EQ(v[1], Expected(base.get(), base.get(), 3, 4, 1, 3, 1.0f));
  for (int i = 0; i < 56; ++i)
    if (i != static_cast<int>(CellIndex(3, 4, 7))) {
      EXPECT_EQ(GridOf(h.get())[i], nullptr);
    }
  EXPECT_EQ(ownhost::OpenScratch(), 0u);
  EXPECT_TRUE(drop.Call(1, {h.get()}).ok);
}

TEST_F(Entry, ErrorsInTheOrderOfTheChecks) {
  Array h = Make(4, 5);
  Fill(h.get(), {2, 2, 0, 0.5, 0});
  Array image = DoublesOf(4, 5, [](int r, int c) { return r * c; });
  Array wide = DoublesOf(4, 6, [](int r, int c) { return r + c; });
  Array tall = DoublesOf(5, 4, [](int r, int c) { return r + c; });
  Array transposed = DoublesOf(5, 4, [](int r, int c) { return r - c; });
  Array notVolume(ownhost::MakeDouble(2, 3));
  Array single(ownhost::MakeArray(mxSINGLE_CLASS, 4, 5));
  Array complex(ownhost::MakeArray(mxDOUBLE_CLASS, 4, 5, true));
  Array sparse(ownhost::MakeArray(mxDOUBLE_CLASS, 4, 5, false, true));
  Array cube(ownhost::MakeArray3(mxDOUBLE_CLASS, 4, 5, 2));
  Array text(ownhost::MakeArray(mxCHAR_CLASS, 4, 5));
  Array empty(ownhost::MakeDouble(0, 0));
  auto scalar = [](double x) { return Array(ownhost::MakeScalar(x)); };
  Array m3 = scalar(3), m1 = scalar(1), m4 = scalar(4), m2 = scalar(2), m0 = scalar(-3),
        mNaN = scalar(NAN), mInf = scalar(INFINITY), mHuge = scalar(1e12);
  struct Case {
    std::vector<const mxArray*> inputs;
    const char* error;
  };
  const Case cases[] = {
      {{h.get(), image.get(), image.get()}, "Wrong number of input parameters!"},
      {{h.get(), image.get(), image.get(), m3.get(), m3.get()},
       "Wrong number of input parameters!"},
      {{notVolume.get(), image.get(), image.get(), m1.get()},
       "The argument is not a disparity volume"},
      {{h.get(), single.get(), image.get(), m3.get()}, "Base image must be a real double matrix"},
      {{h.get(), complex.get(), image.get(), m3.get()}, "Base image must be a real double matrix"},
      {{h.get(), sparse.get(), image.get(), m3.get()}, "Base image must be a real double matrix"},
      {{h.get(), cube.get(), image.get(), m3.get()}, "Base image must be a real double matrix"},
      {{h.get(), image.get(), text.get(), m3.get()}, "Second image must be a real double matrix"},
      {{h.get(), image.get(), wide.get(), m1.get()}, "Images have incompatible size"},
      {{h.get(), tall.get(), image.get(), m3.get()}, "Images have incompatible size"},
      {{h.get(), image.get(), image.get(), m1.get()}, "Mask size should be odd and greater than 1"},
      {{h.get(), image.get(), image.get(), m2.get()}, "Mask size should be odd and greater than 1"},
      {{h.get(), image.get(), image.get(), m4.get()}, "Mask size should be odd and greater than 1"},
      {{h.get(), image.get(), image.get(), m0.get()}, "Mask size should be odd and greater than 1"},
      {{h.get(), image.get(), image.get(), mNaN.get()},
       "Mask size should be odd and greater than 1"},
      {{h.get(), image.get(), image.get(), mInf.get()},
       "Mask size should be odd and greater than 1"},
      {{h.get(), image.get(), image.get(), mHuge.get()},
       "Mask size should be odd and greater than 1"},
      {{h.get(), image.get(), image.get(), empty.get()},
       "Mask size should be odd and greater than 1"},
      {{h.get(), image.get(), image.get(), text.get()}, "Mask size must be a real double scalar"},
      {{h.get(), tall.get(), transposed.get(), m3.get()},
       "Disparity volume size incompatible with image size"},
  };
  for (const Case& k : cases) {
    ownhost::CallResult r = score.Call(1, k.inputs);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, k.error);
    // The stored volume stays valid: empty cells are null again.
    for (int i = 0; i < 20; ++i)
      if (i != static_cast<int>(CellIndex(2, 2, 4))) {
        EXPECT_EQ(GridOf(h.get())[i], nullptr) << k.error;
      }
    EXPECT_EQ(Cell(h.get(), CellIndex(2, 2, 4)), std::vector<float>{0.5f});
    EXPECT_EQ(ownhost::OpenScratch(), 0u);
  }
  // Without scratch for the window buffers the call ends, the volume stored.
  ownhost::FailScratchAfter(0);
  ownhost::CallResult noMemory = score.Call(1, {h.get(), image.get(), image.get(), m3.get()});
  ownhost::FailScratchAfter(-1);
  EXPECT_FALSE(noMemory.ok);
  EXPECT_EQ(noMemory.error, "Out of memory");
  for (int i = 0; i < 20; ++i) {
    if (i != static_cast<int>(CellIndex(2, 2, 4))) {
      EXPECT_EQ(GridOf(h.get())[i], nullptr);
    }
  }
  EXPECT_EQ(Cell(h.get(), CellIndex(2, 2, 4)), std::vector<float>{0.5f});
  // And the volume still works.
  Fill(h.get(), {1, 1, 0, 1, 0});
  ownhost::CallResult r = score.Call(1, {h.get(), image.get(), image.get(), m3.get()});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(Cell(h.get(), CellIndex(1, 1, 4)).size(), 1u);
  EXPECT_TRUE(drop.Call(1, {h.get()}).ok);
}

// Images whose correlation sums could overflow are refused; up to the
// bound, the correlation of a window scaled by a power of two is bit for bit
// that of the window itself (and finite), so nothing that passes changes.
TEST(CorrelationRange, RefusedWhereTheSumsCouldOverflow) {
  const double limit3 = std::ldexp(1.0, 511) / 9;  // n a, n b and n a b for mask 3
  struct Case {
    double base, second;
    int mask;
    bool refused;
  };
  const Case cases[] = {
      {0, 0, 3, false},
      {limit3, 1, 3, false},
      {std::nextafter(limit3, INFINITY), 1, 3, true},
      {1, std::nextafter(limit3, INFINITY), 3, true},
      {1e76, 1e76, 3, false},
      {1e77, 1e77, 3, true},
      {1e200, 255, 3, true},
      {1e-300, 1e154, 3, true},
      {1e-300, 1e150, 3, false},
      {1e100, 255, 5, false},
      {1e140, 1, 4095, false},
      {1e150, 1, 4095, true},
      {std::numeric_limits<double>::max(), 0, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.base << " and " << c.second << ", mask " << c.mask);
    try {
      RequireCorrelationRange(c.base, c.second, c.mask);
      EXPECT_FALSE(c.refused);
    } catch (const host::CallError& e) {
      EXPECT_TRUE(c.refused);
      EXPECT_EQ(e.text, "Pixel values too large for the correlation sums");
      EXPECT_EQ(e.cause, "magnitude");
    }
  }
  std::mt19937 random(5);
  std::uniform_int_distribution<int> pixel(0, 255);
  const double scale = std::ldexp(1.0, 245);  // 9 (255 scale)^2 just below 2^511
  RequireCorrelationRange(255 * scale, 255 * scale, 3);
  EXPECT_THROW(RequireCorrelationRange(255 * 2 * scale, 255 * 2 * scale, 3), host::CallError);
  for (int trial = 0; trial < 100; ++trial) {
    double a[9], b[9], sa[9], sb[9];
    for (int i = 0; i < 9; ++i) {
      a[i] = i == 0 ? 255 : pixel(random);
      b[i] = i == 0 ? 255 : pixel(random);
      sa[i] = a[i] * scale;
      sb[i] = b[i] * scale;
    }
    const double rho = CorrCoeff(sa, sb, 9);
    EXPECT_TRUE(std::isfinite(rho));
    EXPECT_EQ(rho, CorrCoeff(a, b, 9));
  }
  EXPECT_EQ(FiniteMagnitude(std::vector<double>{-3, NAN, INFINITY, 2}.data(), 4), 3.0);
  EXPECT_EQ(FiniteMagnitude(std::vector<float>{-INFINITY, 1.5f, -2.5f}.data(), 3), 2.5);
  EXPECT_EQ(FiniteMagnitude(static_cast<const double*>(nullptr), 0), 0.0);
  // Over many stretches (on the workers), the largest one anywhere.
  std::vector<double> many((std::size_t{1} << 20) + 3, 1.0);
  many[12345] = -INFINITY;
  many[700000] = NAN;
  for (std::size_t at : {std::size_t{0}, std::size_t{300000}, many.size() - 1}) {
    many[at] = -7.5;
    EXPECT_EQ(FiniteMagnitude(many.data(), many.size()), 7.5) << at;
    many[at] = 1.0;
  }
}

}  // namespace
