#include "images/imglib.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "host/fail.h"
#include "host/myerror.h"
#include "host/scratch.h"

namespace {

constexpr double kDivisorEpsilon = 2.220446049250313e-16;

// The line each report of this module names ("imglib(<line>)"), as users
// have always seen them; fixed here so that an edit of this file does not
// change what a report shows.
constexpr int kLineAlignedOutside = 78;
constexpr int kLineMatchedSizes = 85;
constexpr int kLineMatchedOutside = 87;
constexpr int kLineUnknownMode = 95;
constexpr int kLineUnaryOutside = 108;
constexpr int kLineSetOutside = 234;
constexpr int kLineCopySizes = 267;
constexpr int kLineBoxSumOutside = 286;
constexpr int kLineBoxSumEmpty = 291;
constexpr int kLineCorrelateOutside = 323;
constexpr int kLineCorrelateUnimplemented = 332;
constexpr int kLineRowDerivOutside = 357;
constexpr int kLineColDerivOutside = 377;

// Ends the call with a located report of this module from `line`.
[[noreturn]] void Stop(int line, int code, const char* message) {
  SetP("unknown", "imglib", line, FullError)(code, message);
  host::Fail(message);  // FullError does not return; this only states it
}

int Rows(ImageT image) { return static_cast<int>(mxGetM(image.array)); }
int Columns(ImageT image) { return static_cast<int>(mxGetN(image.array)); }

// A matrix made here and destroyed before the operation returns or fails.
class OwnedImageT {
 public:
  OwnedImageT(int rows, int columns) : image_(CreateImg(rows, columns, 0)) {}
  ~OwnedImageT() { mxDestroyArray(image_.array); }
  OwnedImageT(const OwnedImageT&) = delete;
  OwnedImageT& operator=(const OwnedImageT&) = delete;
  ImageT image() const { return image_; }

 private:
  ImageT image_;
};

// The two-operand operations. Aligned: R(r, c) = op(A(r, c), B(r, c)) over
// the intersection of the operands' windows, which becomes the result's.
// Matched: R(rt + i, rl + j) = op(A(at + i, al + j), B(bt + i, bl + j)) over
// three windows of one size, the result's window kept. Columns left to
// right, rows top to bottom within each.
template <class Op>
ImageT Binary(ImageT* result, ImageT a, ImageT b, int mode, Op op) {
  if (mode == IMG_ALIGNED) {
    const WindowT w = IntersectWindows(a.window, b.window);
    result->window = w;
    if (!WindowInImageQ(a, w) || !WindowInImageQ(b, w) || !WindowInImageQ(*result, w))
      Stop(kLineAlignedOutside, IMG_WINDOW_ERROR, "Window out of image borders");
    const PixelsT A = Pixels(a), B = Pixels(b), R = Pixels(*result);
    for (int c = w.left; c <= w.right; ++c)
      for (int r = w.top; r <= w.bottom; ++r) R(r, c) = op(A(r, c), B(r, c));
  } else if (mode == IMG_MATCHED) {
    const WindowT wa = a.window, wb = b.window, wr = result->window;
    if (!SameWindowSizeQ(wa, wb) || !SameWindowSizeQ(wa, wr))
      Stop(kLineMatchedSizes, IMG_WINDOW_MISMATCH, "Incompatible windows");
    if (!WindowInImageQ(a, wa) || !WindowInImageQ(b, wb) || !WindowInImageQ(*result, wr))
      Stop(kLineMatchedOutside, IMG_WINDOW_ERROR, "Window out of image borders");
    const PixelsT A = Pixels(a), B = Pixels(b), R = Pixels(*result);
    const int height = wa.bottom - wa.top + 1;
    const int width = wa.right - wa.left + 1;
    for (int j = 0; j < width; ++j)
      for (int i = 0; i < height; ++i)
        R(wr.top + i, wr.left + j) = op(A(wa.top + i, wa.left + j), B(wb.top + i, wb.left + j));
  } else {
    Stop(kLineUnknownMode, IMG_NOT_IMPLEMENTED, "Not Implemented");
  }
  return *result;
}

// The one-operand operations: R(r, c) = op(A(r, c)) over a's window, which
// becomes the result's. Each pixel is read before it is written and no other
// pixel is read, so result and operand may share their array.
template <class Op>
ImageT Unary(ImageT* result, ImageT a, Op op) {
  const WindowT w = a.window;
  result->window = w;
  if (!WindowInImageQ(a, w) || !WindowInImageQ(*result, w))
    Stop(kLineUnaryOutside, IMG_WINDOW_ERROR, "Window out of image borders");
  const PixelsT A = Pixels(a), R = Pixels(*result);
  for (int c = w.left; c <= w.right; ++c)
    for (int r = w.top; r <= w.bottom; ++r) R(r, c) = op(A(r, c));
  return *result;
}

// x / d, or 0 when |d| is below the double epsilon (a NaN divisor fails the
// comparison and gives 0 too).
double Quotient(double x, double d) { return std::fabs(d) >= kDivisorEpsilon ? x / d : 0.0; }

}  // namespace

// ---- Records and windows.

WindowT ConsWindow(int top, int left, int bottom, int right) { return {top, left, bottom, right}; }

WindowT WholeWindow(ImageT image) { return {0, 0, Rows(image) - 1, Columns(image) - 1}; }

ImageT MATLAB2Img(const mxArray* matrix) {
  ImageT image{const_cast<mxArray*>(matrix), {}};
  image.window = WholeWindow(image);
  return image;
}

ImageT CreateImg(int rows, int columns, int complexity) {
  ImageT image{mxCreateDoubleMatrix(static_cast<mwSize>(rows), static_cast<mwSize>(columns),
                                    static_cast<mxComplexity>(complexity)),
               {}};
  image.window = WholeWindow(image);
  return image;
}

int SameWindowSizeQ(WindowT a, WindowT b) {
  return a.bottom - a.top == b.bottom - b.top && a.right - a.left == b.right - b.left ? 1 : 0;
}

int WindowInImageQ(ImageT image, WindowT w) {
  return w.top >= 0 && w.left >= 0 && w.bottom <= Rows(image) - 1 && w.right <= Columns(image) - 1
             ? 1
             : 0;
}

int WindowEmptyQ(WindowT w) { return w.bottom < w.top || w.right < w.left ? 1 : 0; }

WindowT IntersectWindows(WindowT a, WindowT b) {
  if (WindowEmptyQ(a) || WindowEmptyQ(b)) return {1, 1, 0, 0};
  return {std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
          std::min(a.right, b.right)};
}

WindowT InnerWindow(ImageT image, int maskRows, int maskColumns) {
  const int hr = maskRows / 2;
  const int hc = maskColumns / 2;
  const WindowT w = image.window;
  return {w.top + hr, w.left + hc, w.bottom - hr, w.right - hc};
}

WindowT OuterWindow(ImageT image, int maskRows, int maskColumns) {
  const int hr = maskRows / 2;
  const int hc = maskColumns / 2;
  const WindowT w = image.window;
  return IntersectWindows({w.top - hr, w.left - hc, w.bottom + hr, w.right + hc},
                          WholeWindow(image));
}

void WindowCenter(int* row, int* column, WindowT w) {
  *row = (w.top + w.bottom) / 2;
  *column = (w.left + w.right) / 2;
}

WindowT MoveWindowUp(WindowT w, int n) { return {w.top - n, w.left, w.bottom - n, w.right}; }
WindowT MoveWindowLeft(WindowT w, int n) { return {w.top, w.left - n, w.bottom, w.right - n}; }
WindowT CutWindowTop(WindowT w, int n) { return {w.top + n, w.left, w.bottom, w.right}; }
WindowT CutWindowBottom(WindowT w, int n) { return {w.top, w.left, w.bottom - n, w.right}; }
WindowT CutWindowLeft(WindowT w, int n) { return {w.top, w.left + n, w.bottom, w.right}; }
WindowT CutWindowRight(WindowT w, int n) { return {w.top, w.left, w.bottom, w.right - n}; }

void PrintWindow(std::FILE* stream, WindowT w, const char* name) {
  std::fprintf(stream, "%s [%i, %i, %i, %i]\n", name, w.top, w.bottom, w.left, w.right);
}

// ---- Pixel arithmetic.

ImageT SumImg(ImageT* result, ImageT a, ImageT b, int mode) {
  return Binary(result, a, b, mode, [](double x, double y) { return x + y; });
}

ImageT SubImg(ImageT* result, ImageT a, ImageT b, int mode) {
  return Binary(result, a, b, mode, [](double x, double y) { return x - y; });
}

ImageT MulImg(ImageT* result, ImageT a, ImageT b, int mode) {
  return Binary(result, a, b, mode, [](double x, double y) { return x * y; });
}

ImageT DivImg(ImageT* result, ImageT a, ImageT b, int mode) {
  return Binary(result, a, b, mode, Quotient);
}

ImageT MulImgConst(ImageT* result, ImageT a, double x) {
  return Unary(result, a, [x](double p) { return x * p; });
}

ImageT DivConstImg(ImageT* result, double x, ImageT a) {
  return Unary(result, a, [x](double p) { return Quotient(x, p); });
}

ImageT SumImgConst(ImageT* result, ImageT a, double x) {
  return Unary(result, a, [x](double p) { return x + p; });
}

ImageT NegImg(ImageT* result, ImageT a) {
  return Unary(result, a, [](double p) { return -p; });
}

ImageT SqrImg(ImageT* result, ImageT a) {
  return Unary(result, a, [](double p) { return p * p; });
}

ImageT SqrtImg(ImageT* result, ImageT a, double t) {
  return Unary(result, a, [t](double p) { return std::fabs(p) >= t ? std::sqrt(p) : 0.0; });
}

ImageT SetImg(ImageT* image, double v) {
  const WindowT w = image->window;
  if (!WindowInImageQ(*image, w))
    Stop(kLineSetOutside, IMG_WINDOW_ERROR, "Window out of image borders");
  const PixelsT P = Pixels(*image);
  for (int c = w.left; c <= w.right; ++c)
    for (int r = w.top; r <= w.bottom; ++r) P(r, c) = v;
  return *image;
}

// The four parts around the window: whole columns left of it, whole columns
// right of it, then above and below it within its columns. The ranges are
// clipped to the array, so a window reaching outside it changes only pixels
// of the array.
ImageT SetImgOutside(ImageT* image, double v) {
  const WindowT w = image->window;
  const int rows = Rows(*image);
  const int columns = Columns(*image);
  const PixelsT P = Pixels(*image);
  auto fill = [&](int r0, int r1, int c0, int c1) {
    r0 = std::max(r0, 0);
    c0 = std::max(c0, 0);
    r1 = std::min(r1, rows - 1);
    c1 = std::min(c1, columns - 1);
    for (int c = c0; c <= c1; ++c)
      for (int r = r0; r <= r1; ++r) P(r, c) = v;
  };
  fill(0, rows - 1, 0, w.left - 1);
  fill(0, rows - 1, w.right + 1, columns - 1);
  fill(0, w.top - 1, w.left, w.right);
  fill(w.bottom + 1, rows - 1, w.left, w.right);
  return *image;
}

ImageT CopyImg(ImageT* result, ImageT a) {
  if (!SameWindowSizeQ(WholeWindow(*result), WholeWindow(a)))
    Stop(kLineCopySizes, IMG_WINDOW_MISMATCH, "Incompatible windows");
  const std::size_t count = mxGetM(result->array) * mxGetN(result->array);
  if (count > 0) std::memcpy(mxGetPr(result->array), mxGetPr(a.array), count * sizeof(double));
  result->window = a.window;
  return *result;
}

// ---- Neighbourhood filters.

// Two passes of running sums, each step rounded to double with the outgoing
// value subtracted before the incoming one is added. Pass 1 (down every
// column of the source window): T(r, c) = sum of S(r - hr + k, c), k < maskRows,
// for the rows of the result window. Pass 2 (along every row of the source
// window): R(r, c) = sum of T(r, c - hc + k), k < maskColumns, for the
// columns of the result window; rows outside the result window read the
// zeros of T and so become 0.
ImageT BoxSumImg(ImageT* result, ImageT source, int maskRows, int maskColumns) {
  const host::Scratch<double> scratch(mxGetM(source.array) * mxGetN(source.array),
                                      "Out of memory");
  if (!WindowInImageQ(source, source.window) || !WindowInImageQ(*result, source.window))
    Stop(kLineBoxSumOutside, IMG_WINDOW_ERROR, "Window out of image borders");
  const WindowT w = InnerWindow(source, maskRows, maskColumns);
  result->window = w;
  // A mask of no rows or columns would grow the window instead.
  if (maskRows < 1 || maskColumns < 1 || WindowEmptyQ(w))
    Stop(kLineBoxSumEmpty, IMG_WINDOW_ERROR, "Window is empty");
  const int hr = maskRows / 2;
  const int hc = maskColumns / 2;
  const PixelsT S = Pixels(source), R = Pixels(*result);
  const PixelsT T{scratch.get(), S.rows};
  for (int c = w.left - hc; c <= w.right + hc; ++c) {
    double s = 0.0;
    for (int k = 0; k < maskRows; ++k) s += S(w.top - hr + k, c);
    T(w.top, c) = s;
    for (int r = w.top + 1; r <= w.bottom; ++r) {
      s = s - S(r - hr - 1, c);
      s = s + S(r - hr + maskRows - 1, c);
      T(r, c) = s;
    }
  }
  for (int r = w.top - hr; r <= w.bottom + hr; ++r) {
    double s = 0.0;
    for (int k = 0; k < maskColumns; ++k) s += T(r, w.left - hc + k);
    R(r, w.left) = s;
    for (int c = w.left + 1; c <= w.right; ++c) {
      s = s - T(r, c - hc - 1);
      s = s + T(r, c - hc + maskColumns - 1);
      R(r, c) = s;
    }
  }
  return *result;
}

// R(r, c) = sum over dc = -hw..hw (outer), dr = -hh..hh (inner) of
// S(r + dr, c + dc) * K(dr + hh, dc + hw), accumulated as s = product + s.
ImageT CorrelateImg(ImageT* result, ImageT source, ImageT kernel) {
  if (!WindowInImageQ(source, source.window) || !WindowInImageQ(*result, source.window))
    Stop(kLineCorrelateOutside, IMG_WINDOW_ERROR, "Window out of image borders");
  const WindowT kw = kernel.window;
  const int kernelRows = kw.bottom - kw.top + 1;
  const int kernelColumns = kw.right - kw.left + 1;
  // Kernel element (i, j) is element i + j * kernelRows of its array, so its
  // window must be the whole array, with a centre: both sides odd.
  const WindowT whole = WholeWindow(kernel);
  if (kw.top != whole.top || kw.left != whole.left || kw.bottom != whole.bottom ||
      kw.right != whole.right || kernelRows % 2 == 0 || kernelColumns % 2 == 0)
    Stop(kLineCorrelateUnimplemented, IMG_NOT_IMPLEMENTED, "Not Implemented");
  const int hh = kernelRows / 2;
  const int hw = kernelColumns / 2;
  const WindowT w = InnerWindow(source, 2 * hh + 1, 2 * hw + 1);
  result->window = w;
  const PixelsT S = Pixels(source), R = Pixels(*result);
  const PixelsT K{mxGetPr(kernel.array), 2 * hh + 1};
  for (int c = w.left; c <= w.right; ++c) {
    for (int r = w.top; r <= w.bottom; ++r) {
      double s = 0.0;
      for (int dc = -hw; dc <= hw; ++dc)
        for (int dr = -hh; dr <= hh; ++dr) s = S(r + dr, c + dc) * K(dr + hh, dc + hw) + s;
      R(r, c) = s;
    }
  }
  return *result;
}

// R(r, c) = (S(r + 1, c) - S(r - 1, c)) / 2 over the source window less its
// first and last row. S(r - 1, c) is saved before R(r - 1, c) is written, so
// result and source may be one array with one window.
ImageT RowDerivImg(ImageT* result, ImageT source) {
  const WindowT w = InnerWindow(source, 3, 1);
  result->window = w;
  if (!WindowInImageQ(source, source.window) || !WindowInImageQ(*result, w))
    Stop(kLineRowDerivOutside, IMG_WINDOW_ERROR, "Window out of image borders");
  if (WindowEmptyQ(w)) return *result;  // the source rows need not exist then
  const PixelsT S = Pixels(source), R = Pixels(*result);
  for (int c = w.left; c <= w.right; ++c) {
    double p = S(w.top - 1, c);
    for (int r = w.top; r <= w.bottom; ++r) {
      const double q = S(r, c);
      R(r, c) = (S(r + 1, c) - p) / 2;
      p = q;
    }
  }
  return *result;
}

// R(r, c) = (S(r, c + 1) - S(r, c - 1)) / 2 over the source window less its
// first and last column; rows outer, columns inner; works in place.
ImageT ColDerivImg(ImageT* result, ImageT source) {
  const WindowT w = InnerWindow(source, 1, 3);
  result->window = w;
  if (!WindowInImageQ(source, source.window) || !WindowInImageQ(*result, w))
    Stop(kLineColDerivOutside, IMG_WINDOW_ERROR, "Window out of image borders");
  if (WindowEmptyQ(w)) return *result;
  const PixelsT S = Pixels(source), R = Pixels(*result);
  for (int r = w.top; r <= w.bottom; ++r) {
    double p = S(r, w.left - 1);
    for (int c = w.left; c <= w.right; ++c) {
      const double q = S(r, c);
      R(r, c) = (S(r, c + 1) - p) / 2;
      p = q;
    }
  }
  return *result;
}

namespace {

// Smoothing weights 1, sqrt 2, 1 over their sum, in a kernel of the given
// shape (3 x 1 or 1 x 3).
void FillSmoothingKernel(ImageT kernel) {
  double* k = mxGetPr(kernel.array);
  k[0] = 1 / (std::sqrt(2.0) + 2);
  k[1] = std::sqrt(2.0) / (std::sqrt(2.0) + 2);
  k[2] = 1 / (std::sqrt(2.0) + 2);
}

}  // namespace

ImageT ColGradImg(ImageT* result, ImageT source) {
  const OwnedImageT kernel(3, 1);
  FillSmoothingKernel(kernel.image());
  CorrelateImg(result, source, kernel.image());
  ColDerivImg(result, *result);
  return SetImgOutside(result, 0.0);
}

ImageT RowGradImg(ImageT* result, ImageT source) {
  const OwnedImageT kernel(1, 3);
  FillSmoothingKernel(kernel.image());
  CorrelateImg(result, source, kernel.image());
  RowDerivImg(result, *result);
  return SetImgOutside(result, 0.0);
}
