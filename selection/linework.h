// What one worker holds while it selects a line (LineWorkT), and the
// preparation done once per line at the default instruction level; the
// steps themselves (selection/linestep.h) are built once per level.
#pragma once

#include <cstddef>
#include <vector>

#include "selection/line.h"

struct ScanT {
  int n;     // repeat limit
  int k;     // zone radius, the deepest depth
  double x;  // competitor factor
};

// The line's values and partners in the order the zone walks meet them:
// each cell's members reversed (largest disparity first), cells in column
// order. Position t = Begin(c) + End(c) - 1 - j holds hypothesis j of cell
// c. The forward half of a plain zone (the own cell from the largest
// disparity down, then columns c + 1 .. c + kf likewise) is then the run of
// positions Begin(c) .. End(c + kf) - 1 in ascending order, its members
// those of partner <= p (d' >= d + i is c + i - d' <= c - d); the backward
// half (the own cell from the smallest disparity up, then c - 1 .. c - kb)
// the run End(c) - 1 down to Begin(c - kb), members of partner >= p. So a
// walk is one flat loop without a data-dependent exit.
//
// Exact sums. `exactCount` addends of the line at most (-1 when a value is
// not finite) sum without rounding in any order, so a support with no more
// possible addends is summed four lanes at a time (see doc/numerics.md,
// section "Exact sums of a line").
struct WalkOrderT {
  std::vector<float> value;
  std::vector<int> partner;
  std::vector<int> linePartner;  // partner of hypothesis j, in line order
  int exactCount = -1;
  int longestGroup = 0;  // the most hypotheses of one partner
  // Per position q of LineT::group: its hypothesis's value and the run of
  // its partner, [runBegin, runEnd).
  std::vector<float> groupValue;
  std::vector<int> runBegin, runEnd;
};

// The padding after a line's walk order: a run's last eight positions are
// read as one block.
constexpr std::size_t kWalkPad = 7;

// Columns within a reach of listed columns, as a difference array;
// ApplySpread (selection/linestep.h) sets a flag on their hypotheses and
// starts it afresh.
struct SpreadT {
  std::vector<int> diff;
  bool any = false;
};

// Per worker; a cache line of its own, as workers write their records'
// headers (sizes, flags) all the time.
struct alignas(64) LineWorkT {
  LineT line;
  WalkOrderT order;
  SpreadT spread;
  bool orderValid = false;  // `order` is that of the line as it stands
  int depth = -1;    // of the last step
  int removed = -1;  // by the last step
};

// The line's walk order as it stands.
void BuildWalkOrder(const LineT& L, WalkOrderT& o);

// Compact on the hypotheses marked REMOVE; the count removed. It grows
// the line's vectors, so it is built at the default level only: a copy of
// a vector's growth built for AVX2 could stand in for every level's.
int CompactRemoved(LineT& L);

// Before the line's first step: the competitor bounds, the exact count, and
// no step done.
void StartLine(LineWorkT& w, const ScanT& scan);

// Depths 0 .. k on the line; the deepest depth that ran, -1 for none. One
// form per instruction level, the same results (selection/linelanes_*.cpp);
// the SSE2 and AVX2 forms are those of x86-64 and fall back to the scalar
// one elsewhere.
int SelectLineScalar(LineWorkT& w, const ScanT& scan);
int SelectLineSse2(LineWorkT& w, const ScanT& scan);
int SelectLineAvx2(LineWorkT& w, const ScanT& scan);
