// Disparity map regression: at every pixel of a disparity map, a least-
// squares fit of the second image's displaced window from the base window
// and two further images; the fitted coefficient of the fourth image is the
// result.
//
// Index contract: base pixel (r, c) with disparity d = D(r, c) truncated
// toward zero pairs with second-image pixel (r, c - d). Window pixel k of
// the base window (r - hh ... r + hh, c - hw ... c + hw) and pixel k of the
// displaced window (the same rows, columns c - hw - d ... c + hw - d) lie at
// the same offset from their centres; both are walked column by column,
// each column top to bottom.
#pragma once

#include "images/imglib.h"
#include "linalg/genmat.h"

// Fills *result (zeros, the size of D) at every fitted pixel of the inner
// window of D. Pixels with a NaN disparity, a displaced window outside the
// image, or a zero row in the normal equations stay 0. The six matrices are
// allocated once and released on every path out, also when a report ends
// the call.
void FitMap(ImageT* result, ImageT I1, ImageT I2, ImageT I3, ImageT I4, ImageT D, int maskRows,
            int maskColumns);

// X rows 0 to 3 and Y for the pixel (r, c); the base window is I1's, the
// displaced window I2's.
void FillDesign(GeneralMatrixT X, GeneralMatrixT Y, ImageT I1, ImageT I2, ImageT I3, ImageT I4,
                int r, int c);

// A = X X^T and B = Y X^T, each sum accumulated in index order from 0.
void NormalEquations(GeneralMatrixT A, GeneralMatrixT B, GeneralMatrixT X, GeneralMatrixT Y);

// 1 when some row of the square matrix A is within the double epsilon of 0
// everywhere (a NaN element counts as within).
int HasZeroRow(GeneralMatrixT A);
