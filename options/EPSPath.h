#pragma once
// TEPSPathForm: chooses the folder that receives the EPS files. The name is typed into Edit1 or taken
// from the folder list; the file list beside it shows, for information only, what the folder holds.

#include <QDialog>
#include <filesystem>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tarmek {

class Modal;

class TEPSPathForm : public QDialog {
  Q_OBJECT

 public:
  explicit TEPSPathForm(QWidget* parent = nullptr);

  // The beep of Edit1's key filter goes through `modal`; without one the dialog beeps itself.
  void SetModal(Modal* modal) { modal_ = modal; }

  // The folder of DirectoryListBox1; the drive box and the file list follow it.
  std::filesystem::path Folder() const { return folder_; }
  // Points DirectoryListBox1 at `folder`; a change of its folder runs DirectoryListBox1Change.
  void SetFolder(const std::filesystem::path& folder);

  // Handlers.
  void DirectoryListBox1Change();
  // Set `key` to a null character to drop it.
  void Edit1KeyPress(QChar& key);
  void FormClose();

  // Every closing (OK, Cancel, Escape, the close box) runs FormClose first.
  void done(int result) override;

  // Controls, in focus order after the label.
  QLabel* Label1;
  QLineEdit* Edit1;
  QListWidget* DirectoryListBox1;
  QListWidget* FileListBox1;
  QPushButton* CancelBtn;
  QPushButton* OKBtn;
  QComboBox* DriveComboBox1;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void FillFileList();

  std::filesystem::path folder_;
  Modal* modal_ = nullptr;
};

}  // namespace tarmek
