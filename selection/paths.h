// The scheduler of the semi-global selection (cubepick's method 4): a
// volume's labels in flat arrays, and their path costs summed over the
// directions on worker threads.
//
// Index contract. The labels cover the box of rows r0 .. r0+rows-1 and
// columns c0 .. c0+cols-1, the smallest that holds every non-empty pixel
// (rows = cols = 0 for a volume without hypotheses). Box cell
// b = (c - c0) * rows + (r - r0) is pixel (r, c), so the cells run in
// volume order; its labels are j = first[b] .. first[b+1]-1, in list order
// (ascending disparity after the load's sort). disparity[j], cost[j]
// (LabelCost of the value) and node[j] belong to label j.
//
// Paths. Direction q = 0 .. 7 travels by kPathSteps[q] = (dr, dc): the
// predecessor of pixel (r, c) is (r - dr, c - dc). The first `directions`
// of them are summed (4: the scan lines both ways, then the columns both
// ways; 8: then the diagonals). Pixels outside the box hold no labels, so a
// path that enters the box, or meets an empty pixel, starts again there
// (PathStep with nq == 0), which is what the image border and an empty
// pixel do. sum[j] starts at 0 and gets L_q(j) added for q = 0, 1, ... in
// this order, one direction after the other: the result does not depend on
// the number of threads, which share the path lines of one direction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lists/lists.h"
#include "selection/pick.h"
#include "selection/scratch.h"

struct PathStepT {
  int dr;
  int dc;
};

constexpr int kPathDirections = 8;
constexpr PathStepT kPathSteps[kPathDirections] = {{0, 1}, {0, -1}, {1, 0},  {-1, 0},
                                                   {1, 1}, {-1, -1}, {1, -1}, {-1, 1}};

struct LabelGridT {
  int r0 = 0;
  int c0 = 0;
  int rows = 0;
  int cols = 0;
  std::vector<std::size_t> first;  // rows * cols + 1 entries
  UninitVectorT<std::int16_t> disparity;
  UninitVectorT<double> cost;
  std::vector<ListNodeT*> node;  // the labels' hypotheses, where they come from a volume
  // Whether every cell's labels are consecutive disparities, d[first] + 0,
  // 1, 2, ... (PathStepRun then takes the steps; the sums are the same).
  bool consecutive = false;

  std::size_t Cells() const { return static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols); }
  std::size_t Labels() const { return disparity.size(); }
  std::size_t Box(int r, int c) const {
    return static_cast<std::size_t>(c) * static_cast<std::size_t>(rows) + static_cast<std::size_t>(r);
  }
};

// Reads the labels of a loaded (sorted) volume; changes nothing in it.
void LoadLabels(const PickState& s, LabelGridT& g);

// The summed path costs of every label (sum gets g.Labels() entries) over
// the first `directions` (4 or 8) of kPathSteps, penalties p1 and p2.
void SumPathCosts(const LabelGridT& g, int directions, double p1, double p2,
                  UninitVectorT<double>& sum);

constexpr std::size_t kRejectedLabel = SIZE_MAX;

// The label of least sum among labels b .. e-1 of one cell (the first in
// order on equal sums), or kRejectedLabel when the runner-up, the least
// sum among the cell's labels more than one disparity away from it, is not
// dearer by the uniqueness ratio U: kept when sum(winner) <= (1 - U) *
// sum(runner-up), or without a runner-up.
std::size_t ChooseLabel(const LabelGridT& g, const UninitVectorT<double>& sum, std::size_t b,
                        std::size_t e, double uniqueness);
