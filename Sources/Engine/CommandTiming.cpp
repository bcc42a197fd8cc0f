/*
 * Measures an action and words the result as one log line. Phases start at -1, the action fills
 * those it reaches, and the destructor adds the total and writes the line, so an early return or
 * an exception still leaves a record. A separate function compares three times to tell whether a
 * command was sent during the previous run.
 */
#include "Engine/CommandTiming.h"

#include <utility>

#include "Foundation/MonotonicClock.h"
#include "Foundation/WireTime.h"
#include "Shell/HostLog.h"

namespace Korvane::CadV2 {

// There are 10000 ticks to a millisecond and the division drops the rest, so 25999 ticks give 2.
std::int64_t MsSince(std::int64_t ticks) { return (MonotonicTicks() - ticks) / 10000; }
std::int64_t WholeMs(double ms) { return static_cast<std::int64_t>(ms); }
std::int64_t MsSinceMono(double startMs) { return WholeMs(MonotonicMs() - startMs); }

CommandTiming::CommandTiming(std::string labelText, std::string id, std::int64_t queuedMs, std::int64_t startTicks)
    : queued(queuedMs), label(std::move(labelText)), commandId(std::move(id)), start(startTicks) {}

CommandTiming::~CommandTiming() {
  // The record never fails its action: a line that cannot be written is lost.
  try {
    // The total must be set before the line is built, because TimingLine reads it from this
    // record. The catch matters as well: an exception leaving a destructor would end the process.
    total = MsSince(start);
    HostLog(TimingLine(label, commandId, *this));
  } catch (...) {
  }
}

// A phase measured at 0 ms still counts as a read, since only negative values mean "not measured".
// With read 0, before -1 and extraReads 2 the result is 3.
std::int32_t CommandTiming::ModelReads() const {
  std::int32_t reads = 0;
  if (read >= 0) reads += 1;
  if (before >= 0) reads += 1;
  if (extraReads > 0) reads += extraReads;
  return reads;
}

std::string DurationText(std::int64_t ms) { return ms < 0 ? std::string("-") : std::to_string(ms) + " ms"; }

std::string TimingLine(const std::string& label, const std::string& commandId, const CommandTiming& record) {
  std::string line = "v2 timing " + label + " " + commandId + ": queued " + DurationText(record.queued) +
                     ", checks " + DurationText(record.checks);
  // The read time is shown as part of the checks, so it is left out when the checks were not
  // measured, though ModelReads still counts it.
  if (record.checks >= 0 && record.read >= 0) line += " (read " + DurationText(record.read) + ")";
  if (record.before >= 0) line += ", before " + DurationText(record.before);
  if (record.parents >= 0) line += ", parents " + DurationText(record.parents);
  if (record.run >= 0) line += ", run " + DurationText(record.run);
  if (record.after >= 0) {
    line += ", after " + DurationText(record.after) + " (" + std::to_string(record.extraReads) +
            (record.extraReads == 1 ? " read)" : " reads)");
  }
  line += ", total " + DurationText(record.total) + "; " + std::to_string(record.ModelReads()) + " model read(s)";
  if (!record.note.empty()) line += "; " + record.note;
  return line;
}

std::string CommandTimingNote(std::int64_t sentAt, const std::string& lastAcceptedId, std::int64_t lastAcceptedAt,
                              std::int64_t lastReceiptAt) {
  // ARCHICAD hands page messages over only after a run returns, so a command sent well
  // before the previous receipt went out was sent while that command ran.
  if (lastAcceptedId.empty() || lastAcceptedAt == 0 || lastReceiptAt == 0) return {};
  // Both bounds are strict. Accepted at 1000000 with the receipt at 3000000, a command sent at
  // 2499999 gets the note and one sent at 2500000 does not. A run of 500000 or less leaves no room
  // between the bounds.
  if (!(sentAt > lastAcceptedAt) || !(sentAt < lastReceiptAt - 500000)) return {};
  return "it was sent at " + FormatRfc3339(sentAt) + " while command " + lastAcceptedId + " ran (" +
         FormatRfc3339(lastAcceptedAt) + " to " + FormatRfc3339(lastReceiptAt) +
         "); ARCHICAD delivers messages only after a run";
}

}  // namespace Korvane::CadV2
