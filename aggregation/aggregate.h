// Matches straight from the images by semi-global sums over every
// disparity a pixel can pair: the labels of aggregation/labels.h, their
// path costs summed as cubepick's method 4 sums them (selection/paths.h),
// and per pixel the label of least sum when it passes the uniqueness test
// (ChooseLabel). On integer-valued images, and on any image whose windows
// CorrCoeff reads as the labels do, the winners are exactly those of
// cubefill (every label, value 1), cubescore and cubepick [4 P1 P2 D U].
#pragma once

#include <vector>

#include "scoring/sweep.h"
#include "selection/semiglobal.h"
#include "volume/volume.h"

struct AggregationT {
  std::size_t labels = 0;    // labels summed
  std::size_t matched = 0;   // pixels whose winner is kept
  std::size_t rejected = 0;  // pixels with labels whose winner is not
};

// The kept winners as peaks (one slot per pixel, scored: float(rho) of the
// winner). With `secondMap` not null, also the second image's map from
// the same sums, written in full (column-major, M x N): at second pixel (r, x), the disparity d
// of least sum among the labels d of the base pixels (r, x + d) (the
// smallest d on equal sums), NaN where no label pairs with it; no
// uniqueness test. Refuses ("Not enough memory") before any work when the labels'
// arrays would pass host::FitsInMemory; ends the call with "Interrupted"
// between its stages when the user interrupts it. The result does not
// depend on `threads` (0: host::WorkerThreads()).
AggregationT AggregatedPeaks(GreyImageT base, GreyImageT second, const SweepT& sweep,
                             const SemiGlobalParamsT& params, PeaksT* peaks,
                             double* secondMap = nullptr, int threads = 0);

// AggregatedPeaks added to the volume made for `base` (AddPeaks): all or
// nothing, as cubesweep's peaks.
AggregationT AggregateVolume(DisparityVolume* volume, GreyImageT base, GreyImageT second,
                             const SweepT& sweep, const SemiGlobalParamsT& params,
                             double* secondMap = nullptr, int threads = 0);
