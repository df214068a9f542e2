#include "cli/exit_status.h"

namespace tarmek::cli {

RunEnding EndingOf(const RunFacts& facts) {
  if (facts.timed_out) return RunEnding::kTimedOut;
  if (facts.result == RunResult::kDelivered) return RunEnding::kDelivered;
  if (facts.messages_shown > 0) return RunEnding::kEndedWithMessage;
  // SCORLAS ended its job without an EPS file: the window ends such a run without a word.
  if (facts.command == JobKind::kConvert && facts.pass_outcome == RepairOutcome::kNothingFound)
    return RunEnding::kNoEpsWritten;
  return RunEnding::kNothingToDo;
}

int ExitStatus(const RunFacts& facts) {
  switch (EndingOf(facts)) {
    case RunEnding::kDelivered:
      return facts.warnings_shown > 0 || facts.print_failures > 0 || facts.pdf_failed ? kExitFailed : kExitOk;
    case RunEnding::kNothingToDo: return kExitOk;
    case RunEnding::kTimedOut:
    case RunEnding::kEndedWithMessage:
    case RunEnding::kNoEpsWritten: return kExitFailed;
  }
  return kExitFailed;
}

}  // namespace tarmek::cli
