#pragma once
// A benchmark measured against an anchor: after the run, BenchMain prints the subject's
// time, the anchor's and their ratio with the goal. Declare one per pair at namespace scope:
//   static const bool kPngPair = RegisterComparison({"BM_OurPng", "BM_LibPng", "PNG encode", "time", 1.5});

#include <string>
#include <vector>

namespace KorvaneBench {

struct Comparison {
  std::string subject;  // benchmark names as registered
  std::string anchor;
  std::string label;
  // "throughput": subject speed / anchor speed, goal is the least acceptable ratio.
  // "time": subject time / anchor time, goal is the most acceptable ratio (0: none).
  // "memory": subject bytes / anchor bytes, of each benchmark's kMemoryCounter counter; goal
  // as for "time".
  std::string measure;
  double goal = 0.0;
};

inline constexpr const char* kMemoryCounter = "memory_bytes";

bool RegisterComparison(Comparison comparison);
const std::vector<Comparison>& Comparisons();

}  // namespace KorvaneBench
