// Union of two disparity volumes.
#pragma once

#include <cstddef>

#include "volume/volume.h"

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
// cell the second volume's nodes follow the first's; the cells of `second`
// that held nodes become null), then, when both had
// hypotheses, sorts the cells and merges equal hypotheses. Prints the peak
// statistics line, and with `verbose` the range and the line once more.
// `second` is left an empty volume over its own grid; the sizes must agree.
void UniteVolumes(DisparityVolume* first, DisparityVolume* second, bool verbose);
