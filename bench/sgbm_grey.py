#!/usr/bin/python3
"""OpenCV's semi-global matcher (MODE_SGBM_3WAY, block 5, P1 200, P2 800,
uniqueness 10) on the 8-bit grey pair that bench/pyramid_aloe.m writes, the
peer of its table.

Usage: /usr/bin/python3 bench/sgbm_grey.py FOLDER RUNS
FOLDER holds left.png and right.png (8-bit grey), truth.f64 (rows, columns,
then the row-major disparities; NaN where unknown) and range.txt (dmin
dmax). Prints one line: median time in ms, density, bad > 1, bad > 2 (the
definitions of mapquality) and the density over the columns it
covers (from numDisparities + dmin on). Needs Debian's python3-opencv."""
import sys
import time

import cv2
import numpy as np

import opencv_peers


def main():
    folder, runs = sys.argv[1], int(sys.argv[2])
    left, right, truth, dmin, dmax = opencv_peers.read_pair_folder(folder, cv2.IMREAD_GRAYSCALE)
    count = opencv_peers.disparity_count(dmin, dmax)
    sgbm = opencv_peers.sgbm(dmin, count, cv2.STEREO_SGBM_MODE_SGBM_3WAY)
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        fixed = sgbm.compute(left, right)
        times.append(time.perf_counter() - start)
    D = opencv_peers.to_disparity(fixed, dmin)
    known = ~np.isnan(truth)
    matched = known & ~np.isnan(D)
    err = np.abs(D[matched] - truth[matched])
    n = max(int(matched.sum()), 1)
    covered = known.copy()
    covered[:, : max(0, count + dmin)] = False
    print(f"{1000 * float(np.median(times)):.1f}\t{matched.sum() / max(int(known.sum()), 1):.4f}\t"
          f"{(err > 1).sum() / n:.4f}\t{(err > 2).sum() / n:.4f}\t"
          f"{(matched & covered).sum() / max(int(covered.sum()), 1):.4f}")


if __name__ == "__main__":
    main()
