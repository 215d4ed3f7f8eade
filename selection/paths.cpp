#include "selection/paths.h"

#include <algorithm>
#include <climits>

#include "selection/pathcost.h"
#include "volume/volume.h"

namespace {

struct BoundsT {
  int rlo = INT_MAX;
  int rhi = -1;
  int clo = INT_MAX;
  int chi = -1;
};

// The rows and columns of the non-empty cells, from one walk of the grid.
BoundsT FindBounds(const PickState& s) {
  const std::size_t cells = s.Cells();
  const std::size_t M = static_cast<std::size_t>(s.M());
  std::vector<BoundsT> found(CellBlocks(cells));
  ForCellBlocks(cells, [&](std::size_t b) {
    BoundsT& f = found[b];
    const std::size_t begin = BlockBegin(b);
    const std::size_t end = BlockEnd(b, cells);
    for (std::size_t i = begin; i < end; ++i) {
      if (ListEmpty(s.volume->grid[i])) continue;
      const int r = static_cast<int>(i % M);
      const int c = static_cast<int>(i / M);
      f.rlo = std::min(f.rlo, r);
      f.rhi = std::max(f.rhi, r);
      f.clo = std::min(f.clo, c);
      f.chi = std::max(f.chi, c);
    }
  });
  BoundsT all;
  for (const BoundsT& f : found) {
    all.rlo = std::min(all.rlo, f.rlo);
    all.rhi = std::max(all.rhi, f.rhi);
    all.clo = std::min(all.clo, f.clo);
    all.chi = std::max(all.chi, f.chi);
  }
  return all;
}

}  // namespace

void LoadLabels(const PickState& s, LabelGridT& g) {
  const BoundsT b = FindBounds(s);
  g = LabelGridT{};
  if (b.rhi < 0) {
    g.first.assign(1, 0);
    return;
  }
  g.r0 = b.rlo;
  g.c0 = b.clo;
  g.rows = b.rhi - b.rlo + 1;
  g.cols = b.chi - b.clo + 1;
  g.first.assign(g.Cells() + 1, 0);
  const std::size_t cols = static_cast<std::size_t>(g.cols);
  ForBlocks(cols, [&](std::size_t c) {
    for (int r = 0; r < g.rows; ++r) {
      std::size_t n = 0;
      ListForEach(s.Cell(g.r0 + r, g.c0 + static_cast<int>(c)), [&n](ListNodeT*) { ++n; });
      g.first[g.Box(r, static_cast<int>(c)) + 1] = n;
    }
  });
  for (std::size_t i = 1; i < g.first.size(); ++i) g.first[i] += g.first[i - 1];
  const std::size_t labels = g.first.back();
  g.disparity.resize(labels);
  g.cost.resize(labels);
  g.node.resize(labels);
  ForBlocks(cols, [&](std::size_t c) {
    for (int r = 0; r < g.rows; ++r) {
      std::size_t j = g.first[g.Box(r, static_cast<int>(c))];
      ListForEach(s.Cell(g.r0 + r, g.c0 + static_cast<int>(c)), [&](ListNodeT* node) {
        const HypothesisT& h = Hyp(node);
        g.disparity[j] = h.disparity;
        g.cost[j] = LabelCost(h.value);
        g.node[j] = node;
        ++j;
      });
    }
  });
}

namespace {

// The most labels of a cell.
std::size_t MostLabels(const LabelGridT& g) {
  std::size_t most = 0;
  for (std::size_t i = 0; i + 1 < g.first.size(); ++i) most = std::max(most, g.first[i + 1] - g.first[i]);
  return most;
}

// Path lines handed to a worker at a time.
constexpr int kLineBlock = 16;

// A worker's path lines: the path costs of the last pixel met on each line
// (the predecessor of the line's next pixel), in one of two halves, the
// other taking the next pixel's; PathStepRun's scratch beside them.
class LineCostsT {
 public:
  LineCostsT(int lines, std::size_t most)
      : most_(most), costs_(static_cast<std::size_t>(lines) * 2 * most), held_(lines, 0),
        half_(lines, 0), pad_(most + 4) {}
  // Line `i` starts again: no predecessor.
  void Restart(int i) { held_[i] = 0; }
  const double* Last(int i) const { return &costs_[(2 * static_cast<std::size_t>(i) + half_[i]) * most_]; }
  int Held(int i) const { return held_[i]; }
  double* Next(int i) { return &costs_[(2 * static_cast<std::size_t>(i) + 1 - half_[i]) * most_]; }
  // The costs written to Next(i), n of them, become the line's last.
  void Took(int i, int n) {
    half_[i] = 1 - half_[i];
    held_[i] = n;
  }
  double* pad() { return pad_.data(); }

 private:
  std::size_t most_;
  std::vector<double> costs_;
  std::vector<int> held_;
  std::vector<int> half_;
  std::vector<double> pad_;
};

// One pixel of direction `step` on line `i` of `lines`: its path costs
// from its predecessor's (none outside the box, none when empty), added to
// its sums. The first direction writes the sums: 0 + L(j) is L(j), since a
// path cost is never -0 (C(j) >= +0 and t - m >= +0).
template <bool kFirst>
inline void Advance(const LabelGridT& g, PathStepT step, int r, int c, double p1, double p2,
                    double* S, LineCostsT& lines, int i) {
  const std::size_t cell = g.Box(r, c);
  const std::size_t b = g.first[cell];
  const std::size_t e = g.first[cell + 1];
  if (b == e) {
    lines.Restart(i);
    return;
  }
  const int rq = r - step.dr;
  const int cq = c - step.dc;
  std::size_t qb = 0;
  int nq = 0;
  if (rq >= 0 && rq < g.rows && cq >= 0 && cq < g.cols) {
    qb = g.first[g.Box(rq, cq)];
    nq = lines.Held(i);
  }
  const std::int16_t* d = g.disparity.data();
  const int n = static_cast<int>(e - b);
  double* L = lines.Next(i);
  if (g.consecutive)
    PathStepRun(d[b], g.cost.data() + b, n, nq > 0 ? d[qb] : 0, lines.Last(i), nq, p1, p2, L,
                lines.pad());
  else
    PathStep(d + b, g.cost.data() + b, n, d + qb, lines.Last(i), nq, p1, p2, L);
  double* sum = S + b;
  for (int j = 0; j < n; ++j) sum[j] = kFirst ? L[j] : sum[j] + L[j];
  lines.Took(i, n);
}

// Direction `step` with dc != 0. A path line is a key: the row for a scan
// line, r - c or r + c for a diagonal. A worker takes kLineBlock
// consecutive keys and sweeps the columns in travel order; at each column
// its lines cross neighbouring rows, which lie side by side in the box
// (column-major), and each pixel's predecessor lies on its own line one
// column back, met just before it on that line.
template <bool kFirst>
void SweepColumns(const LabelGridT& g, PathStepT step, double p1, double p2, double* S,
                  std::size_t most) {
  // Row of key k at column c: k + slope * c.
  const int slope = step.dr == 0 ? 0 : (step.dr == step.dc ? 1 : -1);
  const int lowest = slope == 1 ? -(g.cols - 1) : 0;
  const int highest = slope == -1 ? g.rows - 1 + g.cols - 1 : g.rows - 1;
  const int keys = highest - lowest + 1;
  const std::size_t blocks = static_cast<std::size_t>((keys + kLineBlock - 1) / kLineBlock);
  ForBlocks(blocks, [&](std::size_t block) {
    LineCostsT lines(kLineBlock, most);
    const int k0 = lowest + static_cast<int>(block) * kLineBlock;
    const int k1 = std::min(highest, k0 + kLineBlock - 1);
    // The columns where some line of the block is inside the box.
    int cfirst = 0;
    int clast = g.cols - 1;
    if (slope == 1) {
      cfirst = std::max(0, -k1);
      clast = std::min(g.cols - 1, g.rows - 1 - k0);
    } else if (slope == -1) {
      cfirst = std::max(0, k0 - (g.rows - 1));
      clast = std::min(g.cols - 1, k1);
    }
    const int from = step.dc > 0 ? cfirst : clast;
    const int to = step.dc > 0 ? clast + 1 : cfirst - 1;
    for (int c = from; c != to; c += step.dc) {
      const int rlo = std::max(0, k0 + slope * c);
      const int rhi = std::min(g.rows - 1, k1 + slope * c);
      for (int r = rlo; r <= rhi; ++r)
        Advance<kFirst>(g, step, r, c, p1, p2, S, lines, r - slope * c - k0);
    }
  });
}

// Direction `step` with dc == 0: each column is a path line, walked along
// its rows in travel order.
template <bool kFirst>
void SweepRows(const LabelGridT& g, PathStepT step, double p1, double p2, double* S,
               std::size_t most) {
  ForBlocks(static_cast<std::size_t>(g.cols), [&](std::size_t column) {
    LineCostsT lines(1, most);
    const int c = static_cast<int>(column);
    const int from = step.dr > 0 ? 0 : g.rows - 1;
    const int to = step.dr > 0 ? g.rows : -1;
    for (int r = from; r != to; r += step.dr) Advance<kFirst>(g, step, r, c, p1, p2, S, lines, 0);
  });
}

}  // namespace

void SumPathCosts(const LabelGridT& g, int directions, double p1, double p2,
                  UninitVectorT<double>& sum) {
  static_assert(kPathSteps[0].dc != 0, "the first direction sweeps columns");
  const std::size_t labels = g.Labels();
  // Every label lies on one line of every direction, so the first
  // direction writes every sum before it is read.
  sum.resize(labels);
  const std::size_t most = MostLabels(g);
  // Lines of one direction share no pixel: each label's sum entry is
  // written by one line only, and the directions follow each other.
  for (int q = 0; q < directions; ++q) {
    const PathStepT step = kPathSteps[q];
    if (step.dc != 0)
      q == 0 ? SweepColumns<true>(g, step, p1, p2, sum.data(), most)
             : SweepColumns<false>(g, step, p1, p2, sum.data(), most);
    else
      SweepRows<false>(g, step, p1, p2, sum.data(), most);
  }
}

std::size_t ChooseLabel(const LabelGridT& g, const UninitVectorT<double>& sum, std::size_t b,
                        std::size_t e, double uniqueness) {
  std::size_t best = b;
  for (std::size_t j = b + 1; j < e; ++j)
    if (sum[j] < sum[best]) best = j;
  const int d = g.disparity[best];
  bool rival = false;
  double second = 0.0;
  for (std::size_t j = b; j < e; ++j) {
    const int dj = g.disparity[j];
    if (dj - d <= 1 && d - dj <= 1) continue;
    if (!rival || sum[j] < second) second = sum[j];
    rival = true;
  }
  if (rival && !(sum[best] <= (1.0 - uniqueness) * second)) return kRejectedLabel;
  return best;
}
