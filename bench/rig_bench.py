#!/usr/bin/python3
"""The road from a calibrated rig to 3-D points: the toolbox against OpenCV.

On the rig's first pair (left01.jpg, right01.jpg of Debian's opencv-doc) and
its committed calibration (demo/rig/rig_calibration.txt), runs OpenCV's road
-- stereoRectify, initUndistortRectifyMap, remap, StereoSGBM,
reprojectImageTo3D -- and, in the same run, the toolbox's road
(bench/rig_bench.m through octave-cli: paircameras, pairalign, pairwarp,
stereo_match, maptopoints, nearfind), and prints side by side: the
rectification residual |row1 - row2| of the detected corners (all 13
pairs), the distance of the board corners reconstructed from the dense map
to the closest corner of the board model (lengths in board squares), and
the time of each stage (median of RUNS runs).

Both roads see the same corners, undistorted to convergence (OpenCV:
undistortPointsIter, 100 steps, 1e-12), and read the dense map at the
corners' rectified positions bilinearly. The disparity ranges of both hold
the points 10 to 25 squares from the rig (d = f b / Z).

Needs python3-opencv and the built toolbox (scripts/setup.sh).
Usage: /usr/bin/python3 bench/rig_bench.py [RUNS]   (BUILD_DIR: default build/)
"""
import os
import re
import subprocess
import sys
import time

import cv2
import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get('BUILD_DIR', os.path.join(ROOT, 'build'))
DATA = '/usr/share/doc/opencv-doc/examples/data'
RUNS = int(sys.argv[1]) if len(sys.argv) > 1 else 3
NEAR, FAR = 10.0, 25.0


def load_octave_text(path):
    """The matrices of a file in GNU Octave's text format."""
    out, name, rows = {}, None, []
    for line in open(path):
        m = re.match(r'# name: (\w+)', line)
        if m:
            name, rows = m.group(1), []
            out[name] = rows
        elif name and line.strip() and not line.startswith('#'):
            rows.append([float(x) for x in line.split()])
    return {k: np.array(v) for k, v in out.items()}


def timed(fn, runs):
    times, result = [], None
    for _ in range(runs):
        t0 = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - t0)
    return result, float(np.median(times))


def closest(model, points):
    d = np.full(len(points), np.nan)
    ok = np.all(np.isfinite(points), axis=1)
    if ok.any():
        diff = points[ok][:, None, :] - model[None, :, :]
        d[ok] = np.sqrt((diff ** 2).sum(axis=2)).min(axis=1)
    return d


def bilinear(img, x, y, valid):
    """img at (x, y), NaN where a neighbour is not valid."""
    x0, y0 = np.floor(x).astype(int), np.floor(y).astype(int)
    out = np.full(len(x), np.nan)
    for i in range(len(x)):
        if not (0 <= x0[i] < img.shape[1] - 1 and 0 <= y0[i] < img.shape[0] - 1):
            continue
        patch = img[y0[i]:y0[i] + 2, x0[i]:x0[i] + 2]
        if not valid[y0[i]:y0[i] + 2, x0[i]:x0[i] + 2].all():
            continue
        fx, fy = x[i] - x0[i], y[i] - y0[i]
        out[i] = ((1 - fy) * ((1 - fx) * patch[0, 0] + fx * patch[0, 1]) +
                  fy * ((1 - fx) * patch[1, 0] + fx * patch[1, 1]))
    return out


def opencv_road(cal):
    K1, d1, K2, d2 = cal['K1'], cal['dist1'], cal['K2'], cal['dist2']
    R, t = cal['R'], cal['t'].reshape(3, 1)
    view = int(cal['road_view'][0, 0])
    size = (int(cal['image_size'][0, 1]), int(cal['image_size'][0, 0]))
    I1 = cv2.imread('%s/left%02d.jpg' % (DATA, view), cv2.IMREAD_GRAYSCALE)
    I2 = cv2.imread('%s/right%02d.jpg' % (DATA, view), cv2.IMREAD_GRAYSCALE)
    res = {}
    (R1, R2, P1, P2, Q, _, _), res['time_cameras'] = timed(
        lambda: cv2.stereoRectify(K1, d1, K2, d2, size, R, t, flags=cv2.CALIB_ZERO_DISPARITY),
        RUNS)
    (maps), res['time_maps'] = timed(lambda: (
        cv2.initUndistortRectifyMap(K1, d1, R1, P1, size, cv2.CV_32FC1),
        cv2.initUndistortRectifyMap(K2, d2, R2, P2, size, cv2.CV_32FC1)), RUNS)
    (J1, J2), res['time_remap'] = timed(lambda: (
        cv2.remap(I1, maps[0][0], maps[0][1], cv2.INTER_LINEAR),
        cv2.remap(I2, maps[1][0], maps[1][1], cv2.INTER_LINEAR)), RUNS)
    res['time_warp'] = res['time_maps'] + res['time_remap']
    f, b = P1[0, 0], float(np.linalg.norm(t))
    dmin = int(np.floor(f * b / FAR))
    num = int(np.ceil((f * b / NEAR - dmin) / 16.0)) * 16
    block = 5
    sgbm = cv2.StereoSGBM_create(minDisparity=dmin, numDisparities=num, blockSize=block,
                                 P1=8 * block * block, P2=32 * block * block,
                                 disp12MaxDiff=1, uniquenessRatio=10,
                                 speckleWindowSize=100, speckleRange=32)
    raw, res['time_match'] = timed(lambda: sgbm.compute(J1, J2), RUNS)
    disp = raw.astype(np.float32) / 16.0
    valid = raw >= dmin * 16
    res['density'] = float(valid.mean())
    res['range'] = (dmin, dmin + num - 1)
    pts, res['time_points'] = timed(lambda: cv2.reprojectImageTo3D(disp, Q), RUNS)

    crit = (cv2.TERM_CRITERIA_COUNT + cv2.TERM_CRITERIA_EPS, 100, 1e-12)
    r1 = cv2.undistortPointsIter(cal['corners1'].reshape(-1, 1, 2), K1, d1, R1, P1, crit).reshape(-1, 2)
    r2 = cv2.undistortPointsIter(cal['corners2'].reshape(-1, 1, 2), K2, d2, R2, P2, crit).reshape(-1, 2)
    res['residual'] = np.abs(r1[:, 1] - r2[:, 1])
    mine = cal['view_of_corner'][:, 0] == view
    res['residual_view'] = res['residual'][mine]

    def corners():
        x, y = r1[mine, 0], r1[mine, 1]
        d = bilinear(disp, x, y, valid)
        h = (Q @ np.vstack([x, y, d, np.ones_like(x)])).T
        rect = h[:, :3] / h[:, 3:4]
        return closest(cal['road_model'], (R1.T @ rect.T).T)
    res['corners'], res['time_corners'] = timed(corners, RUNS)
    x, y = r1[mine], r2[mine]
    h = (Q @ np.vstack([x[:, 0], x[:, 1], x[:, 0] - y[:, 0], np.ones(len(x))])).T
    res['direct'] = closest(cal['road_model'], (R1.T @ (h[:, :3] / h[:, 3:4]).T).T)
    return res


def toolbox_road():
    code = ("addpath('%s/toolbox', '%s/demo', '%s/demo/rig', '%s/bench'); rig_bench(%d);"
            % (BUILD, ROOT, ROOT, ROOT, RUNS))
    out = subprocess.run(['octave-cli', '--no-gui', '--norc', '--no-history', '--quiet',
                          '--eval', code], capture_output=True, text=True, check=True).stdout
    res = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 2:
            try:
                res[parts[0]] = float(parts[1])
            except ValueError:
                pass
    return res


def main():
    cal = load_octave_text(os.path.join(ROOT, 'demo', 'rig', 'rig_calibration.txt'))
    cv = opencv_road(cal)
    tb = toolbox_road()
    found = ~np.isnan(cv['corners'])
    rows = [
        ('rectification: row difference of the corners, median, 13 pairs [px]', '%.3f' % tb['residual_median'],
         '%.3f' % np.median(cv['residual'])),
        ('  the same, road pair [px]', '%.3f' % tb['residual_view_median'],
         '%.3f' % np.median(cv['residual_view'])),
        ('corners from the dense map', '%d of 54' % tb['corners_found'], '%d of 54' % found.sum()),
        ('  distance to model, median [squares]', '%.4f' % tb['corners_median'],
         '%.4f' % np.median(cv['corners'][found])),
        ('  distance to model, 90th pct [squares]', '%.4f' % tb['corners_p90'],
         '%.4f' % np.percentile(cv['corners'][found], 90)),
        ('corners triangulated where detected, median', '%.4f' % tb['direct_median'],
         '%.4f' % np.median(cv['direct'])),
        ('  90th pct', '%.4f' % tb['direct_p90'], '%.4f' % np.percentile(cv['direct'], 90)),
        ('dense map density', '%.3f' % tb['density'], '%.3f' % cv['density']),
        ('cameras / stereoRectify [ms]', '%.2f' % (1e3 * tb['time_cameras']),
         '%.2f' % (1e3 * cv['time_cameras'])),
        ('pairwarp both / maps + remap both [ms]', '%.2f' % (1e3 * tb['time_warp']),
         '%.2f + %.2f' % (1e3 * cv['time_maps'], 1e3 * cv['time_remap'])),
        ('  pairwarp one image, back to back, 1 thread / default [ms]',
         '%.2f / %.2f' % (1e3 * tb['time_pairwarp_threads_1'], 1e3 * tb['time_pairwarp_threads_default']), ''),
        ('stereo_match / StereoSGBM [ms]', '%.0f' % (1e3 * tb['time_match']),
         '%.0f' % (1e3 * cv['time_match'])),
        ('maptopoints / reprojectImageTo3D [ms]', '%.2f' % (1e3 * tb['time_points']),
         '%.2f' % (1e3 * cv['time_points'])),
        ('corners: sample, points, closest [ms]', '%.2f' % (1e3 * tb['time_corners']),
         '%.2f' % (1e3 * cv['time_corners'])),
    ]
    print('Pair %02d, %d runs; OpenCV %s, %d threads; SGBM disparities %d..%d, toolbox 70..180'
          % (int(cal['road_view'][0, 0]), RUNS, cv2.__version__, cv2.getNumThreads(), *cv['range']))
    print('| measure | toolbox | OpenCV |')
    print('|---|---|---|')
    for r in rows:
        print('| %s | %s | %s |' % r)


if __name__ == '__main__':
    main()
