#include "scoring/sweep.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include "host/fail.h"
#include "host/own/mex.h"
#include "host/simd.h"
#include "images/imglib.h"
#include "lists/lists.h"
#include "scoring/score.h"
#include "tests/support/entries.h"
#include "tests/support/volume_builder.h"
#include "volume/volume.h"

// AddressSanitizer (GCC's macro, clang's feature test).
#if defined(__SANITIZE_ADDRESS__)
#define SWEEP_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SWEEP_TEST_ASAN 1
#endif
#endif

namespace {

// The integer lanes are AVX2 code: at the other levels every unit takes the
// plain code.
bool IntegerLanesHere() { return host::SimdActive() == host::SimdLevel::kAvx2; }

// Runs `body` at every instruction level this processor has, the level
// named in each failure: the sweep's forms against the plain reference.
template <class Fn>
void AtEveryLevel(Fn&& body) {
  for (const host::SimdLevel level : host::SimdLevels()) {
    const host::SimdForced forced(level);
    SCOPED_TRACE(std::string("level ") + host::SimdName(level));
    body();
  }
}

// A column-major image of one pixel type.
template <class T>
struct ImageOf {
  int rows;
  int columns;
  std::vector<T> pixels;
  GreyImageT View(PixelTypeT type) const { return {pixels.data(), type, rows, columns}; }
  double At(int r, int c) const { return static_cast<double>(pixels[r + c * rows]); }
};

// The image as the host holds it.
ownhost::Array AsArray(const ImageOf<double>& I) {
  return testsupport::Doubles(I.rows, I.columns, I.pixels);
}

template <class T, class Fn>
ImageOf<T> Make(int rows, int columns, Fn&& value) {
  ImageOf<T> image{rows, columns, std::vector<T>(static_cast<std::size_t>(rows) * columns)};
  for (int c = 0; c < columns; ++c)
    for (int r = 0; r < rows; ++r) image.pixels[r + c * rows] = static_cast<T>(value(r, c));
  return image;
}

// CorrCoeff on copied windows for the valid disparities dlo .. dhi of
// pixel (r, c) (those within its band when there are bands), in that order.
std::vector<double> Correlations(const ImageOf<double>& A, const ImageOf<double>& B, SweepT sweep,
                                 int r, int c, int* dlo) {
  const int N = A.columns, m = sweep.mask / 2, n = sweep.mask * sweep.mask;
  *dlo = std::max(sweep.dmin, c - (N - 1 - m));
  int dhi = std::min(sweep.dmax, c - m);
  if (sweep.bandLo != nullptr) {
    *dlo = std::max<int>(*dlo, sweep.bandLo[static_cast<std::size_t>(r) * N + c]);
    dhi = std::min<int>(dhi, sweep.bandHi[static_cast<std::size_t>(r) * N + c]);
  }
  std::vector<double> a(n), b(n), s;
  for (int d = *dlo; d <= dhi; ++d) {
    int k = 0;
    for (int j = -m; j <= m; ++j)
      for (int i = -m; i <= m; ++i, ++k) {
        a[k] = A.At(r + i, c + j);
        b[k] = B.At(r + i, c - d + j);
      }
    s.push_back(CorrCoeff(a.data(), b.data(), n));
  }
  return s;
}

// The rules written out with CorrCoeff on copied windows: every pixel's
// kept peaks in ascending disparity, row-major.
std::vector<std::vector<int>> Reference(const ImageOf<double>& A, const ImageOf<double>& B,
                                        SweepT sweep) {
  const int M = A.rows, N = A.columns, m = sweep.mask / 2;
  std::vector<std::vector<int>> peaks(static_cast<std::size_t>(M) * N);
  for (int r = m; r <= M - 1 - m; ++r)
    for (int c = m; c <= N - 1 - m; ++c) {
      int dlo = 0;
      const std::vector<double> s = Correlations(A, B, sweep, r, c, &dlo);
      std::vector<std::pair<double, int>> found;  // (-s, d): best first, then smaller d
      for (int i = 0; i < static_cast<int>(s.size()); ++i)
        if ((i == 0 || s[i] > s[i - 1]) && (i + 1 == static_cast<int>(s.size()) || s[i] >= s[i + 1]))
          found.push_back({-s[i], dlo + i});
      std::sort(found.begin(), found.end());
      std::vector<int>& kept = peaks[static_cast<std::size_t>(r) * N + c];
      for (int i = 0; i < std::min<int>(sweep.k, static_cast<int>(found.size())); ++i)
        kept.push_back(found[i].second);
      std::sort(kept.begin(), kept.end());
    }
  return peaks;
}

// The lists of every pixel; the row totals must add them up.
std::vector<std::vector<int>> Lists(const PeaksT& p) {
  std::vector<std::vector<int>> lists(p.pixels);
  const std::size_t columns = p.rowTotal.empty() ? 0 : p.pixels / p.rowTotal.size();
  for (std::size_t i = 0; i < p.pixels; ++i)
    for (std::uint32_t j = 0; j < p.count[i]; ++j) lists[i].push_back(p.disparity[i * p.kept + j]);
  for (std::size_t r = 0; r < p.rowTotal.size(); ++r) {
    std::size_t total = 0;
    for (std::size_t c = 0; c < columns; ++c) total += p.count[r * columns + c];
    EXPECT_EQ(p.rowTotal[r], total) << "row " << r;
  }
  return lists;
}

std::vector<std::vector<int>> Sweep(GreyImageT A, GreyImageT B, SweepT sweep, int threads = 1,
                                    SweepLanesT lanes = SweepLanesT::kIntegers) {
  PeaksT p;
  SweepPeaks(A, B, sweep, threads, &p, lanes);
  return Lists(p);
}

// Small integer pixels make many equal correlations: plateaus and ties that
// only exact sums order as the rules say.
TEST(SweepPeaks, IntegerImagesFollowTheRulesWithCorrCoeffsValues) {
  AtEveryLevel([&] {
    std::mt19937 random(3);
    const std::vector<SweepT> cases = {{0, 5, 3, 1},    {-4, 9, 3, 2},    {-9, -2, 5, 3},
                                       {3, 20, 5, 4},   {-6, 6, 7, 5},    {-40, 40, 3, 3},
                                       {2, 2, 3, 1},    {-3, 3, 3, 100},  {60, 70, 3, 2},
                                       {-5, 12, 9, 3},  {0, 4, 11, 1},  {-32768, 32767, 5, 3}};
    for (int levels : {3, 256}) {
      std::uniform_int_distribution<int> pixel(0, levels - 1);
      for (const SweepT& sweep : cases) {
        const auto A = Make<double>(19, 75, [&](int, int) { return pixel(random); });
        const auto B = Make<double>(19, 75, [&](int, int) { return pixel(random); });
        const auto want = Reference(A, B, sweep);
        for (SweepLanesT lanes : {SweepLanesT::kNone, SweepLanesT::kDoubles, SweepLanesT::kIntegers})
          EXPECT_EQ(Sweep(A.View(PixelTypeT::kDouble), B.View(PixelTypeT::kDouble), sweep, 1,
                          lanes),
                    want)
              << "levels " << levels << " range " << sweep.dmin << ".." << sweep.dmax << " mask "
              << sweep.mask << " k " << sweep.k << " lanes " << static_cast<int>(lanes);
      }
    }
  });
}

TEST(SweepPeaks, FlatWindowsCorrelateToZeroAndPeakAtTheirFirstDisparity) {
  AtEveryLevel([&] {
    const auto A = Make<double>(9, 30, [](int r, int c) { return c < 15 ? 7.0 : (r * 7 + c * 3) % 11; });
    const auto B = Make<double>(9, 30, [](int r, int c) { return (r * 5 + c * 2) % 13; });
    const SweepT sweep{0, 6, 3, 2};
    const auto got = Sweep(A.View(PixelTypeT::kDouble), B.View(PixelTypeT::kDouble), sweep);
    EXPECT_EQ(got, Reference(A, B, sweep));
    // Pixel (4, 10): a flat base window, s = 0 for every d: one plateau.
    EXPECT_EQ(got[4 * 30 + 10], std::vector<int>{0});
  });
}

// Non-integer pixels: sums in another order than CorrCoeff's, but the
// lanes and any number of workers give exactly what one plain pass gives.
TEST(SweepPeaks, LanesAndWorkersDoNotChangeThePeaks) {
  AtEveryLevel([&] {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> pixel(0.0, 1.0);
    const auto A = Make<double>(83, 157, [&](int, int) { return pixel(random); });
    const auto B = Make<double>(83, 157, [&](int r, int c) {
      return 0.7 * A.At(r, std::min(156, c + 5)) + 0.3 * pixel(random);
    });
    for (const SweepT& sweep : std::vector<SweepT>{{0, 20, 5, 3}, {-12, 30, 3, 1}, {-5, 5, 7, 6},
                                                   {1, 100, 3, 4}, {-200, 200, 5, 2},
                                                   {-8, 25, 9, 3}}) {
      const auto plain =
          Sweep(A.View(PixelTypeT::kDouble), B.View(PixelTypeT::kDouble), sweep, 1, SweepLanesT::kNone);
      std::size_t total = 0;
      for (const auto& p : plain) total += p.size();
      EXPECT_GT(total, 0u);
      for (int threads : {1, 2, 7, 0})
        EXPECT_EQ(Sweep(A.View(PixelTypeT::kDouble), B.View(PixelTypeT::kDouble), sweep, threads),
                  plain)
            << "range " << sweep.dmin << ".." << sweep.dmax << " threads " << threads;
    }
  });
}

// The lanes decide on single-precision values and leave what they cannot
// order to the exact ones. Periodic pairs (the second image the first
// shifted) match about as well at every disparity a period apart: two grey
// levels give plateaus and exact ties, which must follow CorrCoeff's
// values; real pixels with noise of 1e-9 give peaks that differ far below
// single precision, and pixels beyond the screen's range (very large or
// very small pixels), which must follow the plain pass.
TEST(SweepPeaks, ScreenedLanesDecideNearTiesAsTheExactValues) {
  AtEveryLevel([&] {
    std::mt19937 random(13);
    std::uniform_int_distribution<int> bit(0, 1);
    std::uniform_real_distribution<double> unit(0.0, 1.0), noise(-1e-9, 1e-9);
    std::vector<double> tile(9 * 6);
    const std::vector<SweepT> sweeps = {{-10, 30, 3, 2}, {0, 40, 5, 3}, {-20, 20, 3, 4}, {3, 45, 5, 1}};
    for (double& x : tile) x = bit(random);
    const auto A = Make<double>(23, 90, [&](int r, int c) { return tile[r % 9 * 6 + c % 6]; });
    const auto B = Make<double>(23, 90, [&](int r, int c) {
      return bit(random) && bit(random) && bit(random) && bit(random) ? 1.0 - A.At(r, c)
                                                                      : tile[r % 9 * 6 + (c + 2) % 6];
    });
    for (const SweepT& sweep : sweeps)
      EXPECT_EQ(Sweep(A.View(PixelTypeT::kDouble), B.View(PixelTypeT::kDouble), sweep), Reference(A, B, sweep))
          << "grey levels, range " << sweep.dmin << ".." << sweep.dmax << " k " << sweep.k;

    for (double& x : tile) x = unit(random);
    for (double scale : {1.0, 1e20, 1e-20}) {
      const auto C = Make<double>(23, 90, [&](int r, int c) {
        return scale * (tile[r % 9 * 6 + c % 6] + noise(random));
      });
      const auto D = Make<double>(23, 90, [&](int r, int c) {
        return scale * (tile[r % 9 * 6 + (c + 2) % 6] + noise(random));
      });
      if (scale == 1.0) {
        // The fixture holds the near ties it is about: pixels whose two best
        // correlations differ, by less than single precision tells apart.
        int close = 0;
        for (int c = 2; c < 88; ++c) {
          int dlo = 0;
          std::vector<double> s = Correlations(C, D, {0, 40, 5, 3}, 11, c, &dlo);
          std::sort(s.rbegin(), s.rend());
          if (s.size() >= 2 && s[0] != s[1] && s[0] - s[1] < 1e-7) ++close;
        }
        EXPECT_GT(close, 40);
      }
      for (const SweepT& sweep : sweeps) {
        const auto plain =
            Sweep(C.View(PixelTypeT::kDouble), D.View(PixelTypeT::kDouble), sweep, 1, SweepLanesT::kNone);
        for (int threads : {1, 7})
          EXPECT_EQ(Sweep(C.View(PixelTypeT::kDouble), D.View(PixelTypeT::kDouble), sweep, threads),
                    plain)
              << "scale " << scale << " range " << sweep.dmin << ".." << sweep.dmax << " k "
              << sweep.k << " threads " << threads;
      }
    }
  });
}

// The integer lanes take the units whose pixels are whole multiples of
// 2^-e (e <= 4) from 0 up to a bound the mask sets, and must decide as the
// exact values do; the other units fall back to the lanes on doubles.
// Periodic tiles of few grey levels give plateaus and exact ties; a tile
// and its negative, correlations of -1 and 1; the second image the first
// one shifted, a best peak of 1 at every pixel.
TEST(SweepPeaks, IntegerLanesDecideAsTheExactValues) {
  AtEveryLevel([&] {
    std::mt19937 random(17);
    std::uniform_int_distribution<int> bit(0, 1), grey(0, 255), level(0, 3);
    std::vector<int> tile(7 * 5);
    for (int& x : tile) x = level(random);
    const int R = 45, C = 150;  // three strips, two bands of 32 rows
    const auto T = Make<double>(R, C, [&](int r, int c) { return tile[r % 7 * 5 + c % 5]; });
    const auto U = Make<double>(R, C, [&](int r, int c) {
      return bit(random) && bit(random) ? 3 - T.At(r, c) : tile[r % 7 * 5 + (c + 3) % 5];
    });
    const auto G = Make<double>(R, C, [&](int, int) { return grey(random); });
    const auto H = Make<double>(R, C, [&](int r, int c) { return G.At(r, std::min(C - 1, c + 9)); });
    auto scaled = [](const ImageOf<double>& image, double f) {
      return Make<double>(image.rows, image.columns, [&](int r, int c) { return image.At(r, c) * f; });
    };
    // Quarter and sixteenth grey levels; 2x2 means of grey levels.
    const auto Gq = Make<double>(R, C, [&](int r, int c) {
      return (G.At(r, c) + G.At(std::min(R - 1, r + 1), c) + G.At(r, std::min(C - 1, c + 1)) + 3) / 4;
    });
    const auto Hq = Make<double>(R, C, [&](int r, int c) { return Gq.At(r, std::min(C - 1, c + 4)); });
    struct Case {
      const ImageOf<double> A, B;
      int widest;  // the widest mask with mask^2 times the largest pixel (in units of 2^-e) <= 2^16
    };
    const std::vector<Case> cases = {{T, U, 9},
                                     {G, H, 9},
                                     {scaled(G, 1.0 / 16), scaled(H, 1.0 / 16), 9},
                                     {Gq, Hq, 9},  // up to 768 quarters
                                     {scaled(T, 1000), scaled(U, 1000), 3}};
    for (const Case& k : cases)
      for (const SweepT& sweep : std::vector<SweepT>{{-10, 30, 3, 2}, {0, 40, 5, 3}, {-20, 20, 7, 4},
                                                     {3, 45, 5, 1}, {-6, 12, 9, 3}}) {
        PeaksT p;
        SweepPeaks(k.A.View(PixelTypeT::kDouble), k.B.View(PixelTypeT::kDouble), sweep, 1, &p);
        const auto plain =
            Sweep(k.A.View(PixelTypeT::kDouble), k.B.View(PixelTypeT::kDouble), sweep, 1, SweepLanesT::kNone);
        EXPECT_EQ(Lists(p), plain) << "range " << sweep.dmin << ".." << sweep.dmax << " mask "
                                   << sweep.mask << " k " << sweep.k;
        EXPECT_EQ(p.integerUnits, IntegerLanesHere() && sweep.mask <= k.widest ? 6u : 0u);  // two bands, three strips
        for (int threads : {2, 7})
          EXPECT_EQ(Sweep(k.A.View(PixelTypeT::kDouble), k.B.View(PixelTypeT::kDouble), sweep, threads),
                    plain);
      }
    EXPECT_EQ(Sweep(T.View(PixelTypeT::kDouble), U.View(PixelTypeT::kDouble), {0, 6, 3, 2}),
              Reference(T, U, {0, 6, 3, 2}));
  });
}

// Pixels the integer lanes cannot take (not multiples of 1/16, negative,
// NaN, too large for the mask) leave their units to the doubles; the
// others still take the integer lanes, and the peaks are the same.
TEST(SweepPeaks, UnitsTheIntegerLanesCannotTakeFallBackToDoubles) {
  AtEveryLevel([&] {
    std::mt19937 random(19);
    std::uniform_int_distribution<int> grey(0, 255);
    const int R = 40, C = 140;
    const auto G = Make<double>(R, C, [&](int, int) { return grey(random); });
    const auto H = Make<double>(R, C, [&](int r, int c) { return G.At(r, std::min(C - 1, c + 5)); });
    const SweepT sweep{0, 30, 5, 3};
    for (double odd : {0.1, -1.0, 1.0 / 32, std::nan(""), 40000.0}) {
      ImageOf<double> A = G;
      A.pixels[20 + 70 * R] = odd;  // in the middle strip's band 0
      PeaksT p;
      SweepPeaks(A.View(PixelTypeT::kDouble), H.View(PixelTypeT::kDouble), sweep, 1, &p);
      EXPECT_EQ(Lists(p), Sweep(A.View(PixelTypeT::kDouble), H.View(PixelTypeT::kDouble), sweep, 1,
                                SweepLanesT::kDoubles))
          << "pixel " << odd;
      if (IntegerLanesHere()) {
        EXPECT_GE(p.integerUnits, 2u) << "pixel " << odd;
        EXPECT_LT(p.integerUnits, 6u) << "pixel " << odd;
      } else {
        EXPECT_EQ(p.integerUnits, 0u) << "pixel " << odd;
      }
    }
    // 16-bit pixels beyond what mask 5 allows; 8-bit ones up to mask 15.
    std::uniform_int_distribution<int> wide(0, 65535);
    const auto W = Make<std::uint16_t>(R, C, [&](int, int) { return wide(random); });
    const auto V = Make<std::uint16_t>(R, C, [&](int r, int c) { return W.At(r, std::min(C - 1, c + 3)); });
    PeaksT p;
    SweepPeaks(W.View(PixelTypeT::kUint16), V.View(PixelTypeT::kUint16), sweep, 1, &p);
    EXPECT_EQ(p.integerUnits, 0u);
    const auto G8 = Make<std::uint8_t>(R, C, [&](int r, int c) { return G.At(r, c); });
    const auto H8 = Make<std::uint8_t>(R, C, [&](int r, int c) { return H.At(r, c); });
    for (int mask : {15, 17}) {
      const SweepT wideMask{-3, 20, mask, 2};
      SweepPeaks(G8.View(PixelTypeT::kUint8), H8.View(PixelTypeT::kUint8), wideMask, 1, &p);
      EXPECT_EQ(p.integerUnits, IntegerLanesHere() && mask == 15 ? 2u : 0u) << "mask " << mask;  // one band, two strips
      EXPECT_EQ(Lists(p), Sweep(G.View(PixelTypeT::kDouble), H.View(PixelTypeT::kDouble), wideMask,
                                1, SweepLanesT::kNone))
          << "mask " << mask;
    }
  });
}

TEST(SweepPeaks, EveryPixelTypeReadsAsItsDoubles) {
  AtEveryLevel([&] {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pixel(0, 65535);
    const auto A16 = Make<std::uint16_t>(20, 40, [&](int, int) { return pixel(random); });
    const auto B16 = Make<std::uint16_t>(20, 40, [&](int, int) { return pixel(random); });
    const auto A8 = Make<std::uint8_t>(20, 40, [&](int r, int c) { return A16.At(r, c) / 256; });
    const auto B8 = Make<std::uint8_t>(20, 40, [&](int r, int c) { return B16.At(r, c) / 256; });
    const SweepT sweep{-3, 8, 5, 3};
    auto asDouble = [](const auto& image) {
      return Make<double>(image.rows, image.columns, [&](int r, int c) { return image.At(r, c); });
    };
    auto asSingle = [](const auto& image) {
      return Make<float>(image.rows, image.columns, [&](int r, int c) { return image.At(r, c); });
    };
    const auto want16 = Reference(asDouble(A16), asDouble(B16), sweep);
    EXPECT_EQ(Sweep(A16.View(PixelTypeT::kUint16), B16.View(PixelTypeT::kUint16), sweep), want16);
    const auto S16 = asSingle(A16), T16 = asSingle(B16);
    EXPECT_EQ(Sweep(S16.View(PixelTypeT::kSingle), T16.View(PixelTypeT::kSingle), sweep), want16);
    EXPECT_EQ(Sweep(A8.View(PixelTypeT::kUint8), B8.View(PixelTypeT::kUint8), sweep),
              Reference(asDouble(A8), asDouble(B8), sweep));
  });
}

TEST(SweepPeaks, NoWindowOrNoDisparityFitsGivesNothing) {
  AtEveryLevel([&] {
    const auto A = Make<double>(4, 30, [](int r, int c) { return r * c % 5; });
    for (const SweepT& sweep : std::vector<SweepT>{{0, 3, 5, 2}, {40, 50, 3, 2}, {-50, -40, 3, 2}}) {
      const auto got = Sweep(A.View(PixelTypeT::kDouble), A.View(PixelTypeT::kDouble), sweep);
      for (const auto& p : got) EXPECT_TRUE(p.empty());
    }
  });
}

// Per-pixel bands, row-major as SweepT reads them.
struct BandsT {
  std::vector<std::int16_t> lo, hi;
  SweepT On(SweepT sweep) const {
    sweep.bandLo = lo.data();
    sweep.bandHi = hi.data();
    return sweep;
  }
};

// Bands of every kind a caller can give: the whole range (the unbanded
// sweep bit for bit), random ones (some empty, some past the range or the
// valid disparities), narrow ones around the true shift, ones wholly
// outside each pixel's valid disparities, and none at all.
enum class BandKindT { kFull, kRandom, kNarrow, kOutside, kEmpty };

BandsT MakeBands(BandKindT kind, SweepT sweep, int rows, int columns, int shift, std::mt19937& random) {
  const std::size_t pixels = static_cast<std::size_t>(rows) * columns;
  BandsT b{std::vector<std::int16_t>(pixels), std::vector<std::int16_t>(pixels)};
  const int span = sweep.dmax - sweep.dmin;
  std::uniform_int_distribution<int> start(sweep.dmin - 4, sweep.dmax + 2), width(-2, 9),
      jitter(-3, 3);
  for (std::size_t p = 0; p < pixels; ++p) {
    const int c = static_cast<int>(p % columns), m = sweep.mask / 2;
    int lo = sweep.dmin, hi = sweep.dmax;
    switch (kind) {
      case BandKindT::kFull: break;
      case BandKindT::kRandom: lo = start(random), hi = lo + width(random); break;
      case BandKindT::kNarrow: lo = shift + jitter(random) - 2, hi = lo + 4 + span % 3; break;
      case BandKindT::kOutside:  // second windows past the image's left or right edge
        lo = p % 2 ? c - m + 1 : c - (columns - 1 - m) - 6;
        hi = lo + 5;
        break;
      case BandKindT::kEmpty: lo = 3, hi = 2; break;
    }
    b.lo[p] = static_cast<std::int16_t>(std::max(-32768, std::min(32767, lo)));
    b.hi[p] = static_cast<std::int16_t>(std::max(-32768, std::min(32767, hi)));
  }
  return b;
}

std::size_t Total(const std::vector<std::vector<int>>& lists) {
  std::size_t total = 0;
  for (const auto& p : lists) total += p.size();
  return total;
}

// Inside each pixel's band the rules hold as over the whole range: the
// peak rule at the ends of its run (the band within the valid disparities),
// the k best of those. Integer pixels (plateaus and ties), whole grey
// levels of a shifted pair (the integer lanes' images) and real pixels; any
// lanes and any number of workers.
TEST(SweepPeaks, BandsFollowTheRulesInsideEachPixelsBand) {
  AtEveryLevel([&] {
    std::mt19937 random(29);
    std::uniform_int_distribution<int> level(0, 2), grey(0, 255);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int R = 41, C = 150;  // two bands of rows, three strips
    const auto T = Make<double>(R, C, [&](int, int) { return level(random); });
    const auto U = Make<double>(R, C, [&](int, int) { return level(random); });
    const auto G = Make<double>(R, C, [&](int, int) { return grey(random); });
    const auto H = Make<double>(R, C, [&](int r, int c) { return G.At(r, std::min(C - 1, c + 6)); });
    const auto X = Make<double>(R, C, [&](int, int) { return unit(random); });
    const auto Y = Make<double>(R, C, [&](int r, int c) {
      return 0.8 * X.At(r, std::min(C - 1, c + 6)) + 0.2 * unit(random);
    });
    struct PairT {
      const char* name;
      const ImageOf<double>& A;
      const ImageOf<double>& B;
    };
    const std::vector<PairT> pairs = {{"levels", T, U}, {"grey", G, H}, {"real", X, Y}};
    const std::vector<SweepT> sweeps = {{0, 20, 5, 3}, {-12, 30, 3, 1}, {-5, 9, 7, 4},
                                        {1, 60, 3, 5}, {-8, 25, 9, 2}};
    for (const PairT& pair : pairs)
      for (const SweepT& sweep : sweeps)
        for (BandKindT kind : {BandKindT::kFull, BandKindT::kRandom, BandKindT::kNarrow,
                               BandKindT::kOutside, BandKindT::kEmpty}) {
          const BandsT bands = MakeBands(kind, sweep, R, C, 6, random);
          const SweepT banded = bands.On(sweep);
          const auto want = Reference(pair.A, pair.B, banded);
          const auto A = pair.A.View(PixelTypeT::kDouble), B = pair.B.View(PixelTypeT::kDouble);
          const std::string what = std::string(pair.name) + " range " + std::to_string(sweep.dmin) +
                                   ".." + std::to_string(sweep.dmax) + " mask " +
                                   std::to_string(sweep.mask) + " kind " +
                                   std::to_string(static_cast<int>(kind));
          if (kind == BandKindT::kFull) {
            EXPECT_EQ(Sweep(A, B, sweep), Sweep(A, B, banded)) << what;
          }
          if (kind == BandKindT::kOutside || kind == BandKindT::kEmpty)
            EXPECT_EQ(Total(want), 0u) << what;
          else
            EXPECT_GT(Total(want), static_cast<std::size_t>(R - sweep.mask) * (C - sweep.mask) / 2) << what;
          const bool exact = std::string(pair.name) != "real";  // CorrCoeff's sums are others there
          const auto plain = Sweep(A, B, banded, 1, SweepLanesT::kNone);
          if (exact) {
            EXPECT_EQ(plain, want) << what;
          }
          for (SweepLanesT lanes : {SweepLanesT::kDoubles, SweepLanesT::kIntegers})
            for (int threads : {1, 2, 7, 0})
              EXPECT_EQ(Sweep(A, B, banded, threads, lanes), plain)
                  << what << " lanes " << static_cast<int>(lanes) << " threads " << threads;
          // Whole grey levels take the integer lanes inside the bands too.
          PeaksT p;
          SweepPeaks(A, B, banded, 1, &p);
          const bool swept = kind != BandKindT::kOutside && kind != BandKindT::kEmpty;
          EXPECT_EQ(p.integerUnits > 0, IntegerLanesHere() && exact && swept && sweep.mask <= 9 && sweep.k <= 4)
              << what;  // the lanes keep up to 4 peaks
        }
  });
}

// A volume in this process with this module's NULLL for empty cells.
using Volume = testsupport::LocalGrid;

std::vector<std::tuple<int, int, float, int>> Cell(ListNodeT* cell) {
  std::vector<std::tuple<int, int, float, int>> out;
  if (cell == NULLL) return out;
  ListNodeT* node = cell;
  do {
    out.emplace_back(Hyp(node).disparity, Hyp(node).flags, Hyp(node).value,
                     static_cast<int>(Hyp(node).support));
    node = node->next;
  } while (node != cell);
  return out;
}

TEST(SweepVolume, SpareNodesFirstInRowOrderExistingHypothesesStaySorted) {
  std::mt19937 random(9);
  std::uniform_int_distribution<int> pixel(0, 255);
  const auto A = Make<double>(12, 20, [&](int, int) { return pixel(random); });
  const auto B = Make<double>(12, 20, [&](int, int) { return pixel(random); });
  const SweepT sweep{-2, 6, 3, 2};
  const auto peaks = Sweep(A.View(PixelTypeT::kDouble), B.View(PixelTypeT::kDouble), sweep);
  std::size_t total = 0;
  for (const auto& p : peaks) total += p.size();
  ASSERT_GT(total, 10u);

  for (int threads : {1, 7}) {
    Volume vol(12, 20);
    // Existing hypotheses in two cells, and spare nodes for all but 5 of
    // the new ones.
    ListNodeT* none = NULLL;
    ListAppend(&vol.cells[CellIndex(5, 7, 12)], NewHypothesis(3, 0.5, 9, &none));
    ListAppend(&vol.cells[CellIndex(5, 7, 12)], NewHypothesis(-7, 0.25, 1, &none));
    ListAppend(&vol.cells[CellIndex(0, 0, 12)], NewHypothesis(4, 0.75, 2, &none));
    std::vector<ListNodeT*> spare;
    for (std::size_t i = 0; i + 5 < total; ++i) {
      spare.push_back(NewHypothesis(100, 0.0, 0, &none));
      ListAppend(&vol.v.spare, spare.back());
    }
    SweepVolume(&vol.v, A.View(PixelTypeT::kDouble), B.View(PixelTypeT::kDouble), sweep, threads);
    EXPECT_EQ(vol.v.spare, NULLL);
    // Hypothesis i in row order holds spare node i.
    std::size_t i = 0;
    for (int r = 0; r < 12; ++r)
      for (int c = 0; c < 20; ++c) {
        std::vector<int> ds;
        ListNodeT* cell = vol.cells[CellIndex(r, c, 12)];
        for (const auto& h : Cell(cell)) ds.push_back(std::get<0>(h));
        EXPECT_TRUE(std::is_sorted(ds.begin(), ds.end()));
        if (r == 5 && c == 7) {
          EXPECT_EQ(std::count(ds.begin(), ds.end(), 3), 1 + std::count(peaks[5 * 20 + 7].begin(),
                                                                      peaks[5 * 20 + 7].end(), 3));
          EXPECT_EQ(ds.front(), -7);
          i += peaks[5 * 20 + 7].size();  // its new hypotheses took their nodes in turn
          continue;
        }
        if (r == 0 && c == 0) {
          EXPECT_EQ(Cell(cell), (std::vector<std::tuple<int, int, float, int>>{{4, 2, 0.75f, 0}}));
          continue;
        }
        EXPECT_EQ(ds, peaks[static_cast<std::size_t>(r) * 20 + c]);
        ListNodeT* node = cell;
        for (std::size_t j = 0; j < ds.size(); ++j, node = node->next, ++i) {
          EXPECT_EQ(std::get<1>(Cell(node)[0]), 0);
          EXPECT_EQ(Hyp(node).value, 1.0f);
          if (i < spare.size()) {
            EXPECT_EQ(node, spare[i]) << "hypothesis " << i;
          }
        }
      }
  }
}

TEST(SweepVolume, AllSpareNodesNotNeededStayInOrder) {
  const auto A = Make<double>(8, 10, [](int r, int c) { return (r * 3 + c * 7) % 10; });
  Volume vol(8, 10);
  ListNodeT* none = NULLL;
  std::vector<ListNodeT*> spare;
  for (int i = 0; i < 1000; ++i) {
    spare.push_back(NewHypothesis(0, 0.0, 0, &none));
    ListAppend(&vol.v.spare, spare.back());
  }
  SweepVolume(&vol.v, A.View(PixelTypeT::kDouble), A.View(PixelTypeT::kDouble), {0, 2, 3, 1});
  std::size_t used = 0;
  for (ListNodeT* cell : vol.cells) used += Cell(cell).size();
  EXPECT_EQ(used, 6u * 8u);  // one peak for each inner pixel
  ASSERT_EQ(ListLength(vol.v.spare), 1000 - static_cast<int>(used));
  ListNodeT* node = vol.v.spare;
  for (std::size_t i = used; i < spare.size(); ++i, node = node->next) EXPECT_EQ(node, spare[i]);
}

// The address space this process takes, in bytes.
std::size_t AddressSpace() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  char line[256];
  std::size_t kb = 0;
  while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr)
    if (std::strncmp(line, "VmSize:", 7) == 0) kb = std::strtoul(line + 7, nullptr, 10);
  if (f != nullptr) std::fclose(f);
  return kb * 1024;
}

// In a child process whose address space leaves room for the sweep's
// scratch but not for its 3 M new nodes: the call ends with "Not enough
// memory" and the volume holds what it held, the spare nodes in order.
TEST(SweepVolume, ShortOfMemoryLeavesTheVolumeAsItWas) {
#if defined(SWEEP_TEST_ASAN)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
#endif
  std::mt19937 random(11);
  std::uniform_int_distribution<int> pixel(0, 255);
  const auto A = Make<double>(1000, 1000, [&](int, int) { return pixel(random); });
  const auto B = Make<double>(1000, 1000, [&](int, int) { return pixel(random); });
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 0;
    {
      Volume vol(1000, 1000);
      ListNodeT* none = NULLL;
      ListAppend(&vol.cells[CellIndex(10, 20, 1000)], NewHypothesis(5, 0.5, 3, &none));
      std::vector<ListNodeT*> spare;
      for (int i = 0; i < 100; ++i) {
        spare.push_back(NewHypothesis(static_cast<std::int16_t>(i), 0.0, 0, &none));
        ListAppend(&vol.v.spare, spare.back());
      }
      const rlimit limit{AddressSpace() + (100u << 20), RLIM_INFINITY};
      setrlimit(RLIMIT_AS, &limit);
      try {
        SweepVolume(&vol.v, A.View(PixelTypeT::kDouble), B.View(PixelTypeT::kDouble),
                    {0, 40, 5, 3}, 1);
        code = 2;  // it should not have fitted
      } catch (const host::CallError& e) {
        if (e.text != "Not enough memory") code = 3;
      } catch (const std::bad_alloc&) {
        code = 4;  // ran out before the nodes: not the case this test is about
      }
      const rlimit none_{RLIM_INFINITY, RLIM_INFINITY};
      setrlimit(RLIMIT_AS, &none_);
      std::size_t nodes = 0;
      for (ListNodeT* cell : vol.cells) nodes += Cell(cell).size();
      if (nodes != 1 || Cell(vol.cells[CellIndex(10, 20, 1000)]).size() != 1) code = 5;
      ListNodeT* node = vol.v.spare;
      for (int i = 0; i < 100 && code == 0; ++i, node = node->next)
        if (node != spare[i]) code = 6;
      if (ListLength(vol.v.spare) != 100) code = 7;
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

// The scored sweep's hypotheses against the plain sweep's scored by
// cubescore's kernel (values 1 times the correlation), cell by cell and bit
// for bit, for integer pixels (the integer lanes), quarters (2 x 2 means of
// 8-bit images, the integer lanes up to mask 7), 8- and 16-bit pixels (16
// bits on the doubles), doubles that are not whole
// (CorrCoeff on the windows) and NaN or infinite pixels (windows holding
// one are never peaks; the other units stay on the integer lanes).
TEST(SweepVolume, ScoredValuesAreCubescoresBitForBit) {
  AtEveryLevel([&] {
    std::mt19937 random(23);
    const int R = 44, C = 150;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto U = Make<double>(R, C, [&](int, int) { return unit(random); });
    const auto V = Make<double>(R, C, [&](int r, int c) {
      return std::min(1.0, 0.9 * U.At(r, std::min(C - 1, c + 7)) + 0.1 * unit(random));
    });
    struct KindT {
      const char* name;
      std::function<double(double)> pixel;
      PixelTypeT type;
      int reach;  // the largest pixel in units of its lanes' integers, 0 for none
    };
    const std::vector<KindT> kinds = {
        {"whole", [](double x) { return std::round(255 * x); }, PixelTypeT::kDouble, 255},
        {"quarters", [](double x) { return std::round(1020 * x) / 4; }, PixelTypeT::kDouble, 1020},
        {"uint8", [](double x) { return std::round(255 * x); }, PixelTypeT::kUint8, 255},
        {"uint16", [](double x) { return std::round(65535 * x); }, PixelTypeT::kUint16, 65535},
        {"single", [](double x) { return static_cast<double>(static_cast<float>(x)); },
         PixelTypeT::kSingle, 0},
        {"double", [](double x) { return x; }, PixelTypeT::kDouble, 0},
        {"missing", [](double x) { return std::round(255 * x); }, PixelTypeT::kDouble, 255},
    };
    auto typed = [](const ImageOf<double>& I, PixelTypeT type) {
      std::vector<std::uint8_t> bytes;
      auto put = [&](auto one) {
        using T = decltype(one);
        bytes.resize(I.pixels.size() * sizeof(T));
        for (std::size_t i = 0; i < I.pixels.size(); ++i) {
          const T v = static_cast<T>(I.pixels[i]);
          std::memcpy(&bytes[i * sizeof(T)], &v, sizeof(T));
        }
      };
      switch (type) {
        case PixelTypeT::kDouble: put(0.0); break;
        case PixelTypeT::kSingle: put(0.0f); break;
        case PixelTypeT::kUint8: put(std::uint8_t{0}); break;
        case PixelTypeT::kUint16: put(std::uint16_t{0}); break;
      }
      return bytes;
    };
    for (const KindT& kind : kinds) {
      auto A = Make<double>(R, C, [&](int r, int c) { return kind.pixel(U.At(r, c)); });
      auto B = Make<double>(R, C, [&](int r, int c) { return kind.pixel(V.At(r, c)); });
      if (std::string(kind.name) == "missing") {
        A.pixels[20 + 70 * R] = std::nan("");
        B.pixels[9 + 30 * R] = INFINITY;
      }
      const std::vector<std::uint8_t> a = typed(A, kind.type), b = typed(B, kind.type);
      const GreyImageT ga{a.data(), kind.type, R, C}, gb{b.data(), kind.type, R, C};
      const ownhost::Array ma = AsArray(A), mb = AsArray(B);
      for (int mask : {3, 5, 15}) {
        const SweepT plain{-3, 30, mask, 3}, scored{-3, 30, mask, 3, true};
        PeaksT p;
        SweepPeaks(ga, gb, scored, 1, &p);
        EXPECT_EQ(p.integerUnits > 0,
                  IntegerLanesHere() && kind.reach > 0 && mask * mask * kind.reach <= 65536)
            << kind.name << " mask " << mask;
        Volume want(R, C);
        SweepVolume(&want.v, ga, gb, plain, 1);
        ScoreVolume(want.cells.data(), MATLAB2Img(ma.get()), MATLAB2Img(mb.get()), R, C, mask);
        std::size_t total = 0;
        for (ListNodeT* cell : want.cells) total += Cell(cell).size();
        ASSERT_GT(total, static_cast<std::size_t>(R - mask) * (C - mask)) << kind.name;
        for (int threads : {1, 2, 7, 0}) {
          Volume got(R, C);
          SweepVolume(&got.v, ga, gb, scored, threads);
          int differ = 0;
          for (std::size_t i = 0; i < want.cells.size(); ++i) differ += Cell(got.cells[i]) != Cell(want.cells[i]);
          EXPECT_EQ(differ, 0) << kind.name << " mask " << mask << " threads " << threads;
        }
      }
    }
  });
}

// Banded peaks get cubescore's values too, bit for bit, on whole grey
// levels and on real pixels; bands of the whole range give the unbanded
// volume, node for node.
TEST(SweepVolume, BandedScoredValuesAreCubescoresBitForBit) {
  AtEveryLevel([&] {
    std::mt19937 random(31);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int R = 40, C = 140;
    const auto X = Make<double>(R, C, [&](int, int) { return unit(random); });
    const auto Y = Make<double>(R, C, [&](int r, int c) {
      return 0.9 * X.At(r, std::min(C - 1, c + 5)) + 0.1 * unit(random);
    });
    const auto G = Make<double>(R, C, [&](int r, int c) { return std::round(255 * X.At(r, c)); });
    const auto H = Make<double>(R, C, [&](int r, int c) { return std::round(255 * Y.At(r, c)); });
    for (const auto* pair : {&X, &G}) {
      const ImageOf<double>& A = *pair;
      const ImageOf<double>& B = pair == &X ? Y : H;
      const ownhost::Array ma = AsArray(A), mb = AsArray(B);
      const GreyImageT ga = A.View(PixelTypeT::kDouble), gb = B.View(PixelTypeT::kDouble);
      for (int mask : {3, 5}) {
        const SweepT plain{-3, 30, mask, 3}, scored{-3, 30, mask, 3, true};
        for (BandKindT kind : {BandKindT::kFull, BandKindT::kRandom, BandKindT::kNarrow}) {
          const BandsT bands = MakeBands(kind, plain, R, C, 5, random);
          Volume want(R, C);
          SweepVolume(&want.v, ga, gb, bands.On(plain), 1);
          ScoreVolume(want.cells.data(), MATLAB2Img(ma.get()), MATLAB2Img(mb.get()), R, C, mask);
          std::size_t total = 0;
          for (ListNodeT* cell : want.cells) total += Cell(cell).size();
          ASSERT_GT(total, static_cast<std::size_t>(R - mask) * (C - mask) / 2);
          Volume whole(R, C);
          if (kind == BandKindT::kFull) SweepVolume(&whole.v, ga, gb, scored, 1);
          for (int threads : {1, 7}) {
            Volume got(R, C);
            SweepVolume(&got.v, ga, gb, bands.On(scored), threads);
            int differ = 0, unlike = 0;
            for (std::size_t i = 0; i < want.cells.size(); ++i) {
              differ += Cell(got.cells[i]) != Cell(want.cells[i]);
              if (kind == BandKindT::kFull) unlike += Cell(got.cells[i]) != Cell(whole.cells[i]);
            }
            EXPECT_EQ(differ, 0) << "mask " << mask << " kind " << static_cast<int>(kind);
            EXPECT_EQ(unlike, 0) << "mask " << mask << " threads " << threads;
          }
        }
      }
    }
  });
}
