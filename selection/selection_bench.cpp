// cubepick's work (load, then SelectMatches) with methods 3 ([3 10 5 0.9],
// the default) and 0 ([0 0 10 0 0 0 N*40/256 0], its defaults), the flat
// scan-line code against the list-walking one (the oracle), at one
// worker thread and at the default count, on two scenes:
//   generated: S x S, per pixel the disparity of a slanted plane with a high
//              value and 3 other disparities of 0 .. 31 with lower values;
//   aloe:      the scored volume that selection/bench_scene.m writes from the
//              Aloe pair halved (555 x 641, disparities 16 .. 111, 3
//              candidates a pixel): the file named by STEREO_BENCH_SCENE,
//              else build/bench/aloe_half.vol; skipped when it is missing.
// Also method 0 on one pixel of n equal hypotheses (the scan-line code only), and
// method 4 (the semi-global selection) on both scenes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "selection/oracle/oracle.h"
#include "selection/pick.h"

namespace {

struct Hyp5 {
  std::size_t cell;
  std::int16_t disparity;
  float value;
};

struct SceneT {
  int M = 0;
  int N = 0;
  std::vector<Hyp5> hypotheses;  // cell after cell, list order
};

SceneT Generated(int size) {
  constexpr int kCandidates = 4;
  constexpr int kRange = 32;
  SceneT scene;
  scene.M = size;
  scene.N = size;
  std::mt19937 random(17);
  std::uniform_real_distribution<double> low(0.2, 0.75);
  std::uniform_real_distribution<double> high(0.8, 1.0);
  std::uniform_int_distribution<int> anyDisparity(0, kRange - 1);
  for (int c = 0; c < size; ++c)
    for (int r = 0; r < size; ++r) {
      const std::size_t cell = CellIndex(r, c, size);
      const int truth = 4 + (c * 20) / size;
      std::vector<int> taken{truth};
      scene.hypotheses.push_back({cell, static_cast<std::int16_t>(truth), static_cast<float>(high(random))});
      while (static_cast<int>(taken.size()) < kCandidates) {
        const int d = anyDisparity(random);
        if (std::find(taken.begin(), taken.end(), d) != taken.end()) continue;
        taken.push_back(d);
        scene.hypotheses.push_back({cell, static_cast<std::int16_t>(d), static_cast<float>(low(random))});
      }
    }
  return scene;
}

const SceneT* Aloe() {
  static const SceneT* scene = []() -> const SceneT* {
    const char* name = std::getenv("STEREO_BENCH_SCENE");
    const std::string path = name != nullptr ? name : std::string(OWN_MODULE_DIR) + "/../bench/aloe_half.vol";
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return nullptr;
    double head[3];
    auto* s = new SceneT;
    if (std::fread(head, sizeof(double), 3, f) == 3) {
      s->M = static_cast<int>(head[0]);
      s->N = static_cast<int>(head[1]);
      std::vector<double> cells(4 * static_cast<std::size_t>(head[2]));
      if (std::fread(cells.data(), sizeof(double), cells.size(), f) == cells.size())
        for (std::size_t i = 0; i < cells.size(); i += 4)
          s->hypotheses.push_back({static_cast<std::size_t>(cells[i]),
                                   static_cast<std::int16_t>(cells[i + 1]),
                                   static_cast<float>(cells[i + 2])});
    }
    std::fclose(f);
    return s;
  }();
  return scene;
}

// A volume of the scene: empty cells stored as null pointers (the scan-line code's form) or
// as NULLL (the oracle's form).
struct BenchVolume {
  BenchVolume(const SceneT& scene, bool stored) {
    v.dim1 = scene.M;
    v.dim2 = scene.N;
    v.spare = NULLL;
    const std::size_t cells = CellCount(scene.M, scene.N);
    v.grid = static_cast<ListNodeT**>(std::calloc(cells + 1, sizeof(ListNodeT*)));
    ListNodeT* none = NULLL;
    for (const Hyp5& h : scene.hypotheses) {
      if (v.grid[h.cell] == nullptr) v.grid[h.cell] = NULLL;
      ListAppend(&v.grid[h.cell], NewHypothesis(h.disparity, h.value, 0, &none));
    }
    for (std::size_t i = 0; i < cells; ++i)
      if (stored ? v.grid[i] == NULLL : v.grid[i] == nullptr) v.grid[i] = stored ? nullptr : NULLL;
  }
  ~BenchVolume() {
    for (std::size_t i = 0; i < CellCount(v.dim1, v.dim2); ++i)
      if (v.grid[i] == nullptr) v.grid[i] = NULLL;
    FreeVolume(&v);
  }
  DisparityVolume v;
};

// Method "4": method 3 with stereo_match's vector [3 20 5 0.9].
std::vector<double> Vector(int method, int N) {
  if (method == 4) return {3, 20, 5, 0.9};
  if (method == 3) return {3, 10, 5, 0.9};
  return {0, 0, 10, 0, 0, 0, static_cast<double>(N * 40 / 256), 0};
}

void SelectNew(DisparityVolume* v, const std::vector<double>& p) {
  PickState s(v);
  LoadPickState(s);
  SelectMatches(s, ReadPickParams(p.data(), p.size()));
}

void SelectOracle(DisparityVolume* v, const std::vector<double>& p) {
  const PickParams params = ReadPickParams(p.data(), p.size());
  oracle::PickState s;
  s.grid = v->grid;
  s.spare = &v->spare;
  s.M = v->dim1;
  s.N = v->dim2;
  SortVolume(s.grid, s.M, s.N);
  DisparityRange(&s.dmin, &s.dmax, s.grid, s.M, s.N);
  oracle::SelectMatches(s, params.method, params.present, params.iterationLimit,
                        params.rejectionDifference, params.zoneRadius, params.repeatLimit,
                        params.competitorFactor);
}

// Arguments: scene (0 generated 400 x 400, 1 aloe), method (0, 3, or 4:
// method 3 with stereo_match's [3 20 5 0.9]), code
// (0 oracle, 1 new), threads (0: the default, STEREO_THREADS unset).
void Select(benchmark::State& state) {
  const SceneT generated = state.range(0) == 0 ? Generated(400) : SceneT();
  const SceneT* scene = state.range(0) == 0 ? &generated : Aloe();
  if (scene == nullptr) {
    state.SkipWithError("no scene file (selection/bench_scene.m)");
    return;
  }
  const int method = static_cast<int>(state.range(1));
  const bool fresh = state.range(2) == 1;
  if (state.range(3) > 0)
    setenv("STEREO_THREADS", std::to_string(state.range(3)).c_str(), 1);
  else
    unsetenv("STEREO_THREADS");
  const std::vector<double> p = Vector(method, scene->N);
  for (auto _ : state) {
    state.PauseTiming();
    auto* volume = new BenchVolume(*scene, fresh);
    state.ResumeTiming();
    if (fresh)
      SelectNew(&volume->v, p);
    else
      SelectOracle(&volume->v, p);
    state.PauseTiming();
    delete volume;
    state.ResumeTiming();
  }
  unsetenv("STEREO_THREADS");
  state.SetLabel(std::string(state.range(0) == 0 ? "generated" : "aloe") + " method " +
                 (method == 4 ? std::string("3 [3 20 5 0.9]") : std::to_string(method)) +
                 (fresh ? " new" : " oracle") +
                 (state.range(3) > 0 ? " 1 thread" : " default threads"));
  state.counters["hypotheses"] = static_cast<double>(scene->hypotheses.size());
}

void SelectArguments(benchmark::internal::Benchmark* b) {
  for (int scene : {1, 0})
    for (int method : {3, 0})
      for (int threads : {1, 0})
        for (int code : {0, 1}) b->Args({scene, method, code, threads});
}

// Method 3 with stereo_match's zone radius 20 (method argument 4).
void StereoMatchArguments(benchmark::internal::Benchmark* b) {
  for (int scene : {1, 0})
    for (int threads : {1, 0})
      for (int code : {0, 1}) b->Args({scene, 4, code, threads});
}

// Method 4, the semi-global selection ([4 0.1 1 D 0.05]): cubepick's work
// as in Select. Arguments: scene (0 generated 400 x 400, 1 aloe),
// directions D (4 or 8), threads (0: the default, STEREO_THREADS unset).
void SemiGlobal(benchmark::State& state) {
  const SceneT generated = state.range(0) == 0 ? Generated(400) : SceneT();
  const SceneT* scene = state.range(0) == 0 ? &generated : Aloe();
  if (scene == nullptr) {
    state.SkipWithError("no scene file (selection/bench_scene.m)");
    return;
  }
  if (state.range(2) > 0)
    setenv("STEREO_THREADS", std::to_string(state.range(2)).c_str(), 1);
  else
    unsetenv("STEREO_THREADS");
  const std::vector<double> p{4, 0.1, 1, static_cast<double>(state.range(1)), 0.05};
  for (auto _ : state) {
    state.PauseTiming();
    auto* volume = new BenchVolume(*scene, true);
    state.ResumeTiming();
    SelectNew(&volume->v, p);
    state.PauseTiming();
    delete volume;
    state.ResumeTiming();
  }
  unsetenv("STEREO_THREADS");
  state.SetLabel(std::string(state.range(0) == 0 ? "generated" : "aloe") + " method 4, " +
                 std::to_string(state.range(1)) + " directions" +
                 (state.range(2) > 0 ? ", 1 thread" : ", default threads"));
  state.counters["hypotheses"] = static_cast<double>(scene->hypotheses.size());
}

void SemiGlobalArguments(benchmark::internal::Benchmark* b) {
  for (int scene : {1, 0})
    for (int directions : {4, 8})
      for (int threads : {1, 0}) b->Args({scene, directions, threads});
}

// Method 0 on one pixel of n hypotheses of one disparity and one value.
void EqualHypotheses(benchmark::State& state) {
  SceneT scene;
  scene.M = 1;
  scene.N = 1;
  for (int i = 0; i < state.range(0); ++i) scene.hypotheses.push_back({0, 5, 0.5f});
  const std::vector<double> p{0};
  for (auto _ : state) {
    state.PauseTiming();
    auto* volume = new BenchVolume(scene, true);
    state.ResumeTiming();
    SelectNew(&volume->v, p);
    state.PauseTiming();
    delete volume;
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(Select)->Apply(SelectArguments)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Select)->Apply(StereoMatchArguments)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SemiGlobal)->Apply(SemiGlobalArguments)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EqualHypotheses)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Unit(benchmark::kMillisecond)->Complexity();

BENCHMARK_MAIN();
