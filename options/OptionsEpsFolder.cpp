// The options dialog's "&EPS files location..." button: the folder dialog over EpsFolder.

#include <QLineEdit>

#include "workspace/program_state.h"
#include "options/EPSPath.h"
#include "options/Options.h"
#include "options/eps_folder.h"

namespace tarmek {

void TOptionsForm::EPSBtnClick() {
  const EpsFolderHooks& h = eps_folder_hooks_;
  if (!h.dialog || !h.job_folder) return;
  const std::filesystem::path job_folder = h.job_folder();
  h.dialog->SetFolder(EpsDialogFolder(state_, job_folder));
  h.dialog->DirectoryListBox1Change();  // the tree's folder into Edit1, also when it did not move
  if (h.dialog->exec() != QDialog::Accepted) return;
  const EpsFolderOutcome outcome = ApplyEpsFolderName(state_, h.dialog->Edit1->text().toStdString(),
                                                      h.dialog->Folder(), job_folder, UsedModal());
  if (outcome.changed && h.show_location) h.show_location();
  if (outcome.refresh_folders && h.refresh_folders) h.refresh_folders();
}

}  // namespace tarmek
