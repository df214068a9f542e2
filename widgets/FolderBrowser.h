#pragma once
// The drive box and directory list pair that the main window and the path dialogs browse folders with.
// Each entry carries its folder's full path as its Qt::UserRole data.

#include <filesystem>

class QComboBox;
class QListWidget;

namespace tarmek {

// Fills the drive box with the local drive roots.
void FillDriveBox(QComboBox* drive_box);

// Shows `folder` (as ListedFolder gives it): the drive box on the root that holds it; the directory list
// with the chain from the root down to the folder, the folder current, then its subfolders, each level
// indented by two blanks.
void ShowFolder(QComboBox* drive_box, QListWidget* directory_list, const std::filesystem::path& folder);

}  // namespace tarmek
