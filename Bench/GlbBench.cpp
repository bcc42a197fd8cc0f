// The .glb writer on a smooth height field of shared corners: filling a GlbBuilder with
// 1,000,000 and with 10,000,000 triangles, building and writing the file, against a copy
// of the same output into fresh memory (what merely producing those bytes costs), at both
// sizes.

#include "Bench/Comparison.h"
#include "Export/GlbBuilder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace KorvaneBench;

constexpr std::int32_t kColumns = 1000;  // quads along x; rows follow from the triangle count
constexpr std::int32_t kMaterial = 0;     // the builder's one material

// Corner (i, j) of the grid: a position on a gentle wave and its analytic normal, one
// corner for every triangle around it, as the model walk hands a smooth body's corners;
// two triangles a grid square, naming their corners.
struct Grid {
  std::int32_t rows = 0;
  std::vector<Korvane::GlbCorner> corners;
  std::vector<Korvane::GlbMeshTriangle> triangles;

  static std::uint32_t Corner(std::int32_t i, std::int32_t j) {
    return static_cast<std::uint32_t>(std::size_t(j) * (kColumns + 1) + std::size_t(i));
  }
};

const Grid& GridOf(std::int64_t triangles) {
  static std::map<std::int64_t, Grid> cache;
  Grid& grid = cache[triangles];
  if (grid.rows == 0) {
    grid.rows = static_cast<std::int32_t>(triangles / (2 * kColumns));
    grid.corners.resize(std::size_t(kColumns + 1) * std::size_t(grid.rows + 1));
    for (std::int32_t j = 0; j <= grid.rows; ++j) {
      for (std::int32_t i = 0; i <= kColumns; ++i) {
        const double x = 0.25 * i, y = 0.25 * j;
        const double z = 0.5 * std::sin(0.1 * x) * std::cos(0.07 * y);
        const double dzdx = 0.05 * std::cos(0.1 * x) * std::cos(0.07 * y);
        const double dzdy = -0.035 * std::sin(0.1 * x) * std::sin(0.07 * y);
        grid.corners[Grid::Corner(i, j)] = {{x, y, z}, {-dzdx, -dzdy, 1.0}, {0.0, 0.0}};
      }
    }
    grid.triangles.reserve(std::size_t(2) * kColumns * std::size_t(grid.rows));
    for (std::int32_t j = 0; j < grid.rows; ++j) {
      for (std::int32_t i = 0; i < kColumns; ++i) {
        grid.triangles.push_back({kMaterial, {Grid::Corner(i, j), Grid::Corner(i + 1, j), Grid::Corner(i + 1, j + 1)}});
        grid.triangles.push_back({kMaterial, {Grid::Corner(i, j), Grid::Corner(i + 1, j + 1), Grid::Corner(i, j + 1)}});
      }
    }
  }
  return grid;
}

// As the model walk hands over an element: the mesh's size announced, then the mesh, its
// pending lists kept from element to element as the walk keeps them.
std::vector<std::uint8_t> BuildGrid(const Grid& grid) {
  Korvane::GlbBuilder builder;
  Korvane::GlbMaterial look;
  look.name = "terrain";
  if (builder.AddMaterial(look) != kMaterial) return {};
  builder.Reserve(kMaterial, grid.triangles.size());
  builder.AddMesh(grid.corners, grid.triangles, nullptr);
  std::vector<std::uint8_t> out;
  Korvane::GlbStats stats;
  std::string error;
  if (!builder.Build("bench", out, stats, error)) out.clear();
  return out;
}

const std::vector<std::uint8_t>& GlbOf(std::int64_t triangles) {
  static std::map<std::int64_t, std::vector<std::uint8_t>> cache;
  std::vector<std::uint8_t>& glb = cache[triangles];
  if (glb.empty()) glb = BuildGrid(GridOf(triangles));
  return glb;
}

void BM_GlbBuild(benchmark::State& state) {
  const Grid& grid = GridOf(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::vector<std::uint8_t> glb = BuildGrid(grid);
    if (glb.empty()) state.SkipWithError("the build failed");
    bytes = glb.size();
    benchmark::DoNotOptimize(glb.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["ns_per_triangle"] = benchmark::Counter(
      double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The output copied into a vector of its own, allocated for each copy as the build's is.
void BM_GlbMemcpy(benchmark::State& state) {
  const std::vector<std::uint8_t>& glb = GlbOf(state.range(0));
  for (auto _ : state) {
    std::vector<std::uint8_t> copy(glb.begin(), glb.end());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * glb.size()));
}

void BM_GlbBuild1M(benchmark::State& state) { BM_GlbBuild(state); }
void BM_GlbBuild10M(benchmark::State& state) { BM_GlbBuild(state); }
void BM_GlbMemcpy1M(benchmark::State& state) { BM_GlbMemcpy(state); }
void BM_GlbMemcpy10M(benchmark::State& state) { BM_GlbMemcpy(state); }

BENCHMARK(BM_GlbBuild1M)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GlbMemcpy1M)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GlbBuild10M)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_GlbMemcpy10M)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime();

const bool kComparisons[] = {
    RegisterComparison({"BM_GlbBuild1M", "BM_GlbMemcpy1M", "GlbBuilder fill+Build, 1M triangles", "time", 25.0}),
    // Ten times the triangles in at most ten times the time, with a tenth of slack.
    RegisterComparison({"BM_GlbBuild10M", "BM_GlbBuild1M", "GlbBuilder 10M vs 1M triangles", "time", 11.0}),
    // No goal: how far this machine's own copy of the output departs from linear between the
    // two sizes, beside the builder's ratio above.
    RegisterComparison({"BM_GlbMemcpy10M", "BM_GlbMemcpy1M", "memcpy of the output, 10M vs 1M", "time", 0.0}),
};

}  // namespace
