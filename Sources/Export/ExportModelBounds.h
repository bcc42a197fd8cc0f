#pragma once
// The time and size budget of one export_model run and its stop decision, and the size
// estimate used while walking. Pure values; any thread, no lock.

#include <cstdint>
#include <functional>

namespace Korvane::CadV2::ExportModel {

// Stop codes; the same values as Korvane::ModelExportStop.
inline constexpr int kGoOn = 0;
inline constexpr int kPastDeadline = 1;
inline constexpr int kOverMaxBytes = 2;
inline constexpr int kCancelled = 3;

// One per run, copied by value into the worker. Times are monotonic milliseconds.
struct Bounds {
  double startMs = 0.0;
  double deadlineMs = 0.0;
  double pollIntervalMs = 0.0;
  double lastPollMs = 0.0;
  std::int32_t timeBudgetMs = 0;
  std::uint64_t maxBytes = 0;

  Bounds() = default;
  Bounds(double nowMs, std::int32_t budgetMs, std::uint64_t limitBytes, double pollMs);

  // Size is tested before time: 2 over maxBytes, else 1 past the deadline, else 0.
  int Check(double nowMs, std::uint64_t estimatedBytes) const;
  // True at most once per poll interval; records the time of the ask.
  bool PollDue(double nowMs);
  // Check, then, when a poll is due and the callback is set, 3 if it answers true.
  int CheckWithCancel(double nowMs, std::uint64_t estimatedBytes, const std::function<bool()>& cancelled);
  double RemainingMs(double nowMs) const;
  // The upload may run up to two minutes past the command's budget.
  std::int32_t UploadTimeoutMs(double nowMs) const;
  bool PastDeadline(double nowMs) const;
  bool OverMaxBytes(std::uint64_t bytes) const;
};

// sizeSoFar + 36 bytes per pending triangle, saturating at the largest uint64.
std::uint64_t EstimateBytes(std::uint64_t sizeSoFar, std::uint64_t pendingTriangles);

}  // namespace Korvane::CadV2::ExportModel
