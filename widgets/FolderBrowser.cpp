/*
 * Fills a drive box with the local roots, and a list with one folder's ancestors and subfolders.
 * FillDriveBox has to run before ShowFolder, which reads the roots back from the box to select the
 * right one.
 */
#include "widgets/FolderBrowser.h"

#include <QComboBox>
#include <QListWidget>
#include <string>
#include <vector>

#include "workspace/folder_listing.h"
#include "platform/local_filesystem.h"

namespace tarmek {
namespace fs = std::filesystem;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

void AddFolder(QListWidget* list, int depth, const QString& name, const fs::path& folder) {
  // Passing the list as parent appends the item and makes the list its owner.
  auto* it = new QListWidgetItem(QString(depth * 2, QLatin1Char(' ')) + name, list);
  it->setData(Qt::UserRole, Q(folder.string()));
}

}  // namespace

void FillDriveBox(QComboBox* drive_box) {
  drive_box->clear();
  for (const std::string& root : LocalDriveRoots()) drive_box->addItem(Q(root), Q(root));
}

void ShowFolder(QComboBox* drive_box, QListWidget* directory_list, const fs::path& folder) {
  std::vector<std::string> roots;
  for (int i = 0; i < drive_box->count(); ++i) roots.push_back(drive_box->itemData(i).toString().toStdString());
  drive_box->setCurrentIndex(DriveRootIndex(roots, folder));

  directory_list->clear();
  const std::vector<fs::path> chain = FolderChain(folder);
  int depth = 0;
  // A root has an empty filename, so it is shown by its whole path.
  for (const fs::path& p : chain)
    AddFolder(directory_list, depth++, Q(p == p.root_path() ? p.string() : p.filename().string()), p);
  // The chain ends with the folder itself: three entries select row 2.
  directory_list->setCurrentRow(static_cast<int>(chain.size()) - 1);
  for (const fs::path& p : Subfolders(folder)) AddFolder(directory_list, depth, Q(p.filename().string()), p);
}

}  // namespace tarmek
