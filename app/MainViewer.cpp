// The viewer on the main window: its question and the EPS menu's "Preview".

#include <QListWidget>

#include "app/Main.h"
#include "fonts_output/ViewerQuestion.h"
#include "fonts_output/eps_viewer.h"
#include "platform/viewer_launcher.h"

namespace tarmek {

bool TMainForm::AskGhostViewPath() {
  if (!scorlas_path_form_) return false;
  return tarmek::AskGhostViewPath(*scorlas_path_form_, state_, modal_);
}

void TMainForm::PMIViewInGhostscriptClick() {
  QListWidgetItem* current = FileListBox1->currentItem();
  if (!current) return;
  PosixViewerLauncher launcher;
  PreviewEpsFile(state_, job_folder_ / current->text().toStdString(), [this] { return AskGhostViewPath(); },
                 launcher);
}

}  // namespace tarmek
