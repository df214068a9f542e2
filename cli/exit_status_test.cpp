// The end of a command-line run and its exit status, decided from what the run left.

#include "cli/exit_status.h"

#include <gtest/gtest.h>

#include <string>

namespace tarmek::cli {
namespace {

// Checks EndingOf and ExitStatus against one table, where a row holds the facts of a run with the
// ending and the status they must give. Facts builds a base run and With returns a changed copy,
// so a row shows just the facts that matter to it. Rows that combine two facts pin which one takes
// precedence.
struct EndCase {
  const char* name;
  RunFacts facts;
  RunEnding ending;
  int status;
};

// Fields not set here keep the defaults of RunFacts: no timeout, zero counts, no failed PDF, and
// an empty pass_outcome, which EndingOf does not treat as kNothingFound.
RunFacts Facts(JobKind command, RunResult result) {
  RunFacts f;
  f.command = command;
  f.result = result;
  return f;
}

// Takes the facts by value, so a base shared by several rows stays unchanged; a template because
// every lambda has a type of its own.
template <class Change>
RunFacts With(RunFacts f, Change change) {
  change(f);
  return f;
}

TEST(ExitStatus, FollowsTheEndingOfTheRun) {
  const RunFacts delivered = Facts(JobKind::kConvert, RunResult::kDelivered);
  // Unchanged, this base falls through to kNothingToDo; messages_shown = 2 turns it into
  // kEndedWithMessage.
  const RunFacts ended = Facts(JobKind::kConvert, RunResult::kEndedEarly);
  const EndCase cases[] = {
      {"delivered cleanly", delivered, RunEnding::kDelivered, kExitOk},
      {"delivered after a warning", With(delivered, [](RunFacts& f) { f.messages_shown = f.warnings_shown = 1; }),
       RunEnding::kDelivered, kExitFailed},
      {"delivered after a plain message only", With(delivered, [](RunFacts& f) { f.messages_shown = 1; }),
       RunEnding::kDelivered, kExitOk},
      {"delivered, a file not printed", With(delivered, [](RunFacts& f) { f.print_failures = 1; }),
       RunEnding::kDelivered, kExitFailed},
      {"delivered, a PDF not made", With(delivered, [](RunFacts& f) { f.pdf_failed = true; }), RunEnding::kDelivered,
       kExitFailed},
      {"timed out wins over a delivery", With(delivered, [](RunFacts& f) { f.timed_out = true; }),
       RunEnding::kTimedOut, kExitFailed},
      {"timed out without messages", With(ended, [](RunFacts& f) { f.timed_out = true; }), RunEnding::kTimedOut,
       kExitFailed},
      {"ended with a message", With(ended, [](RunFacts& f) { f.messages_shown = 2; }), RunEnding::kEndedWithMessage,
       kExitFailed},
      {"not started, with a message",
       With(Facts(JobKind::kConvert, RunResult::kNotStarted), [](RunFacts& f) { f.messages_shown = 1; }),
       RunEnding::kEndedWithMessage, kExitFailed},
      {"SCORLAS wrote no EPS file",
       With(ended, [](RunFacts& f) { f.pass_outcome = RepairOutcome::kNothingFound; }), RunEnding::kNoEpsWritten,
       kExitFailed},
      {"a message wins over no EPS file",
       With(ended, [](RunFacts& f) { f.pass_outcome = RepairOutcome::kNothingFound; f.messages_shown = 1; }),
       RunEnding::kEndedWithMessage, kExitFailed},
      {"repair finds no SCORE EPS file",
       With(Facts(JobKind::kRepair, RunResult::kEndedEarly),
            [](RunFacts& f) { f.pass_outcome = RepairOutcome::kNothingFound; }),
       RunEnding::kNothingToDo, kExitOk},
      {"no SCORE file to convert", Facts(JobKind::kConvert, RunResult::kNotStarted), RunEnding::kNothingToDo,
       kExitOk},
      {"conversion ended early without a word", ended, RunEnding::kNothingToDo, kExitOk},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The status alone cannot tell endings apart: kTimedOut, kEndedWithMessage and kNoEpsWritten
    // all give kExitFailed, as does a delivery with a warning.
    EXPECT_EQ(EndingOf(c.facts), c.ending);
    EXPECT_EQ(ExitStatus(c.facts), c.status);
  }
}

}  // namespace
}  // namespace tarmek::cli
