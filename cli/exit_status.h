#pragma once
// How a command-line run ends, and its exit status, from what the run left once it has returned.

#include <optional>

#include "cli/cli_args.h"
#include "conversion/batch_run.h"
#include "repair/repair_pass.h"

namespace tarmek::cli {

// What the end of a run is decided by.
struct RunFacts {
  JobKind command = JobKind::kConvert;
  RunResult result = RunResult::kNotStarted;
  bool timed_out = false;    // SCORLAS was ended at its deadline (of the run, or of the group that failed)
  int messages_shown = 0;    // message lines written, of the run and every group
  int warnings_shown = 0;    // of which warning boxes
  int print_failures = 0;    // delivered files that --print could not print
  bool pdf_failed = false;   // --pdf could not make the PDF of every delivered file
  std::optional<RepairOutcome> pass_outcome;  // how the repair pass ended, when it ran
};

enum class RunEnding {
  kTimedOut,           // the timeout's line; nothing counts as delivered
  kDelivered,          // the files went to the output folder
  kEndedWithMessage,   // ended before the delivery, after a message
  kNoEpsWritten,       // a conversion whose SCORLAS wrote no SCORE EPS file
  kNothingToDo,        // no SCORE file to convert, or no SCORE EPS file to repair
};

// The ending, in that order of precedence.
RunEnding EndingOf(const RunFacts& facts);

// kExitOk for a delivery without a warning, a failed print or a failed PDF, and for a run with nothing
// to do; kExitFailed for every other ending.
int ExitStatus(const RunFacts& facts);

}  // namespace tarmek::cli
