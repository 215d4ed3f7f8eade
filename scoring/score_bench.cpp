// Scoring speed: one ScoreVolume pass over a VGA-quarter volume with several
// hypotheses per pixel, by mask size and worker count.
#include <benchmark/benchmark.h>

#include <random>
#include <thread>
#include <vector>

#include "lists/lists.h"
#include "scoring/score.h"
#include "volume/volume.h"

namespace {

constexpr int kRows = 240;
constexpr int kColumns = 320;
constexpr int kHypotheses = 8;

struct Scene {
  Scene()
      : base(mxCreateDoubleMatrix(kRows, kColumns, mxREAL)),
        second(mxCreateDoubleMatrix(kRows, kColumns, mxREAL)),
        grid(CellCount(kRows, kColumns), NULLL) {
    std::mt19937 random(1);
    std::uniform_real_distribution<double> pixel(0.0, 255.0);
    std::uniform_int_distribution<int> disparity(0, 24);
    for (std::size_t i = 0; i < CellCount(kRows, kColumns); ++i) {
      mxGetPr(base)[i] = pixel(random);
      mxGetPr(second)[i] = pixel(random);
    }
    ListNodeT* spare = NULLL;
    for (ListNodeT*& cell : grid)
      for (int k = 0; k < kHypotheses; ++k)
        ListAppend(&cell,
                   NewHypothesis(static_cast<std::int16_t>(disparity(random)), 1.0, 0, &spare));
  }
  ~Scene() {
    for (ListNodeT*& cell : grid) ListDestroy(&cell, ListFreeNode);
    mxDestroyArray(base);
    mxDestroyArray(second);
  }
  mxArray* base;
  mxArray* second;
  std::vector<ListNodeT*> grid;
};

void BM_ScoreVolume(benchmark::State& state) {
  static Scene scene;
  const int mask = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  for (auto _ : state) {
    ScoreVolume(scene.grid.data(), MATLAB2Img(scene.base), MATLAB2Img(scene.second), kRows,
                kColumns, mask, threads);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRows * kColumns * kHypotheses);
}

void Arguments(benchmark::internal::Benchmark* b) {
  const int hardware = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (int mask : {5, 9, 15})
    for (int threads : {1, 4, hardware}) b->Args({mask, threads});
}

BENCHMARK(BM_ScoreVolume)->Apply(Arguments)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CorrCoeff(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> a(n), b(n);
  std::mt19937 random(2);
  std::uniform_real_distribution<double> pixel(0.0, 255.0);
  for (int i = 0; i < n; ++i) a[i] = pixel(random), b[i] = pixel(random);
  for (auto _ : state) benchmark::DoNotOptimize(CorrCoeff(a.data(), b.data(), n));
}

BENCHMARK(BM_CorrCoeff)->Arg(25)->Arg(81)->Arg(225);

}  // namespace

BENCHMARK_MAIN();
