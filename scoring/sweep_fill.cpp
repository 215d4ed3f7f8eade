// SweepVolume: the sweep's peaks into a volume, all or nothing; the new
// nodes are cut while the workers sweep. AddPeaks: peaks found otherwise.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "host/fail.h"
#include "host/workers.h"
#include "scoring/sweep.h"
#include "volume/peakfill.h"

void SweepVolume(DisparityVolume* volume, GreyImageT base, GreyImageT second, SweepT sweep,
                 int threads) {
  if (threads <= 0) threads = host::WorkerThreads();
  const int M = volume->dim1, N = volume->dim2, m = sweep.mask / 2;
  PeakFillT fill(volume);
  const std::size_t spares = fill.Spares();
  // While the workers sweep, the calling thread cuts as many new nodes as
  // the peaks can need when few are kept per pixel (the usual case); the
  // ones left over go back after.
  const std::size_t inner = static_cast<std::size_t>(std::max(0, M - 2 * m)) *
                            static_cast<std::size_t>(std::max(0, N - 2 * m));
  const int kept = KeptPeaks(sweep, N);
  const std::size_t bound = kept <= 4 ? inner * static_cast<std::size_t>(kept) : 0;
  const std::size_t ahead = bound > spares ? bound - spares : 0;
  // Refused before anything is swept or cut: the peaks of every pixel, and
  // a node for each beyond the spare ones, when every pixel that takes part
  // fills all its slots.
  const double slots = static_cast<double>(inner) * kept;
  const double slotBytes = sizeof(std::int16_t) + (sweep.scored ? sizeof(float) : 0);
  const double pixels = static_cast<double>(M) * N;
  if (!host::FitsInMemory(pixels * sizeof(std::uint32_t) + pixels * kept * slotBytes +
                          std::max(0.0, slots - static_cast<double>(spares)) *
                              kHypothesisNodeBytes))
    host::Fail("Not enough memory");
  PeaksT peaks;
  // Once they are cut, the workers touch the new nodes' pages between
  // their units, so that the pages are made while the sweep runs and the
  // linking does not wait for them.
  SweepPeaks(
      base, second, sweep, threads, &peaks, SweepLanesT::kIntegers, [&] { fill.CutAhead(ahead); },
      [&] { fill.TouchAhead(); });
  fill.Fill({peaks.kept, peaks.count.get(), peaks.disparity.get(), peaks.value.get(),
             peaks.rowTotal.data()},
            threads);
}

void AddPeaks(DisparityVolume* volume, const PeaksT& peaks, int threads) {
  PeakFillT fill(volume);
  std::size_t total = 0;
  for (std::size_t n : peaks.rowTotal) total += n;
  const std::size_t spares = fill.Spares();
  if (!host::FitsInMemory(static_cast<double>(total > spares ? total - spares : 0) *
                          kHypothesisNodeBytes))
    host::Fail("Not enough memory");
  fill.Fill({peaks.kept, peaks.count.get(), peaks.disparity.get(), peaks.value.get(),
             peaks.rowTotal.data()},
            threads);
}
