#!/usr/bin/python3
"""OpenCV's block matcher and semi-global matcher on a pair written by
bench/stereo_vs_opencv.m, as the peer the toolbox is compared with.

Usage: /usr/bin/python3 bench/opencv_stereo.py FOLDER RUNS
FOLDER holds left.png, right.png (8-bit colour), truth.f64 (rows, columns,
then the row-major disparities; NaN where unknown) and range.txt (dmin dmax).
Prints one line per matcher: name, median time in ms, density, bad > 1,
bad > 2 (shares), in the definitions of mapquality. Needs Debian's
python3-opencv; the toolbox itself never does."""
import sys
import time

import cv2
import numpy as np

import opencv_peers


def quality(D, truth):
    known = ~np.isnan(truth)
    matched = known & ~np.isnan(D)
    err = np.abs(D[matched] - truth[matched])
    n = max(int(matched.sum()), 1)
    return matched.sum() / max(int(known.sum()), 1), (err > 1).sum() / n, (err > 2).sum() / n


def main():
    folder, runs = sys.argv[1], int(sys.argv[2])
    left, right, truth, dmin, dmax = opencv_peers.read_pair_folder(folder, cv2.IMREAD_COLOR)
    count = opencv_peers.disparity_count(dmin, dmax)
    grey_left = cv2.cvtColor(left, cv2.COLOR_BGR2GRAY)
    grey_right = cv2.cvtColor(right, cv2.COLOR_BGR2GRAY)

    def sgbm(mode):
        return opencv_peers.sgbm(dmin, count, mode)

    bm = opencv_peers.bm(dmin, count)
    matchers = [
        ("OpenCV StereoBM (block 9, uniqueness 10, grey)", lambda: bm.compute(grey_left, grey_right)),
        ("OpenCV StereoSGBM MODE_SGBM", lambda m=sgbm(cv2.STEREO_SGBM_MODE_SGBM): m.compute(left, right)),
        ("OpenCV StereoSGBM MODE_SGBM_3WAY",
         lambda m=sgbm(cv2.STEREO_SGBM_MODE_SGBM_3WAY): m.compute(left, right)),
    ]
    for name, run in matchers:
        times = []
        for _ in range(runs):
            start = time.perf_counter()
            fixed = run()
            times.append(time.perf_counter() - start)
        D = opencv_peers.to_disparity(fixed, dmin)
        density, bad1, bad2 = quality(D, truth)
        print(f"{name}\t{1000 * float(np.median(times)):.1f}\t{density:.4f}\t{bad1:.4f}\t{bad2:.4f}")


if __name__ == "__main__":
    main()
