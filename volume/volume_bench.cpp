// Speed and footprint of a volume's life outside the scoring: filling from
// the 5-row representation (FillVolume, then SortVolume as cubefill does),
// the sort alone, and the release of every node and the grid (FreeVolume).
// Volumes of 120x160, 240x320 and 480x640 pixels with about 32 hypotheses
// per pixel; the largest holds 10 million. One more of the Aloe pair's size
// (555x641) holds 3 per pixel, about 1 million. Footprint reports the heap bytes
// and the resident bytes that one hypothesis costs.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "volume/fill.h"
#include "volume/volume.h"

namespace {

// A representation of `count` hypotheses spread evenly over a rows x cols
// grid, cell after cell, with random disparities 0..63 so that the sort has
// work to do; values and flags as stereo candidates carry them.
const std::vector<double>& Representation(int rows, int cols, std::size_t count) {
  static std::map<std::pair<long long, std::size_t>, std::vector<double>> made;
  const auto key = std::make_pair(static_cast<long long>(rows) * cols, count);
  auto found = made.find(key);
  if (found != made.end()) return found->second;
  std::vector<double>& rep = made[key];
  rep.resize(5 * count);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> disparity(0, 63);
  const std::size_t cells = CellCount(rows, cols);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t cell = k % cells;
    double* col = &rep[5 * k];
    col[0] = static_cast<double>(cell % static_cast<std::size_t>(rows));
    col[1] = static_cast<double>(cell / static_cast<std::size_t>(rows));
    col[2] = disparity(random);
    col[3] = 1.0;
    col[4] = 0.0;
  }
  return rep;
}

DisparityVolume EmptyVolume(int rows, int cols) {
  DisparityVolume v;
  v.dim1 = rows;
  v.dim2 = cols;
  v.spare = NULLL;
  v.grid = static_cast<ListNodeT**>(std::calloc(CellCount(rows, cols), sizeof(ListNodeT*)));
  GridFromNull(v.grid, CellCount(rows, cols));
  return v;
}

std::size_t Hypotheses(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(2));
}

void Count(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * state.range(2));
}

void BM_Fill(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const int cols = static_cast<int>(state.range(1));
  const std::vector<double>& rep = Representation(rows, cols, Hypotheses(state));
  for (auto _ : state) {
    state.PauseTiming();
    DisparityVolume v = EmptyVolume(rows, cols);
    state.ResumeTiming();
    FillVolume(&v, rep.data(), Hypotheses(state));
    benchmark::ClobberMemory();
    state.PauseTiming();
    FreeVolume(&v);
    state.ResumeTiming();
  }
  Count(state);
}

// What cubefill does between reading its arguments and writing the handle.
void BM_FillSort(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const int cols = static_cast<int>(state.range(1));
  const std::vector<double>& rep = Representation(rows, cols, Hypotheses(state));
  for (auto _ : state) {
    state.PauseTiming();
    DisparityVolume v = EmptyVolume(rows, cols);
    state.ResumeTiming();
    FillVolume(&v, rep.data(), Hypotheses(state));
    SortVolume(v.grid, v.dim1, v.dim2);
    benchmark::ClobberMemory();
    state.PauseTiming();
    FreeVolume(&v);
    state.ResumeTiming();
  }
  Count(state);
}

void BM_Sort(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const int cols = static_cast<int>(state.range(1));
  const std::vector<double>& rep = Representation(rows, cols, Hypotheses(state));
  for (auto _ : state) {
    state.PauseTiming();
    DisparityVolume v = EmptyVolume(rows, cols);
    FillVolume(&v, rep.data(), Hypotheses(state));
    state.ResumeTiming();
    SortVolume(v.grid, v.dim1, v.dim2);
    benchmark::ClobberMemory();
    state.PauseTiming();
    FreeVolume(&v);
    state.ResumeTiming();
  }
  Count(state);
}

// The release of cubedrop and of cubetomap after its readout: a filled and
// sorted volume, as the run leaves it.
void BM_Free(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const int cols = static_cast<int>(state.range(1));
  const std::vector<double>& rep = Representation(rows, cols, Hypotheses(state));
  for (auto _ : state) {
    state.PauseTiming();
    DisparityVolume v = EmptyVolume(rows, cols);
    FillVolume(&v, rep.data(), Hypotheses(state));
    SortVolume(v.grid, v.dim1, v.dim2);
    state.ResumeTiming();
    benchmark::DoNotOptimize(FreeVolume(&v));
  }
  Count(state);
}

// The release of a large grid that holds nothing (cubemake, then cubedrop):
// the cells were never written, so the scan reads pages the process has not
// touched.
void BM_FreeEmpty(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const int cols = static_cast<int>(state.range(1));
  for (auto _ : state) {
    state.PauseTiming();
    DisparityVolume v;
    v.dim1 = rows;
    v.dim2 = cols;
    v.spare = NULLL;
    v.grid = static_cast<ListNodeT**>(std::calloc(CellCount(rows, cols), sizeof(ListNodeT*)));
    state.ResumeTiming();
    benchmark::DoNotOptimize(FreeVolume(&v));
  }
  state.SetItemsProcessed(state.iterations() * rows * cols);
}

// The resident set of this process in bytes (VmRSS), 0 when unknown.
double ResidentBytes() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0.0;
  char line[256];
  double kib = 0.0;
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::atof(line + 6);
  std::fclose(status);
  return kib * 1024.0;
}

double HeapBytes() { return static_cast<double>(mallinfo2().uordblks); }

// Heap and resident bytes per hypothesis of a filled 480x640 volume (the
// grid included). Registered first so that the resident set has not been
// grown by the other benchmarks' freed nodes.
void BM_Footprint(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const int cols = static_cast<int>(state.range(1));
  const std::size_t count = Hypotheses(state);
  const std::vector<double>& rep = Representation(rows, cols, count);
  double heap = 0.0, resident = 0.0;
  for (auto _ : state) {
    const double heap0 = HeapBytes(), resident0 = ResidentBytes();
    DisparityVolume v = EmptyVolume(rows, cols);
    FillVolume(&v, rep.data(), count);
    SortVolume(v.grid, v.dim1, v.dim2);
    heap = HeapBytes() - heap0;
    resident = ResidentBytes() - resident0;
    FreeVolume(&v);
  }
  state.counters["heap_B_per_hyp"] = heap / static_cast<double>(count);
  state.counters["rss_B_per_hyp"] = resident / static_cast<double>(count);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({120, 160, 600000});
  b->Args({240, 320, 2500000});
  b->Args({480, 640, 10000000});
  b->Args({555, 641, 3 * 555 * 641});  // the Aloe pair's size, 3 per pixel
}

BENCHMARK(BM_Footprint)->Args({480, 640, 10000000})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillSort)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Free)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeEmpty)->Args({10000, 10000})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
