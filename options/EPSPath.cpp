/*
 * Lets the user pick or type a folder; the text of Edit1 is the answer, while folder_ is the place
 * the lists show. A folder chosen in the list or the drive box goes through SetFolder, which
 * stores it, refills the views and, on a change, copies its path into Edit1. Typed text does not
 * travel back to folder_, so the two can differ. Closing goes through done, which trims Edit1
 * before the caller gets the result.
 */
#include "options/EPSPath.h"
#include "widgets/ButtonOrder.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>

#include "widgets/FolderBrowser.h"
#include "widgets/FormControls.h"
#include "workspace/file_list.h"
#include "workspace/folder_listing.h"
#include "options/eps_folder.h"
#include "platform/modal.h"

namespace tarmek {
namespace fs = std::filesystem;

namespace {

constexpr const char* kAllFiles = "*";

QString Q(const std::string& s) { return QString::fromStdString(s); }

// For controls without a caption. The parent owns the widget and deletes it.
template <class W>
W* MakeNamed(QWidget* parent, const char* name, int x, int y, int w, int h) {
  auto* widget = new W(parent);
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(x, y, w, h);
  return widget;
}

}  // namespace

TEPSPathForm::TEPSPathForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("EPSPathForm"));
  setWindowTitle(QStringLiteral("Tarmek32"));
  setFixedSize(353, 228);

  Label1 = MakeControl<QLabel>(this, "Label1", QStringLiteral("EPS files location:"), 8, 6, 337, 16);
  Edit1 = MakeNamed<QLineEdit>(this, "Edit1", 8, 24, 337, 21);
  DirectoryListBox1 = MakeNamed<QListWidget>(this, "DirectoryListBox1", 8, 52, 165, 112);
  FileListBox1 = MakeNamed<QListWidget>(this, "FileListBox1", 180, 52, 165, 140);
  FileListBox1->setEnabled(false);  // for information only, drawn in grey
  CancelBtn = MakeControl<QPushButton>(this, "CancelBtn", QStringLiteral("&Cancel"), 180, 198, 80, 25);
  OKBtn = MakeControl<QPushButton>(this, "OKBtn", QStringLiteral("&OK"), 265, 198, 80, 25);
  PlaceOkAndCancel(OKBtn, CancelBtn);
  DriveComboBox1 = MakeNamed<QComboBox>(this, "DriveComboBox1", 8, 170, 165, 22);
  FillDriveBox(DriveComboBox1);

  // Enter is OK (keyPressEvent), Escape is Cancel; neither button is drawn as the default one.
  for (QPushButton* b : {CancelBtn, OKBtn}) {
    b->setAutoDefault(true);
    b->setDefault(false);
  }
  // Each call puts its second widget right after its first, so the calls have to follow the chain
  // from front to back.
  QWidget::setTabOrder(Edit1, DirectoryListBox1);
  QWidget::setTabOrder(DirectoryListBox1, FileListBox1);
  QWidget::setTabOrder(FileListBox1, CancelBtn);
  QWidget::setTabOrder(CancelBtn, OKBtn);
  QWidget::setTabOrder(OKBtn, DriveComboBox1);

  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  // The path travels in the item's UserRole data; the shown text is not used as a path.
  connect(DirectoryListBox1, &QListWidget::itemActivated, this, [this](QListWidgetItem* it) {
    SetFolder(it->data(Qt::UserRole).toString().toStdString());
  });
  // activated fires for the user's choice only, so an index set from code cannot come back into
  // SetFolder.
  connect(DriveComboBox1, &QComboBox::activated, this, [this] {
    const fs::path root = DriveComboBox1->currentData().toString().toStdString();
    if (!root.empty()) SetFolder(root);
  });
  Edit1->installEventFilter(this);
  DirectoryListBox1->installEventFilter(this);

  // With an error code a failing current_path gives an empty path instead of throwing. folder_ is
  // still empty here, so a folder that is found counts as a change and fills Edit1.
  std::error_code ec;
  SetFolder(fs::current_path(ec));
}

void TEPSPathForm::SetFolder(const fs::path& folder) {
  const fs::path listed = ListedFolder(folder);
  // Compared in the form ListedFolder gives. The lists are refilled even without a change, but
  // Edit1 is left alone then, so a name typed there survives opening the same folder again.
  const bool changed = listed != folder_;
  folder_ = listed;
  ShowFolder(DriveComboBox1, DirectoryListBox1, folder_);
  FillFileList();
  if (changed) DirectoryListBox1Change();
}

void TEPSPathForm::FillFileList() {
  FileListBox1->clear();
  for (const std::string& name : ListFolder(folder_, kAllFiles)) FileListBox1->addItem(Q(name));
}

void TEPSPathForm::DirectoryListBox1Change() { Edit1->setText(Q(folder_.string())); }

void TEPSPathForm::Edit1KeyPress(QChar& key) {
  if (EpsFolderKeyPasses(key.unicode())) return;
  key = QChar();
  if (modal_)
    modal_->Beep();
  else
    QApplication::beep();
}

void TEPSPathForm::FormClose() {
  const QString trimmed = Q(TrimEpsFolderName(Edit1->text().toStdString()));
  if (trimmed != Edit1->text()) Edit1->setText(trimmed);
}

// The trim has to come first: QDialog::done hides the dialog and emits its signals, and whoever
// reacts reads Edit1.
void TEPSPathForm::done(int result) {
  FormClose();
  QDialog::done(result);
}

bool TEPSPathForm::eventFilter(QObject* watched, QEvent* event) {
  // Enter in the folder list opens the folder, and only that (the list would pass the key on to the
  // dialog, which would take it as OK).
  if (watched == DirectoryListBox1 && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Without a current item nothing opens, but the key is still swallowed.
      if (QListWidgetItem* it = DirectoryListBox1->currentItem()) SetFolder(it->data(Qt::UserRole).toString().toStdString());
      return true;
    }
  }
  if (watched == Edit1 && event->type() == QEvent::KeyPress) {
    const QString typed = static_cast<QKeyEvent*>(event)->text();
    // Keys without printable text, such as Backspace and the arrows, skip the filter and reach the
    // field.
    if (!typed.isEmpty() && typed.at(0).isPrint()) {
      QChar key = typed.at(0);
      Edit1KeyPress(key);
      if (key.isNull()) return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Enter is OK (on a focused button, that button), Escape is Cancel.
void TEPSPathForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
      button->click();
    else
      OKBtn->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TEPSPathForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, as after minimizing, and must not move the
  // focus.
  if (event->spontaneous()) return;
  // Showing made the first button of the focus chain the default one; the dialog has none.
  for (QPushButton* b : {CancelBtn, OKBtn}) b->setDefault(false);
  Edit1->setFocus();
}

}  // namespace tarmek
