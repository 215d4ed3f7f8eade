// Match selection on a disparity volume: the per-call state, the parameter
// vector, the three methods and the shared sweeps.
//
// Geometry. A hypothesis with disparity d at pixel (r, c) pairs the base
// pixel with column c - d of the second image (its partner). Zones run along
// c within one scan line. For a radius k, kf = min(k, dmax - d),
// kb = min(k, d - dmin), s(i) = 1 for i == 1 and 0 otherwise:
//   slack zone: pixel (r, c + i), i = 0 .. kf, disparities >= d + i + s(i);
//               pixel (r, c - i), i = 0 .. kb, disparities <= d - i - s(i);
//   plain zone: the same with s(i) = 0;
//   rays:       from i0 = (k != 0 ? k + 1 : 2) on, the first hypothesis of
//               (r, c + i) with disparity d + i (met from the largest
//               disparity down), and of (r, c - i) with disparity d - i (met
//               from the smallest up): the hypotheses of the same partner.
// Methods 0 and 3 work on one scan line at a time, copied into flat arrays
// (selection/line.h); the volume's lists are written back once per line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lists/lists.h"
#include "selection/pickparams.h"
#include "selection/semiglobal.h"
#include "volume/volume.h"

// What one call works on: the volume (its grid as stored: an empty cell is a
// null pointer or NULLL), the disparity range found when it was loaded (not
// updated on removal) and the verbose switch.
struct PickState {
  explicit PickState(DisparityVolume* v, bool verbose = false)
      : volume(v), verbose(verbose ? 1 : 0) {}

  int M() const { return volume->dim1; }  // rows
  int N() const { return volume->dim2; }  // columns
  ListNodeT*& Cell(int r, int c) const { return volume->grid[CellIndex(r, c, volume->dim1)]; }
  std::size_t Cells() const { return CellCount(volume->dim1, volume->dim2); }

  DisparityVolume* volume;
  std::int16_t dmin = 32767;
  std::int16_t dmax = -32767;
  int verbose;
};

// Sorts every cell and finds the disparity range (the load step).
void LoadPickState(PickState& s);

// Reads p[0 .. n-1]; ends the call (host::Fail) when an element read as an
// integer is not a finite number within the int range. Prints nothing.
PickParams ReadPickParams(const double* p, std::size_t n);

// Clears stale marks, prints the warnings and parameters (MethodParams),
// runs the method.
void SelectMatches(PickState& s, const PickParams& params);

// ---- Shared sweeps over the lists.

void ClearCandidates(PickState& s);
void WinnerTakesAll(PickState& s);

// The statistics of cubepick's "# of peaks" line over non-empty cells;
// `fixed` counts FIXED hypotheses.
struct PickPeaksT {
  int min = 1000;
  int max = -1;
  long long total = 0;
  long long cells = 0;
  int fixed = 0;

  void AddCell(int count, int fixedCount);
  void Add(const PickPeaksT& other);
};
PickPeaksT CountPickPeaks(const PickState& s);
// Prints the line when verbose ("No peaks found." without hypotheses).
void PrintPickPeaks(const PickState& s, const PickPeaksT& peaks);

// ---- The methods.

// Method 0: zone-maximum selection, n passes at most, zone radius k,
// rejection difference t.
void ZoneMaximumSelection(PickState& s, int n, int k, double t);
// Method 3: scan-line selection, repeat limit n, zone radius k, competitor
// factor x.
void LineSelection(PickState& s, int n, int k, double x);
// Method 4: semi-global selection (selection/semiglobal.h).
