#include "rectify/rectcam.h"

#include <cfloat>
#include <cmath>

#include "host/myerror.h"
#include "linalg/mat3x3.h"
#include "linalg/mat3x3vect.h"
#include "linalg/mat3x4.h"
#include "linalg/vect3.h"

int CompareU(const void* a, const void* b) {
  const double d = static_cast<const CornerT*>(a)->point.values[0] -
                   static_cast<const CornerT*>(b)->point.values[0];
  if (d == 0 || std::isnan(d)) return 0;
  return d > 0 ? 1 : -1;
}

namespace {

constexpr int kCorners = 8;

// Insertion sort by CompareU. Unlike a library sort it stays inside the
// array whatever the comparator answers, which matters when u values that
// are not numbers make CompareU inconsistent.
void SortByU(CornerT* c) {
  for (int i = 1; i < kCorners; ++i) {
    const CornerT x = c[i];
    int j = i;
    while (j > 0 && CompareU(&c[j - 1], &x) > 0) {
      c[j] = c[j - 1];
      --j;
    }
    c[j] = x;
  }
}

// The four corners of an nu x nv image in the order (0, 0), (nu-1, 0),
// (nu-1, nv-1), (0, nv-1), mapped by T and normalized.
void MapCorners(CornerT* out, SMatrixT T, int nu, int nv, int tag) {
  const double u = static_cast<double>(nu - 1);
  const double v = static_cast<double>(nv - 1);
  const double corners[4][2] = {{0.0, 0.0}, {u, 0.0}, {u, v}, {0.0, v}};
  for (int k = 0; k < 4; ++k) {
    out[k].point = PNormSVect(MulSMatVect(T, Cons3Vect(corners[k][0], corners[k][1], 1.0)));
    out[k].tag = tag;
  }
}

}  // namespace

void RectifyCameraPair(SMatrixT* H1, SMatrixT* H2, SMatrixT* P1r, SMatrixT* P2r, SMatrixT P1,
                       SMatrixT P2, int nu1, int nv1, int nu2, int nv2, int nur, int nvr) {
  const SMatrixT A1 = Submatrix3x3(P1, 0);
  const SVectorT p1 = SMatColumn(P1, 4);
  const SMatrixT A2 = Submatrix3x3(P2, 0);
  const SVectorT p2 = SMatColumn(P2, 4);
  const double d1 = DetSMat(A1);
  const double d2 = DetSMat(A2);

  const SVectorT c1 = MulSVectConst(MulSMatVect(InvSMat(A1), p1), -1.0);
  const SVectorT c2 = MulSVectConst(MulSMatVect(InvSMat(A2), p2), -1.0);

  // n: normal of the plane through the world origin and both centres.
  const SVectorT n = CrossSVect(c2, c1);
  const SVectorT e = CrossSVect(n, SubSVect(c1, c2));
  const double L = SVectLength(n);
  if (L == 0.0) {
    SetP("unknown", "rectcam", 118, FullError)(10, "Camera centres and world origin are collinear");
  }

  const double s1 = d1 > 0 ? 1.0 : d1 < 0 ? -1.0 : 0.0;
  const double s2 = d2 > 0 ? 1.0 : d2 < 0 ? -1.0 : 0.0;
  const double invL = 1.0 / L;
  const SMatrixT R2 = MulSMatConst(ConsSMatRows(3, n, MulSVectConst(CrossSVect(n, c2), s2), e), invL);
  const SMatrixT R1 = MulSMatConst(ConsSMatRows(3, n, MulSVectConst(CrossSVect(n, c1), s1), e), invL);

  const SMatrixT T1 = MulSMatConst(MulSMat(R1, InvSMat(A1)), d1);
  const SMatrixT T2 = MulSMatConst(MulSMat(R2, InvSMat(A2)), d2);

  CornerT corner[kCorners];
  MapCorners(corner, T1, nu1, nv1, 1);
  MapCorners(corner + 4, T2, nu2, nv2, 2);

  // v ranges before sorting: records 0-3 belong to image 1, 4-7 to image 2.
  double vmin[2] = {DBL_MAX, DBL_MAX};
  double vmax[2] = {-DBL_MAX, -DBL_MAX};
  for (int k = 0; k < kCorners; ++k) {
    const int i = k / 4;
    const double v = corner[k].point.values[1];
    if (v < vmin[i]) vmin[i] = v;
    if (v > vmax[i]) vmax[i] = v;
  }

  // Common u range: the lowest u of the image that does not hold the lowest
  // record, and the highest u of the image that does not hold the highest.
  SortByU(corner);
  double uL = corner[1].point.values[0];
  for (int k = 1; k < kCorners; ++k) {
    if (corner[k].tag != corner[0].tag) {
      uL = corner[k].point.values[0];
      break;
    }
  }
  double uR = corner[6].point.values[0];
  for (int k = 6; k >= 0; --k) {
    if (corner[k].tag != corner[7].tag) {
      uR = corner[k].point.values[0];
      break;
    }
  }
  if (!(uL < uR)) {
    SetP("unknown", "rectcam", 150, FullError)(10, "Could not find bounding rectangle");
  }
  for (int i = 0; i < 2; ++i) {
    if (!(vmin[i] < vmax[i])) {
      SetP("unknown", "rectcam", 156, FullError)(10, "Image %i collapses to one v in the rectified plane",
                                                 i + 1);
    }
  }

  // D's columns are the rectified corners (0, 0), (nur-1, 0), (0, nvr-1); S's
  // the source corners (uL, vmin), (uR, vmin), (uL, vmax) of each image.
  const SMatrixT D = Cons3x3Mat(0, nur - 1, 0, 0, 0, nvr - 1, 1, 1, 1);
  const SMatrixT* T[2] = {&T1, &T2};
  const SMatrixT* R[2] = {&R1, &R2};
  SMatrixT* H[2] = {H1, H2};
  SMatrixT* Pr[2] = {P1r, P2r};
  for (int i = 0; i < 2; ++i) {
    const SMatrixT S = Cons3x3Mat(uL, uR, uL, vmin[i], vmin[i], vmax[i], 1, 1, 1);
    const SMatrixT B = MulSMat(D, InvSMat(S));
    *H[i] = PNormSMat(MulSMat(B, *T[i]));
    *Pr[i] = Compose3x4Mat(MulSMat(B, *R[i]), MulSMatVect(B, Cons3Vect(0, 0, L)));
  }
}
