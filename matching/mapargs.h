// The argument checks and conversions of the map filters' entries
// (mapsupport, mapcrosscheck), which take maps and numbers of any real
// numeric class as their M-code did.
#pragma once

#include <vector>

#include "host/host.h"
#include "matching/tolerance.h"

namespace mapargs {

// A real numeric (not logical, not char) array.
bool RealNumeric(const mxArray* a);
// A real numeric, full, two-dimensional array.
bool RealMatrix(const mxArray* a);
// A real numeric scalar: its value as a double.
bool RealScalar(const mxArray* a, double* x);
// A tolerance as M-code's check takes it: a real numeric scalar, not NaN,
// 0 or more.
bool Tolerance(const mxArray* a, ToleranceT* tolerance);

// The elements of a real numeric matrix as doubles (M-code's double(D)):
// the array's own memory when it is double, else `widened`.
const double* AsDouble(const mxArray* a, std::vector<double>* widened);

// The M x N output maps of a filter: the filtered doubles, and the logical
// map of the kept pixels when the caller asks for it.
struct FilterOutputsT {
  host::OwnedArray filtered;
  host::OwnedArray keep;
  double* filteredData() const { return mxGetPr(filtered.get()); }
  unsigned char* keepData() const;
};
FilterOutputsT MakeFilterOutputs(std::size_t rows, std::size_t columns, int nlhs);
void PutFilterOutputs(FilterOutputsT* outputs, mxArray* plhs[]);

}  // namespace mapargs
