// The sweep's kernel interface, shared by the translation units of its
// kernel families (each built with its own instruction level's flags): the
// job, its units and their scratch, and the kernel table the scheduler
// (sweep.cpp) runs a unit with.
//   sweep_plain.cpp           the plain reference and the peak rule
//   sweep_doubles_avx2.cpp    the lanes on doubles
//   sweep_screen_avx2.cpp     the single-precision screen of the peaks
//   sweep_integers_avx2.cpp   the integer lanes
//   sweep_table.cpp           the forms host::SimdActive() selects
// The helpers defined here are static: each unit keeps its own copy, built
// with its own flags, so that no AVX2 code stands in for a plain form.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "scoring/sweep.h"

namespace sweepkernel {

// A work unit is a band of centre rows times a strip of centre columns: its
// image rows, box sums and the column sums of every disparity stay in the
// core's cache while it is swept, and its scratch grows with the strip
// width times the disparity range, never with the image.
constexpr int kBandRows = 32;
constexpr int kStripColumns = 64;  // a multiple of the 8 lanes

// Disparities the integer lanes' keys hold (sweep_integers_avx2.cpp).
constexpr int kIntegerRange = 1 << 11;

struct JobT {
  GreyImageT base;
  GreyImageT second;
  int M;
  int N;
  int m;  // mask / 2
  int dmin;
  int dmax;
  int kept;                    // peaks kept per pixel: k, or fewer when the range has fewer
  double n;                    // mask * mask
  bool scored;                 // the peaks' values too (PeaksT::value)
  const std::int16_t* bandLo;  // SweepT's bands, or null
  const std::int16_t* bandHi;
};

// The geometry of one unit. Base rows r0 - m .. r0 + rows - 1 + m and
// columns c0 - m .. c1 + m are fetched (as baseRows[t][x], x = c - c0 + m),
// second columns bLo .. bHi (as secondRows[t][y], y = c' - bLo);
// second-window sums are kept for centre columns from sBase on.
struct UnitT {
  int r0;
  int rows;
  int c0;
  int c1;
  int bLo;
  int bHi;
  int sBase;
  int dLo;  // the disparities swept: the range, or those of its pixels' bands
  int dHi;
};

struct UnitScratchT {
  // Room for the units of `job`.
  explicit UnitScratchT(const JobT& job);

  int disparities;                           // in the range
  int baseStride;                            // row length of baseRows
  int secondStride;                          // row length of secondRows
  int sumStride;                             // row length of Sb and PB
  std::vector<double> baseRows, secondRows;  // the unit's fetched rows (UnitT)
  std::vector<double> Sa, PA;                // per base centre: Sum and Sum^2 - Sum*Sum/n
  std::vector<double> Sb, PB;                // the same per second centre
  std::vector<double> col;                   // column sums of A * B(shifted), one row per disparity
  std::vector<double> s;                     // correlations, one row per disparity
  std::vector<float> sf;                     // their screened values (the same layout)
  std::vector<double> sx;                    // one pixel's correlations, by disparity
  std::vector<double> sum, sum2;
  std::vector<double> keptS;  // one pixel's kept peaks (plain step)
  std::vector<int> keptD;
  // The integer lanes (IntegerRowsAvx2): the fetched rows in units of
  // 2^-e (baseInts, secondInts); pairs of rows (entering, leaving) as int16
  // pairs, basePairStride and secondPairStride to a row; the column sums,
  // one row of basePairStride per disparity; the window sums and
  // 2^19 / sqrt(n Saa - Sa Sa) of the base centres, 1 / sqrt(n Sbb - Sb Sb)
  // of the second ones (the layout of Sa and Sb).
  int basePairStride = 0;
  int secondPairStride = 0;
  std::vector<std::int16_t> baseInts, secondInts;
  std::vector<std::uint32_t> basePairs, secondPairs;
  std::vector<std::int32_t> icol;
  std::vector<std::int32_t> iSa, iSaa, iSb, iSbb;
  std::vector<float> rA, rB;
  std::vector<std::int32_t> isum, isum2;
  double unscale = 1.0;        // 2^-e: the integer lanes' pixels back to the image's
  std::vector<double> wa, wb;  // one pair of windows, as CorrCoeff reads them
};

// (x * y) / n, y = 1 / n, without a division, bit for bit the division's
// (see doc/numerics.md, section "Division by n").
static inline double DivideByN(double x, double n, double y) {
  const double q = x * y;
  return std::fma(std::fma(-q, n, x), y, q);
}

// CorrCoeff's closing step (scoring/score.cpp) on the sums of one pair of
// windows, PA = Saa - (Sa*Sa)/n and PB = Sbb - (Sb*Sb)/n formed as there.
static inline double Correlation(double Sa, double PA, double Sb, double PB, double Sab, double n) {
  const double cov = Sab - DivideByN(Sa * Sb, n, 1.0 / n);
  const double P = PA * PB;
  const double den = P >= 0.0 ? std::sqrt(P) : 1.0;
  if (!(den > std::numeric_limits<double>::denorm_min())) return 0.0;
  return cov / den;
}

// The window sums of band row t at disparity d, each indexed by c - c0:
// the base window's at centre c, the second's at centre c - d.
struct WindowSumsT {
  const double* Sa;
  const double* PA;
  const double* Sb;
  const double* PB;
};

static inline WindowSumsT WindowSumsOf(const UnitScratchT& w, const UnitT& u, int t, int d) {
  const std::size_t a = static_cast<std::size_t>(t) * kStripColumns;
  const std::size_t b = static_cast<std::size_t>(t) * w.sumStride + (u.c0 - d - u.sBase);
  return {&w.Sa[a], &w.PA[a], &w.Sb[b], &w.PB[b]};
}

// The column sums of disparity d, one row of w.col.
static inline double* ColumnsOf(const JobT& job, UnitScratchT& w, int d) {
  return &w.col[static_cast<std::size_t>(d - job.dmin) * w.baseStride];
}

// The correlations of disparity d, one row of w.s.
static inline double* CorrelationsOf(const JobT& job, UnitScratchT& w, int d) {
  return &w.s[static_cast<std::size_t>(d - job.dmin) * kStripColumns];
}

// The valid disparities dlo .. dhi of centre column c.
static inline int FirstDisparity(const JobT& job, int c) {
  return std::max(job.dmin, c - (job.N - 1 - job.m));
}
static inline int LastDisparity(const JobT& job, int c) { return std::min(job.dmax, c - job.m); }

// The run of centre column c of row r: its valid disparities, within its
// band when there are bands (empty: lo > hi).
static inline void PixelRun(const JobT& job, int r, int c, int* lo, int* hi) {
  *lo = FirstDisparity(job, c);
  *hi = LastDisparity(job, c);
  if (job.bandLo == nullptr) return;
  const std::size_t p = static_cast<std::size_t>(r) * job.N + c;
  *lo = std::max<int>(*lo, job.bandLo[p]);
  *hi = std::min<int>(*hi, job.bandHi[p]);
}

// The plain reference (sweep_plain.cpp).

// Window sums of `rows` (row length `stride`) for centre columns x0 .. x1 of
// the fetched row (x counted in it) and centre rows 0 .. count - 1: S and
// PS = S2 - S*S/n at out[t * outStride + x - x0 + outOffset].
void BoxSums(const JobT& job, UnitScratchT& w, const double* rows, int stride, int x0, int x1,
             int count, double* S, double* PS, int outStride, int outOffset);

// The correlations of band row t at disparity d for the valid centre
// columns cl .. ch of the unit (as c - c0), into row d of w.s at c - c0.
// Index contract: col[x] (x = c - c0 + m) sums
// baseRows[t + i][x] * secondRows[t + i][x + off], off = c0 - m - d - bLo,
// over the 2m + 1 window rows i, built from them at t = 0 and else moved
// down one row (the row that enters added, the one that leaves subtracted:
// exact for integers); Sab is col[c - c0] + ... + col[c - c0 + 2m] in that
// order; Sa, PA are read at c - c0 of row t, Sb, PB at second centre c - d.
void CorrelationsPlain(const JobT& job, UnitScratchT& w, const UnitT& u, int t, int d, int cl,
                       int ch);
// The column sums the correlations of columns cl .. ch at disparity d read.
void ColumnsPlain(const JobT& job, UnitScratchT& w, const UnitT& u, int t, int d, int cl, int ch);
// The column sums col[lo .. hi] of CorrelationsPlain.
void ColumnSumsPlain(const UnitScratchT& w, int span, int t, int off, int lo, int hi, double* col);
// The correlations out[cl .. ch] of CorrelationsPlain from the column sums.
void RowCorrelationsPlain(const JobT& job, const UnitScratchT& w, const UnitT& u, int t, int d,
                          int cl, int ch, const double* col, double* out);

// Writes a pixel's kept disparities D[0 .. count - 1] in ascending order.
void Emit(const JobT& job, int r, int c, int* D, int count, PeaksT* peaks);
// The peak rule along one pixel's disparities dlo .. dhi, s(d) at
// s[(d - dlo) * stride]: d - 1 is a peak when s rose into it (or it is dlo)
// and does not rise beyond it; dhi is one when s rose into it (or it is
// dlo). Its kept peaks go to pixel (r, c).
void PixelPeaks(const JobT& job, UnitScratchT& w, const double* s, std::size_t stride, int dlo,
                int dhi, int r, int c, PeaksT* peaks);
// The peaks of every pixel of band row t, one pixel at a time.
void PeaksPlain(const JobT& job, UnitScratchT& w, const UnitT& u, int t, PeaksT* peaks);
// The value of every peak of band row t (PeaksT::value) with cubescore's
// kernel on the fetched rows.
void WindowValues(const JobT& job, UnitScratchT& w, const UnitT& u, int t, PeaksT* peaks);

// The kernel table.

// The correlations (or screened values) of band row t at disparity d for
// centre columns cl .. ch (as c - c0).
using CorrelationsF = void (*)(const JobT&, UnitScratchT&, const UnitT&, int, int, int, int);
using PeaksF = void (*)(const JobT&, UnitScratchT&, const UnitT&, int, PeaksT*);

using UnitF = bool (*)(const JobT&, UnitScratchT&, const UnitT&, PeaksT*);

struct KernelT {
  CorrelationsF columns;
  CorrelationsF correlations;
  PeaksF peaks;
  UnitF integer;  // the integer lanes, or null
};

// The AVX2 forms for windows of side `mask` and `kept` peaks a pixel; null
// where the build has none (no AVX2 at build time, or more than the 4 kept
// peaks the screened and integer lanes hold in registers).
CorrelationsF ColumnsAvx2For(int mask);        // sweep_doubles_avx2.cpp
CorrelationsF CorrelationsAvx2For(int mask);   // sweep_doubles_avx2.cpp
CorrelationsF ScreenAvx2For(int mask);         // sweep_screen_avx2.cpp
PeaksF ScreenedPeaksAvx2For(int kept);         // sweep_screen_avx2.cpp
UnitF IntegerUnitAvx2For(int mask, int kept);  // sweep_integers_avx2.cpp

// The kernel a sweep of `job` with windows of side `mask` runs at the
// instruction level host::SimdActive(), within `lanes`.
KernelT Kernel(const JobT& job, int mask, SweepLanesT lanes);

}  // namespace sweepkernel
