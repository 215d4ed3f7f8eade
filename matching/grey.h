// The grey image stereo_match matches: the weighted sum of a colour image's
// planes, as M-code forms it from the planes widened to double.
#pragma once

#include <cmath>
#include <cstddef>

#include "matching/columns.h"

// Index contract: pixel (r, c), both from 0, is element r + c*M of each
// M x N plane (column-major), and the three planes R, G, B follow each
// other as an M x N x 3 array stores them (plane k from element k*M*N on).
// grey[r + c*M] = (0.2989 R + 0.5870 G) + 0.1140 B, each product of the
// plane's value converted to double, in that order and nothing fused, so
// that it equals M-code's 0.2989 * double(R) + 0.5870 * double(G) +
// 0.1140 * double(B) bit for bit; rounded half away from zero (M-code's
// round) when `whole`. Columns are shared among `threads` workers (0:
// host::WorkerThreads()); the result does not depend on their number.
template <class T>
void GreyOfPlanes(const T* planes, int rows, int columns, bool whole, double* grey,
                  int threads = 0) {
  const std::size_t plane = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
  ForColumns(rows, columns, threads, [&](int c) {
    const std::size_t at = static_cast<std::size_t>(c) * static_cast<std::size_t>(rows);
    const T* red = planes + at;
    const T* green = red + plane;
    const T* blue = green + plane;
    double* out = grey + at;
    for (int r = 0; r < rows; ++r) {
      const double v = 0.2989 * static_cast<double>(red[r]) + 0.5870 * static_cast<double>(green[r]) +
                       0.1140 * static_cast<double>(blue[r]);
      out[r] = whole ? std::round(v) : v;
    }
  });
}
