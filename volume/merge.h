// Union of two disparity volumes, and the peak statistics line that the
// volume deliverables print about a grid.
#pragma once

#include <cstddef>

#include "volume/volume.h"

// Hypothesis counts over the non-empty cells of a grid.
struct PeakStatisticsT {
  int min = 1000;  // a smaller count replaces it: lists longer than 1000 report 1000
  int max = -1;
  int fixed = 0;   // cells holding at least one FIXED hypothesis
  long long total = 0;
  long long cells = 0;  // non-empty cells
};

// Counts one cell of `length` hypotheses; empty cells count for nothing.
void AddPeakCell(PeakStatisticsT* stats, int length, bool hasFixed);
PeakStatisticsT CountPeaks(ListNodeT* const* grid, std::size_t count);
// "# of peaks: min, max, mean, fixed, total = ..." through mexPrintf. The
// mean of a grid without hypotheses prints as nan.
void PrintPeakStatistics(const PeakStatisticsT& stats);

// Largest disparity difference within one group of equal hypotheses.
constexpr double kMergeTolerance = 0.5;

// Cuts every sorted cell into groups (a group's first node R takes every
// following node within `tolerance` of R's disparity) and folds each group
// into R: with k nodes, V the sum of values and W the sum of
// disparity * (1 + value), a group of k >= 2 leaves R with value V / k and
// disparity W / (k + V) truncated; the other nodes move to the spare list.
// R keeps its own flags. When k + V is 0 the quotient has no value and R
// keeps its disparity.
void MergeEqualHypotheses(DisparityVolume* volume, double tolerance, bool verbose);

// Moves every hypothesis and spare node of `second` into `first` (in each
// cell the second volume's nodes follow the first's), then, when both had
// hypotheses, sorts the cells and merges equal hypotheses. Prints the peak
// statistics line, and with `verbose` the range and the line once more.
// `second` is left an empty volume over its own grid; the sizes must agree.
void UniteVolumes(DisparityVolume* first, DisparityVolume* second, bool verbose);
