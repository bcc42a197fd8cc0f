// The .glb writer on a smooth height field of shared corners: filling a GlbBuilder with
// 1,000,000 and with 10,000,000 triangles, building and writing the file, against a copy
// of the same output into fresh memory (what merely producing those bytes costs).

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

// Corner (i, j) of the grid: a position on a gentle wave and its analytic normal, so every
// triangle that shares the corner hands the builder the same bits.
struct Grid {
  std::int32_t rows = 0;
  std::vector<double> positions;  // 3 per corner
  std::vector<double> normals;    // 3 per corner

  const double* Position(std::int32_t i, std::int32_t j) const { return &positions[3 * Corner(i, j)]; }
  const double* Normal(std::int32_t i, std::int32_t j) const { return &normals[3 * Corner(i, j)]; }
  static std::size_t Corner(std::int32_t i, std::int32_t j) { return std::size_t(j) * (kColumns + 1) + std::size_t(i); }
};

const Grid& GridOf(std::int64_t triangles) {
  static std::map<std::int64_t, Grid> cache;
  Grid& grid = cache[triangles];
  if (grid.rows == 0) {
    grid.rows = static_cast<std::int32_t>(triangles / (2 * kColumns));
    const std::size_t corners = std::size_t(kColumns + 1) * std::size_t(grid.rows + 1);
    grid.positions.resize(3 * corners);
    grid.normals.resize(3 * corners);
    for (std::int32_t j = 0; j <= grid.rows; ++j) {
      for (std::int32_t i = 0; i <= kColumns; ++i) {
        const double x = 0.25 * i, y = 0.25 * j;
        const double z = 0.5 * std::sin(0.1 * x) * std::cos(0.07 * y);
        const double dzdx = 0.05 * std::cos(0.1 * x) * std::cos(0.07 * y);
        const double dzdy = -0.035 * std::sin(0.1 * x) * std::sin(0.07 * y);
        double* p = &grid.positions[3 * Grid::Corner(i, j)];
        double* n = &grid.normals[3 * Grid::Corner(i, j)];
        p[0] = x, p[1] = y, p[2] = z;
        n[0] = -dzdx, n[1] = -dzdy, n[2] = 1.0;
      }
    }
  }
  return grid;
}

// As the model walk hands over an element: the mesh's size announced, then its triangles
// a row at a time, each corner pointing at the caller's own values.
std::vector<std::uint8_t> BuildGrid(const Grid& grid) {
  Korvane::GlbBuilder builder;
  Korvane::GlbMaterial look;
  look.name = "terrain";
  const std::int32_t material = builder.AddMaterial(look);
  builder.Reserve(material, std::uint64_t(2) * kColumns * std::uint64_t(grid.rows));
  const double uv[2] = {0.0, 0.0};
  std::vector<Korvane::GlbTriangle> row(2 * kColumns);
  for (std::int32_t j = 0; j < grid.rows; ++j) {
    for (std::int32_t i = 0; i < kColumns; ++i) {
      row[2 * i] = {material,
                    {grid.Position(i, j), grid.Position(i + 1, j), grid.Position(i + 1, j + 1)},
                    {grid.Normal(i, j), grid.Normal(i + 1, j), grid.Normal(i + 1, j + 1)},
                    {uv, uv, uv}};
      row[2 * i + 1] = {material,
                        {grid.Position(i, j), grid.Position(i + 1, j + 1), grid.Position(i, j + 1)},
                        {grid.Normal(i, j), grid.Normal(i + 1, j + 1), grid.Normal(i, j + 1)},
                        {uv, uv, uv}};
    }
    builder.AddTriangles(row, nullptr);
  }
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

BENCHMARK(BM_GlbBuild1M)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GlbMemcpy1M)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GlbBuild10M)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

const bool kComparisons[] = {
    RegisterComparison({"BM_GlbBuild1M", "BM_GlbMemcpy1M", "GlbBuilder fill+Build, 1M triangles", "time", 25.0}),
    // Ten times the triangles in at most ten times the time, with a tenth of slack.
    RegisterComparison({"BM_GlbBuild10M", "BM_GlbBuild1M", "GlbBuilder 10M vs 1M triangles", "time", 11.0}),
};

}  // namespace
