#pragma once
// One "v2 timing" line per protocol 2.1 action: the record lives on the action's stack, the
// action fills its phases, and the destructor writes the line however the action ends.
// Also the note that refuses a command the page sent while the previous one still ran.
// Main thread.

#include <cstdint>
#include <string>

namespace Korvane::CadV2 {

struct CommandTiming {
  CommandTiming(std::string label, std::string commandId, std::int64_t queued, std::int64_t start);
  ~CommandTiming();
  CommandTiming(const CommandTiming&) = delete;
  CommandTiming& operator=(const CommandTiming&) = delete;

  std::int32_t ModelReads() const;

  // Whole milliseconds; -1 = not measured.
  std::int64_t queued = -1;
  std::int64_t checks = -1;
  std::int64_t read = -1;
  std::int64_t before = -1;
  std::int64_t parents = -1;
  std::int64_t run = -1;
  std::int64_t after = -1;
  std::int32_t extraReads = 0;
  std::int64_t total = -1;
  std::string note;
  std::string label;
  std::string commandId;
  std::int64_t start = 0;  // monotonic ticks when the action started
};

std::string DurationText(std::int64_t ms);
std::string TimingLine(const std::string& label, const std::string& commandId, const CommandTiming& record);

// Non-empty when a command was sent while the previously accepted one was still running.
std::string CommandTimingNote(std::int64_t sentAt, const std::string& lastAcceptedId, std::int64_t lastAcceptedAt,
                              std::int64_t lastReceiptAt);

// Whole milliseconds since a reading of MonotonicTicks.
std::int64_t MsSince(std::int64_t ticks);
// Milliseconds cut to whole ones, and whole milliseconds since a reading of MonotonicMs.
std::int64_t WholeMs(double ms);
std::int64_t MsSinceMono(double startMs);

}  // namespace Korvane::CadV2
