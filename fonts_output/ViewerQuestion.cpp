/*
 * Borrows a path dialog to ask for the viewer: fills its labels, mask, folder and edit field, runs
 * it modally, then lets AcceptGhostViewPath judge the edited text and decide the result.
 */
#include "fonts_output/ViewerQuestion.h"

#include <QLabel>
#include <QLineEdit>

#include "widgets/SlPath.h"
#include "fonts_output/eps_viewer.h"

namespace tarmek {

namespace {

// The label sized to its text and centred across the dialog, in whole pixels.
void SetCentred(QLabel* label, const char* text, int dialog_width) {
  label->setText(QString::fromUtf8(text));
  // Must come before the move, which uses the new width: a 101-pixel label in a 400-pixel dialog
  // lands at x = 149.
  label->adjustSize();
  label->move((dialog_width - label->width()) / 2, label->y());
}

}  // namespace

bool AskGhostViewPath(TScorlasPathForm& form, ProgramState& state, Modal& modal) {
  SetCentred(form.Label1, kGhostViewLabel1, form.width());
  SetCentred(form.Label2, kGhostViewLabel2, form.width());
  form.Label3->clear();
  form.Label4->clear();
  form.SetFileMask(ViewerMask());
  const GhostViewPrompt prompt = GhostViewPromptStart(state);
  form.SetFolder(prompt.folder);
  form.Edit1->setText(QString::fromStdString(prompt.edit_text));
  if (form.exec() != QDialog::Accepted) return false;
  return AcceptGhostViewPath(state, form.Edit1->text().toStdString(), modal);
}

}  // namespace tarmek
