/*
 * Turns the leading MATLAB arguments of a correlation entry into the image views, disparity range
 * and window that a sweep works on. ReadLeading checks them in order and fills one LeadingT, whose
 * images are views of the caller's arrays while per-pixel bands are converted into vectors it
 * owns. RequireMagnitude reads the images and mask from that struct, so it has to come after
 * ReadLeading. Integers and VerboseScalar keep no state and can be used on their own.
 */
#include "scoring/sweepargs.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>

#include "scoring/score.h"
#include "volume/volume.h"

namespace sweepargs {

namespace {

GreyImageT GreyImage(const mxArray* image, const char* text) {
  if (image == nullptr || mxIsComplex(image) || mxIsSparse(image) ||
      mxGetNumberOfDimensions(image) != 2)
    host::Fail(text);
  PixelTypeT type;
  switch (mxGetClassID(image)) {
    case mxDOUBLE_CLASS: type = PixelTypeT::kDouble; break;
    case mxSINGLE_CLASS: type = PixelTypeT::kSingle; break;
    case mxUINT8_CLASS: type = PixelTypeT::kUint8; break;
    case mxUINT16_CLASS: type = PixelTypeT::kUint16; break;
    default: host::Fail(text);
  }
  // Both sizes are narrowed to int just below, so larger ones have to be refused first.
  if (mxGetM(image) > INT_MAX || mxGetN(image) > INT_MAX) host::Fail(text);
  // The view points at the array's own data, so the mxArray must outlive it.
  return {mxGetPr(image), type, static_cast<int>(mxGetM(image)), static_cast<int>(mxGetN(image))};
}

// The largest magnitude of a finite pixel; for the integer classes their
// largest value.
double Magnitude(GreyImageT image) {
  const std::size_t n = static_cast<std::size_t>(image.rows) * static_cast<std::size_t>(image.columns);
  switch (image.type) {
    case PixelTypeT::kDouble: return FiniteMagnitude(static_cast<const double*>(image.data), n);
    case PixelTypeT::kSingle: return FiniteMagnitude(static_cast<const float*>(image.data), n);
    // Integer classes use the class limit, which needs no pass over the pixels.
    case PixelTypeT::kUint8: return 255.0;
    case PixelTypeT::kUint16: return 65535.0;
  }
  return 0.0;
}

// Reads dims[2], so the caller must already know that the array has three dimensions.
BandsT Bands(const mxArray* a, int M, int N) {
  const char* text =
      "Disparity bands must be an M x N x 2 real double array of integers from -32768 to 32767 or NaN";
  const mwSize* dims = mxGetDimensions(a);
  if (!mxIsDouble(a) || mxIsComplex(a) || mxIsSparse(a) || dims[0] != static_cast<mwSize>(M) ||
      dims[1] != static_cast<mwSize>(N) || dims[2] != 2)
    host::FailAs("band", text);
  const std::size_t pixels = static_cast<std::size_t>(M) * static_cast<std::size_t>(N);
  const double* x = mxGetPr(a);
  BandsT bands;
  bands.lo.resize(pixels);
  bands.hi.resize(pixels);
  for (int c = 0; c < N; ++c)
    for (int r = 0; r < M; ++r) {
      // Input is column-major and output row-major. With M = 2 and N = 3, the pixel r = 0, c = 1
      // is read from x[2] and, on page 2, x[8], and is stored at p = 1.
      const std::size_t at = static_cast<std::size_t>(r) + static_cast<std::size_t>(c) * M;
      const double lo = x[at], hi = x[at + pixels];
      const std::size_t p = static_cast<std::size_t>(r) * N + c;
      // Start as an empty band, which stays in place for a NaN or inverted pair.
      bands.lo[p] = 1;
      bands.hi[p] = 0;
      if (std::isnan(lo) || std::isnan(hi)) continue;
      for (double v : {lo, hi})
        if (!(v >= -32768.0 && v <= 32767.0 && v == std::floor(v))) host::FailAs("band", text);
      // An inverted pair must still hold valid integers, but it is stored as 1, 0 and doesn't
      // widen the overall range.
      if (lo > hi) continue;
      bands.lo[p] = static_cast<std::int16_t>(lo);
      bands.hi[p] = static_cast<std::int16_t>(hi);
      // The first real band replaces the initial 1, 0. Merging into it instead would turn a first
      // band of 5 to 9 into 1 to 9.
      if (bands.dmin > bands.dmax) {
        bands.dmin = bands.lo[p];
        bands.dmax = bands.hi[p];
      } else {
        bands.dmin = std::min<int>(bands.dmin, bands.lo[p]);
        bands.dmax = std::max<int>(bands.dmax, bands.hi[p]);
      }
    }
  return bands;
}


}  // namespace

// A real double scalar (or the elements of a real double matrix) that are
// whole numbers in [lo, hi].
bool Integers(const mxArray* a, std::size_t count, long long lo, long long hi, long long* out) {
  if (!host::IsRealDoubleMatrix(a) || mxGetNumberOfElements(a) != count) return false;
  const double* x = mxGetPr(a);
  // Comparing the truncated value with the original rejects fractions: 2.5 becomes 2, which
  // differs. On failure, out may already hold earlier elements.
  for (std::size_t i = 0; i < count; ++i)
    if (!host::TruncateToInt(x[i], lo, hi, &out[i]) || static_cast<double>(out[i]) != x[i])
      return false;
  return true;
}

// The optional verbose switch as VerboseFlag reads it, one element only.
bool VerboseScalar(const mxArray* a) {
  if (mxGetNumberOfElements(a) != 1) host::Fail("The verbose flag must be a real numeric scalar");
  return host::VerboseFlag(a);
}


void ReadLeading(const mxArray* const* a, LeadingT* out) {
  if (!IsVolume(a[0])) host::Fail("The argument is not a disparity volume");
  out->base = GreyImage(a[1], "Base image must be a real double, single, uint8 or uint16 matrix");
  out->second =
      GreyImage(a[2], "Second image must be a real double, single, uint8 or uint16 matrix");
  const GreyImageT& base = out->base;
  if (base.rows != out->second.rows || base.columns != out->second.columns)
    host::Fail("Images have incompatible size");
  const DisparityVolume stored = StoredVolume(a[0]);
  if (stored.dim1 != base.rows || stored.dim2 != base.columns)
    host::Fail("Disparity volume size incompatible with image size");
  long long range[2];
  // Three dimensions select per-pixel bands; anything else must be a two-element range.
  const bool banded = a[3] != nullptr && mxGetNumberOfDimensions(a[3]) == 3;
  if (banded) {
    out->bands = Bands(a[3], base.rows, base.columns);
    // When no pixel has a band this range is 1, 0 and is passed on without an error, whereas a
    // plain range with dmin > dmax fails.
    range[0] = out->bands.dmin;
    range[1] = out->bands.dmax;
  } else if (!Integers(a[3], 2, -32768, 32767, range) || range[0] > range[1]) {
    host::Fail("Disparity range must be two integers [dmin dmax], -32768 <= dmin <= dmax <= 32767");
  }
  out->sweep = SweepT{static_cast<int>(range[0]), static_cast<int>(range[1]),
                      host::WindowSide(a[4]), 1};
  if (banded) {
    // These pointers refer to the vectors inside out, so they hold only while those vectors live
    // and aren't resized. A copy of the struct would still point into the original.
    out->sweep.bandLo = out->bands.lo.data();
    out->sweep.bandHi = out->bands.hi.data();
  }
}

void RequireMagnitude(const LeadingT& in) {
  RequireCorrelationRange(Magnitude(in.base), Magnitude(in.second), in.sweep.mask);
}

}  // namespace sweepargs
