// Rectification of camera pairs built from a known calibration: rectified
// projections share u, images land on the rectified frame, and the
// geometries without a rectification are reported.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "linalg/mat3x3vect.h"
#include "tests/support/report_capture.h"
#include "linalg/vect3.h"
#include "rectify/rectcam.h"

namespace {

using reportcapture::Reports;
using Mat3 = std::vector<std::vector<double>>;

Mat3 Mul(const Mat3& a, const Mat3& b) {
  Mat3 r(3, std::vector<double>(3, 0.0));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}

Mat3 Rotation(double yaw, double pitch, double roll) {
  const Mat3 y = {{std::cos(yaw), 0, std::sin(yaw)}, {0, 1, 0}, {-std::sin(yaw), 0, std::cos(yaw)}};
  const Mat3 p = {{1, 0, 0}, {0, std::cos(pitch), -std::sin(pitch)}, {0, std::sin(pitch), std::cos(pitch)}};
  const Mat3 r = {{std::cos(roll), -std::sin(roll), 0}, {std::sin(roll), std::cos(roll), 0}, {0, 0, 1}};
  return Mul(Mul(r, p), y);
}

// P = K [R | -R c].
SMatrixT Camera(const Mat3& K, const Mat3& R, const double c[3]) {
  const Mat3 A = Mul(K, R);
  SMatrixT P{};
  P.format = 8;
  for (int i = 0; i < 3; ++i) {
    P.values[i][3] = 0;
    for (int j = 0; j < 3; ++j) {
      P.values[i][j] = A[i][j];
      P.values[i][3] -= A[i][j] * c[j];
    }
  }
  return P;
}

void Apply(const SMatrixT& M, int cols, const double* x, double* out) {
  for (int i = 0; i < 3; ++i) {
    out[i] = 0;
    for (int j = 0; j < cols; ++j) out[i] += M.values[i][j] * x[j];
  }
}

// Pixel position of x under the 3x3 matrix H.
void MapPixel(const SMatrixT& H, double u, double v, double* pu, double* pv) {
  const double x[3] = {u, v, 1};
  double y[3];
  Apply(H, 3, x, y);
  *pu = y[0] / y[2];
  *pv = y[1] / y[2];
}

struct Pair {
  SMatrixT P1, P2;
  int nu1 = 640, nv1 = 480, nu2 = 640, nv2 = 480, nur = 700, nvr = 500;
};

Pair Calibrated() {
  const Mat3 K = {{800, 0.5, 320}, {0, 780, 240}, {0, 0, 1}};
  const double c1[3] = {-0.3, 0.05, -6};
  const double c2[3] = {0.35, 0.1, -6.2};
  Pair p;
  p.P1 = Camera(K, Rotation(0.03, -0.01, 0.005), c1);
  p.P2 = Camera(K, Rotation(-0.06, 0.02, -0.01), c2);
  return p;
}

struct Result {
  SMatrixT H1, H2, P1r, P2r;
};

Result Rectify(const Pair& p) {
  Result r;
  RectifyCameraPair(&r.H1, &r.H2, &r.P1r, &r.P2r, p.P1, p.P2, p.nu1, p.nv1, p.nu2, p.nv2, p.nur,
                    p.nvr);
  return r;
}

TEST(CompareU, OrdersByUAndTreatsNotANumberAsEqual) {
  auto corner = [](double u) { return CornerT{SVectorT{2, {u, 0, 1, 0}}, 1}; };
  struct Case {
    double a, b;
    int result;
  };
  const Case cases[] = {{1, 2, -1}, {2, 1, 1}, {3, 3, 0}, {-0.0, 0.0, 0},
                        {NAN, 1, 0}, {1, NAN, 0}, {INFINITY, INFINITY, 0}, {-INFINITY, 1, -1}};
  for (const Case& c : cases) {
    const CornerT a = corner(c.a), b = corner(c.b);
    EXPECT_EQ(CompareU(&a, &b), c.result) << c.a << " " << c.b;
  }
}

TEST_F(Reports, WorldPointsShareTheirRectifiedU) {
  const Pair pair = Calibrated();
  const Result r = Rectify(pair);
  EXPECT_EQ(r.H1.format, 6);
  EXPECT_EQ(r.P1r.format, 8);
  EXPECT_EQ(r.H1.values[2][2], 1.0);
  EXPECT_EQ(r.H2.values[2][2], 1.0);
  int checked = 0;
  for (double x = -1; x <= 1; x += 0.5) {
    for (double y = -0.8; y <= 0.8; y += 0.4) {
      for (double z = -1; z <= 4; z += 2.5) {
        const double X[4] = {x, y, z, 1};
        double a[3], b[3];
        Apply(r.P1r, 4, X, a);
        Apply(r.P2r, 4, X, b);
        const double u1 = a[0] / a[2], u2 = b[0] / b[2];
        EXPECT_NEAR(u1, u2, 1e-9 * std::fabs(u1) + 1e-9) << x << " " << y << " " << z;
        // The homography carries the raw projection to the rectified one.
        double p[3], h[3];
        Apply(pair.P1, 4, X, p);
        Apply(r.H1, 3, p, h);
        EXPECT_NEAR(h[0] / h[2], u1, 1e-9 * std::fabs(u1) + 1e-9);
        EXPECT_NEAR(h[1] / h[2], a[1] / a[2], 1e-9 * std::fabs(a[1] / a[2]) + 1e-9);
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 75);
}

// u and v ranges of the raw corners of an image under H.
struct Range {
  double umin = INFINITY, umax = -INFINITY, vmin = INFINITY, vmax = -INFINITY;
};

Range Corners(const SMatrixT& H, int nu, int nv) {
  Range r;
  const double corners[4][2] = {{0, 0}, {nu - 1.0, 0}, {nu - 1.0, nv - 1.0}, {0, nv - 1.0}};
  for (const auto& c : corners) {
    double u, v;
    MapPixel(H, c[0], c[1], &u, &v);
    r.umin = std::fmin(r.umin, u);
    r.umax = std::fmax(r.umax, u);
    r.vmin = std::fmin(r.vmin, v);
    r.vmax = std::fmax(r.vmax, v);
  }
  return r;
}

TEST_F(Reports, ImageCornersLandOnTheRectifiedFrame) {
  Pair pair = Calibrated();
  pair.nu2 = 600;
  pair.nv2 = 400;
  const Result r = Rectify(pair);
  const Range a = Corners(r.H1, pair.nu1, pair.nv1);
  const Range b = Corners(r.H2, pair.nu2, pair.nv2);
  const double tol = 1e-9 * pair.nur;
  // The common u range spans the rectified width...
  EXPECT_NEAR(std::fmax(a.umin, b.umin), 0.0, tol);
  EXPECT_NEAR(std::fmin(a.umax, b.umax), pair.nur - 1.0, tol);
  // ...and each image's own v range the rectified height.
  EXPECT_NEAR(a.vmin, 0.0, tol);
  EXPECT_NEAR(a.vmax, pair.nvr - 1.0, tol);
  EXPECT_NEAR(b.vmin, 0.0, tol);
  EXPECT_NEAR(b.vmax, pair.nvr - 1.0, tol);
  EXPECT_EQ(Messages(), "");
}

TEST_F(Reports, NegativeDeterminantFlipsTheSecondRow) {
  // -P2 is the same camera with a negative determinant: its R has the second
  // row negated, so its image is mirrored along v in the rectified frame.
  const Pair pair = Calibrated();
  Pair flipped = pair;
  for (auto& row : flipped.P2.values)
    for (double& x : row) x = -x;
  const Result r = Rectify(pair);
  const Result f = Rectify(flipped);
  for (double u : {0.0, 320.0, 639.0}) {
    for (double v : {0.0, 100.0, 479.0}) {
      double ru, rv, fu, fv;
      MapPixel(r.H2, u, v, &ru, &rv);
      MapPixel(f.H2, u, v, &fu, &fv);
      EXPECT_NEAR(fu, ru, 1e-9 * pair.nur);
      EXPECT_NEAR(fv, pair.nvr - 1.0 - rv, 1e-9 * pair.nvr);
    }
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(f.H1.values[i][j], r.H1.values[i][j], 1e-12);
}

TEST_F(Reports, SingleRowOrColumnTargetsAreDegenerateButProduced) {
  Pair pair = Calibrated();
  pair.nur = 1;
  const Result r = Rectify(pair);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(r.H1.values[0][j], 0.0);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(r.P2r.values[0][j], 0.0);
  EXPECT_EQ(r.H1.values[2][2], 1.0);
  pair.nur = 700;
  pair.nvr = 1;
  const Result s = Rectify(pair);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(s.H2.values[1][j], 0.0);
}

TEST_F(Reports, ImagesWithoutACommonURangeAreRefused) {
  // Camera 1 pitched up and camera 2 down: their views of the pencil of
  // planes through the baseline do not overlap.
  const Mat3 K = {{800, 0, 320}, {0, 800, 240}, {0, 0, 1}};
  const double c1[3] = {-0.5, 0, -6};
  const double c2[3] = {0.5, 0, -6};
  Pair pair;
  pair.P1 = Camera(K, Rotation(0, 0.6, 0), c1);
  pair.P2 = Camera(K, Rotation(0, -0.6, 0), c2);
  ExpectError([&] { Rectify(pair); }, 10, "rectcam", 150, "Could not find bounding rectangle");
}

TEST_F(Reports, CentresInLineWithTheOriginAreRefused) {
  const Mat3 K = {{800, 0, 320}, {0, 800, 240}, {0, 0, 1}};
  const Mat3 I = Rotation(0, 0, 0);
  const double c1[3] = {0, 0, -5};
  const double c2[3] = {0, 0, -10};
  const double origin[3] = {0, 0, 0};
  Pair pair;
  pair.P1 = Camera(K, I, c1);
  pair.P2 = Camera(K, I, c2);
  ExpectError([&] { Rectify(pair); }, 10, "rectcam", 118,
              "Camera centres and world origin are collinear");
  pair.P2 = Camera(K, I, c1);  // one centre for both
  ExpectError([&] { Rectify(pair); }, 10, "rectcam", 118,
              "Camera centres and world origin are collinear");
  pair.P2 = Camera(K, I, origin);
  ExpectError([&] { Rectify(pair); }, 10, "rectcam", 118,
              "Camera centres and world origin are collinear");
}

TEST_F(Reports, AnImageThatCollapsesToOneVIsRefused) {
  // Centres (1, 0, 0) and (0, 1, 0) give n = (0, 0, -1), e = (-1, -1, 0) and
  // L = 1; each Pi = [Ri | (0, 0, 1)] is then already rectified (Ti = I, all
  // exact), so a one-line image has a single v in the rectified plane.
  Pair pair;
  pair.P1 = ConsSMatRows(3, Cons4Vect(0, 0, -1, 0), Cons4Vect(0, -1, 0, 0), Cons4Vect(-1, -1, 0, 1));
  pair.P2 = ConsSMatRows(3, Cons4Vect(0, 0, -1, 0), Cons4Vect(1, 0, 0, 0), Cons4Vect(-1, -1, 0, 1));
  pair.nu1 = pair.nu2 = 50;
  pair.nv1 = pair.nv2 = 40;
  const Result r = Rectify(pair);  // the regular case first
  EXPECT_NEAR(r.H1.values[1][1], 499.0 / 39.0, 1e-12);
  EXPECT_NEAR(r.H1.values[0][0], 699.0 / 49.0, 1e-12);
  pair.nv1 = 1;
  ExpectError([&] { Rectify(pair); }, 10, "rectcam", 156,
              "Image 1 collapses to one v in the rectified plane");
  pair.nv1 = 40;
  pair.nv2 = 1;
  ExpectError([&] { Rectify(pair); }, 10, "rectcam", 156,
              "Image 2 collapses to one v in the rectified plane");
}

}  // namespace
