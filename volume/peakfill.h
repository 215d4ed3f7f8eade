// Per-pixel runs of hypotheses (a sweep's peaks) into a volume, all or
// nothing, on nodes from its spare list and new ones cut from the node pool
// while the caller still works out the runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "lists/noderuns.h"
#include "volume/volume.h"

// The bytes a hypothesis beyond the spare ones takes.
constexpr std::size_t kHypothesisNodeBytes = kPoolNodeBytes;

// The hypotheses of every pixel, row-major: pixel (r, c) holds
// count[r * columns + c] of them, in ascending disparity, in the first
// slots of its `kept` slots from disparity[(r * columns + c) * kept], with
// their values likewise in `value` (null: value 1); row r holds rowTotal[r]
// in all.
struct PixelRunsT {
  int kept;
  const std::uint32_t* count;
  const std::int16_t* disparity;
  const float* value;
  const std::size_t* rowTotal;
};

class PeakFillT {
 public:
  // For the volume made for the base image (as GetVolume gives it: empty
  // lists NULLL).
  explicit PeakFillT(DisparityVolume* volume)
      : volume_(volume), spares_(SpareCount(volume->spare)) {}
  PeakFillT(const PeakFillT&) = delete;
  PeakFillT& operator=(const PeakFillT&) = delete;

  std::size_t Spares() const { return spares_; }
  // Cuts `count` new nodes ahead of the fill, on one thread, while the
  // runs are worked out (never throws); the ones left over go back after.
  void CutAhead(std::size_t count);
  // Touches the next stretch of the new nodes' pages once they are cut, a
  // slab's worth at a time, from any thread (never throws), so that the
  // pages are made (and cleared by the system) before the linking needs
  // them, each by one thread.
  void TouchAhead();
  // Adds the runs as hypotheses (disparity, value, flags 0) on `threads`
  // workers (0: host::WorkerThreads()), nodes taken from the spare list
  // first; a cell that held hypotheses is sorted by disparity after, the
  // others get theirs in ascending order. When memory is short the volume
  // is left exactly as it was and the call ends with "Not enough memory".
  void Fill(PixelRunsT runs, int threads);

 private:
  DisparityVolume* volume_;
  std::size_t spares_;
  FreshNodesT fresh_;
  bool enough_ = true;
  std::atomic<bool> cut_{false};
  std::atomic<std::size_t> touched_{0};
};
