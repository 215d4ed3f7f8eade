// Exhaustive closest-point search between two 3D point sets.
#pragma once

#include <cstddef>

// The distance a query starts from: a reference point this far away or
// farther is never its closest point.
constexpr double kStartDistance = 50000000.0;

// For every query point i (column-major n_rec x 3 in `queries`), the
// 1-based index of the closest of the n_ref reference points (column-major
// n_ref x 3 in `references`) into inds[i] and the Euclidean distance to it
// into dists[i]. Ties go to the smaller index; a query with no reference
// point closer than kStartDistance gets index 0 and that distance.
void ClosestPoints(double* inds, double* dists, std::size_t nRef, const double* references,
                   std::size_t nRec, const double* queries);
