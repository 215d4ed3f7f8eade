// Small matrices and vectors: format codes, vector and matrix operations,
// conversion to arrays, the loaders and the refusals, with the located
// reports they end with.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <vector>

#include "linalg/mat3x3.h"
#include "linalg/mat3x3vect.h"
#include "linalg/mat3x4.h"
#include "tests/support/report_capture.h"
#include "linalg/vect3.h"
#include "linalg/vmaux.h"
#include "linalg/vmmatlab.h"

namespace {

using reportcapture::Reports;

// Compares just the values listed, so a fourth value given for a 3-vector also checks the unused
// slot.
void ExpectVect(SVectorT v, int format, std::vector<double> values) {
  EXPECT_EQ(v.format, format);
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_DOUBLE_EQ(v.values[i], values[i]) << i;
}

// Rows may be listed short or left out; whatever is not listed goes unchecked. Listing four values
// in four rows also covers the elements outside the shape.
void ExpectMat(SMatrixT M, int format, std::vector<std::vector<double>> rows) {
  EXPECT_EQ(M.format, format);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = 0; j < rows[i].size(); ++j)
      EXPECT_DOUBLE_EQ(M.values[i][j], rows[i][j]) << i << "," << j;
  }
}

// Twelve different values, so a swapped row and column or a wrong offset shows up in the
// comparison.
SMatrixT Sample3x4() { return ConsSMat(3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12); }

// --- format codes

TEST_F(Reports, FormatCodesAndTheirShapes) {
  struct Case {
    int rows, cols, code;
  };
  // The nine codes with their shapes; the loop checks the mapping in both directions.
  const Case cases[] = {{1, 1, 1}, {1, 3, 2}, {3, 1, 3}, {1, 4, 4}, {4, 1, 5},
                        {3, 3, 6}, {4, 4, 7}, {3, 4, 8}, {4, 3, 9}};
  for (const Case& c : cases) {
    // Inner sizes of 1 and 1 agree, which reduces roco_format to a plain lookup of rows x cols.
    EXPECT_EQ(roco_format(c.rows, 1, 1, c.cols), c.code);
    unsigned rows = 0, cols = 0;
    mat_size(&rows, &cols, SMatrixT{c.code, {}});
    EXPECT_EQ(rows, unsigned(c.rows)) << c.code;
    EXPECT_EQ(cols, unsigned(c.cols)) << c.code;
  }
  EXPECT_EQ(roco_format(3, 1, 1, 4), 8);
  // The outer sizes make the result: 3x4 by 4x3 is 3x3, code 6.
  EXPECT_EQ(roco_format(3, 4, 4, 3), 6);
  // The row count 7 belongs to no code, yet it is accepted, because the code of a row follows from
  // the column count alone.
  EXPECT_EQ(row_format(7, 1), 1);
  EXPECT_EQ(row_format(7, 3), 2);
  EXPECT_EQ(row_format(7, 4), 4);
  EXPECT_EQ(column_format(3, 9), 2);
  EXPECT_EQ(column_format(4, 9), 4);
  EXPECT_EQ(vect_length(Zero3Vect), 3);
  EXPECT_EQ(vect_length(Zero4Vect), 4);
}

TEST_F(Reports, ShapesWithoutCodeAreRefused) {
  // Sizes such as 5, 0 and -1, outside 1..4, are reported from a different place than size 2,
  // which is inside the range but has no code. The same split holds for row_format, column_format
  // and roco_format.
  ExpectError([] { row_format(1, 2); }, 5, "vmaux", 27, "Unknown matrix format (1x2)");
  ExpectError([] { row_format(3, 5); }, 5, "vmaux", 23, "Unknown matrix format (3x5)");
  ExpectError([] { row_format(3, 0); }, 5, "vmaux", 23, "Unknown matrix format (3x0)");
  ExpectError([] { column_format(2, 1); }, 5, "vmaux", 46, "Unknown matrix format (2x1)");
  ExpectError([] { column_format(-1, 1); }, 5, "vmaux", 42, "Unknown matrix format (-1x1)");
  // Inner sizes 4 and 3 disagree, which gives error 7 even though the outer shape 3x3 has a code.
  ExpectError([] { roco_format(3, 4, 3, 3); }, 7, "vmaux", 67,
              "Matrices are incompatible for row-column operation");
  ExpectError([] { roco_format(5, 1, 1, 3); }, 5, "vmaux", 70, "Unknown matrix format (5x3)");
  ExpectError([] { roco_format(3, 1, 1, 2); }, 5, "vmaux", 74, "Unknown matrix format (3x2)");
  ExpectError([] { roco_format(2, 1, 1, 2); }, 5, "vmaux", 74, "Unknown matrix format (2x2)");
  unsigned rows, cols;
  // Codes 0 and 10 lie just outside the valid 1..9.
  ExpectError([&] { mat_size(&rows, &cols, SMatrixT{0, {}}); }, 5, "vmaux", 118,
              "Unknown matrix format: 0");
  ExpectError([&] { mat_size(&rows, &cols, SMatrixT{10, {}}); }, 5, "vmaux", 118,
              "Unknown matrix format: 10");
  // Code 3 is valid for a 3x1 matrix but not for a vector, whose 3-value form has code 2.
  ExpectError([] { vect_length(SVectorT{3, {}}); }, 5, "vmaux", 134, "Unknown vector format: 3");
}

TEST_F(Reports, Constants) {
  ExpectMat(Unit3x3Matrix, 6, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}});
  ExpectMat(Unit4x4Matrix, 7, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
  const SMatrixT zeros[] = {Zero3x3Matrix, Zero3x4Matrix, Zero4x3Matrix, Zero4x4Matrix};
  // Runs parallel to zeros: the 4x4 matrix comes last there, so its code 7 does too.
  const int codes[] = {6, 8, 9, 7};
  for (int k = 0; k < 4; ++k) ExpectMat(zeros[k], codes[k], std::vector<std::vector<double>>(4, {0, 0, 0, 0}));
  ExpectVect(Zero3Vect, 2, {0, 0, 0, 0});
  ExpectVect(Zero4Vect, 4, {0, 0, 0, 0});
}

// --- vectors

TEST_F(Reports, VectorArithmetic) {
  const SVectorT a = Cons3Vect(1, 2, 3);
  const SVectorT b = Cons3Vect(4, -5, 6);
  ExpectVect(a, 2, {1, 2, 3, 0});
  ExpectVect(Cons4Vect(1, 2, 3, 4), 4, {1, 2, 3, 4});
  ExpectVect(CrossSVect(Cons3Vect(1, 0, 0), Cons3Vect(0, 1, 0)), 2, {0, 0, 1});
  // By hand: 2*6 - 3*(-5) = 27, 3*4 - 1*6 = 6 and 1*(-5) - 2*4 = -13.
  ExpectVect(CrossSVect(a, b), 2, {27, 6, -13});
  EXPECT_DOUBLE_EQ(DotSVect(a, b), 12.0);
  // The fourth values take part in the sum: 1 + 2 + 3 + 8 = 14.
  EXPECT_DOUBLE_EQ(DotSVect(Cons4Vect(1, 2, 3, 4), Cons4Vect(1, 1, 1, 2)), 14.0);
  ExpectVect(SumSVect(a, b), 2, {5, -3, 9});
  ExpectVect(SubSVect(a, b), 2, {-3, 7, -3});
  ExpectVect(MulSVectConst(Cons4Vect(1, -2, 3, 4), -2), 4, {-2, 4, -6, -8});
  // The root of 1 + 4 + 4 + 16 is 5, so the fourth value counts here as well.
  EXPECT_DOUBLE_EQ(SVectLength(Cons4Vect(1, 2, 2, 4)), 5.0);
  ExpectVect(NormSVect(Cons3Vect(0, 3, 4)), 2, {0, 0.6, 0.8});
  ExpectVect(PNormSVect(Cons3Vect(2, 4, 2)), 2, {1, 2, 1});
  // Dividing by the last value, -2, flips the signs and leaves exactly 1 in the last place.
  ExpectVect(PNormSVect(Cons4Vect(2, 4, 6, -2)), 4, {-1, -2, -3, 1});
}

TEST_F(Reports, VectorShapeRefusals) {
  const SVectorT a = Cons3Vect(1, 2, 3);
  const SVectorT d = Cons4Vect(1, 2, 3, 4);
  ExpectError([&] { DotSVect(a, d); }, 6, "vect3", 85, "Incompatible vector lengths");
  ExpectError([&] { CrossSVect(a, d); }, 6, "vect3", 98, "Incompatible vector lengths");
  // Two 4-vectors have equal lengths, so they pass the first check and reach the one for
  // 3-vectors.
  ExpectError([&] { CrossSVect(d, d); }, 6, "vect3", 101,
              "Cross product is only defined for 3-vectors");
  ExpectError([&] { SumSVect(d, a); }, 6, "vect3", 127, "Incompatible vector lengths");
  ExpectError([&] { SubSVect(a, d); }, 6, "vect3", 141, "Incompatible vector lengths");
  // Code 1 is refused where the vector's length is looked up, hence the report from vmaux.
  ExpectError([&] { MulSVectConst(SVectorT{1, {}}, 2.0); }, 5, "vmaux", 134,
              "Unknown vector format: 1");
}

TEST_F(Reports, PointAtInfinityIsLeftUnchangedWithAWarning) {
  // The threshold is the smallest normal double: a subnormal or DBL_MIN itself
  // is not divided by; anything above it is.
  const double unchanged[] = {0.0, -0.0, NAN, 4.9406564584124654e-324, DBL_MIN, -DBL_MIN};
  for (double w : unchanged) {
    const SVectorT v = PNormSVect(Cons3Vect(1, 2, w));
    // The third value is not compared, because NaN is unequal to itself.
    EXPECT_EQ(v.values[0], 1.0);
    EXPECT_EQ(v.values[1], 2.0);
    // The full text is compared in each pass, so Messages has to hand over just what was printed
    // since the previous call.
    EXPECT_EQ(Messages(), "Failed to normalize a point at infinity\n") << w;
  }
  // Twice the threshold is enough to divide by: DBL_MIN / (2 * DBL_MIN) = 0.5.
  const SVectorT v = PNormSVect(Cons3Vect(DBL_MIN, DBL_MIN, 2 * DBL_MIN));
  ExpectVect(v, 2, {0.5, 0.5, 1});
  EXPECT_EQ(Messages(), "");
}

// --- construction and access

TEST_F(Reports, ConstructorsFillRowAfterRowAndZeroTheRest) {
  const SMatrixT M = Sample3x4();
  ExpectMat(M, 8, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {0, 0, 0, 0}});
  ExpectMat(ConsSMat(1, 1, 7), 1, {{7, 0, 0, 0}, {0, 0, 0, 0}});
  ExpectMat(ConsSMat(4, 1, 1, 2, 3, 4), 5, {{1, 0}, {2, 0}, {3, 0}, {4, 0}});
  ExpectMat(Cons3x3Mat(1, 2, 3, 4, 5, 6, 7, 8, 9), 6,
            {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {0, 0, 0, 0}});
  // No values are given, since the size is refused before any would be read.
  ExpectError([] { ConsSMat(0, 3); }, 10, "mat3x3", 70, "Matrix of unsupported size (0 x 3)");
  ExpectError([] { ConsSMat(3, 5); }, 10, "mat3x3", 70, "Matrix of unsupported size (3 x 5)");
  // Both sizes are within 1..4, so the first check passes and the missing code for 2x3 stops the
  // call.
  ExpectError([] { ConsSMat(2, 3, 1, 2, 3, 4, 5, 6); }, 5, "vmaux", 74,
              "Unknown matrix format (2x3)");

  const SVectorT a = Cons3Vect(1, 2, 3), b = Cons3Vect(4, 5, 6), c = Cons3Vect(7, 8, 9);
  // The same three vectors as rows and then as columns must give matrices that are transposes of
  // one another.
  ExpectMat(ConsSMatRows(3, a, b, c), 6, {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {0, 0, 0, 0}});
  ExpectMat(ConsSMatColumns(3, a, b, c), 6, {{1, 4, 7, 0}, {2, 5, 8, 0}, {3, 6, 9, 0}});
  // The count decides the shape: four 3-vectors as rows make a 4x3 matrix, code 9.
  ExpectMat(ConsSMatRows(4, a, b, c, a), 9, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 2, 3}});
  ExpectMat(ConsSMatColumns(1, Cons4Vect(1, 2, 3, 4)), 5, {{1}, {2}, {3}, {4}});
  const SVectorT d = Cons4Vect(1, 2, 3, 4);
  // The first vector sets the length 3, so d is the one refused, here in second place and below in
  // third.
  ExpectError([&] { ConsSMatRows(3, a, d, c); }, 6, "mat3x3vect", 34, "Incompatible vector length");
  ExpectError([&] { ConsSMatColumns(3, a, b, d); }, 6, "mat3x3vect", 63,
              "Incompatible vector length");
  // The vectors agree in length, but the 2x3 shape is looked up before they are copied.
  ExpectError([&] { ConsSMatRows(2, a, b); }, 5, "vmaux", 74, "Unknown matrix format (2x3)");
}

TEST_F(Reports, RowsAndColumnsCountFromOne) {
  const SMatrixT M = Sample3x4();
  // Column 4 is the last valid one; 0 and 5 below are its nearest wrong neighbours.
  ExpectVect(SMatColumn(M, 4), 2, {4, 8, 12});
  ExpectVect(SMatColumn(M, 1), 2, {1, 5, 9});
  ExpectVect(SMatRow(M, 3), 4, {9, 10, 11, 12});
  // A row with a single value gets code 1, the code of a 1x1 matrix.
  ExpectVect(SMatRow(ConsSMat(3, 1, 1, 2, 3), 2), 1, {2});
  ExpectVect(SMatColumn(ConsSMat(1, 3, 1, 2, 3), 3), 1, {3});
  ExpectError([&] { SMatColumn(M, 0); }, 9, "mat3x4", 103, "Wrong column 0");
  ExpectError([&] { SMatColumn(M, 5); }, 9, "mat3x4", 103, "Wrong column 5");
  ExpectError([&] { SMatRow(M, 4); }, 9, "mat3x4", 122, "Wrong row 4");
  ExpectError([&] { SMatRow(M, -1); }, 9, "mat3x4", 122, "Wrong row -1");

  ExpectMat(SetSMatRow(M, 2, Cons4Vect(-1, -2, -3, -4)), 8,
            {{1, 2, 3, 4}, {-1, -2, -3, -4}, {9, 10, 11, 12}});
  // Row 2 is expected with its old values 5, 6 and 8, which also proves that the SetSMatRow call
  // above left M alone.
  ExpectMat(SetSMatColumn(M, 3, Cons3Vect(-1, -2, -3)), 8,
            {{1, 2, -1, 4}, {5, 6, -2, 8}, {9, 10, -3, 12}});
  // The length is checked before the index.
  ExpectError([&] { SetSMatRow(M, 9, Cons3Vect(1, 2, 3)); }, 6, "mat3x4", 134,
              "Incompatible vector length");
  ExpectError([&] { SetSMatRow(M, 0, Cons4Vect(1, 2, 3, 4)); }, 9, "mat3x4", 142, "Wrong row 0");
  // Column 0 is wrong too, but four values against three rows are reported first.
  ExpectError([&] { SetSMatColumn(M, 0, Cons4Vect(1, 2, 3, 4)); }, 6, "mat3x4", 154,
              "Incompatible vector length");
  ExpectError([&] { SetSMatColumn(M, 5, Cons3Vect(1, 2, 3)); }, 9, "mat3x4", 162, "Wrong column 5");
}

TEST_F(Reports, CameraMatrixBlocks) {
  const SMatrixT M = Sample3x4();
  // Offset 0 leaves out the last column and offset 1 the first.
  ExpectMat(Submatrix3x3(M, 0), 6, {{1, 2, 3}, {5, 6, 7}, {9, 10, 11}});
  ExpectMat(Submatrix3x3(M, 1), 6, {{2, 3, 4}, {6, 7, 8}, {10, 11, 12}});
  EXPECT_EQ(Messages(), "");
  // Offsets outside 0..1 warn and copy only the columns inside the matrix;
  // the rest are 0.
  ExpectMat(Submatrix3x3(M, 2), 6, {{3, 4, 0}, {7, 8, 0}, {11, 12, 0}});
  EXPECT_EQ(Messages(), "unknown() in mat3x4(54): expected column offset 0-1, got 2\n");
  // Offset -1 shifts the other way: column -1 is skipped, and columns 0 and 1 of M land in columns
  // 1 and 2 of the block.
  ExpectMat(Submatrix3x3(M, -1), 6, {{0, 1, 2}, {0, 5, 6}, {0, 9, 10}});
  EXPECT_EQ(Messages(), "unknown() in mat3x4(54): expected column offset 0-1, got -1\n");
  // Far offsets copy nothing. The largest leaves room for the added column index, as 2000000002
  // still fits a 32-bit int.
  for (int offset : {-1000000, 4, 2000000000}) {
    ExpectMat(Submatrix3x3(M, offset), 6, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    EXPECT_EQ(Messages(), "unknown() in mat3x4(54): expected column offset 0-1, got " +
                              std::to_string(offset) + "\n");
  }

  // Joins the left block of the sample with its fourth column, so the result must be the sample
  // again.
  ExpectMat(Compose3x4Mat(Cons3x3Mat(1, 2, 3, 5, 6, 7, 9, 10, 11), Cons3Vect(4, 8, 12)), 8,
            {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}});
  ExpectError([&] { Compose3x4Mat(M, Cons3Vect(1, 2, 3)); }, 7, "mat3x4", 70,
              "Incompatible matrix size");
  ExpectError([&] { Compose3x4Mat(Unit3x3Matrix, Cons4Vect(1, 2, 3, 4)); }, 6, "mat3x4", 73,
              "Incompatible vector length");
}

// --- arithmetic

TEST_F(Reports, ProductsSumsAndScaling) {
  const SMatrixT A = Cons3x3Mat(1, 2, 0, 0, 1, 0, 2, 0, 1);
  // Row 1 of the product is row 1 plus twice row 2, 1 + 2*5 = 11. Row 3 is twice row 1 plus row 3,
  // 2*1 + 9 = 11, which is why the two rows agree.
  ExpectMat(MulSMat(A, Sample3x4()), 8, {{11, 14, 17, 20}, {5, 6, 7, 8}, {11, 14, 17, 20}});
  // Row times column collapses to one value, 4 + 10 + 18 = 32; the swapped order below gives the
  // full 3x3 table.
  ExpectMat(MulSMat(ConsSMat(1, 3, 1, 2, 3), ConsSMat(3, 1, 4, 5, 6)), 1, {{32}});
  ExpectMat(MulSMat(ConsSMat(3, 1, 1, 2, 3), ConsSMat(1, 3, 4, 5, 6)), 6,
            {{4, 5, 6}, {8, 10, 12}, {12, 15, 18}});
  // The reverse order of the first product fails, with 4 columns against 3 rows.
  ExpectError([&] { MulSMat(Sample3x4(), A); }, 7, "vmaux", 67,
              "Matrices are incompatible for row-column operation");
  // First value: 1 - 3 + 4 = 2. The result has three values, one per row, although the vector had
  // four.
  ExpectVect(MulSMatVect(Sample3x4(), Cons4Vect(1, 0, -1, 1)), 2, {2, 6, 10});
  ExpectVect(MulSMatVect(Unit4x4Matrix, Cons4Vect(1, 2, 3, 4)), 4, {1, 2, 3, 4});
  ExpectError([&] { MulSMatVect(A, Cons4Vect(1, 2, 3, 4)); }, 7, "vmaux", 67,
              "Matrices are incompatible for row-column operation");

  ExpectMat(SumSMat(A, Unit3x3Matrix), 6, {{2, 2, 0}, {0, 2, 0}, {2, 0, 2}});
  ExpectMat(SubSMat(A, Unit3x3Matrix), 6, {{0, 2, 0}, {0, 0, 0}, {2, 0, 0}});
  ExpectMat(MulSMatConst(Sample3x4(), 0.5), 8, {{0.5, 1, 1.5, 2}, {2.5, 3, 3.5, 4}, {4.5, 5, 5.5, 6}});
  ExpectError([&] { SumSMat(A, Sample3x4()); }, 7, "mat3x3", 237, "Incompatible matrix sizes");
  ExpectError([&] { SubSMat(A, Unit4x4Matrix); }, 7, "mat3x3", 252, "Incompatible matrix sizes");
}

TEST_F(Reports, TransposeFollowsTheCodeTable) {
  // The 3x1 and 1x3 codes map to each other, as do 4x1 and 1x4, and 3x4 and 4x3; the square codes
  // map to themselves.
  ExpectMat(TransposeSMat(ConsSMat(3, 1, 7, 8, 9)), 2, {{7, 8, 9}});
  ExpectMat(TransposeSMat(ConsSMat(1, 3, 7, 8, 9)), 3, {{7}, {8}, {9}});
  ExpectMat(TransposeSMat(ConsSMat(1, 4, 1, 2, 3, 4)), 5, {{1}, {2}, {3}, {4}});
  ExpectMat(TransposeSMat(ConsSMat(4, 1, 1, 2, 3, 4)), 4, {{1, 2, 3, 4}});
  ExpectMat(TransposeSMat(ConsSMat(1, 1, 5)), 1, {{5}});
  ExpectMat(TransposeSMat(Sample3x4()), 9, {{1, 5, 9}, {2, 6, 10}, {3, 7, 11}, {4, 8, 12}});
  ExpectMat(TransposeSMat(TransposeSMat(Sample3x4())), 8, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}});
  ExpectMat(TransposeSMat(Cons3x3Mat(1, 2, 3, 4, 5, 6, 7, 8, 9)), 6, {{1, 4, 7}, {2, 5, 8}, {3, 6, 9}});
  // Code 11 would index past the table of transposed codes.
  ExpectError([] { TransposeSMat(SMatrixT{11, {}}); }, 5, "mat3x3", 161, "Unknown vector format");
}

TEST_F(Reports, Determinant) {
  EXPECT_EQ(DetSMat(Unit3x3Matrix), 1.0);
  // Equal first and third rows make the determinant 0. Exact comparison works because small
  // integers multiply and add without rounding.
  EXPECT_EQ(DetSMat(Cons3x3Mat(1, 2, 3, 4, 5, 6, 1, 2, 3)), 0.0);
  EXPECT_EQ(DetSMat(Cons3x3Mat(1, 2, 3, 0, 1, 4, 5, 6, 0)), 1.0);
  // The unit matrix with two rows swapped, so the sign turns negative.
  EXPECT_EQ(DetSMat(Cons3x3Mat(0, 1, 0, 1, 0, 0, 0, 0, 1)), -1.0);
  // Code 7 has its own message, checked ahead of the general one that 3x4 receives.
  ExpectError([] { DetSMat(Unit4x4Matrix); }, 8, "mat3x3", 134, "4x4 determinant unimplemented");
  ExpectError([] { DetSMat(Sample3x4()); }, 7, "mat3x3", 137, "Incompatible matrix size");
}

TEST_F(Reports, InverseOfSmallMatrices) {
  const SMatrixT A = Cons3x3Mat(1, 2, 3, 0, 1, 4, 5, 6, 0);
  const SMatrixT Y = InvSMat(A);
  EXPECT_EQ(Y.format, 6);
  // The determinant is 1, so the inverse has whole numbers. Check of the first element: 1*(-24) +
  // 2*20 + 3*(-5) = 1.
  const double expected[3][3] = {{-24, 18, 5}, {20, -15, -4}, {-5, 4, 1}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(Y.values[i][j], expected[i][j], 1e-12) << i << j;
  }
  // The argument is a value: the caller's copy is untouched.
  ExpectMat(A, 6, {{1, 2, 3}, {0, 1, 4}, {5, 6, 0}});
  // A diagonal matrix inverts to the reciprocals: 2, 4, 1, 0.5 become 0.5, 0.25, 1, 2.
  const SMatrixT B = ConsSMat(4, 4, 2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5);
  ExpectMat(InvSMat(B), 7, {{0.5, 0, 0, 0}, {0, 0.25, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 2}});
  ExpectMat(InvSMat(ConsSMat(1, 1, 4)), 1, {{0.25}});
  // The first diagonal element is 0, so dividing by the diagonal as it stands would fail. This
  // exchange of rows is its own inverse.
  ExpectMat(InvSMat(Cons3x3Mat(0, 0, 1, 0, 1, 0, 1, 0, 0)), 6, {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}});
}

TEST_F(Reports, InverseRefusals) {
  // InvSMat refuses 3x4 itself; the other non-square shapes get as far as the general inverse and
  // carry its message.
  ExpectError([] { InvSMat(Sample3x4()); }, 9, "mat3x3", 181, "Matrix is not square");
  ExpectError([] { InvSMat(TransposeSMat(Sample3x4())); }, 10, "genblu", 252, "Not a square matrix");
  ExpectError([] { InvSMat(ConsSMat(1, 3, 1, 2, 3)); }, 10, "genblu", 252, "Not a square matrix");
  ExpectError([] { InvSMat(ConsSMat(4, 1, 1, 2, 3, 4)); }, 10, "genblu", 252, "Not a square matrix");
  ExpectError([] { InvSMat(Cons3x3Mat(1, 2, 3, 0, 0, 0, 4, 5, 6)); }, 10, "genblu", 50,
              "Singular matrix");
  // Code 0 is stopped by mat_size while the view of the matrix is set up, before any inversion.
  ExpectError([] { InvSMat(SMatrixT{0, {}}); }, 5, "vmaux", 118, "Unknown matrix format: 0");
  // Singular without a zero row passes with the tiny pivot: no report.
  const SMatrixT Y = InvSMat(Cons3x3Mat(1, 2, 3, 2, 4, 6, 1, 0, 1));
  // Checks the code and the absence of an error, not the values, which depend on the tiny pivot.
  EXPECT_EQ(Y.format, 6);
  EXPECT_EQ(Errors(), "");
}

TEST_F(Reports, ProjectiveNormalizationOfMatrices) {
  ExpectMat(PNormSMat(Cons3x3Mat(2, 4, 6, 8, 10, 12, 14, 16, 2)), 6,
            {{1, 2, 3}, {4, 5, 6}, {7, 8, 1}});
  // Scaling by 2 cancels out: the last element is 24, and 2/24 equals the expected 1/12.
  ExpectMat(PNormSMat(MulSMatConst(Sample3x4(), 2)), 8,
            {{1 / 12.0, 2 / 12.0, 3 / 12.0, 4 / 12.0}, {5 / 12.0, 6 / 12.0, 7 / 12.0, 8 / 12.0},
             {9 / 12.0, 10 / 12.0, 11 / 12.0, 1}});
  EXPECT_EQ(Messages(), "");
  for (double last : {0.0, DBL_MIN, double(NAN)}) {
    const SMatrixT M = PNormSMat(Cons3x3Mat(1, 2, 3, 4, 5, 6, 7, 8, last));
    // The last row lists two values, leaving out the element that is NaN in one of the passes.
    ExpectMat(M, 6, {{1, 2, 3}, {4, 5, 6}, {7, 8}});
    EXPECT_EQ(Messages(), "Failed to normalize a projective matrix\n") << last;
  }
}

// --- arrays

TEST_F(Reports, ArrayOrders) {
  // Column after column of the 3x4 sample; rowMajor holds the same matrix row after row.
  const double columnMajor[] = {1, 5, 9, 2, 6, 10, 3, 7, 11, 4, 8, 12};
  const double rowMajor[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const SMatrixT M = MATLAB2SMat(columnMajor, 3, 4);
  ExpectMat(M, 8, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}});
  ExpectMat(C2SMat(rowMajor, 3, 4), 8, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}});
  double out[13];
  // A marker behind the twelve elements, checked after both conversions.
  out[12] = -7;
  SMat2MATLAB(out, M);
  EXPECT_EQ(std::vector<double>(out, out + 12), std::vector<double>(columnMajor, columnMajor + 12));
  SMat2C(out, M);
  EXPECT_EQ(std::vector<double>(out, out + 12), std::vector<double>(rowMajor, rowMajor + 12));
  EXPECT_EQ(out[12], -7);  // nothing beyond the shape is written
  // The same twelve values cut into columns of four: the first column is 1, 5, 9, 2, so the first
  // row reads 1, 6, 11.
  const SMatrixT T = MATLAB2SMat(columnMajor, 4, 3);
  ExpectMat(T, 9, {{1, 6, 11}, {5, 10, 4}, {9, 3, 8}, {2, 7, 12}});

  ExpectVect(MATLAB2SVect(rowMajor, 3), 2, {1, 2, 3});
  ExpectVect(MATLAB2SVect(rowMajor, 4), 4, {1, 2, 3, 4});
  // The fifth value is a marker that a 4-vector must not overwrite.
  double v[5] = {0, 0, 0, 0, -7};
  SVect2MATLAB(v, Cons4Vect(4, 3, 2, 1));
  EXPECT_EQ(std::vector<double>(v, v + 5), (std::vector<double>{4, 3, 2, 1, -7}));
  ExpectError([&] { MATLAB2SVect(rowMajor, 2); }, 6, "vmmatlab", 27, "Incompatible vector length");
  // 6 is outside 1..4, while the 2 in the next call is inside but has no code, hence the two
  // places of report.
  ExpectError([&] { MATLAB2SMat(columnMajor, 2, 6); }, 5, "vmaux", 70, "Unknown matrix format (2x6)");
  ExpectError([&] { C2SMat(rowMajor, 3, 2); }, 5, "vmaux", 74, "Unknown matrix format (3x2)");
}

// --- files

int OpenDescriptors() {
  // The count includes the entries "." and ".." and the descriptor of the open directory itself,
  // so just the difference between two calls has meaning. It is 0 if the directory cannot be
  // opened.
  int count = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++count;
    closedir(d);
  }
  return count;
}

// Fixture for the loader tests: Write puts text into a numbered temporary file and returns its
// name, and TearDown deletes what was written.
class Loaders : public Reports {
 protected:
  std::string Write(const char* text) {
    const std::string name = ::testing::TempDir() + "linalg_loader_" +
                             std::to_string(serial_++) + ".txt";
    std::FILE* f = std::fopen(name.c_str(), "w");
    std::fputs(text, f);
    // Closing flushes the text before a loader opens the file, and keeps this descriptor out of
    // the count.
    std::fclose(f);
    names_.push_back(name);
    return name;
  }
  void TearDown() override {
    for (const std::string& n : names_) std::remove(n.c_str());
    Reports::TearDown();
  }

 private:
  // Starts again at 0 in each test, because gtest makes a new fixture object for every one.
  int serial_ = 0;
  std::vector<std::string> names_;
};

TEST_F(Loaders, ReadThreeLinesWithAnyWhitespace) {
  // The string from Write lives until the end of the full expression, so c_str() stays valid
  // during the load. The row 9 10 11 12 is split over two lines on purpose.
  const SMatrixT P = Load3x4Mat(Write("1 2 3 4\n5\t6  7 8\n\n9 10 11\n12").c_str());
  ExpectMat(P, 8, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}});
  const SMatrixT A = Load3x3Mat(Write("1e3 -2.5 3\n4 5 6\n7 8 9\n").c_str());
  ExpectMat(A, 6, {{1000, -2.5, 3}, {4, 5, 6}, {7, 8, 9}});
}

TEST_F(Loaders, ShortFilesAreRefusedAndClosed) {
  // Taken before the failing loads and compared after them, to show that none left its file open.
  const int before = OpenDescriptors();
  // The third read meets the end of the file before converting anything, so fscanf returns EOF,
  // printed as -1.
  const std::string twoLines = Write("1 2 3 4\n5 6 7 8\n");
  ExpectError([&] { Load3x4Mat(twoLines.c_str()); }, 2, "mat3x4", 40,
              "cannot read matrix, expected 4 items, got -1");
  // After 5 6 7 the fourth conversion skips the newline and stops at x, so three items were read.
  const std::string shortLine = Write("1 2 3 4\n5 6 7\nx 8 9 10 11 12\n");
  ExpectError([&] { Load3x4Mat(shortLine.c_str()); }, 2, "mat3x4", 40,
              "cannot read matrix, expected 4 items, got 3");
  const std::string empty = Write("");
  ExpectError([&] { Load3x4Mat(empty.c_str()); }, 2, "mat3x4", 40,
              "cannot read matrix, expected 4 items, got -1");
  // The file is not at its end, but the first conversion fails on a letter, which gives 0 instead
  // of EOF.
  const std::string text = Write("a b c\n");
  ExpectError([&] { Load3x3Mat(text.c_str()); }, 2, "mat3x3", 98,
              "cannot read matrix, expected 3 items, got 0");
  // Two numbers were converted before the end came, so the count 2 is returned, not EOF.
  const std::string twoOfThree = Write("1 2 3\n4 5 6\n7 8\n");
  ExpectError([&] { Load3x3Mat(twoOfThree.c_str()); }, 2, "mat3x3", 98,
              "cannot read matrix, expected 3 items, got 2");
  EXPECT_EQ(OpenDescriptors(), before);
  const std::string missing = ::testing::TempDir() + "linalg_no_such_file.txt";
  ExpectError([&] { Load3x4Mat(missing.c_str()); }, 2, "mat3x4", 32, "cannot open file " + missing);
  ExpectError([&] { Load3x3Mat(missing.c_str()); }, 2, "mat3x3", 91, "cannot open file " + missing);
}

// --- printing

TEST_F(Reports, PrintingSmallMatricesAndVectors) {
  // Whole numbers print without decimals, while the fractions in the next matrix switch the whole
  // row to four decimals.
  PrintSMat(Unit3x3Matrix, "I");
  EXPECT_EQ(Printed(), "I =\n\t   1   0   0\n\t   0   1   0\n\t   0   0   1\n\n");
  PrintSMat(ConsSMat(1, 3, 0.5, 0.25, 2), "r");
  EXPECT_EQ(Printed(), "r =\n\t    0.5000    0.2500    2.0000\n\n");
  // The large value brings out a common factor: 1500 prints as 1.5000 and -2 as -0.0020, both
  // times 1e+03.
  PrintSVect(Cons4Vect(1500, -2, 0, 3), "v");
  EXPECT_EQ(Printed(), "v = 1e+03 *\n\t    1.5000   -0.0020    0.0000    0.0030\n\n");
  PrintSVect(Cons3Vect(1, 2, 3), "w");
  EXPECT_EQ(Printed(), "w =\n\t   1   2   3\n\n");
}

}  // namespace
