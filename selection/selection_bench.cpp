// Cost of the zone-maximum (method 0) and scan-line (method 3) selections as
// the image grows, with a fixed number of candidates per pixel: the time
// per pixel should stay flat. Method 3 runs on 1 and on 4 threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/thread_counts.h"
#include "selection/pick.h"

namespace {

constexpr int kCandidates = 4;
constexpr int kRange = 32;  // disparities 0 .. 31

// An S x S volume: per pixel the disparity of a slanted plane with a high
// value and kCandidates - 1 other disparities with lower values.
struct BenchVolume {
  explicit BenchVolume(int size) {
    v.dim1 = size;
    v.dim2 = size;
    v.spare = NULLL;
    v.grid = static_cast<ListNodeT**>(std::calloc(CellCount(size, size), sizeof(ListNodeT*)));
    GridFromNull(v.grid, CellCount(size, size));
    std::mt19937 random(17);
    std::uniform_real_distribution<double> low(0.2, 0.75);
    std::uniform_real_distribution<double> high(0.8, 1.0);
    std::uniform_int_distribution<int> anyDisparity(0, kRange - 1);
    for (int c = 0; c < size; ++c)
      for (int r = 0; r < size; ++r) {
        ListNodeT** cell = &v.grid[CellIndex(r, c, size)];
        const int truth = 4 + (c * 20) / size;
        std::vector<int> taken{truth};
        ListAppend(cell, NewHypothesis(static_cast<std::int16_t>(truth), high(random), 0, &v.spare));
        while (static_cast<int>(taken.size()) < kCandidates) {
          const int d = anyDisparity(random);
          if (std::find(taken.begin(), taken.end(), d) != taken.end()) continue;
          taken.push_back(d);
          ListAppend(cell, NewHypothesis(static_cast<std::int16_t>(d), low(random), 0, &v.spare));
        }
      }
    SortVolume(v.grid, v.dim1, v.dim2);
    s.grid = v.grid;
    s.spare = &v.spare;
    s.M = size;
    s.N = size;
    DisparityRange(&s.dmin, &s.dmax, s.grid, s.M, s.N);
  }
  ~BenchVolume() { FreeVolume(&v); }

  DisparityVolume v;
  PickState s;
};

template <class Method>
void Run(benchmark::State& state, Method&& method) {
  const int size = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto* volume = new BenchVolume(size);
    state.ResumeTiming();
    method(volume->s);
    state.PauseTiming();
    delete volume;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(size) * size);
  state.counters["time_per_pixel"] = benchmark::Counter(
      static_cast<double>(size) * size, benchmark::Counter::kIsIterationInvariantRate |
                                            benchmark::Counter::kInvert);
}

void ZoneMaximum(benchmark::State& state) {
  Run(state, [](PickState& s) { ZoneMaximumSelection(s, 10, 8, 0.0); });
}

// Arguments: image size, worker threads for the scan lines.
void ScanLine(benchmark::State& state) {
  setenv("STEREO_THREADS", std::to_string(state.range(1)).c_str(), 1);
  Run(state, [](PickState& s) { LineSelection(s, 5, 3, 0.9); });
  unsetenv("STEREO_THREADS");
}

void ScanLineArguments(benchmark::internal::Benchmark* b) {
  for (int size : {100, 200, 300, 400})
    for (int threads : ThreadCounts({1, 4, 8})) b->Args({size, threads});
}

}  // namespace

BENCHMARK(ZoneMaximum)->Arg(100)->Arg(200)->Arg(300)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(ScanLine)->Apply(ScanLineArguments)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
