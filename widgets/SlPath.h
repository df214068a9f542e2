#pragma once
// TScorlasPathForm: asks for a program's path and file name (SCORLAS, or the viewer). The user types
// the path into Edit1 or browses to the program and double-clicks it.

#include <QDialog>
#include <filesystem>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace tarmek {

// The texts of the SCORLAS question (the viewer's question puts its own into the labels).
inline constexpr const char* kScorlasLabel1 = "Enter path+filename for SCORLAS.EXE";
inline constexpr const char* kScorlasLabel2 = "(e.g. /opt/score/SCORLAS.EXE)";
inline constexpr const char* kScorlasLabel3 = "OR";
inline constexpr const char* kScorlasLabel4 = "path+filename for SCORLAS4.EXE (e.g. /opt/score4/SCORLAS4.EXE)";

class TScorlasPathForm : public QDialog {
  Q_OBJECT

 public:
  explicit TScorlasPathForm(QWidget* parent = nullptr);

  // The folder of DirectoryListBox1; the drive box and the file list follow it.
  std::filesystem::path Folder() const { return folder_; }
  void SetFolder(const std::filesystem::path& folder);
  // The mask of FileListBox1 ("*.exe" until changed); the list is read anew with it.
  void SetFileMask(const std::string& mask);
  // Puts the SCORLAS question's texts and mask back (after the viewer's question used the dialog).
  void ShowScorlasTexts();

  // Handlers.
  void Edit1Change();
  bool Edit1KeyPress(QChar key);  // true when the key was swallowed
  void FileListBox1DblClick();

  // Controls.
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QComboBox* DriveComboBox1;
  QListWidget* DirectoryListBox1;
  QListWidget* FileListBox1;
  QComboBox* FilterComboBox1;
  QLineEdit* Edit1;
  QPushButton* BtnOk;
  QPushButton* BtnExit;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void SetScorlasLabels();
  // Puts the full path of the listed file `it` into Edit1 (nothing for none).
  void TakeListedFile(QListWidgetItem* it);
  void FillFileList();
  // Opens the folder of the directory list's entry `item` (activation, or Enter in the list).
  void OpenListedFolder(QListWidgetItem* item);

  std::filesystem::path folder_;
  std::string mask_;
};

}  // namespace tarmek
