// The options dialog's "Load options from PRINT.SCR" button: the job's PRINT.SCR read into the
// SCORLAS controls, change by change, with the reactions that the user's changes have.

#include "workspace/program_state.h"
#include "options/Options.h"
#include "options/print_scr.h"
#include "platform/modal.h"

namespace tarmek {

void TOptionsForm::bLoadOptionsClick() {
  const PrintScrRead read = ReadPrintScr(PrintScrFile(PrintScrFolder(state_.eps_folder, state_.program_folder)));
  switch (read.status) {
    case PrintScrRead::Status::kNotFound:
      UsedModal().Message(MessageKind::Plain, read.message);
      return;
    case PrintScrRead::Status::kUnreadable:
      UsedModal().Message(MessageKind::Error, read.message);
      return;
    case PrintScrRead::Status::kOk:
      break;
  }
  ApplyPrintScrChanges(read.changes, set_);
  ShowOptions();
  for (const std::string& skipped : read.skipped) UsedModal().Message(MessageKind::Warning, skipped);
}

}  // namespace tarmek
