#!/usr/bin/python3
"""Calibration fixture of the stereo rig of OpenCV's sample data.

Detects the 9 x 6 inner corners of the chessboard in every pair
left01.jpg ... right14.jpg of Debian's opencv-doc, calibrates each camera
(OpenCV's default model: k1 k2 p1 p2 k3) and then the pair
(stereoCalibrate, intrinsics fixed), and writes rig_calibration.txt (GNU
Octave's text format, read with load) beside this script: the cameras K1,
K2, dist1, dist2, R, t (X2 = R X1 + t, OpenCV's pixel convention x = column,
y = row, 0-based), the image size, the detected corners of every pair (x y),
the board's corners (its own frame, lengths in squares) and, for the pair
the road uses (the first one), the board's corners in camera 1's frame.

Needs python3-opencv at the time it runs only; its output is committed.
Usage: /usr/bin/python3 demo/rig/make_rig_fixture.py [DATA_DIR]
"""
import os
import sys

import cv2
import numpy as np

DATA = sys.argv[1] if len(sys.argv) > 1 else '/usr/share/doc/opencv-doc/examples/data'
PATTERN = (9, 6)
SQUARE = 1.0
SUBPIX = (cv2.TERM_CRITERIA_EPS + cv2.TERM_CRITERIA_MAX_ITER, 100, 1e-4)


def corners(path):
    grey = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
    found, c = cv2.findChessboardCorners(
        grey, PATTERN, flags=cv2.CALIB_CB_ADAPTIVE_THRESH | cv2.CALIB_CB_NORMALIZE_IMAGE)
    if not found:
        return None, grey.shape
    c = cv2.cornerSubPix(grey, c, (11, 11), (-1, -1), SUBPIX)
    return c.reshape(-1, 2).astype(np.float64), grey.shape


def write_matrix(out, name, m):
    m = np.atleast_2d(np.asarray(m, dtype=np.float64))
    out.write('# name: %s\n# type: matrix\n# rows: %d\n# columns: %d\n' % (name, m.shape[0], m.shape[1]))
    for row in m:
        out.write(' ' + ' '.join('%.17g' % x for x in row) + '\n')
    out.write('\n\n')


def main():
    board = np.zeros((PATTERN[0] * PATTERN[1], 3))
    board[:, :2] = np.mgrid[0:PATTERN[0], 0:PATTERN[1]].T.reshape(-1, 2) * SQUARE
    views, left, right = [], [], []
    shape = None
    for k in range(1, 15):
        l, r = ['%s/%s%02d.jpg' % (DATA, side, k) for side in ('left', 'right')]
        if not (os.path.exists(l) and os.path.exists(r)):
            continue
        cl, shape = corners(l)
        cr, _ = corners(r)
        if cl is None or cr is None:
            print('pair %02d: board not found in both images, left out' % k)
            continue
        views.append(k)
        left.append(cl)
        right.append(cr)
    size = (shape[1], shape[0])
    obj = [board.astype(np.float32)] * len(views)
    l32 = [c.astype(np.float32) for c in left]
    r32 = [c.astype(np.float32) for c in right]
    rms1, K1, d1, rv1, tv1 = cv2.calibrateCamera(obj, l32, size, None, None)
    rms2, K2, d2, _, _ = cv2.calibrateCamera(obj, r32, size, None, None)
    rms, K1, d1, K2, d2, R, t, _, _ = cv2.stereoCalibrate(
        obj, l32, r32, K1, d1, K2, d2, size, flags=cv2.CALIB_FIX_INTRINSIC,
        criteria=(cv2.TERM_CRITERIA_COUNT + cv2.TERM_CRITERIA_EPS, 100, 1e-10))
    # The road's pair: the first one. Its board pose in camera 1.
    road = 0
    Rb, _ = cv2.Rodrigues(rv1[road])
    model = (Rb @ board.T + tv1[road].reshape(3, 1)).T
    print('pairs %s; reprojection rms: camera 1 %.3f, camera 2 %.3f, pair %.3f px'
          % (views, rms1, rms2, rms))
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'rig_calibration.txt')
    with open(path, 'w') as out:
        out.write('# Created by make_rig_fixture.py (OpenCV %s) from %s\n' % (cv2.__version__, DATA))
        for name, m in [('K1', K1), ('dist1', d1.reshape(1, -1)), ('K2', K2),
                        ('dist2', d2.reshape(1, -1)), ('R', R), ('t', t.reshape(1, 3)),
                        ('image_size', [[shape[0], shape[1]]]),
                        ('views', [views]), ('corners1', np.vstack(left)),
                        ('corners2', np.vstack(right)),
                        ('view_of_corner', np.repeat(views, len(board)).reshape(-1, 1)),
                        ('board', board), ('road_view', [[views[road]]]),
                        ('road_model', model), ('rms', [[rms1, rms2, rms]])]:
            write_matrix(out, name, m)
    print('wrote', path)


if __name__ == '__main__':
    main()
