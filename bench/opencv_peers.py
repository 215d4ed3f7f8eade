"""OpenCV's matchers as the benchmarks set them up, the peers the toolbox is
compared with: the semi-global matcher (block 5, P1 200, P2 800, uniqueness
10) and the block matcher (block 9, uniqueness 10), their fixed-point output
as disparities, and the pair folders that bench/stereo_vs_opencv.m and
bench/pyramid_aloe.m write. Imported by the bench/*.py scripts; needs
Debian's python3-opencv."""
import os

import cv2
import numpy as np


def disparity_count(dmin, dmax):
    """numDisparities for dmin .. dmax: OpenCV searches minDisparity ..
    minDisparity + numDisparities - 1, numDisparities a multiple of 16."""
    return (dmax - dmin + 1 + 15) // 16 * 16


def sgbm(dmin, count, mode):
    return cv2.StereoSGBM_create(minDisparity=dmin, numDisparities=count, blockSize=5, P1=200,
                                 P2=800, uniquenessRatio=10, mode=mode)


def bm(dmin, count):
    matcher = cv2.StereoBM_create(numDisparities=count, blockSize=9)
    matcher.setMinDisparity(dmin)
    matcher.setUniquenessRatio(10)
    return matcher


def to_disparity(fixed, dmin):
    """Four fractional bits; below minDisparity means no match (NaN)."""
    D = fixed.astype(np.float64) / 16.0
    D[fixed < dmin * 16] = np.nan
    return D


def read_pair_folder(folder, flags):
    """left.png and right.png (read with the cv2.imread flags), truth.f64
    (rows, columns, then the row-major disparities; NaN where unknown) and
    range.txt (dmin dmax): left, right, truth, dmin, dmax."""
    left = cv2.imread(os.path.join(folder, "left.png"), flags)
    right = cv2.imread(os.path.join(folder, "right.png"), flags)
    raw = np.fromfile(os.path.join(folder, "truth.f64"), dtype="<f8")
    rows, columns = int(raw[0]), int(raw[1])
    truth = raw[2:].reshape(rows, columns)
    dmin, dmax = (int(x) for x in open(os.path.join(folder, "range.txt")).read().split())
    return left, right, truth, dmin, dmax
