// The correlations of a pixel's run of labels, one kernel per instruction
// level (labelcorr.cpp plain, labelcorr_avx2.cpp four disparities a lane).
//
// Index contract, with m = mask / 2 and n = mask * mask. `base` is the
// base image column-major (pixel (r, c) at r + c * rows), `second` the
// second image row-major (pixel (r, c) at r * columns + c). Sa[p], PA[p]
// (p = r * columns + c) are the sums CorrCoeff forms for the base window
// centred on (r, c): Sa the pixels' sum and PA = Saa - (Sa * Sa) / n, both
// added in window order (column by column, left to right, each top to
// bottom); Sb[p], PB[p] likewise for the second window centred on (r, c).
// For d = dlo .. dhi, rho[d - dlo] is float(CorrCoeff) of the windows
// centred on (r, c) and (r, c - d): Sab added in window order, then
// CorrCoeffOfSums (scoring/score.h), so every value is bit for bit
// CorrCoeff of the two windows copied column by column. Both windows must
// lie inside the image.
#pragma once

struct CorrPlanesT {
  const double* base;    // column-major
  const double* second;  // row-major
  const double* Sa;
  const double* PA;
  const double* Sb;
  const double* PB;
  int rows;
  int columns;
  int mask;
};

void RunCorrelations(const CorrPlanesT& p, int r, int c, int dlo, int dhi, float* rho);
void RunCorrelationsAvx2(const CorrPlanesT& p, int r, int c, int dlo, int dhi, float* rho);
