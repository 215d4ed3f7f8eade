// Every disparity a pixel can pair as a label of the semi-global sums,
// with its correlation: the dense counterpart of the sweep's peaks.
//
// Index contract, with m = mask / 2 and n = mask * mask. Base pixel (r, c)
// with m <= r <= rows - 1 - m and m <= c <= columns - 1 - m takes the
// disparities d of sweep.dmin .. sweep.dmax (with bands, of its band too)
// with m <= c - d <= columns - 1 - m: a run dlo .. dhi, its labels in
// ascending d, empty for the other pixels. The label grid's box is the
// rows and columns m .. M-1-m, m .. N-1-m (empty when the image is
// narrower than the window), its cells in volume order (selection/paths.h).
// rho(d) correlates base pixels (r + i, c + j) with second pixels
// (r + i, c - d + j), -m <= i, j <= m, through the window sums Sa, Saa,
// Sb, Sbb, Sab and CorrCoeffOfSums (scoring/score.h): for integer-valued
// images every sum is exact and rho is bit for bit CorrCoeff of the two
// windows, which cubescore gives a hypothesis of value 1. Label j holds
// rho[j] = float(rho(d)) and cost[j] = LabelCost(rho[j]), as cubepick's
// method 4 costs a hypothesis of that value. Columns are shared among
// `threads` workers (0: host::WorkerThreads()); nothing depends on their
// number.
#pragma once

#include <cstddef>
#include <vector>

#include "scoring/sweep.h"
#include "selection/paths.h"

// The labels the contract gives the image of `rows` x `columns` pixels.
std::size_t CountCorrelationLabels(int rows, int columns, const SweepT& sweep);

// Fills g (first, disparity, cost; node stays empty) and rho.
void CorrelationLabels(GreyImageT base, GreyImageT second, const SweepT& sweep, LabelGridT* g,
                       UninitVectorT<float>* rho, int threads = 0);
