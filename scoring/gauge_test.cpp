/*
 * Checks the fit from its parts up to the whole: the zero-row test, the normal equations on small
 * integers, then FitMap on random images with a known answer and on a mask that is too large.
 * Matrices are freed by each test, while input images belong to an Images object that must outlive
 * their use.
 */
#include "scoring/gauge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// Builds a matrix from nested rows, which must be non-empty and equally long; the caller frees it.
GeneralMatrixT Matrix(std::vector<std::vector<double>> rows) {
  GeneralMatrixT M = AllocGenMat(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()));
  for (int i = 0; i < M.m; ++i)
    for (int j = 0; j < M.n; ++j) M.row[i][j] = rows[i][j];
  return M;
}

TEST(HasZeroRow, EpsilonBoundAndNaN) {
  constexpr double eps = std::numeric_limits<double>::epsilon();
  struct Case {
    double a, b;
    // The first matrix row is all ones, so the second alone decides. The bound itself still counts
    // as zero, and -1e-15 shows that the magnitude is compared, not the signed value.
    int zero;
  } cases[] = {{0, 0, 1}, {eps, -eps, 1}, {NAN, 0, 1}, {NAN, NAN, 1},
               {2 * eps, 0, 0}, {0, -1e-15, 0}, {1, 1, 0}};
  for (const Case& c : cases) {
    GeneralMatrixT A = Matrix({{1, 1}, {c.a, c.b}});
    EXPECT_EQ(HasZeroRow(A), c.zero) << c.a << " " << c.b;
    FreeGenMat(&A);
  }
}

TEST(NormalEquations, ProductsWithTheTransposeAndSymmetry) {
  GeneralMatrixT X = Matrix({{1, 2, 3}, {4, 5, 6}, {0, 1, 0}});
  GeneralMatrixT Y = Matrix({{1, -1, 2}});
  GeneralMatrixT A = AllocGenMat(3, 3), B = AllocGenMat(1, 3);
  NormalEquations(A, B, X, Y);
  // For example 1*4 + 2*5 + 3*6 = 32; small integers are exact in double, so equality is safe to
  // demand.
  const double want[3][3] = {{14, 32, 2}, {32, 77, 5}, {2, 5, 1}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(A.row[i][j], want[i][j]) << i << j;
  EXPECT_EQ(B.row[0][0], 5);
  EXPECT_EQ(B.row[0][1], 11);
  EXPECT_EQ(B.row[0][2], -1);
  for (GeneralMatrixT* M : {&X, &Y, &A, &B}) FreeGenMat(M);
}

struct Images {
  static constexpr int M = 9, N = 12;
  std::vector<mxArray*> arrays;
  // Takes M * N values column by column and keeps the array for the destructor to destroy.
  ImageT Make(const std::vector<double>& v) {
    arrays.push_back(ownhost::MakeDouble(M, N, v.data()));
    return MATLAB2Img(arrays.back());
  }
  ~Images() {
    for (mxArray* a : arrays) mxDestroyArray(a);
  }
};

// The design's window pairing: I2 and I4 are read at (r, c - d), I1 and I3
// at (r, c). With I2 = 2 I4 + 5 exactly, the fit gives 2 wherever the
// displaced window fits; the border and the pixels whose window leaves the
// image stay 0.
TEST(FitMap, ExactModelAndItsBorders) {
  std::mt19937 random(1);
  std::uniform_real_distribution<double> u(-1, 1);
  const int M = Images::M, N = Images::N;
  // The fraction in 2.7 checks truncation: the shift must be 2, not 3.
  std::vector<double> i1(M * N), i3(M * N), i4(M * N), i2(M * N), d(M * N, 2.7);
  for (int k = 0; k < M * N; ++k) {
    i1[k] = u(random);
    i3[k] = u(random);
    i4[k] = u(random);
    i2[k] = 2 * i4[k] + 5;
  }
  Images im;
  const ImageT I1 = im.Make(i1), I2 = im.Make(i2), I3 = im.Make(i3), I4 = im.Make(i4),
               D = im.Make(d);
  ImageT R = CreateImg(M, N, 0);
  FitMap(&R, I1, I2, I3, I4, D, 3, 5);
  const double* r = mxGetPr(R.array);
  for (int c = 0; c < N; ++c)
    for (int row = 0; row < M; ++row) {
      // half sizes 1 and 2; d = 2: the displaced window needs c - 4 >= 0.
      const bool fitted = row >= 1 && row <= M - 2 && c >= 4 && c <= N - 3;
      // Rows 1 to 7 and columns 4 to 9 are fitted. Those values pass through an inverse and need a
      // tolerance, whereas skipped pixels are never written and must be exactly 0.
      if (fitted)
        EXPECT_NEAR(r[c * M + row], 2.0, 1e-9) << row << " " << c;
      else
        EXPECT_EQ(r[c * M + row], 0.0) << row << " " << c;
    }
  mxDestroyArray(R.array);
}

TEST(FitMap, AMaskLargerThanTheMapFitsNowhere) {
  Images im;
  std::vector<double> ones(Images::M * Images::N, 1.0);
  const ImageT I = im.Make(ones);
  ImageT R = CreateImg(Images::M, Images::N, 0);
  // The product 11 * 2^30 exceeds INT_MAX, so this also pins the order of checks: the size
  // comparison must return before the memory failure can be reported.
  FitMap(&R, I, I, I, I, I, 11, 1 << 30);
  for (int k = 0; k < Images::M * Images::N; ++k) EXPECT_EQ(mxGetPr(R.array)[k], 0.0);
  mxDestroyArray(R.array);
}

}  // namespace
