/*
 * Pins the text of two pieces of command timing: the line that lists how long each phase of a
 * command took, and the note that explains a command sent while another was still running. Both
 * are compared as whole strings, so a change of wording, order or unit shows here. The times are
 * set by hand, so no real clock value reaches the expected text.
 */
#include "Engine/CommandTiming.h"

#include <gtest/gtest.h>

#include "Foundation/MonotonicClock.h"
#include "Foundation/WireTime.h"

namespace Korvane::CadV2 {
namespace {

// -1 marks a phase that did not run and 0 one that ran without taking time, which is why "after 0
// ms" still appears in the last row. Model reads are added up from read, before and extraReads:
// read 30, before 25 and one extra give 3. The parents and run phases add none.
TEST(CommandTimingTest, TheLineNamesOnlyThePhasesThatRan) {
  struct Case {
    const char* name;
    std::int64_t checks, read, before, parents, run, after;
    std::int32_t extraReads;
    std::string note;
    std::string expected;
  };
  const Case cases[] = {
      {"refused for expiry", 1, -1, -1, -1, -1, -1, 0, "",
       "v2 timing archicad cmd_1: queued 4 ms, checks 1 ms, total 9 ms; 0 model read(s)"},
      {"snapshot, run, one read after", 2, 30, 25, 3, 100, 28, 1, "",
       "v2 timing archicad cmd_1: queued 4 ms, checks 2 ms (read 30 ms), before 25 ms, parents 3 ms, run 100 ms, "
       "after 28 ms (1 read), total 9 ms; 3 model read(s)"},
      {"second attempt after", 2, 30, 25, 3, 100, 60, 2, "",
       "v2 timing archicad cmd_1: queued 4 ms, checks 2 ms (read 30 ms), before 25 ms, parents 3 ms, run 100 ms, "
       "after 60 ms (2 reads), total 9 ms; 4 model read(s)"},
      {"restore", 5, 40, -1, -1, -1, -1, 0, "",
       "v2 timing archicad cmd_1: queued 4 ms, checks 5 ms (read 40 ms), total 9 ms; 1 model read(s)"},
      {"skipped reads with a note", 1, -1, -1, -1, 7, 0, 0, "stamp 7 same, read skipped",
       "v2 timing archicad cmd_1: queued 4 ms, checks 1 ms, run 7 ms, after 0 ms (0 reads), total 9 ms; 0 model "
       "read(s); stamp 7 same, read skipped"},
  };
  for (const Case& c : cases) {
    CommandTiming timing("archicad", "cmd_1", 4, MonotonicTicks());
    timing.checks = c.checks;
    timing.read = c.read;
    timing.before = c.before;
    timing.parents = c.parents;
    timing.run = c.run;
    timing.after = c.after;
    timing.extraReads = c.extraReads;
    timing.note = c.note;
    // Not the sum of the phases; the line prints the field as given.
    timing.total = 9;
    EXPECT_EQ(TimingLine(timing.label, timing.commandId, timing), c.expected) << c.name;
  }
  EXPECT_EQ(DurationText(-1), "-");
  EXPECT_EQ(DurationText(0), "0 ms");
  // Queued and checks keep their place as a dash when they have no time, unlike the later phases,
  // which are dropped.
  CommandTiming unqueued("query", "cmd_2", -1, MonotonicTicks());
  unqueued.total = 0;
  EXPECT_EQ(TimingLine("query", "cmd_2", unqueued), "v2 timing query cmd_2: queued -, checks -, total 0 ms; 0 model read(s)");
}

TEST(CommandTimingTest, TheNoteForACommandSentWhileTheLastOneRan) {
  const std::int64_t accepted = 1'800'000'000'0000000;
  const std::int64_t receipt = accepted + 20'000'000;  // two seconds later
  // Ten thousand ticks make a millisecond, so the receipt lies 2000 ms after acceptance. A command
  // sent at 1940 ms, 60 ms before the receipt, gets the note; one sent at 1960 ms does not.
  const std::int64_t ms = 10'000;
  EXPECT_EQ(CommandTimingNote(receipt - 40 * ms, "cmd_a", accepted, receipt), "") << "inside the 50 ms margin";
  EXPECT_EQ(CommandTimingNote(receipt - 60 * ms, "cmd_a", accepted, receipt),
            "it was sent at " + FormatRfc3339(receipt - 60 * ms) + " while command cmd_a ran (" +
                FormatRfc3339(accepted) + " to " + FormatRfc3339(receipt) +
                "); ARCHICAD delivers messages only after a run");
  EXPECT_EQ(CommandTimingNote(accepted - 1, "cmd_a", accepted, receipt), "") << "sent before the last was accepted";
  EXPECT_EQ(CommandTimingNote(accepted + ms, "cmd_a", accepted, 0), "") << "no receipt handed over yet";
  EXPECT_EQ(CommandTimingNote(accepted + ms, "", accepted, receipt), "");
}

}  // namespace
}  // namespace Korvane::CadV2
