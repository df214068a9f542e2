#include "app/MainEpsFolder.h"

#include <QLabel>

#include "widgets/FolderBrowser.h"
#include "app/Main.h"
#include "workspace/file_list.h"

namespace tarmek {

TOptionsForm::EpsFolderHooks MainEpsFolderHooks(TMainForm& main, TEPSPathForm* dialog) {
  TMainForm* m = &main;
  return {dialog, [m] { return m->JobFolder(); },
          [m] { m->LbWorkPath->setText(QString::fromStdString(EpsLocationCaption(m->State().eps_folder))); },
          // The folder list only, so that a new folder shows; the file list keeps its selection.
          [m] { ShowFolder(m->DriveComboBox1, m->DirectoryListBox1, m->JobFolder()); }};
}

}  // namespace tarmek
