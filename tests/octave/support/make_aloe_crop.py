#!/usr/bin/python3
# Writes aloe_crop.txt: a crop of the Aloe pair at half size (grey, 2x2
# averaged, so every pixel is a multiple of 1/4 and every window sum exact),
# the left crop's rows above the right crop's. Needs python3-opencv and
# opencv-doc; the output is committed, the tests never run this.
import sys

import cv2
import numpy as np

DATA = "/usr/share/doc/opencv-doc/examples/data/"
ROWS = slice(200, 248)
COLUMNS = slice(300, 460)


def half(name):
    grey = cv2.imread(DATA + name, cv2.IMREAD_GRAYSCALE).astype(np.float64)
    rows, columns = grey.shape[0] // 2 * 2, grey.shape[1] // 2 * 2
    g = grey[:rows, :columns]
    return (g[0::2, 0::2] + g[1::2, 0::2] + g[0::2, 1::2] + g[1::2, 1::2]) / 4


out = sys.argv[1] if len(sys.argv) > 1 else "aloe_crop.txt"
pair = np.vstack([half("aloeL.jpg")[ROWS, COLUMNS], half("aloeR.jpg")[ROWS, COLUMNS]])
np.savetxt(out, pair, fmt="%.2f")
