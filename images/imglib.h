// Images over host double matrices with a region of interest, the algebra of
// windows, pixel arithmetic and neighbourhood filters.
//
// Pixel (r, c), both from 0, is element r + c*M of the real data of an M-row
// matrix (column-major). A window is an inclusive rectangle of pixel indices;
// it is empty when bottom < top or right < left. Windows are plain values:
// nothing keeps them inside an image except WindowInImageQ.
//
// The pixel operations read their operands inside the operands' windows,
// write into a result record passed by pointer whose array already exists
// (CreateImg), set the result's window to the region they wrote and return
// a copy of the updated record. Every pixel of an image is addressed with
// that image's own row count, so an operand never reads or writes outside
// its own array once its window has passed the border check.
//
// A failed check is reported as
//   SetP("unknown", "imglib", line, FullError)(code, message)
// and does not return: the call ends through the installed error function
// (or with the message), after the scratch of the operation is released.
// All checks come before the first result pixel is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "host/host.h"

// Report codes of this module.
constexpr int IMG_WINDOW_ERROR = 10;     // "Window out of image borders", "Window is empty"
constexpr int IMG_WINDOW_MISMATCH = 11;  // "Incompatible windows"
constexpr int IMG_NOT_IMPLEMENTED = 12;  // "Not Implemented"

// Window modes of the two-operand operations.
constexpr int IMG_ALIGNED = 1;  // one window: the intersection of the operands' windows
constexpr int IMG_MATCHED = 2;  // three equal-size windows at independent places

struct WindowT {
  std::int32_t top;
  std::int32_t left;
  std::int32_t bottom;
  std::int32_t right;
};

// The record never owns its array.
struct ImageT {
  mxArray* array;
  WindowT window;
};

// The pixels of an image's array as plain column-major memory: (r, c), both
// from 0, at data[r + c * rows]. Taken on the calling thread, it lets worker
// threads read pixels without calling the host.
struct PixelsT {
  double* data;
  std::ptrdiff_t rows;
  double& operator()(int r, int c) const {
    return data[static_cast<std::ptrdiff_t>(r) + static_cast<std::ptrdiff_t>(c) * rows];
  }
  // The first pixel of column c.
  double* Column(int c) const { return data + static_cast<std::ptrdiff_t>(c) * rows; }
};

inline PixelsT Pixels(ImageT image) {
  return {mxGetPr(image.array), static_cast<std::ptrdiff_t>(mxGetM(image.array))};
}

// ---- Records and windows (these never fail and report nothing).

WindowT ConsWindow(int top, int left, int bottom, int right);
// {0, 0, rows - 1, columns - 1} of the image's array; its own window is ignored.
WindowT WholeWindow(ImageT image);
// An input matrix of the host, with the whole window. The host keeps it.
ImageT MATLAB2Img(const mxArray* matrix);
// A new zero matrix owned by the caller (an output, or mxDestroyArray).
ImageT CreateImg(int rows, int columns, int complexity);

int SameWindowSizeQ(WindowT a, WindowT b);
// Only the four numbers against the array's extent; emptiness plays no part.
int WindowInImageQ(ImageT image, WindowT w);
int WindowEmptyQ(WindowT w);

// {1, 1, 0, 0} when either is empty, else the max/min combination (which may
// itself be empty when the two do not overlap).
WindowT IntersectWindows(WindowT a, WindowT b);
// The image's window shrunk by half the mask (truncating) on every side: for
// odd sizes, the centres at which the whole mask lies inside the window.
WindowT InnerWindow(ImageT image, int maskRows, int maskColumns);
// The image's window grown by half the mask, clipped to the whole window.
WindowT OuterWindow(ImageT image, int maskRows, int maskColumns);
void WindowCenter(int* row, int* column, WindowT w);

WindowT MoveWindowUp(WindowT w, int n);
WindowT MoveWindowLeft(WindowT w, int n);
WindowT CutWindowTop(WindowT w, int n);
WindowT CutWindowBottom(WindowT w, int n);
WindowT CutWindowLeft(WindowT w, int n);
WindowT CutWindowRight(WindowT w, int n);

// "name [top, bottom, left, right]": the row range first, then the columns.
void PrintWindow(std::FILE* stream, WindowT w, const char* name);

// ---- Pixel arithmetic.

// R = a op b in the given window mode (IMG_ALIGNED or IMG_MATCHED).
ImageT SumImg(ImageT* result, ImageT a, ImageT b, int mode);
ImageT SubImg(ImageT* result, ImageT a, ImageT b, int mode);
ImageT MulImg(ImageT* result, ImageT a, ImageT b, int mode);
// a / b, or 0 where |b| is below the double epsilon or b is NaN.
ImageT DivImg(ImageT* result, ImageT a, ImageT b, int mode);

// One operand; the result window becomes the operand's. May work in place.
ImageT MulImgConst(ImageT* result, ImageT a, double x);
ImageT DivConstImg(ImageT* result, double x, ImageT a);
ImageT SumImgConst(ImageT* result, ImageT a, double x);
ImageT NegImg(ImageT* result, ImageT a);
ImageT SqrImg(ImageT* result, ImageT a);
// sqrt(a) where |a| >= t, else 0 (NaN pixels give 0).
ImageT SqrtImg(ImageT* result, ImageT a, double t);

// Every pixel of the window set to v.
ImageT SetImg(ImageT* image, double v);
// Every pixel of the array outside the window set to v.
ImageT SetImgOutside(ImageT* image, double v);
// The whole array copied (both arrays must have one size); the result's
// window becomes a's.
ImageT CopyImg(ImageT* result, ImageT a);

// ---- Neighbourhood filters. Source and result have one size.

// Sum over a maskRows x maskColumns box (rows r - hr ... r - hr + maskRows - 1,
// likewise for the columns) by running sums. Within the result window's
// columns the hr rows above and below it become 0.
ImageT BoxSumImg(ImageT* result, ImageT source, int maskRows, int maskColumns);
// Correlation (not convolution) with a kernel of odd sides spanning its array.
ImageT CorrelateImg(ImageT* result, ImageT source, ImageT kernel);
// (S(r + 1, c) - S(r - 1, c)) / 2 and (S(r, c + 1) - S(r, c - 1)) / 2; both
// may work in place.
ImageT RowDerivImg(ImageT* result, ImageT source);
ImageT ColDerivImg(ImageT* result, ImageT source);
// Smoothed gradients: the column derivative of the source smoothed along the
// rows, and the row derivative smoothed along the columns. The window ends
// one pixel inside the source's, and the frame around it becomes 0.
ImageT ColGradImg(ImageT* result, ImageT source);
ImageT RowGradImg(ImageT* result, ImageT source);
