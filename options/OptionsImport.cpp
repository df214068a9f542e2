// The options dialog's "Load options from PRINT.SCR" button: the job's PRINT.SCR read into the
// SCORLAS controls, change by change, with the controls' reactions running as for the user's changes.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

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
  for (const PrintScrChange& change : read.changes) ApplyImportChange(change);
  for (const std::string& skipped : read.skipped) UsedModal().Message(MessageKind::Warning, skipped);
}

void TOptionsForm::ApplyImportChange(const PrintScrChange& change) {
  using Control = PrintScrChange::Control;
  auto set_text = [&](QLineEdit* edit) { edit->setText(QString::fromStdString(change.text)); };
  switch (change.control) {
    case Control::kScorlasOptionsOn:
      CBDefaults->setChecked(false);  // runs CBDefaultsClick when it was on
      CBDefaultsClick();              // with CBDefaults off it enables the SCORLAS controls, and empties nothing
      break;
    case Control::kFreeze: CBFreeze->setChecked(true); break;
    case Control::kMirror: CBMirror->setChecked(true); break;
    case Control::kRotate: CBRotate->setChecked(true); break;
    case Control::kSetStroke: CBSetStroke->setChecked(true); break;
    case Control::kHeaderFooter: SetHeaderFooterMode(change.number); break;
    case Control::kProject: set_text(EdProject); break;
    case Control::kFromTop: set_text(EdFromTop); break;
    case Control::kFromBottom: set_text(EdFromBottom); break;
    case Control::kLineWidth: set_text(EdLineWidth); break;
    case Control::kOffsets1: set_text(EdOffsets1); break;  // runs EdOffsets1Change when it changes
    case Control::kOffsets2: set_text(EdOffsets2); break;
    case Control::kPaper: ComboPaper->setCurrentIndex(change.number); break;
    case Control::kResolution: set_text(EdResolution); break;
    case Control::kSize: set_text(EdSize); break;
  }
}

}  // namespace tarmek
