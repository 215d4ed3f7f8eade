// Test support: the summed path costs of the semi-global recursion written
// out over a whole image, pixel after pixel, as the reference of the
// schedulers that sum them.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "selection/paths.h"

namespace testsupport {

struct Label {
  int d;
  double cost;
};
using Pixels = std::map<std::pair<int, int>, std::vector<Label>>;

// L along each direction, pixel after pixel in travel order over the M x N
// image, then summed in direction order: the contract as written.
inline std::map<std::pair<int, int>, std::vector<double>> Reference(const Pixels& px, int M, int N,
                                                             int directions, double p1, double p2) {
  std::map<std::pair<int, int>, std::vector<double>> sum;
  for (const auto& p : px) sum[p.first].assign(p.second.size(), 0.0);
  for (int q = 0; q < directions; ++q) {
    const PathStepT s = kPathSteps[q];
    std::map<std::pair<int, int>, std::vector<double>> L;
    for (int i = 0; i < M; ++i)
      for (int k = 0; k < N; ++k) {
        const int r = s.dr >= 0 ? i : M - 1 - i;
        const int c = s.dc >= 0 ? k : N - 1 - k;
        auto own = px.find({r, c});
        if (own == px.end()) continue;
        auto prev = px.find({r - s.dr, c - s.dc});
        std::vector<double>& out = L[{r, c}];
        for (const Label& a : own->second) {
          if (prev == px.end()) {
            out.push_back(a.cost);
            continue;
          }
          const std::vector<double>& lq = L[prev->first];
          constexpr double kInf = std::numeric_limits<double>::infinity();
          double m = kInf, same = kInf, near = kInf;
          for (std::size_t k2 = 0; k2 < lq.size(); ++k2) {
            m = std::min(m, lq[k2]);
            const int dq = prev->second[k2].d;
            if (dq == a.d) same = std::min(same, lq[k2]);
            if (std::abs(dq - a.d) == 1) near = std::min(near, lq[k2]);
          }
          out.push_back(a.cost + (std::min({same, near + p1, m + p2}) - m));
        }
      }
    for (auto& p : sum)
      for (std::size_t j = 0; j < p.second.size(); ++j) p.second[j] += L[p.first][j];
  }
  return sum;
}

}  // namespace testsupport
