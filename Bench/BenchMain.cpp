// Runs every registered benchmark, then prints each declared comparison with its ratio.

#include "Bench/Comparison.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <malloc.h>

namespace KorvaneBench {

namespace {
std::vector<Comparison>& Registry() {
  static std::vector<Comparison> registry;
  return registry;
}
}  // namespace

bool RegisterComparison(Comparison comparison) {
  Registry().push_back(std::move(comparison));
  return true;
}

const std::vector<Comparison>& Comparisons() { return Registry(); }

namespace {

// Keeps the real time per iteration (in seconds) of each benchmark as it is reported.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      // With --benchmark_repetitions the fastest repetition stands for the benchmark.
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      const auto [entry, fresh] = times_.emplace(run.run_name.function_name, seconds);
      if (!fresh && seconds < entry->second) entry->second = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  const std::map<std::string, double>& Times() const { return times_; }

 private:
  std::map<std::string, double> times_;
};

void PrintSummary(const std::map<std::string, double>& times) {
  std::printf("\n%-34s %12s %12s %9s %s\n", "comparison", "subject ms", "anchor ms", "ratio", "goal");
  for (const Comparison& c : Comparisons()) {
    const auto subject = times.find(c.subject);
    const auto anchor = times.find(c.anchor);
    if (subject == times.end() || anchor == times.end()) continue;  // filtered out of this run
    const double s = subject->second * 1e3;
    const double a = anchor->second * 1e3;
    const bool throughput = c.measure == "throughput";
    const double ratio = throughput ? a / s : s / a;
    std::string verdict;
    if (c.goal > 0) {
      const bool met = throughput ? ratio >= c.goal : ratio <= c.goal;
      char goalText[64];
      std::snprintf(goalText, sizeof(goalText), "%s %.2fx %s", throughput ? ">=" : "<=", c.goal, met ? "met" : "MISSED");
      verdict = goalText;
    }
    std::printf("%-34s %12.3f %12.3f %8.2fx %s (%s of %s)\n", c.label.c_str(), s, a, ratio, verdict.c_str(),
                throughput ? "speed" : "time", c.anchor.c_str());
  }
}

}  // namespace
}  // namespace KorvaneBench

int main(int argc, char** argv) {
  // A long-running host keeps its heap warm: freed pages stay with the process instead of
  // going back to the system after every parse, for every contender alike.
  // KORVANE_BENCH_DEFAULT_HEAP=1 keeps the C library's default (trimming) policy instead.
  const char* defaultHeap = std::getenv("KORVANE_BENCH_DEFAULT_HEAP");
  const bool warmHeap = defaultHeap == nullptr || std::strcmp(defaultHeap, "1") != 0;
  if (warmHeap) {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
  }
  std::printf("heap: %s\n", warmHeap ? "warm (freed pages kept by the process)" : "C library default (trimmed after frees)");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  KorvaneBench::CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  KorvaneBench::PrintSummary(reporter.Times());
  return 0;
}
