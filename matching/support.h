// The neighbourhood support of a disparity map: a match stays when enough
// of its neighbours lie near its disparity.
//
// Index contract: pixel (r, c), both from 0, is element r + c*M of the
// M x N maps (column-major). Its neighbours are the pixels (r + dr, c + dc)
// with |dr| <= radius, |dc| <= radius, (dr, dc) != (0, 0), inside the map;
// neighbour e supports pixel p when WithinTolerance(D[e], D[p]). Pixel p
// is kept when D[p] is not NaN and at least `count` neighbours support it.
#pragma once

#include <cstddef>

#include "matching/tolerance.h"

struct SupportRuleT {
  long long radius;  // >= 0; a radius beyond the map's sides reaches no more
  double count;      // >= 0, a whole number
  ToleranceT tolerance;
};

// Writes filtered[p] = D[p] where p is kept, else NaN, and keep[p] = 1 or 0
// (keep may be null). Columns are shared among `threads` workers (0:
// host::WorkerThreads(), or this thread alone for a small map); the
// results do not depend on their number.
void KeepSupported(const double* D, int rows, int columns, const SupportRuleT& rule,
                   double* filtered, unsigned char* keep, int threads = 0);
