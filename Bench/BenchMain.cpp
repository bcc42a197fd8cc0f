// Runs every registered benchmark twice, under the C library's default heap (the one the
// add-on gets in the host) and then under a heap that keeps freed pages, and prints each
// declared comparison with its ratio after each pass.

#include "Bench/Comparison.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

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

// Keeps the least real time per iteration (in seconds) and the least "memory_bytes" counter
// of each benchmark as it is reported: with --benchmark_repetitions the best repetition
// stands for the benchmark.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      const std::string& name = run.run_name.function_name;
      KeepLeast(times_, name, run.real_accumulated_time / static_cast<double>(run.iterations));
      const auto memory = run.counters.find(kMemoryCounter);
      if (memory != run.counters.end()) KeepLeast(memories_, name, memory->second.value);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  const std::map<std::string, double>& Times() const { return times_; }
  const std::map<std::string, double>& Memories() const { return memories_; }

 private:
  static void KeepLeast(std::map<std::string, double>& into, const std::string& name, double value) {
    const auto [entry, fresh] = into.emplace(name, value);
    if (!fresh && value < entry->second) entry->second = value;
  }

  std::map<std::string, double> times_;
  std::map<std::string, double> memories_;
};

void PrintSummary(const CollectingReporter& reporter) {
  std::printf("\n%-40s %14s %14s %9s %s\n", "comparison", "subject", "anchor", "ratio", "goal");
  for (const Comparison& c : Comparisons()) {
    const bool memory = c.measure == "memory";
    const std::map<std::string, double>& figures = memory ? reporter.Memories() : reporter.Times();
    const auto subject = figures.find(c.subject);
    const auto anchor = figures.find(c.anchor);
    if (subject == figures.end() || anchor == figures.end()) continue;  // filtered out of this run
    const bool mebibytes = anchor->second >= (1 << 20);
    const double scale = !memory ? 1e3 : mebibytes ? 1.0 / (1 << 20) : 1.0 / (1 << 10);
    const char* unit = !memory ? "ms" : mebibytes ? "MiB" : "KiB";
    const double s = subject->second * scale;
    const double a = anchor->second * scale;
    const bool throughput = c.measure == "throughput";
    const double ratio = throughput ? a / s : s / a;
    std::string verdict;
    if (c.goal > 0) {
      const bool met = throughput ? ratio >= c.goal : ratio <= c.goal;
      char goalText[64];
      std::snprintf(goalText, sizeof(goalText), "%s %.2fx %s", throughput ? ">=" : "<=", c.goal, met ? "met" : "MISSED");
      verdict = goalText;
    }
    std::printf("%-40s %10.3f %-3s %10.3f %-3s %8.2fx %s (%s of %s)\n", c.label.c_str(), s, unit, a, unit, ratio,
                verdict.c_str(), throughput ? "speed" : c.measure.c_str(), c.anchor.c_str());
  }
}

void RunPass(const char* heap) {
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("\nheap: %s; load average %.2f %.2f %.2f on %ld processors\n", heap, load[0], load[1], load[2],
              sysconf(_SC_NPROCESSORS_ONLN));
  std::fflush(stdout);
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(reporter);
  std::fflush(stdout);
}

}  // namespace
}  // namespace KorvaneBench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  KorvaneBench::RunPass("C library default (freed pages go back to the system)");
  // A long-running process may keep its heap warm: freed pages stay with it instead of going
  // back to the system after every parse, for every contender alike. The add-on never sets
  // this in the host, so only the first pass's figures count for its goals.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  KorvaneBench::RunPass("retained (freed pages kept by the process)");
  benchmark::Shutdown();
  return 0;
}
