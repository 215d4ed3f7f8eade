// Rectification of a calibrated camera pair.
#pragma once

#include "linalg/vmaux.h"

// One mapped image corner: (u, v, 1) after projective normalization, and the
// image it belongs to (1 or 2).
struct CornerT {
  SVectorT point;
  int tag;
};

// Sort comparator over two CornerT by u: 0 when equal or when the
// difference is not a number, 1 when a's u is larger, -1 otherwise.
int CompareU(const void* a, const void* b);

// From the 3x4 projection matrices P1, P2 and the extents (nu, nv) of the two
// raw images and of the rectified image (each at least 1), computes the
// homographies H1, H2 from raw to rectified pixel coordinates and the
// rectified projection matrices P1r, P2r. A world point projects to the same
// u through P1r and P2r; the u range both images cover spans 0 .. nur-1,
// each image's own v range 0 .. nvr-1.
//
// Stops with "Could not find bounding rectangle" when the two u ranges do
// not overlap. Two geometries without a rectification stop as well (code
// 10): "Camera centres and world origin are collinear" when the world origin
// lies on the line through both camera centres (or the centres coincide),
// and "Image %i collapses to one v in the rectified plane" when the mapped
// corners of an image share one v. H1 and P1r are written before image 2 is
// processed.
void RectifyCameraPair(SMatrixT* H1, SMatrixT* H2, SMatrixT* P1r, SMatrixT* P2r, SMatrixT P1,
                       SMatrixT P2, int nu1, int nv1, int nu2, int nv2, int nur, int nvr);
