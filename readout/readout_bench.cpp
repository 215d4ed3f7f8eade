// Speed of the readout: the disparity and score maps of a selected volume
// (ReadOutMaps), and the whole of cubetomap's work after its arguments
// (maps, then DisposeVolume freeing every node and the grid), on volumes of
// 120x160, 240x320 and 480x640 pixels with 4 hypotheses per pixel, one of
// them FIXED in most pixels, and on one of the Aloe pair's size (555x641,
// 3 per pixel: about 1 M hypotheses).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "host/own/mex.h"
#include "readout/readout.h"
#include "volume/fill.h"

namespace {

// A sorted volume of `perPixel` hypotheses in every pixel, filled the way
// stereo candidates arrive: one hypothesis for every pixel, then the next
// one for every pixel, ... In 7 pixels of 8 one random hypothesis is FIXED.
DisparityVolume SelectedVolume(int rows, int cols, int perPixel) {
  DisparityVolume v;
  v.dim1 = rows;
  v.dim2 = cols;
  v.spare = NULLL;
  const std::size_t cells = CellCount(rows, cols);
  v.grid = static_cast<ListNodeT**>(std::calloc(cells, sizeof(ListNodeT*)));
  GridFromNull(v.grid, cells);
  std::mt19937 random(3);
  std::uniform_int_distribution<int> disparity(0, 63);
  std::uniform_real_distribution<double> value(0.0, 1.0);
  std::vector<double> rep;
  rep.reserve(5 * cells * static_cast<std::size_t>(perPixel));
  for (int k = 0; k < perPixel; ++k)
    for (std::size_t i = 0; i < cells; ++i) {
      rep.push_back(static_cast<double>(i % static_cast<std::size_t>(rows)));
      rep.push_back(static_cast<double>(i / static_cast<std::size_t>(rows)));
      rep.push_back(disparity(random));
      rep.push_back(value(random));
      rep.push_back(0.0);
    }
  FillVolume(&v, rep.data(), rep.size() / 5);
  SortVolume(v.grid, v.dim1, v.dim2);
  std::uniform_int_distribution<int> which(0, perPixel - 1);
  for (std::size_t i = 0; i < cells; ++i) {
    if (i % 8 == 7) continue;
    ListNodeT* node = v.grid[i];
    for (int k = which(random); k > 0; --k) node = node->next;
    Hyp(node).flags |= FIXED;
  }
  return v;
}

void BM_ReadOutMaps(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const int cols = static_cast<int>(state.range(1));
  DisparityVolume v = SelectedVolume(rows, cols, static_cast<int>(state.range(2)));
  std::vector<double> disparities(CellCount(rows, cols)), scores(CellCount(rows, cols));
  for (auto _ : state) {
    ReadOutMaps(v, false, disparities.data(), scores.data());
    benchmark::ClobberMemory();
  }
  FreeVolume(&v);
  state.SetItemsProcessed(state.iterations() * rows * cols);
}

// The maps and the release, through the handle as cubetomap holds it.
void BM_ReadOutAndDispose(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const int cols = static_cast<int>(state.range(1));
  std::vector<double> disparities(CellCount(rows, cols)), scores(CellCount(rows, cols));
  mxArray* handle = mxCreateDoubleMatrix(2, 3, mxREAL);
  for (auto _ : state) {
    state.PauseTiming();
    DisparityVolume v = SelectedVolume(rows, cols, static_cast<int>(state.range(2)));
    PutVolume(handle, v.grid, v.spare, v.dim1, v.dim2);
    state.ResumeTiming();
    HeldVolume held(handle);
    ReadOutMaps(held.v, false, disparities.data(), scores.data());
    DisposeVolume(&held, false);
    benchmark::ClobberMemory();
  }
  mxDestroyArray(handle);
  state.SetItemsProcessed(state.iterations() * rows * cols);
  state.counters["hypotheses"] = static_cast<double>(rows) * cols * state.range(2);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({120, 160, 4});
  b->Args({240, 320, 4});
  b->Args({480, 640, 4});
  b->Args({555, 641, 3});
}

BENCHMARK(BM_ReadOutMaps)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOutAndDispose)->Apply(Sizes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
