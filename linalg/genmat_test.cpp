// General matrices: ownership rules, product, printing, and Crout's LU with
// the solvers built on it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "linalg/genmat.h"
#include "tests/support/report_capture.h"

namespace {

using reportcapture::Reports;
using Rows = std::vector<std::vector<double>>;

constexpr const char* kImproper = "Warning: Attempting to free an improper matrix\n";

GeneralMatrixT Make(const Rows& rows) {
  const int m = static_cast<int>(rows.size());
  const int n = m > 0 ? static_cast<int>(rows[0].size()) : 0;
  GeneralMatrixT M = AllocGenMat(m, n);
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) M.row[i][j] = rows[i][j];
  }
  return M;
}

void ExpectRows(const GeneralMatrixT& M, const Rows& rows, double tolerance = 0.0) {
  ASSERT_EQ(M.m, static_cast<int>(rows.size()));
  for (int i = 0; i < M.m; ++i) {
    ASSERT_EQ(M.n, static_cast<int>(rows[i].size()));
    for (int j = 0; j < M.n; ++j) {
      if (tolerance == 0.0) {
        EXPECT_EQ(M.row[i][j], rows[i][j]) << i << "," << j;
      } else {
        EXPECT_NEAR(M.row[i][j], rows[i][j], tolerance) << i << "," << j;
      }
    }
  }
}

// --- memory

TEST_F(Reports, AllocationShapesAndRelease) {
  HeldGenMat M(AllocGenMat(2, 3));
  EXPECT_TRUE(ProperGenMatQ(M.get()));
  EXPECT_EQ(M.get().magic, GenMatMagic);
  ExpectRows(M.get(), {{0, 0, 0}, {0, 0, 0}});
  EXPECT_FALSE(SquareGenMatQ(M.get()));

  // The empty matrix and matrices with rows but no columns (or the reverse)
  // are proper and have no elements.
  const GeneralMatrixT empty = AllocGenMat(0, 0);
  EXPECT_EQ(empty.row, nullptr);
  EXPECT_TRUE(ProperGenMatQ(empty));
  EXPECT_TRUE(SquareGenMatQ(empty));
  HeldGenMat noColumns(AllocGenMat(3, 0));
  EXPECT_TRUE(ProperGenMatQ(noColumns.get()));
  EXPECT_NE(noColumns.get().row, nullptr);
  HeldGenMat noRows(AllocGenMat(0, 4));
  EXPECT_TRUE(ProperGenMatQ(noRows.get()));

  GeneralMatrixT F = AllocGenMat(2, 2);
  FreeGenMat(&F);
  EXPECT_EQ(F.row, nullptr);
  EXPECT_EQ(F.m, 0);
  EXPECT_EQ(F.n, 0);
  EXPECT_EQ(F.magic, 0.0);
  EXPECT_EQ(Messages(), "");
  FreeGenMat(&F);
  EXPECT_EQ(Messages(), kImproper);
  FreeGenMat(nullptr);
  EXPECT_EQ(Messages(), kImproper);

  ExpectError([] { AllocGenMat(-1, 3); }, 1, "genmatm", 50, "Out of Memory");
  ExpectError([] { AllocGenMat(2, -1); }, 1, "genmatm", 56, "Out of Memory");
}

TEST_F(Reports, ProperMatrices) {
  double x = 0;
  double* rows[1] = {&x};
  struct Case {
    GeneralMatrixT M;
    int proper;
  };
  const Case cases[] = {
      {{nullptr, 0, 0, GenMatMagic}, 1}, {{nullptr, 1, 1, GenMatMagic}, 0},
      {{rows, 1, 1, GenMatMagic}, 1},    {{rows, 0, 0, GenMatMagic}, 0},
      {{rows, 1, 0, GenMatMagic}, 1},    {{rows, 1, 1, 3.14159}, 0},
      {{nullptr, 0, 0, 0.0}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ProperGenMatQ(c.M), c.proper) << c.M.m << c.M.n << c.M.magic;
  const GeneralMatrixT A{rows, 1, 1, GenMatMagic};
  EXPECT_TRUE(SameGenMatQ(A, A));
  EXPECT_TRUE(SameGenMatQ(A, GeneralMatrixT{rows, 1, 1, 0.0}));  // B's magic is not looked at
  EXPECT_FALSE(SameGenMatQ(GeneralMatrixT{rows, 1, 1, 0.0}, A));
  EXPECT_FALSE(SameGenMatQ(A, GeneralMatrixT{rows, 1, 0, GenMatMagic}));
}

TEST_F(Reports, ReallocationKeepsOrReplaces) {
  GeneralMatrixT M = Make({{1, 2}, {3, 4}});
  double** rows = M.row;
  GeneralMatrixT R = ReallocGenMat(&M, 2, 2);
  EXPECT_EQ(R.row, rows);
  ExpectRows(M, {{1, 2}, {3, 4}});
  R = ReallocGenMat(&M, 1, 3);
  ExpectRows(M, {{0, 0, 0}});
  EXPECT_EQ(R.row, M.row);
  FreeGenMat(&M);
  EXPECT_EQ(Messages(), "");
  // A released header warns and is then allocated.
  R = ReallocGenMat(&M, 2, 1);
  EXPECT_EQ(Messages(), kImproper);
  ExpectRows(M, {{0}, {0}});
  HeldGenMat fresh(ReallocGenMat(nullptr, 1, 1));
  ExpectRows(fresh.get(), {{0}});
  // ReallocGenMatM: the same matrix is returned untouched.
  M.row[0][0] = 5;
  R = ReallocGenMatM(&M, M);
  EXPECT_EQ(R.row, M.row);
  ExpectRows(M, {{5}, {0}});
  HeldGenMat other(Make({{1, 2, 3}}));
  ReallocGenMatM(&M, other.get());
  ExpectRows(M, {{0, 0, 0}});
  FreeGenMat(&M);
}

TEST_F(Reports, CopyTransposeInit) {
  HeldGenMat S(Make({{1, 2, 3}, {4, 5, 6}}));
  HeldGenMat C(CopyGenMat(nullptr, S.get()));
  EXPECT_NE(C.get().row, S.get().row);
  ExpectRows(C.get(), {{1, 2, 3}, {4, 5, 6}});
  HeldGenMat D(AllocGenMat(1, 1));
  CopyGenMat(D.ptr(), S.get());
  ExpectRows(D.get(), {{1, 2, 3}, {4, 5, 6}});
  EXPECT_EQ(CopyGenMat(S.ptr(), S.get()).row, S.get().row);

  // Transposing into the operand's own header replaces it.
  TransposeGenMat(S.ptr(), S.get());
  ExpectRows(S.get(), {{1, 4}, {2, 5}, {3, 6}});
  HeldGenMat T(TransposeGenMat(nullptr, S.get()));
  ExpectRows(T.get(), {{1, 2, 3}, {4, 5, 6}});
  HeldGenMat noColumns(AllocGenMat(3, 0));
  HeldGenMat flat(TransposeGenMat(nullptr, noColumns.get()));
  EXPECT_EQ(flat.get().m, 0);
  EXPECT_EQ(flat.get().n, 3);

  InitGenMat(T.ptr(), 2.5);
  ExpectRows(T.get(), {{2.5, 2.5, 2.5}, {2.5, 2.5, 2.5}});
  InitGenMat(noColumns.ptr(), 1.0);
  GeneralMatrixT released{nullptr, 0, 0, 0.0};
  ExpectError([&] { InitGenMat(&released, 1.0); }, 10, "genmat4", 20,
              "Cannot initialize an improper matrix");
  ExpectError([] { InitGenMat(nullptr, 1.0); }, 10, "genmat4", 20,
              "Cannot initialize an improper matrix");
}

// --- product

TEST_F(Reports, ProductIntoAnyTarget) {
  HeldGenMat A(Make({{1, 2}, {3, 4}}));
  HeldGenMat B(Make({{0, 1}, {1, 0}}));
  HeldGenMat Q(MulGenMat(nullptr, A.get(), B.get()));
  ExpectRows(Q.get(), {{2, 1}, {4, 3}});
  // The target designates an operand of the same shape: the product is the
  // true one, not computed from partly overwritten rows.
  MulGenMat(A.ptr(), A.get(), A.get());
  ExpectRows(A.get(), {{7, 10}, {15, 22}});
  MulGenMat(B.ptr(), A.get(), B.get());
  ExpectRows(B.get(), {{10, 7}, {22, 15}});

  // The target designates an operand whose shape changes: the operand's
  // rows are released by the reshape, so it is read from a copy.
  HeldGenMat W(Make({{1, 2, 3}, {4, 5, 6}}));
  HeldGenMat V(Make({{1}, {0}, {-1}}));
  MulGenMat(W.ptr(), W.get(), V.get());
  ExpectRows(W.get(), {{-2}, {-2}});
  HeldGenMat U(Make({{1, 1}}));
  HeldGenMat X(Make({{1, 2, 3}, {4, 5, 6}}));
  MulGenMat(X.ptr(), U.get(), X.get());
  ExpectRows(X.get(), {{5, 7, 9}});

  // Inner dimension 0: a zero product of the outer shape.
  HeldGenMat noColumns(AllocGenMat(2, 0));
  HeldGenMat noRows(AllocGenMat(0, 3));
  HeldGenMat Z(MulGenMat(nullptr, noColumns.get(), noRows.get()));
  ExpectRows(Z.get(), {{0, 0, 0}, {0, 0, 0}});

  ExpectError([&] { MulGenMat(nullptr, W.get(), A.get()); }, 10, "genmat3", 53,
              "Inner matrix dimensions must agree (1 != 2)");
}

// --- printing

TEST_F(Reports, PrintHeadersAndFormats) {
  struct Case {
    Rows rows;
    const char* fmt;
    std::string text;
  };
  const Case cases[] = {
      {{{1, 0}, {0, 1}}, nullptr, "M =\n\t   1   0\n\t   0   1\n\n"},
      {{{-999, 12}}, nullptr, "M =\n\t-999  12\n\n"},
      {{{1.5, -2}}, nullptr, "M =\n\t    1.5000   -2.0000\n\n"},
      {{{1000, 2500}, {-9999, 1}}, nullptr,
       "M = 1e+03 *\n\t    1.0000    2.5000\n\t   -9.9990    0.0010\n\n"},
      {{{12345.6}}, nullptr, "M = 1e+04 *\n\t    1.2346\n\n"},
      {{{0.005, -0.001}}, nullptr, "M = 1e-03 *\n\t    5.0000   -1.0000\n\n"},
      {{{0.01}}, nullptr, "M = 1e-02 *\n\t    1.0000\n\n"},
      {{{0.0101}}, nullptr, "M =\n\t    0.0101\n\n"},
      {{{0, 0}}, nullptr, "M =\n\t   0   0\n\n"},
      {{{1e-310, 0}}, nullptr, "M =\n\t    0.0000    0.0000\n\n"},
      {{{NAN, 2}}, nullptr, "M =\n\t       nan    2.0000\n\n"},
      {{{1, 2}}, "%6.2f", "M =\n\t  1.00  2.00\n\n"},
      {{{3000, 20}}, "<%g>", "M = 1e+03 *\n\t<3><0.02>\n"
                                  "\n"},
      {{{1, 2}}, "", "M =\n\t   1   2\n\n"},
  };
  for (const Case& c : cases) {
    HeldGenMat M(Make(c.rows));
    PrintGenMat(M.get(), "M", c.fmt);
    EXPECT_EQ(Printed(), c.text) << c.text;
  }
}

TEST_F(Reports, PrintWithoutElementsAndLongFormats) {
  PrintGenMat(AllocGenMat(0, 0), "E", nullptr);
  EXPECT_EQ(Printed(), "E =\n\n");
  HeldGenMat noColumns(AllocGenMat(2, 0));
  PrintGenMat(noColumns.get(), "C", nullptr);
  EXPECT_EQ(Printed(), "C =\n\t\n\t\n\n");
  // The element format is cut to 126 characters, and to 125 before the line
  // end of a row's last element.
  const std::string pad(123, '.');
  const std::string fmt = pad + "%gXYZ";  // 128 characters
  HeldGenMat M(Make({{1, 2}}));
  PrintGenMat(M.get(), "F", fmt.c_str());
  EXPECT_EQ(Printed(), "F =\n\t" + pad + "1X" + pad + "2\n\n");
  GeneralMatrixT released{nullptr, 0, 0, 0.0};
  ExpectError([&] { PrintGenMat(released, "R", nullptr); }, 10, "genmat2", 40, "Invalid matrix");
  EXPECT_EQ(Printed(), "");
}

// --- LU

struct LuCase {
  Rows a;
  std::vector<int> indx;
  int d;
  Rows lu;  // L below the diagonal, U on and above it
};

TEST_F(Reports, CroutDecompositionPivots) {
  const LuCase cases[] = {
      // Rows swapped for a zero pivot.
      {{{0, 1}, {1, 0}}, {1, 1}, -1, {{1, 0}, {0, 1}}},
      // Equal scaled values (0.5 and 0.5): the later row wins; the zero
      // pivot left is replaced by 1e-20 and no error is raised.
      {{{1, 2}, {2, 4}}, {1, 1}, -1, {{2, 4}, {0.5, 1e-20}}},
      // No swap when the diagonal wins.
      {{{4, 1}, {2, 3}}, {0, 1}, 1, {{4, 1}, {0.5, 2.5}}},
      // Scaling by the row's largest element decides, not the raw value.
      {{{2, 100}, {1, 1}}, {1, 1}, -1, {{1, 1}, {2, 98}}},
      {{{5}}, {0}, 1, {{5}}},
  };
  for (const LuCase& c : cases) {
    HeldGenMat A(Make(c.a));
    const int n = A.get().m;
    std::vector<double> vv(n);
    std::vector<int> indx(n, -1);
    const int d = LU_DecompB(A.get().row, vv.data(), n, indx.data());
    EXPECT_EQ(d, c.d);
    EXPECT_EQ(indx, c.indx);
    ExpectRows(A.get(), c.lu);
  }
}

TEST_F(Reports, OnlyAZeroRowIsSingular) {
  for (const Rows& a : {Rows{{1, 2}, {0, 0}}, Rows{{0, 0, 0}, {1, 2, 3}, {4, 5, 6}}, Rows{{0}}}) {
    HeldGenMat A(Make(a));
    const int n = A.get().m;
    std::vector<double> vv(n);
    std::vector<int> indx(n);
    ExpectError([&] { LU_DecompB(A.get().row, vv.data(), n, indx.data()); }, 10, "genblu", 50,
                "Singular matrix");
  }
  // A row of NaN has no largest magnitude either.
  HeldGenMat N(Make({{NAN, NAN}, {1, 2}}));
  std::vector<double> vv(2);
  std::vector<int> indx(2);
  ExpectError([&] { LU_DecompB(N.get().row, vv.data(), 2, indx.data()); }, 10, "genblu", 50,
              "Singular matrix");
}

TEST_F(Reports, NotANumberLeavesThePivotInPlace) {
  // Every candidate of column 0 is NaN: the pivot search finds no row and
  // keeps the diagonal one; indx stays inside the matrix.
  HeldGenMat A(Make({{NAN, 1, 0}, {NAN, 0, 1}, {NAN, 2, 2}}));
  std::vector<double> vv(3);
  std::vector<int> indx(3, -1);
  LU_DecompB(A.get().row, vv.data(), 3, indx.data());
  for (int p : indx) {
    EXPECT_GE(p, 0);
    EXPECT_LT(p, 3);
  }
  EXPECT_EQ(indx[0], 0);
  std::vector<double> b = {1, 2, 3};
  LU_BacksubstB(A.get().row, 3, indx.data(), b.data());
}

TEST_F(Reports, InverseAndItsColumns) {
  const Rows a = {{1, 2, 3}, {0, 1, 4}, {5, 6, 0}};
  const Rows inverse = {{-24, 18, 5}, {20, -15, -4}, {-5, 4, 1}};
  HeldGenMat A(Make(a));
  HeldGenMat Y(InverseGenMat(nullptr, A.get()));
  ExpectRows(Y.get(), inverse, 1e-12);
  ExpectRows(A.get(), a);
  // Into A itself.
  InverseGenMat(A.ptr(), A.get());
  ExpectRows(A.get(), inverse, 1e-12);
  // Into a target of another shape, which is reshaped.
  HeldGenMat T(AllocGenMat(1, 5));
  InverseGenMat(T.ptr(), A.get());
  ExpectRows(T.get(), a, 1e-9);

  HeldGenMat B(Make(a));
  for (unsigned k = 0; k < 3; ++k) {
    HeldGenMat c(InversedGenMatColumn(nullptr, B.get(), k));
    ExpectRows(c.get(), {{inverse[0][k]}, {inverse[1][k]}, {inverse[2][k]}}, 1e-12);
  }
  // Into A itself: A is read before its header is reshaped to 3 x 1.
  InversedGenMatColumn(B.ptr(), B.get(), 1);
  ExpectRows(B.get(), {{18}, {-15}, {4}}, 1e-12);
  HeldGenMat one(Make({{4}}));
  InversedGenMatColumn(one.ptr(), one.get(), 0);
  ExpectRows(one.get(), {{0.25}});

  HeldGenMat empty(InverseGenMat(nullptr, AllocGenMat(0, 0)));
  EXPECT_TRUE(ProperGenMatQ(empty.get()));
  EXPECT_EQ(empty.get().m, 0);
}

TEST_F(Reports, InverseRefusals) {
  HeldGenMat zeroRow(Make({{1, 2}, {0, 0}}));
  HeldGenMat wide(Make({{1, 2, 3}, {4, 5, 6}}));
  HeldGenMat square(Make({{1, 2, 3}, {0, 1, 4}, {5, 6, 0}}));
  ExpectError([&] { InverseGenMat(nullptr, zeroRow.get()); }, 10, "genblu", 50, "Singular matrix");
  ExpectError([&] { InverseGenMat(nullptr, wide.get()); }, 10, "genblu", 252, "Not a square matrix");
  ExpectError([&] { InversedGenMatColumn(nullptr, wide.get(), 0); }, 10, "genblu", 287,
              "Not a square matrix (2 x 3)");
  ExpectError([&] { InversedGenMatColumn(nullptr, square.get(), 3); }, 10, "genblu", 290,
              "Column index 3 exceeds matrix dimensions 3 x 3");
  ExpectError([&] { InversedGenMatColumn(nullptr, zeroRow.get(), 1); }, 10, "genblu", 50,
              "Singular matrix");
  ExpectError([&] { InversedGenMatColumn(nullptr, AllocGenMat(0, 0), 0); }, 10, "genblu", 290,
              "Column index 0 exceeds matrix dimensions 0 x 0");
  // A target already given to the caller keeps what was stored in it.
  HeldGenMat target(AllocGenMat(1, 1));
  ExpectError([&] { InverseGenMat(target.ptr(), zeroRow.get()); }, 10, "genblu", 50,
              "Singular matrix");
  EXPECT_TRUE(ProperGenMatQ(target.get()));
  EXPECT_EQ(target.get().m, 2);
}

TEST_F(Reports, LinearSystems) {
  HeldGenMat A(Make({{2, 1}, {1, 3}}));
  HeldGenMat b(Make({{3}, {5}}));
  HeldGenMat x(SolveLinSystem(nullptr, A.get(), b.get()));
  ExpectRows(x.get(), {{0.8}, {1.4}}, 1e-15);
  ExpectRows(b.get(), {{3}, {5}});
  // Further columns of B come back unchanged; X receives the result.
  HeldGenMat B(Make({{3, 7}, {5, 8}}));
  HeldGenMat X(AllocGenMat(1, 1));
  GeneralMatrixT r = SolveLinSystem(X.ptr(), A.get(), B.get());
  EXPECT_EQ(r.row, X.get().row);
  ExpectRows(X.get(), {{0.8, 7}, {1.4, 8}}, 1e-15);
  // X designating B.
  SolveLinSystem(B.ptr(), A.get(), B.get());
  ExpectRows(B.get(), {{0.8, 7}, {1.4, 8}}, 1e-15);
  // B without columns: nothing to solve, B's shape back.
  HeldGenMat none(AllocGenMat(2, 0));
  HeldGenMat s(SolveLinSystem(nullptr, A.get(), none.get()));
  EXPECT_EQ(s.get().m, 2);
  EXPECT_EQ(s.get().n, 0);
  // The empty system.
  HeldGenMat e(SolveLinSystem(nullptr, AllocGenMat(0, 0), AllocGenMat(0, 0)));
  EXPECT_EQ(e.get().m, 0);

  HeldGenMat wide(Make({{1, 2, 3}}));
  HeldGenMat three(Make({{1}, {2}, {3}}));
  ExpectError([&] { SolveLinSystem(nullptr, wide.get(), b.get()); }, 10, "genblu", 217,
              "Not a square matrix");
  ExpectError([&] { SolveLinSystem(nullptr, A.get(), three.get()); }, 10, "genblu", 220,
              "Vector is incompatible with given matrix");
  ExpectError([&] { SolveLinSystem(nullptr, A.get(), GeneralMatrixT{nullptr, 0, 0, 0.0}); }, 10,
              "genblu", 220, "Vector is incompatible with given matrix");
  HeldGenMat zeroRow(Make({{0, 0}, {1, 1}}));
  ExpectError([&] { SolveLinSystem(nullptr, zeroRow.get(), b.get()); }, 10, "genblu", 50,
              "Singular matrix");
}

// L*U against A with its rows permuted as the pivots chose.
void ExpectFactors(const GeneralMatrixT& L, const GeneralMatrixT& U, const Rows& permuted) {
  const int n = L.m;
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(L.row[i][i], 1.0);
    for (int j = 0; j < n; ++j) {
      if (j > i) {
        EXPECT_EQ(L.row[i][j], 0.0);
      }
      if (j < i) {
        EXPECT_EQ(U.row[i][j], 0.0);
      }
      double sum = 0;
      for (int k = 0; k < n; ++k) sum += L.row[i][k] * U.row[k][j];
      EXPECT_NEAR(sum, permuted[i][j], 1e-12) << i << "," << j;
    }
  }
}

TEST_F(Reports, DecompositionIntoTwoMatrices) {
  // Column 0 pivots on row 2 (5/6 beats 1/3), then column 1 on the old row
  // 0 (0.8/3 beats 1/4).
  const Rows a = {{1, 2, 3}, {0, 1, 4}, {5, 6, 0}};
  const Rows permuted = {{5, 6, 0}, {1, 2, 3}, {0, 1, 4}};
  HeldGenMat A(Make(a));
  HeldGenMat L, U;
  L.get() = AllocGenMat(1, 1);
  U.get() = AllocGenMat(1, 1);
  LU_DecompGen(L.ptr(), U.ptr(), A.get());
  ExpectFactors(L.get(), U.get(), permuted);
  ExpectRows(A.get(), a);
  // In A's own storage, as U and as L.
  HeldGenMat A2(Make(a));
  HeldGenMat L2(AllocGenMat(1, 1));
  LU_DecompGen(L2.ptr(), A2.ptr(), A2.get());
  ExpectFactors(L2.get(), A2.get(), permuted);
  HeldGenMat A3(Make(a));
  HeldGenMat U3(AllocGenMat(3, 3));
  LU_DecompGen(A3.ptr(), U3.ptr(), A3.get());
  ExpectFactors(A3.get(), U3.get(), permuted);

  ExpectError([&] { LU_DecompGen(nullptr, U.ptr(), A.get()); }, 10, "genblu", 143,
              "Expected a matrix pointer, got NULL");
  HeldGenMat wide(Make({{1, 2}}));
  ExpectError([&] { LU_DecompGen(L.ptr(), U.ptr(), wide.get()); }, 10, "genblu", 146,
              "Not a square matrix");
  GeneralMatrixT same = L.get();
  ExpectError([&] { LU_DecompGen(L.ptr(), &same, A.get()); }, 10, "genblu", 149,
              "The results cannot be the same matrices");
}

}  // namespace
