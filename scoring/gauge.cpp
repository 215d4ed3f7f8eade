/*
 * Slides a mask over a disparity map and solves one small least-squares problem per usable pixel.
 * FitMap allocates the matrices once; for each pixel FillDesign overwrites X and Y,
 * NormalEquations condenses them into A and B, and HasZeroRow decides whether A goes on to be
 * inverted. The matrices carry over from pixel to pixel, so each step must overwrite everything
 * the next one reads.
 */
#include "scoring/gauge.h"

#include <climits>
#include <cmath>
#include <limits>

namespace {

// The row and column half sizes of the mask.
struct Half {
  int rows;
  int columns;
};

}  // namespace

void FillDesign(GeneralMatrixT X, GeneralMatrixT Y, ImageT I1, ImageT I2, ImageT I3, ImageT I4,
                int r, int c) {
  const PixelsT p1 = Pixels(I1), p2 = Pixels(I2), p3 = Pixels(I3), p4 = Pixels(I4);
  const WindowT w1 = I1.window;
  int k = 0;
  for (int col = w1.left; col <= w1.right; ++col)
    for (int row = w1.top; row <= w1.bottom; ++row, ++k) {
      X.row[1][k] = p1(row, col);
      X.row[2][k] = static_cast<double>(row - r) * p3(row, col);
      X.row[3][k] = static_cast<double>(col - c) * p3(row, col);
    }
  const WindowT w2 = I2.window;
  // Restarting k pairs pixel k of this window with pixel k of the base window, so both windows
  // must have the same size.
  k = 0;
  for (int col = w2.left; col <= w2.right; ++col)
    for (int row = w2.top; row <= w2.bottom; ++row, ++k) {
      X.row[0][k] = p4(row, col);
      Y.row[0][k] = p2(row, col);
    }
}

void NormalEquations(GeneralMatrixT A, GeneralMatrixT B, GeneralMatrixT X, GeneralMatrixT Y) {
  const int n = X.n;
  for (int i = 0; i < X.m; ++i) {
    // A is symmetric, so only the part below the diagonal is summed and then mirrored.
    for (int j = 0; j < i; ++j) {
      double s = 0.0;
      for (int k = 0; k < n; ++k) s = X.row[i][k] * X.row[j][k] + s;
      A.row[i][j] = A.row[j][i] = s;
    }
    double s = 0.0, t = 0.0;
    for (int k = 0; k < n; ++k) {
      s = X.row[i][k] * X.row[i][k] + s;
      t = X.row[i][k] * Y.row[0][k] + t;
    }
    A.row[i][i] = s;
    B.row[0][i] = t;
  }
}

int HasZeroRow(GeneralMatrixT A) {
  constexpr double eps = std::numeric_limits<double>::epsilon();
  for (int i = 0; i < A.m; ++i) {
    bool zero = true;
    // The negated test makes NaN count as zero; a plain comparison with <= would let a NaN row
    // through.
    for (int j = 0; j < A.n && zero; ++j) zero = !(std::fabs(A.row[i][j]) > eps);
    if (zero) return 1;
  }
  return 0;
}

void FitMap(ImageT* result, ImageT I1, ImageT I2, ImageT I3, ImageT I4, ImageT D, int maskRows,
            int maskColumns) {
  const Half h{maskRows / 2, maskColumns / 2};
  // A mask larger than the map fits nowhere: nothing to allocate.
  if (maskRows > static_cast<long long>(mxGetM(D.array)) ||
      maskColumns > static_cast<long long>(mxGetN(D.array)))
    return;
  // Multiplied in 64 bits, since two int sides can overflow an int before the check below sees the
  // product.
  const long long pixels = static_cast<long long>(maskRows) * maskColumns;
  if (pixels > INT_MAX) host::Fail("Not enough memory");
  const int n = static_cast<int>(pixels);
  // Declared so that leaving the scope releases X, Y, A, Sol, B, Res in turn.
  HeldGenMat Res, B, Sol, A, Y, X;
  X.get() = AllocGenMat(5, n);
  Y.get() = AllocGenMat(1, n);
  A.get() = AllocGenMat(5, 5);
  B.get() = AllocGenMat(1, 5);
  Sol.get() = AllocGenMat(5, 1);
  Res.get() = AllocGenMat(1, 1);
  // FillDesign never writes row 4 of X, so its ones survive every pixel and act as the constant
  // term of the fit.
  InitGenMat(X.ptr(), 1.0);

  const PixelsT d = Pixels(D);
  const PixelsT out = Pixels(*result);
  const int N = static_cast<int>(mxGetN(D.array));
  const WindowT inner = InnerWindow(D, maskRows, maskColumns);
  for (int c = inner.left; c <= inner.right; ++c)
    for (int r = inner.top; r <= inner.bottom; ++r) {
      const double disparity = d(r, c);
      if (std::isnan(disparity)) continue;
      // Beyond any column offset the image can have: the window cannot fit.
      if (!(std::fabs(disparity) < 2147483648.0)) continue;
      const long long di = static_cast<long long>(disparity);
      // With 5 columns (half size 2) and disparity 2, column 4 passes as 4 - 2 - 2 = 0, while
      // column 3 gives -1 and is skipped. A negative disparity can fail on the right side instead.
      if (c - h.columns - di < 0 || c + h.columns - di > N - 1) continue;
      const int shifted = static_cast<int>(c - di);
      ImageT base = I1, displaced = I2;
      base.window = ConsWindow(r - h.rows, c - h.columns, r + h.rows, c + h.columns);
      displaced.window =
          ConsWindow(r - h.rows, shifted - h.columns, r + h.rows, shifted + h.columns);
      FillDesign(X.get(), Y.get(), base, displaced, I3, I4, r, c);
      NormalEquations(A.get(), B.get(), X.get(), Y.get());
      if (HasZeroRow(A.get())) continue;
      // Only the coefficient of X row 0 is wanted, so column 0 of the inverse is enough: B times
      // that column is the single number in Res.
      InversedGenMatColumn(Sol.ptr(), A.get(), 0);
      MulGenMat(Res.ptr(), B.get(), Sol.get());
      out(r, c) = Res.get().row[0][0];
    }
}
