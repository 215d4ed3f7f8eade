// The argument checks and conversions that the entries which correlate the
// images themselves (cubesweep, cubesgm) share: H, I1, I2, RANGE and MASK,
// in this order, and the verbose switch.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host.h"
#include "scoring/sweep.h"

namespace sweepargs {

// RANGE as per-pixel bands: an M x N x 2 real double array, page 1 the
// lowest and page 2 the highest disparity of each pixel. The bands go
// row-major to the sweep (a pixel without one: lo > hi), with the range
// that holds them all (dmin > dmax when no pixel has one).
struct BandsT {
  std::vector<std::int16_t> lo, hi;
  int dmin = 1;
  int dmax = 0;
};

struct LeadingT {
  GreyImageT base;
  GreyImageT second;
  BandsT bands;      // empty unless RANGE is banded
  SweepT sweep;      // dmin, dmax and mask set; k = 1; bands point into `bands`
};

// Checks and reads a[0] .. a[4] (H, I1, I2, RANGE, MASK), failing with the
// entries' messages in that order; the volume's grid is not touched.
void ReadLeading(const mxArray* const* a, LeadingT* out);

// Ends the call unless the correlation sums of the two images stay finite
// (RequireCorrelationRange over their largest magnitudes).
void RequireMagnitude(const LeadingT& in);

// The optional verbose switch as VerboseFlag reads it, one element only.
bool VerboseScalar(const mxArray* a);

// A real double scalar (or the elements of a real double matrix) that are
// whole numbers in [lo, hi].
bool Integers(const mxArray* a, std::size_t count, long long lo, long long hi, long long* out);

}  // namespace sweepargs
