#!/usr/bin/python3
# Writes the Aloe pair at half size for the sweep benchmarks: grey, halved
# by 2x2 averaging (641 x 555), as int32 rows and columns, then the left and
# the right image as column-major float64.
# Usage: bench/aloe_half.py OUTPUT   (needs python3-opencv and opencv-doc)
import sys

import cv2
import numpy as np

DATA = "/usr/share/doc/opencv-doc/examples/data/"


def half(name):
    grey = cv2.imread(DATA + name, cv2.IMREAD_GRAYSCALE).astype(np.float64)
    g = grey[: grey.shape[0] // 2 * 2, : grey.shape[1] // 2 * 2]
    return (g[0::2, 0::2] + g[1::2, 0::2] + g[0::2, 1::2] + g[1::2, 1::2]) / 4


left, right = half("aloeL.jpg"), half("aloeR.jpg")
with open(sys.argv[1], "wb") as out:
    np.array(left.shape, dtype=np.int32).tofile(out)
    for image in (left, right):
        np.asfortranarray(image).T.tofile(out)  # column after column
