// Candidate disparities straight from the images: for every base pixel the
// k best peaks of its normalised cross-correlation over a disparity range,
// added to a volume as hypotheses.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "volume/volume.h"

// A grey image as the host holds it: column-major, rows x columns elements
// of one of four types, read as doubles.
enum class PixelTypeT { kDouble, kSingle, kUint8, kUint16 };

struct GreyImageT {
  const void* data;
  PixelTypeT type;
  int rows;
  int columns;
};

// The vector lanes a sweep may take at most: none (plain code), the lanes
// on doubles, or those and, where a unit's pixels allow, the integer lanes.
// The instruction level (host::SimdActive()) decides which the processor
// runs: all of them at avx2, the plain code at sse2 and scalar (the sweep
// has no SSE2 forms). Tests narrow it to run every form on the same images.
enum class SweepLanesT { kNone, kDoubles, kIntegers };

struct SweepT {
  int dmin;
  int dmax;
  int mask;  // odd, at least 3
  int k;     // at least 1
  // Whether every peak also gets its value: the correlation as cubescore
  // gives it (PeaksT::value).
  bool scored = false;
  // Per-pixel search bands, or null: pixel (r, c) takes only the
  // disparities of the range within bandLo[r * columns + c] ..
  // bandHi[r * columns + c] (none where lo > hi). A unit then correlates
  // only the disparities some run of its pixels holds.
  const std::int16_t* bandLo = nullptr;
  const std::int16_t* bandHi = nullptr;
};

// The peaks of every pixel, row-major: pixel (r, c) holds
// count[r * columns + c] of them, in ascending disparity, in the first
// slots of its `kept` slots from disparity[(r * columns + c) * kept] (the
// other slots are not set); row r holds rowTotal[r] in all.
struct PeaksT {
  int kept = 0;
  std::size_t pixels = 0;
  std::unique_ptr<std::uint32_t[]> count;
  std::unique_ptr<std::int16_t[]> disparity;
  std::vector<std::size_t> rowTotal;
  // With SweepT::scored, the value of every peak beside its disparity (same
  // layout): float(CorrCoeff) of its two windows read as doubles, bit for
  // bit cubescore's on a value of 1; null otherwise.
  std::unique_ptr<float[]> value;
  std::size_t integerUnits = 0;  // units swept in the integer lanes
};

// Index contract, with m = mask / 2 and n = mask * mask: base pixel (r, c)
// with m <= r <= rows - 1 - m and m <= c <= columns - 1 - m takes part, and
// so does every d of dmin..dmax with m <= c - d <= columns - 1 - m: the run
// dlo..dhi of its valid disparities (with bands, of those inside its
// band). s(d) correlates base pixels
// (r + i, c + j) with second pixels (r + i, c - d + j), -m <= i, j <= m,
// through the sums Sa, Saa (base), Sb, Sbb (second) and Sab, and the
// closing arithmetic of CorrCoeff (scoring/score.h): for integer-valued
// images every sum is exact and s is bit for bit CorrCoeff of the two
// windows. d is a peak when (d = dlo or s(d) > s(d - 1)) and (d = dhi or
// s(d) >= s(d + 1)); the k peaks of largest s (equal s: the smaller
// disparity) are kept (KeptPeaks slots, as peaks are never neighbours); a
// peak whose s is NaN never is. Only disparities some pixel can pair count
// for the scratch, which grows with them per worker; fewer workers take
// part when that would pass half a gigabyte. The image is swept in
// units of rows and columns on `threads` workers (0: host::WorkerThreads()),
// in the vector lanes `lanes` allows at the instruction level
// host::SimdActive(); the result depends on neither (the lanes order the correlations in
// single precision, or in integers with a single-precision quotient, with
// a bound on the error, and decide a pixel on its exact values where two
// come closer than the bound). Throws std::bad_alloc when memory is short,
// and ends the call with "Interrupted" when the user interrupts it
// (host::Interrupted, asked before each unit).
// `alongside`, when given, runs on the calling thread before it joins the
// sweep; `between`, when given, on every worker before each unit it takes
// and once when none is left (neither may throw).
void SweepPeaks(GreyImageT base, GreyImageT second, SweepT sweep, int threads, PeaksT* peaks,
                SweepLanesT lanes = SweepLanesT::kIntegers,
                const std::function<void()>& alongside = nullptr,
                const std::function<void()>& between = nullptr);

// The slots per pixel of an image of `columns` columns: min(k, (n + 1) / 2)
// for the n disparities of the range some pixel can pair (0 for none).
int KeptPeaks(SweepT sweep, int columns);

// Adds the peaks of SweepPeaks to the volume made for `base` (as GetVolume
// gives it: empty lists NULLL) as hypotheses (disparity, value 1 or with
// sweep.scored the peak's value, flags 0),
// nodes taken from the spare list first; a cell that held hypotheses is
// sorted by disparity after, the others get theirs in ascending order. All
// or nothing: when memory is short the volume is left exactly as it was
// and the call ends with "Not enough memory" (bad_alloc or host::Fail),
// before the sweep when the peaks and their new nodes, every pixel's slots
// all taken, would pass host::FitsInMemory; and so it is when the user
// interrupts the sweep ("Interrupted").
void SweepVolume(DisparityVolume* volume, GreyImageT base, GreyImageT second, SweepT sweep,
                 int threads = 0);

// Adds peaks (as SweepPeaks gives them, for an image of the volume's size)
// to the volume as SweepVolume does, all or nothing: "Not enough memory"
// before anything changes when the new nodes would pass
// host::FitsInMemory or cannot be had.
void AddPeaks(DisparityVolume* volume, const PeaksT& peaks, int threads = 0);
