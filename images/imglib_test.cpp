/*
 * Checks the window algebra, the pixel arithmetic and the neighbourhood filters on small matrices
 * whose expected values are worked out in the tests. A Matrix owns a host array and hands out
 * ImageT records over it. An operation gets the address of a local record, leaves its new window
 * there and writes its pixels into the Matrix, so the tests read the window from the record and
 * the pixels from the Matrix. Failing calls go through Reports::Run, which turns the error
 * function's exception, code and error text into a Failure that ExpectReport compares with the
 * expected report.
 */
#include "images/imglib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "host/fail.h"
#include "host/myerror.h"
#include "tests/support/report_capture.h"

namespace {

// Compares the four numbers, not the pixels covered: {1, 1, 0, 0} and {5, 5, 2, 2} are both empty
// but differ here, which the intersection tests rely on.
bool Same(WindowT a, WindowT b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// Prints in field order (top, left, bottom, right), so a failure text can be held against the
// braces in the test. PrintWindow uses another order.
std::string Show(WindowT w) {
  return "{" + std::to_string(w.top) + ", " + std::to_string(w.left) + ", " +
         std::to_string(w.bottom) + ", " + std::to_string(w.right) + "}";
}

::testing::AssertionResult WindowIs(WindowT actual, WindowT expected) {
  // Returning a result instead of asserting here keeps the failure at the caller's EXPECT_TRUE,
  // with both windows in its text.
  if (Same(actual, expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << Show(actual) << " instead of " << Show(expected);
}

// A matrix of the own host, destroyed with the test.
class Matrix {
 public:
  // Calls value down the columns, left to right. The order matters when value draws from a random
  // generator: a fixed seed then fills the matrix the same way again.
  Matrix(int rows, int columns, std::function<double(int, int)> value = nullptr)
      : image_(CreateImg(rows, columns, 0)) {
    // Without a function the matrix keeps the zeros CreateImg gave it, which many tests use as the
    // mark of an unwritten pixel.
    if (value)
      for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r) at(r, c) = value(r, c);
  }
  // Records from image() and In() hold the bare array pointer, so they must not be used after
  // their Matrix is gone.
  ~Matrix() { mxDestroyArray(image_.array); }
  // A copy would hold the same array and destroy it a second time.
  Matrix(const Matrix&) = delete;
  Matrix& operator=(const Matrix&) = delete;

  // Gives a writable reference even from a const Matrix, since const covers the record and not the
  // array it points to. Indices are not checked: in a 4 x 6 matrix (3, 5) is element 3 + 5 * 4 =
  // 23, the last one, and (4, 0) would silently be (0, 1).
  double& at(int r, int c) const {
    return mxGetPr(image_.array)[r + c * static_cast<int>(mxGetM(image_.array))];
  }
  // A copy in column-major order, so an expected vector lists the first column from top to bottom,
  // then the next.
  std::vector<double> Values() const {
    const double* p = mxGetPr(image_.array);
    return std::vector<double>(p, p + mxGetNumberOfElements(image_.array));
  }
  // Returned by value: an operation that moves the window of its record leaves the Matrix's own
  // record with the whole window.
  ImageT image() const { return image_; }
  // The window is taken as it is, so tests can also build records that reach outside the array or
  // are empty.
  ImageT In(WindowT w) const { return {image_.array, w}; }

 private:
  ImageT image_;
};

// "Error: unknown() in imglib(<line>): <message>\n" for some line number.
bool IsLocatedReport(const std::string& report, const std::string& message) {
  // Compares both ends of the report and then looks at what lies between them, so extra text
  // before or after a single report makes the check fail.
  const std::string head = "Error: unknown() in imglib(";
  const std::string tail = "): " + message + "\n";
  // Equal sizes would mean an empty number, so they are refused too. The test also keeps the
  // unsigned subtractions below from wrapping.
  if (report.size() <= head.size() + tail.size()) return false;
  if (report.compare(0, head.size(), head) != 0) return false;
  if (report.compare(report.size() - tail.size(), tail.size(), tail) != 0) return false;
  const std::string line = report.substr(head.size(), report.size() - head.size() - tail.size());
  // npos means that no character other than a digit was found.
  return line.find_first_not_of("0123456789") == std::string::npos;
}

// Reports of this module end the call. The shared report fixture, with the
// error function ending it as the module's callers see it ("Error: <code>").
class Reports : public reportcapture::Reports {
 protected:
  // What one call left behind. The defaults describe a call that succeeded and reported nothing.
  struct Failure {
    bool failed = false;
    int code = 0;
    std::string message;  // the text the call ended with
    std::string report;   // the error channel
  };

  // Record is installed after the base set-up, so that nothing done there can replace it, and the
  // code is cleared so that a test starts without one from before.
  void SetUp() override {
    reportcapture::Reports::SetUp();
    CallAtError(Record);
    reportcapture::LastCode() = 0;
  }

  // Runs fn and collects how it ended. An exception other than host::CallError is not caught here
  // and so fails the test itself.
  Failure Run(const std::function<void()>& fn) {
    Failure f;
    try {
      fn();
    } catch (const host::CallError& e) {
      f.failed = true;
      f.message = e.text;
    }
    // Read after the catch, because Record stores the code just before the exception leaves the
    // call. It stays 0 when no error function was called.
    f.code = reportcapture::LastCode();
    // The tests that call Run in a loop compare this with a single report, so it must hold just
    // the text written since the previous Run.
    f.report = Errors();
    // Cleared so that a later Run in the same test cannot pass on this call's code.
    reportcapture::LastCode() = 0;
    return f;
  }

  // The call failed with `code` and a located imglib report of `message`.
  static void ExpectReport(const Failure& f, int code, const std::string& message) {
    EXPECT_TRUE(f.failed);
    EXPECT_EQ(f.code, code);
    // The call ends with Record's text, which carries the code. The module's own message is found
    // in the report instead.
    EXPECT_EQ(f.message, "Error: " + std::to_string(code));
    EXPECT_TRUE(IsLocatedReport(f.report, message)) << f.report;
  }

 private:
  // Static, so that it can be installed without an object; the code therefore goes to the shared
  // LastCode and not to a member. It is stored first because Failf does not come back.
  static void Record(int code) {
    reportcapture::LastCode() = code;
    host::Failf("Error: %i", code);
  }
};

// ---- Records and windows.

TEST(ImageWindows, Algebra) {
  Matrix m(10, 10);
  Matrix m46(4, 6);
  Matrix none(0, 0);
  // With no rows and no columns the last indices are -1, so the whole window of an empty matrix is
  // itself an empty window.
  EXPECT_TRUE(WindowIs(WholeWindow(none.image()), {0, 0, -1, -1}));
  EXPECT_TRUE(WindowIs(WholeWindow(m.In({2, 2, 3, 3})), {0, 0, 9, 9}));
  EXPECT_TRUE(WindowIs(MATLAB2Img(m46.image().array).window, {0, 0, 3, 5}));
  EXPECT_TRUE(WindowIs(ConsWindow(1, 2, 3, 4), {1, 2, 3, 4}));

  // An empty operand gives the fixed {1, 1, 0, 0} in either order. The max/min rule would have
  // given {3, 3, 2, 5}.
  EXPECT_TRUE(WindowIs(IntersectWindows({0, 0, 5, 5}, {3, 3, 2, 9}), {1, 1, 0, 0}));
  EXPECT_TRUE(WindowIs(IntersectWindows({3, 3, 2, 9}, {0, 0, 5, 5}), {1, 1, 0, 0}));
  // Here neither operand is empty, so the max/min rule applies and its result {5, 5, 2, 2} is
  // empty because 2 < 5.
  EXPECT_TRUE(WindowIs(IntersectWindows({0, 0, 2, 2}, {5, 5, 9, 9}), {5, 5, 2, 2}));
  EXPECT_TRUE(WindowIs(IntersectWindows({0, 1, 6, 5}, {2, 0, 9, 3}), {2, 1, 6, 3}));

  // The last pixel of the 4 x 6 matrix is still inside; the next four windows go one step too far
  // at the bottom, right, top and left in turn.
  EXPECT_EQ(WindowInImageQ(m46.image(), {3, 5, 3, 5}), 1);
  EXPECT_EQ(WindowInImageQ(m46.image(), {0, 0, 4, 5}), 0);
  EXPECT_EQ(WindowInImageQ(m46.image(), {0, 0, 3, 6}), 0);
  EXPECT_EQ(WindowInImageQ(m46.image(), {-1, 0, 3, 5}), 0);
  EXPECT_EQ(WindowInImageQ(m46.image(), {0, -1, 3, 5}), 0);
  // An empty window passes, since the four numbers are tested separately: 1 >= 0 for top and left,
  // 0 <= 3 and 0 <= 5 for bottom and right.
  EXPECT_EQ(WindowInImageQ(m46.image(), {1, 1, 0, 0}), 1);
  // The record's own window plays no part.
  EXPECT_EQ(WindowInImageQ(m46.In({9, 9, 9, 9}), {0, 0, 3, 5}), 1);

  EXPECT_EQ(SameWindowSizeQ({0, 0, 2, 3}, {5, 7, 7, 10}), 1);
  // Both windows cover 12 pixels, but 3 x 4 and 4 x 3 do not match: heights and widths are
  // compared, not areas.
  EXPECT_EQ(SameWindowSizeQ({0, 0, 2, 3}, {0, 0, 3, 2}), 0);
  EXPECT_EQ(SameWindowSizeQ(WholeWindow(m.image()), WholeWindow(m46.image())), 0);

  EXPECT_TRUE(WindowIs(InnerWindow(m.image(), 5, 3), {2, 1, 7, 8}));
  // Half of 3 is 1 and half of 4 is 2, so rows 1..6 become 2..5 and columns 2..9 become 4..7. An
  // even mask takes its half from both sides.
  EXPECT_TRUE(WindowIs(InnerWindow(m.In({1, 2, 6, 9}), 3, 4), {2, 4, 5, 7}));
  // Half of 11 is 5, which leaves rows 5..4 of the ten.
  EXPECT_EQ(WindowEmptyQ(InnerWindow(m.image(), 11, 3)), 1);
  // Growing by one gives {-1, 2, 10, 5}; the rows are then clipped to 0..9. The next case stays
  // inside and is not clipped.
  EXPECT_TRUE(WindowIs(OuterWindow(m.In({0, 3, 9, 4}), 3, 3), {0, 2, 9, 5}));
  EXPECT_TRUE(WindowIs(OuterWindow(m.In({4, 4, 5, 5}), 5, 3), {2, 3, 7, 6}));

  int row = -1, column = -1;
  WindowCenter(&row, &column, {0, 0, 3, 3});
  EXPECT_EQ(row, 1);
  EXPECT_EQ(column, 1);
  WindowCenter(&row, &column, {-3, 2, 0, 7});
  EXPECT_EQ(row, -1);  // truncation toward zero
  EXPECT_EQ(column, 4);

  // Four different numbers, so that a change to the wrong edge shows. A move shifts two opposite
  // edges and may go below 0; a cut shifts a single edge.
  const WindowT w{1, 2, 3, 4};
  EXPECT_TRUE(WindowIs(MoveWindowUp(w, 2), {-1, 2, 1, 4}));
  EXPECT_TRUE(WindowIs(MoveWindowLeft(w, 3), {1, -1, 3, 1}));
  EXPECT_TRUE(WindowIs(CutWindowTop(w, 1), {2, 2, 3, 4}));
  EXPECT_TRUE(WindowIs(CutWindowBottom(w, 1), {1, 2, 2, 4}));
  EXPECT_TRUE(WindowIs(CutWindowLeft(w, 1), {1, 3, 3, 4}));
  EXPECT_TRUE(WindowIs(CutWindowRight(w, 1), {1, 2, 3, 3}));
}

TEST(ImageWindows, PrintWindowShowsRowsThenColumns) {
  std::FILE* f = std::tmpfile();
  PrintWindow(f, {1, 2, 3, 4}, "w");
  // A stream must be repositioned between writing and reading.
  std::rewind(f);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  std::fclose(f);
  // Top 1 and bottom 3 come first, then left 2 and right 4.
  EXPECT_STREQ(line, "w [1, 3, 2, 4]\n");
}

TEST(ImageWindows, CreateImgIsZeroWithWholeWindow) {
  Matrix m(3, 2);
  EXPECT_EQ(mxGetM(m.image().array), 3u);
  EXPECT_EQ(mxGetN(m.image().array), 2u);
  EXPECT_TRUE(WindowIs(m.image().window, {0, 0, 2, 1}));
  EXPECT_EQ(m.Values(), std::vector<double>(6, 0.0));
}

// ---- Pixel arithmetic.

using Arithmetic = Reports;

TEST_F(Arithmetic, AlignedModeWorksOnTheIntersection) {
  Matrix a(5, 6, [](int r, int c) { return 10.0 * r + c; });
  // The 0.5 keeps the divisor away from 0 (r - c is whole, so its size is at least 0.5), and
  // DivImg must then equal the plain quotient.
  Matrix b(5, 6, [](int r, int c) { return r - c + 0.5; });
  Matrix out(5, 6, [](int, int) { return -1.0; });
  // The overlap is max(0, 1) = 1, max(1, 0) = 1, min(3, 4) = 3, min(4, 3) = 3, that is {1, 1, 3,
  // 3}, with pixels of both windows left over around it.
  const WindowT wa{0, 1, 3, 4}, wb{1, 0, 4, 3};
  struct Case {
    ImageT (*op)(ImageT*, ImageT, ImageT, int);
    std::function<double(double, double)> expect;
  };
  const Case cases[] = {
      {SumImg, [](double x, double y) { return x + y; }},
      {SubImg, [](double x, double y) { return x - y; }},
      {MulImg, [](double x, double y) { return x * y; }},
      {DivImg, [](double x, double y) { return x / y; }},
  };
  for (const Case& k : cases) {
    // A new record for each operation, since the call replaces its window. The pixels of out carry
    // over, but the same nine are overwritten each time.
    ImageT result = out.image();
    const ImageT returned = k.op(&result, a.In(wa), b.In(wb), IMG_ALIGNED);
    EXPECT_TRUE(WindowIs(result.window, {1, 1, 3, 3}));
    EXPECT_TRUE(Same(returned.window, result.window));
    for (int c = 0; c < 6; ++c)
      for (int r = 0; r < 5; ++r) {
        const bool inside = r >= 1 && r <= 3 && c >= 1 && c <= 3;
        // Exact equality holds because the expectation does the same single double operation; -1
        // marks pixels that must stay untouched.
        EXPECT_EQ(out.at(r, c), inside ? k.expect(a.at(r, c), b.at(r, c)) : -1.0) << r << "," << c;
      }
  }
}

TEST_F(Arithmetic, MatchedModePairsOffsetsFromTheCorners) {
  Matrix a(6, 6, [](int r, int c) { return 10.0 * r + c; });
  // Four rows against six in a and out: addressing b with another image's row count would fetch
  // wrong pixels.
  Matrix b(4, 5, [](int r, int c) { return 100.0 * r + 7 * c; });  // another size
  Matrix out(6, 6);
  ImageT result = out.In({3, 2, 5, 5});
  SubImg(&result, a.In({0, 1, 2, 4}), b.In({1, 0, 3, 3}), IMG_MATCHED);
  EXPECT_TRUE(WindowIs(result.window, {3, 2, 5, 5}));
  for (int c = 0; c < 6; ++c)
    for (int r = 0; r < 6; ++r) {
      const bool inside = r >= 3 && c >= 2;
      // Offsets from the result's corner (3, 2) are added to the corners (0, 1) of a and (1, 0) of
      // b. So out(3, 2) = a(0, 1) - b(1, 0) = 1 - 100 = -99.
      const double expect = inside ? a.at(r - 3, c - 1) - b.at(r - 2, c - 2) : 0.0;
      EXPECT_EQ(out.at(r, c), expect) << r << "," << c;
    }
}

TEST_F(Arithmetic, EmptyOrDisjointWindowsWriteNothing) {
  Matrix a(10, 10, [](int, int) { return 1.0; });
  Matrix out(10, 10, [](int, int) { return 5.0; });
  ImageT result = out.image();
  // The disjoint intersection {5, 5, 2, 2} passes the border check, and the pixel loops then have
  // nothing to run over. No report is made.
  SumImg(&result, a.In({0, 0, 2, 2}), a.In({5, 5, 9, 9}), IMG_ALIGNED);
  EXPECT_TRUE(WindowIs(result.window, {5, 5, 2, 2}));
  // The first call left an empty window in the record, so it is set up again.
  result = out.image();
  SumImg(&result, a.In({3, 3, 2, 9}), a.image(), IMG_ALIGNED);
  EXPECT_TRUE(WindowIs(result.window, {1, 1, 0, 0}));
  EXPECT_EQ(out.Values(), std::vector<double>(100, 5.0));
}

TEST_F(Arithmetic, FailedChecksReportAndWriteNothing) {
  Matrix a(10, 10, [](int r, int c) { return r + c + 1.0; });
  Matrix b(10, 10, [](int, int) { return 2.0; });
  Matrix small(4, 4, [](int, int) { return 2.0; });
  Matrix out(10, 10);
  // One failing call. resultWindow matters in matched mode, which reads it; the aligned calls
  // replace it, so {} (the single pixel 0, 0) will do there.
  struct Case {
    std::function<void(ImageT*)> call;
    WindowT resultWindow;
    int code;
    const char* message;
  };
  const Case cases[] = {
      // Matched: the size test comes before the border test.
      {[&](ImageT* r) {
         SumImg(r, a.In({0, 0, 2, 2}), b.In({0, 0, 2, 3}), IMG_MATCHED);
       },
       {0, 0, 2, 2},
       11,
       "Incompatible windows"},
      {[&](ImageT* r) {
         SumImg(r, a.In({0, 0, 2, 2}), b.In({0, 8, 2, 10}), IMG_MATCHED);
       },
       {0, 0, 2, 2},
       10,
       "Window out of image borders"},
      {[&](ImageT* r) {
         MulImg(r, a.In({0, 0, 2, 2}), b.In({0, 0, 2, 2}), IMG_MATCHED);
       },
       {8, 8, 10, 10},
       10,
       "Window out of image borders"},
      {[&](ImageT* r) {
         SumImg(r, a.In({0, 0, 2, 2}), b.In({-1, 0, 1, 2}), IMG_MATCHED);
       },
       {0, 0, 2, 2},
       10,
       "Window out of image borders"},
      {[&](ImageT* r) {
         // The 4 x 4 window of small against ten rows and columns: the call must stop at the
         // sizes, before any pixel of small is addressed.
         DivImg(r, a.In({0, 0, 9, 9}), small.image(), IMG_MATCHED);
       },
       {0, 0, 9, 9},
       11,
       "Incompatible windows"},
      // Aligned: the intersection must lie in both operands and the result.
      {[&](ImageT* r) {
         // Both windows have to reach row 10. If one ended at row 9, the intersection would too,
         // and the call would succeed.
         SumImg(r, a.In({0, 0, 10, 9}), b.In({0, 0, 10, 9}), IMG_ALIGNED);
       },
       {},
       10,
       "Window out of image borders"},
      {[&](ImageT* r) {
         // The intersection {0, 0, 5, 5} fits a and the result but not the 4 x 4 operand.
         SumImg(r, a.image(), small.In({0, 0, 5, 5}), IMG_ALIGNED);
       },
       {},
       10,
       "Window out of image borders"},
      {[&](ImageT* r) { SumImg(r, a.image(), b.image(), 0); }, {}, 12, "Not Implemented"},
      {[&](ImageT* r) { SubImg(r, a.image(), b.image(), 3); }, {}, 12, "Not Implemented"},
      // One operand: its window must lie in it and in the result.
      {[&](ImageT* r) {
         NegImg(r, a.In({0, 0, 10, 9}));
       },
       {},
       10,
       "Window out of image borders"},
      {[&](ImageT* r) {
         SqrImg(r, a.In({0, -1, 9, 9}));
       },
       {},
       10,
       "Window out of image borders"},
      {[&](ImageT*) {
         // The operand's window is fine here; the 4 x 4 result cannot hold rows 0..5. This case
         // uses a record of its own and ignores the one passed in.
         ImageT s = small.image();
         SumImgConst(&s, a.In({0, 0, 5, 5}), 1.0);
       },
       {},
       10,
       "Window out of image borders"},
      {[&](ImageT*) {
         ImageT s = out.In({0, 0, 9, 10});
         SetImg(&s, 3.0);
       },
       {},
       10,
       "Window out of image borders"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(&k - cases);
    // Built anew for each case, because an aligned call stores its window in the record before the
    // border check fails.
    ImageT result = out.In(k.resultWindow);
    const Failure f = Run([&] { k.call(&result); });
    ExpectReport(f, k.code, k.message);
    // The matrices are shared by the cases, so a stray write would also show in the cases after
    // it.
    EXPECT_EQ(out.Values(), std::vector<double>(100, 0.0)) << k.message;
    EXPECT_EQ(small.Values(), std::vector<double>(16, 2.0));
  }
}

TEST_F(Arithmetic, WithoutAnErrorFunctionTheCallEndsWithTheMessage) {
  // Takes away the function SetUp installed; the next test's SetUp puts it back.
  CallAtError(nullptr);
  Matrix a(3, 3);
  ImageT result = a.image();
  const Failure f = Run([&] { SumImg(&result, a.image(), a.image(), 7); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.message, "Not Implemented");
}

TEST_F(Arithmetic, QuotientsBelowEpsilonGiveZero) {
  const double eps = 2.220446049250313e-16;
  // Values on both sides of the limit. A divisor of exactly eps or -eps still divides, since the
  // comparison is >=; -eps / 2 and 1e-17 give 0, and so does NaN, which fails the comparison.
  const std::vector<double> divisors = {1e-17, -eps, eps, -1e-17, 0.0, NAN, 4.0, -eps / 2};
  Matrix a(1, 8, [](int, int) { return 3.0; });
  Matrix b(1, 8, [&](int, int c) { return divisors[c]; });
  Matrix out(1, 8);
  ImageT result = out.image();
  DivImg(&result, a.image(), b.image(), IMG_ALIGNED);
  const std::vector<double> expect = {0.0, 3.0 / -eps, 3.0 / eps, 0.0, 0.0, 0.0, 0.75, 0.0};
  EXPECT_EQ(out.Values(), expect);
  Matrix out2(1, 8);
  result = out2.image();
  // The constant is the dividend and the pixels are the divisors, so the same eight results are
  // expected as from DivImg with a matrix of threes.
  DivConstImg(&result, 3.0, b.image());
  EXPECT_EQ(out2.Values(), expect);
}

TEST_F(Arithmetic, OneOperandFormulas) {
  const std::vector<double> x = {0.25, 4.0, -4.0, 0.5, -0.49, NAN};
  // Index r + 2 * c follows the storage of a two-row matrix, so x and Values() have the same
  // order.
  Matrix a(2, 3, [&](int r, int c) { return x[r + 2 * c]; });
  Matrix out(2, 3);
  ImageT result = out.image();
  SqrtImg(&result, a.image(), 0.5);
  // Compared one by one, because a NaN never equals itself and a comparison of whole vectors would
  // fail.
  const std::vector<double> v = out.Values();
  EXPECT_EQ(v[0], 0.0);
  EXPECT_EQ(v[1], 2.0);
  EXPECT_TRUE(std::isnan(v[2]));    // |-4| passes; the root of a negative number
  EXPECT_EQ(v[3], std::sqrt(0.5));  // equality passes
  EXPECT_EQ(v[4], 0.0);
  EXPECT_EQ(v[5], 0.0);

  struct Case {
    std::function<void(ImageT*, ImageT)> op;
    std::function<double(double)> expect;
  };
  const Case cases[] = {
      {[](ImageT* r, ImageT s) { MulImgConst(r, s, -2.5); }, [](double p) { return -2.5 * p; }},
      {[](ImageT* r, ImageT s) { SumImgConst(r, s, 0.125); }, [](double p) { return 0.125 + p; }},
      {[](ImageT* r, ImageT s) { NegImg(r, s); }, [](double p) { return -p; }},
      {[](ImageT* r, ImageT s) { SqrImg(r, s); }, [](double p) { return p * p; }},
  };
  for (const Case& k : cases) {
    // In place, over a window: pixels outside it stay.
    Matrix m(4, 5, [](int r, int c) { return r * 1.5 - c; });
    // A second matrix from the same formula keeps the values that the in-place call overwrites in
    // m.
    Matrix original(4, 5, [](int r, int c) { return r * 1.5 - c; });
    ImageT self = m.In({1, 1, 2, 3});
    // The same array is result and operand; the operand record is a copy, so the window update
    // through &self does not reach it.
    k.op(&self, self);
    EXPECT_TRUE(WindowIs(self.window, {1, 1, 2, 3}));
    for (int c = 0; c < 5; ++c)
      for (int r = 0; r < 4; ++r) {
        const bool inside = r >= 1 && r <= 2 && c >= 1 && c <= 3;
        EXPECT_EQ(m.at(r, c), inside ? k.expect(original.at(r, c)) : original.at(r, c));
      }
  }
}

TEST_F(Arithmetic, SetImgOutsideChangesExactlyTheFrame) {
  Matrix m(4, 3, [](int, int) { return 1.0; });
  ImageT image = m.In({1, 1, 2, 1});
  SetImgOutside(&image, 0.0);
  int changed = 0;
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 4; ++r) {
      const bool inside = r >= 1 && r <= 2 && c == 1;
      EXPECT_EQ(m.at(r, c), inside ? 1.0 : 0.0);
      changed += m.at(r, c) == 0.0;
    }
  // Twelve pixels less the two of the window: columns 0 and 2 give eight, and the pixels above and
  // below the window in column 1 give two.
  EXPECT_EQ(changed, 10);
  // A window reaching outside the array changes only pixels of the array.
  Matrix n(3, 3, [](int, int) { return 1.0; });
  // Rows -2..5 cover column 1 completely, so nothing is left to fill above or below, and the
  // columns on either side become 7.
  ImageT wide = n.In({-2, 1, 5, 1});
  SetImgOutside(&wide, 7.0);
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) EXPECT_EQ(n.at(r, c), c == 1 ? 1.0 : 7.0);
  // Goes on with the same matrix: column 0 holds sevens by now, and the one at (2, 0) lies outside
  // this window.
  ImageT set = n.In({0, 0, 1, 0});
  SetImg(&set, -3.0);
  EXPECT_EQ(n.at(0, 0), -3.0);
  EXPECT_EQ(n.at(1, 0), -3.0);
  EXPECT_EQ(n.at(2, 0), 7.0);
}

TEST_F(Arithmetic, CopyImgCopiesWholeArrays) {
  Matrix a(3, 4, [](int r, int c) { return r * 4.0 + c; });
  Matrix out(3, 4);
  // Neither this window nor that of a limits the copy: the twelve elements are copied and just the
  // window is taken over from a.
  ImageT result = out.In({0, 0, 0, 0});
  CopyImg(&result, a.In({1, 1, 2, 2}));
  EXPECT_EQ(out.Values(), a.Values());
  EXPECT_TRUE(WindowIs(result.window, {1, 1, 2, 2}));
  // Also twelve elements, so comparing counts would let the copy through with the pixels in wrong
  // places.
  Matrix other(4, 3);
  ImageT wrong = other.image();
  ExpectReport(Run([&] { CopyImg(&wrong, a.image()); }), 11, "Incompatible windows");
  EXPECT_EQ(other.Values(), std::vector<double>(12, 0.0));
}

// ---- Neighbourhood filters.

using Filters = Reports;

// The box of rows r - hr ... r - hr + mr - 1 and columns c - hc ... c - hc + mc - 1.
double BoxReference(const Matrix& s, int r, int c, int mr, int mc) {
  // Adds the pixels directly, with the module's truncating halves. Indices are not checked, so (r,
  // c) must lie in the inner window of the mask.
  double sum = 0.0;
  for (int j = 0; j < mc; ++j)
    for (int i = 0; i < mr; ++i) sum += s.at(r - mr / 2 + i, c - mc / 2 + j);
  return sum;
}

TEST_F(Filters, BoxSumOfOnes) {
  Matrix s(5, 5, [](int, int) { return 1.0; });
  Matrix out(5, 5, [](int, int) { return -7.0; });
  ImageT result = out.image();
  const ImageT returned = BoxSumImg(&result, s.image(), 3, 3);
  EXPECT_TRUE(WindowIs(result.window, {1, 1, 3, 3}));
  EXPECT_TRUE(Same(returned.window, result.window));
  for (int c = 0; c < 5; ++c)
    for (int r = 0; r < 5; ++r) {
      double expect = -7.0;  // untouched
      // The second pass also runs over rows 0 and 4, where the column sums were left at zero, so
      // columns 1..3 become 0 there. Columns 0 and 4 are not written at all.
      if (c >= 1 && c <= 3) expect = (r >= 1 && r <= 3) ? 9.0 : 0.0;
      EXPECT_EQ(out.at(r, c), expect) << r << "," << c;
    }
  // The scratch must be given back on a normal return as well as after a failure.
  EXPECT_EQ(ownhost::OpenScratch(), 0u);
}

TEST_F(Filters, BoxSumAgreesWithADirectSum) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> pixel(-100.0, 100.0);
  Matrix s(23, 31, [&](int, int) { return pixel(random); });
  struct Case {
    WindowT window;
    int mr, mc;
  };
  // Odd and even masks, single-pixel and one-column masks, and windows inside the array. In the
  // last case a 21-row mask over rows 1..21 leaves the single row 11, so the sum never slides
  // down.
  const Case cases[] = {
      {{0, 0, 22, 30}, 5, 5}, {{0, 0, 22, 30}, 3, 7}, {{2, 3, 20, 29}, 9, 1},
      {{4, 1, 18, 12}, 1, 1}, {{0, 0, 22, 30}, 2, 4}, {{1, 2, 21, 30}, 23 - 2, 6},
  };
  for (const Case& k : cases) {
    Matrix out(23, 31);
    ImageT result = out.image();
    BoxSumImg(&result, s.In(k.window), k.mr, k.mc);
    const WindowT w = result.window;
    EXPECT_TRUE(Same(w, InnerWindow(s.In(k.window), k.mr, k.mc)));
    // A running sum collects rounding errors from its subtractions and additions, so it agrees
    // with the direct sum within a tolerance and not exactly.
    for (int c = w.left; c <= w.right; ++c)
      for (int r = w.top; r <= w.bottom; ++r)
        EXPECT_NEAR(out.at(r, c), BoxReference(s, r, c, k.mr, k.mc), 1e-10)
            << k.mr << "x" << k.mc << " at " << r << "," << c;
  }
}

TEST_F(Filters, BoxSumWithAnEvenMaskSumsTheRowAndTheOneAbove) {
  // The pixels are 1, 10, 100 and 1000, so the digits of a sum tell which rows went into it.
  Matrix s(4, 1, [](int r, int) { return std::pow(10.0, r); });
  Matrix out(4, 1);
  ImageT result = out.image();
  BoxSumImg(&result, s.image(), 2, 1);
  // Half of 2 is 1 and is taken from both ends, so row 3 is left out although rows 2 and 3 exist.
  EXPECT_TRUE(WindowIs(result.window, {1, 0, 2, 0}));
  EXPECT_EQ(out.at(1, 0), 11.0);
  // By the running sum: 11 - 1 + 100 = 110.
  EXPECT_EQ(out.at(2, 0), 110.0);
}

TEST_F(Filters, BoxSumFailuresReleaseTheScratch) {
  Matrix s(5, 6, [](int, int) { return 1.0; });
  Matrix out(5, 6);
  Matrix small(4, 6);
  struct Case {
    ImageT result;
    ImageT source;
    int mr, mc;
    const char* message;
  };
  // Six rows of mask over five leave rows 3..1, seven columns over six leave columns 3..2. Mask
  // sizes 0 and -3 would not shrink the window, so they depend on the separate test of the mask
  // size. The last result has four rows for a source window of five.
  const Case cases[] = {
      {out.image(), s.image(), 6, 3, "Window is empty"},
      {out.image(), s.image(), 3, 7, "Window is empty"},
      {out.image(), s.In({1, 1, 3, 2}), 3, 3, "Window is empty"},
      {out.image(), s.image(), 0, 3, "Window is empty"},
      {out.image(), s.image(), -3, 3, "Window is empty"},
      {out.image(), s.In({0, 0, 5, 5}), 3, 3, "Window out of image borders"},
      {small.image(), s.image(), 3, 3, "Window out of image borders"},
  };
  for (const Case& k : cases) {
    // A copy, since the call may change the window and the cases are const.
    ImageT result = k.result;
    ExpectReport(Run([&] { BoxSumImg(&result, k.source, k.mr, k.mc); }), 10, k.message);
    EXPECT_EQ(ownhost::OpenScratch(), 0u) << k.message;
  }
  EXPECT_EQ(out.Values(), std::vector<double>(30, 0.0));
  ownhost::FailScratchAfter(0);
  ImageT result = out.image();
  // Not checked with ExpectReport: this failure ends with the text given to the scratch, not
  // through Record.
  const Failure f = Run([&] { BoxSumImg(&result, s.image(), 3, 3); });
  // Set back before the expectations, so that later scratch requests work normally.
  ownhost::FailScratchAfter(-1);
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.message, "Out of memory");
}

TEST_F(Filters, CorrelateAgreesWithADirectSumAndDoesNotFlip) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> pixel(-10.0, 10.0);
  Matrix s(17, 19, [&](int, int) { return pixel(random); });
  // Random weights have no symmetry, so a flipped kernel would give other sums.
  Matrix k(3, 5, [&](int, int) { return pixel(random); });
  Matrix out(17, 19);
  ImageT result = out.image();
  CorrelateImg(&result, s.In({1, 2, 15, 18}), k.image());
  // Half of the 3 x 5 kernel is 1 row and 2 columns: {1 + 1, 2 + 2, 15 - 1, 18 - 2}.
  EXPECT_TRUE(WindowIs(result.window, {2, 4, 14, 16}));
  for (int c = 0; c < 19; ++c)
    for (int r = 0; r < 17; ++r) {
      if (r < 2 || r > 14 || c < 4 || c > 16) {
        EXPECT_EQ(out.at(r, c), 0.0);
        continue;
      }
      double sum = 0.0;
      // Adds in another order than CorrelateImg, so the last digits may differ.
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -2; dc <= 2; ++dc) sum += s.at(r + dr, c + dc) * k.at(dr + 1, dc + 2);
      EXPECT_NEAR(out.at(r, c), sum, 1e-12);
    }
  // A 1 x 1 kernel does not shrink the window, and its sum has one product, so the values match
  // exactly.
  Matrix two(1, 1, [](int, int) { return 2.0; });
  Matrix out2(17, 19);
  result = out2.image();
  CorrelateImg(&result, s.In({3, 3, 9, 9}), two.image());
  EXPECT_TRUE(WindowIs(result.window, {3, 3, 9, 9}));
  for (int c = 3; c <= 9; ++c)
    for (int r = 3; r <= 9; ++r) EXPECT_EQ(out2.at(r, c), 2.0 * s.at(r, c));
}

TEST_F(Filters, CorrelateRefusesKernelsWithoutACentre) {
  Matrix s(6, 6, [](int, int) { return 1.0; });
  Matrix out(6, 6);
  Matrix even(2, 3), odd(3, 3);
  ImageT result = out.image();
  ExpectReport(Run([&] { CorrelateImg(&result, s.image(), even.image()); }), 12, "Not Implemented");
  ExpectReport(Run([&] {
                 // One row by three columns has odd sides, but it is a part of the 3 x 3 array;
                 // the filter steps through the kernel by the window's height and needs the two to
                 // agree.
                 CorrelateImg(&result, s.image(), odd.In({0, 0, 0, 2}));
               }),
               12, "Not Implemented");
  ExpectReport(Run([&] {
                 CorrelateImg(&result, s.In({0, 0, 6, 5}), odd.image());
               }),
               10, "Window out of image borders");
  EXPECT_EQ(out.Values(), std::vector<double>(36, 0.0));
}

TEST_F(Filters, DerivativesAlongRowsAndColumns) {
  Matrix rowIndex(6, 7, [](int r, int) { return r; });
  Matrix byRow(6, 7), byColumn(6, 7);
  ImageT result = byRow.image();
  RowDerivImg(&result, rowIndex.image());
  EXPECT_TRUE(WindowIs(result.window, {1, 0, 4, 6}));
  // With S(r, c) = r the difference is ((r + 1) - (r - 1)) / 2 = 1. Rows 0 and 5 lack a neighbour
  // and keep their zeros.
  for (int c = 0; c < 7; ++c)
    for (int r = 0; r < 6; ++r) EXPECT_EQ(byRow.at(r, c), r >= 1 && r <= 4 ? 1.0 : 0.0);
  result = byColumn.image();
  ColDerivImg(&result, rowIndex.image());
  EXPECT_TRUE(WindowIs(result.window, {0, 1, 5, 5}));
  // Neighbours in one row are equal, so the derivative is 0 inside the window; the columns outside
  // it were zero before.
  EXPECT_EQ(byColumn.Values(), std::vector<double>(42, 0.0));

  // In place, the same values as into a separate result.
  std::mt19937 random(3);
  std::uniform_real_distribution<double> pixel(-5.0, 5.0);
  for (auto deriv : {RowDerivImg, ColDerivImg}) {
    Matrix s(8, 9, [&](int, int) { return pixel(random); });
    Matrix separate(8, 9);
    Matrix inPlace(8, 9, [&](int r, int c) { return s.at(r, c); });
    ImageT into = separate.image();
    deriv(&into, s.In({1, 1, 7, 7}));
    ImageT self = inPlace.In({1, 1, 7, 7});
    // Works because the filter keeps the old value of the previous pixel; read back from the
    // array, it would already be a derivative.
    deriv(&self, self);
    EXPECT_TRUE(Same(self.window, into.window));
    const WindowT w = into.window;
    // Compared inside the window alone: around it the separate result holds zeros, the in-place
    // one still the source pixels.
    for (int c = w.left; c <= w.right; ++c)
      for (int r = w.top; r <= w.bottom; ++r) EXPECT_EQ(inPlace.at(r, c), separate.at(r, c));
  }

  Matrix small(4, 7);  // the result window {1, 0, 4, 6} needs 5 rows
  result = small.image();
  ExpectReport(Run([&] { RowDerivImg(&result, rowIndex.image()); }), 10,
               "Window out of image borders");
  result = byRow.image();
  ExpectReport(Run([&] {
                 ColDerivImg(&result, rowIndex.In({0, 0, 5, 7}));
               }),
               10, "Window out of image borders");
}

// The located reports name the lines users have always seen, whatever the
// layout of the module's source.
TEST_F(Filters, ReportsNameTheirFixedLines) {
  Matrix a(4, 4), b(4, 4), out(4, 4), small(3, 3), odd(3, 3);
  ImageT result = out.image();
  ImageT tiny = small.image();
  // Row 4 is one past the last row of the 4 x 4 matrices.
  const WindowT outside{0, 0, 4, 3};
  struct Case {
    std::function<void()> fn;
    int line;
    const char* message;
  };
  // The order of the first three cases matters. The aligned call leaves the window {0, 0, 4, 3} in
  // result although it fails, and the third case needs that size to pass the size check and reach
  // the border check. With the whole 4 x 4 window it would report 85 instead of 87.
  const Case cases[] = {
      {[&] { SumImg(&result, a.In(outside), b.In(outside), IMG_ALIGNED); }, 78,
       "Window out of image borders"},
      {[&] { SumImg(&result, a.In({0, 0, 1, 1}), b.image(), IMG_MATCHED); }, 85,
       "Incompatible windows"},
      {[&] { SumImg(&result, a.In(outside), b.In(outside), IMG_MATCHED); }, 87,
       "Window out of image borders"},
      {[&] { SumImg(&result, a.image(), b.image(), 3); }, 95, "Not Implemented"},
      {[&] { NegImg(&result, a.In(outside)); }, 108, "Window out of image borders"},
      {[&] { ImageT r = a.In(outside); SetImg(&r, 1.0); }, 234, "Window out of image borders"},
      {[&] { CopyImg(&tiny, a.image()); }, 267, "Incompatible windows"},
      {[&] { BoxSumImg(&result, a.In({2, 2, 1, 1}), 1, 1); }, 291, "Window is empty"},
      {[&] { CorrelateImg(&result, a.In(outside), odd.image()); }, 323,
       "Window out of image borders"},
      {[&] { BoxSumImg(&result, a.In(outside), 3, 3); }, 286, "Window out of image borders"},
      {[&] { CorrelateImg(&result, a.image(), small.In({0, 0, 0, 1})); }, 332,
       "Not Implemented"},
      {[&] { RowDerivImg(&result, a.In(outside)); }, 357, "Window out of image borders"},
      {[&] { ColDerivImg(&result, a.In(outside)); }, 377, "Window out of image borders"},
  };
  for (const Case& c : cases) {
    const Failure f = Run(c.fn);
    EXPECT_TRUE(f.failed) << c.line;
    // The whole text is compared, so the number is checked and not just its form as in
    // ExpectReport. The expected numbers are written out here and must change together with the
    // module's constants.
    EXPECT_EQ(f.report, "Error: unknown() in imglib(" + std::to_string(c.line) + "): " +
                            c.message + "\n");
  }
}

TEST_F(Filters, GradientsOfARamp) {
  struct Case {
    ImageT (*grad)(ImageT*, ImageT);
    std::function<double(int, int)> ramp;
  };
  // Each ramp rises by 3 per pixel along the axis of its derivative. The smoothing runs over equal
  // pixels with weights that add up to 1, so 3 remains, up to rounding.
  const Case cases[] = {
      {ColGradImg, [](int, int c) { return 3.0 * c; }},
      {RowGradImg, [](int r, int) { return 3.0 * r; }},
  };
  for (const Case& k : cases) {
    Matrix s(7, 8, k.ramp);
    // Nines, so that a pixel of the frame that was not cleared shows.
    Matrix out(7, 8, [](int, int) { return 9.0; });
    ImageT result = out.image();
    k.grad(&result, s.In({1, 0, 6, 7}));
    // ColGradImg reaches this window through {2, 0, 5, 7} and RowGradImg through {1, 1, 6, 6}: the
    // smoothing takes one pixel off two sides, the derivative off the other two.
    EXPECT_TRUE(WindowIs(result.window, {2, 1, 5, 6}));
    for (int c = 0; c < 8; ++c)
      for (int r = 0; r < 7; ++r) {
        const bool inside = r >= 2 && r <= 5 && c >= 1 && c <= 6;
        if (inside) {
          EXPECT_NEAR(out.at(r, c), 3.0, 1e-13);
        } else {
          EXPECT_EQ(out.at(r, c), 0.0);
        }
      }
  }
  // A failed check inside a gradient ends the call; the kernel made for it
  // is released on the way out (the leak checker of the sanitizer build
  // sees it otherwise).
  for (auto grad : {ColGradImg, RowGradImg}) {
    Matrix s(5, 5);
    Matrix small(4, 5);
    ImageT result = small.image();
    // The four-row result cannot hold the source's rows 0..4, so the smoothing step already fails,
    // while the kernel exists.
    ExpectReport(Run([&] { grad(&result, s.image()); }), 10, "Window out of image borders");
  }
  // The smoothing runs across the derivative: a ramp along the other axis
  // has no gradient.
  Matrix rows(6, 6, [](int r, int) { return r * r; });
  Matrix out(6, 6);
  ImageT result = out.image();
  ColGradImg(&result, rows.image());
  // Pixels in one row are smoothed from the same numbers in the same order, so their difference is
  // exactly 0 and no tolerance is needed.
  EXPECT_EQ(out.Values(), std::vector<double>(36, 0.0));
}

}  // namespace
