#include "closest/closest.h"

#include <cmath>

#include "host/host.h"

void ClosestPoints(double* inds, double* dists, std::size_t nRef, const double* references,
                   std::size_t nRec, const double* queries) {
  mexPrintf("start dist calc %d %d\n", static_cast<int>(nRef), static_cast<int>(nRec));
  const double* rx = references;
  const double* ry = references + nRef;
  const double* rz = references + 2 * nRef;
  const double* qx = queries;
  const double* qy = queries + nRec;
  const double* qz = queries + 2 * nRec;
  for (std::size_t i = 0; i < nRec; ++i) {
    // The running best stays in the precision the candidates are computed
    // in: rounded to double it could fall below an equal later candidate,
    // which would then count as strictly closer and win the tie.
    long double best = kStartDistance;
    long long bestIndex = -1;
    for (std::size_t j = 0; j < nRef; ++j) {
      // Extended precision, the sum formed as dy^2 + dz^2, then + dx^2.
      const long double dx = static_cast<long double>(qx[i]) - rx[j];
      const long double dy = static_cast<long double>(qy[i]) - ry[j];
      const long double dz = static_cast<long double>(qz[i]) - rz[j];
      const long double distance = std::sqrt(dy * dy + dz * dz + dx * dx);
      if (distance < best) {
        best = distance;
        bestIndex = static_cast<long long>(j);
      }
    }
    dists[i] = static_cast<double>(best);
    inds[i] = static_cast<double>(bestIndex + 1);
  }
}
