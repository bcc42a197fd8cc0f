/*
 * Decides when an export run must stop, from times and sizes the caller passes in. It reads no
 * clock of its own, and only the time of the last poll changes as the checks go on.
 */
#include "Export/ExportModelBounds.h"

#include <limits>

namespace Korvane::CadV2::ExportModel {

Bounds::Bounds(double nowMs, std::int32_t budgetMs, std::uint64_t limitBytes, double pollMs)
    : startMs(nowMs),
      deadlineMs(nowMs + budgetMs),
      pollIntervalMs(pollMs),
      lastPollMs(nowMs),
      timeBudgetMs(budgetMs),
      maxBytes(limitBytes) {}

// Both limits are inclusive: a run exactly at its deadline or byte limit goes on.
int Bounds::Check(double nowMs, std::uint64_t estimatedBytes) const {
  if (OverMaxBytes(estimatedBytes)) return kOverMaxBytes;
  if (PastDeadline(nowMs)) return kPastDeadline;
  return kGoOn;
}

bool Bounds::PollDue(double nowMs) {
  // The constructor counts as the first poll. Started at 1000 with an interval of 250, the first
  // poll is due at 1250.
  if (pollIntervalMs > nowMs - lastPollMs) return false;
  lastPollMs = nowMs;
  return true;
}

int Bounds::CheckWithCancel(double nowMs, std::uint64_t estimatedBytes, const std::function<bool()>& cancelled) {
  const int stop = Check(nowMs, estimatedBytes);
  if (stop != kGoOn) return stop;
  // PollDue comes first, so the interval restarts even when no callback is set.
  if (PollDue(nowMs) && cancelled) return cancelled() ? kCancelled : kGoOn;
  return kGoOn;
}

double Bounds::RemainingMs(double nowMs) const {
  const double left = deadlineMs - nowMs;
  return left > 0.0 ? left : 0.0;
}

std::int32_t Bounds::UploadTimeoutMs(double nowMs) const {
  // Held to int32 so that a budget near its top cannot wrap the sum.
  const std::int64_t ms = static_cast<std::int64_t>(RemainingMs(nowMs)) + 120000;
  return ms > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                       : static_cast<std::int32_t>(ms);
}

bool Bounds::PastDeadline(double nowMs) const { return nowMs > deadlineMs; }

bool Bounds::OverMaxBytes(std::uint64_t bytes) const { return bytes > maxBytes; }

std::uint64_t EstimateBytes(std::uint64_t sizeSoFar, std::uint64_t pendingTriangles) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Dividing instead of multiplying keeps the test itself from overflowing. For 1000 bytes and 10
  // triangles the result is 1360.
  if (pendingTriangles > (kMax - sizeSoFar) / 36) return kMax;
  return sizeSoFar + 36 * pendingTriangles;
}

}  // namespace Korvane::CadV2::ExportModel
