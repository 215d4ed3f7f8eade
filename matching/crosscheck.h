// The left-right consistency check of two disparity maps.
//
// Index contract: pixel (r, c), both from 0, is element r + c*M of the
// M x N maps (column-major). Base pixel (r, c) with a finite disparity
// DL[p] points to second-image pixel (r, c2), c2 = c - round(DL[p])
// (rounded half away from zero); it is kept when 0 <= c2 <= N-1 and
// WithinTolerance(DR(r, c2), DL[p]).
#pragma once

#include "matching/tolerance.h"

// Writes checked[p] = DL[p] where p is kept, else NaN, and keep[p] = 1 or 0
// (keep may be null). Columns are shared among `threads` workers (0:
// host::WorkerThreads(), or this thread alone for a small map); the
// results do not depend on their number.
void CrossCheck(const double* DL, const double* DR, int rows, int columns,
                const ToleranceT& tolerance, double* checked, unsigned char* keep,
                int threads = 0);
