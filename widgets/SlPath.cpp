/*
 * Builds the dialog in the constructor and keeps its folder lists, file list and edit box in step.
 * A change of folder, whether from the directory list, the drive box or a caller, goes through
 * SetFolder, which refills both lists. Choosing a file writes its full path into Edit1 and does
 * not close the dialog. Edit1's text decides whether OK is enabled, and it is the one place where
 * the chosen path is held. The event filter takes Enter before the controls do, so that one key
 * press has one effect.
 */
#include "widgets/SlPath.h"
#include "widgets/ButtonOrder.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>

#include "widgets/FolderBrowser.h"
#include "workspace/file_list.h"
#include "workspace/folder_listing.h"
#include "workspace/scorlas_location.h"

namespace tarmek {
namespace fs = std::filesystem;

namespace {

constexpr const char* kProgramMask = "*.exe";

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int y, int w, int h) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setGeometry(x, y, w, h);
  return l;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TScorlasPathForm::TScorlasPathForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      mask_(kProgramMask) {
  setObjectName(QStringLiteral("ScorlasPathForm"));
  setWindowTitle(QStringLiteral("Tarmek32 - Path and filename required"));
  setFixedSize(381, 262);

  Label1 = MakeLabel(this, "Label1", QString(), 8, 6, 365, 14);
  Label2 = MakeLabel(this, "Label2", QString(), 8, 20, 365, 14);
  Label3 = MakeLabel(this, "Label3", QString(), 8, 36, 365, 14);
  Label4 = MakeLabel(this, "Label4", QString(), 8, 52, 365, 14);
  SetScorlasLabels();

  DirectoryListBox1 = new QListWidget(this);
  DirectoryListBox1->setObjectName(QStringLiteral("DirectoryListBox1"));
  DirectoryListBox1->setGeometry(8, 72, 181, 100);
  DriveComboBox1 = new QComboBox(this);
  DriveComboBox1->setObjectName(QStringLiteral("DriveComboBox1"));
  DriveComboBox1->setGeometry(8, 176, 181, 22);
  // Must come before the first SetFolder, which looks for the folder's root among the entries of
  // this box.
  FillDriveBox(DriveComboBox1);

  FileListBox1 = new QListWidget(this);
  FileListBox1->setObjectName(QStringLiteral("FileListBox1"));
  FileListBox1->setGeometry(194, 72, 179, 100);
  FileListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
  FilterComboBox1 = new QComboBox(this);
  FilterComboBox1->setObjectName(QStringLiteral("FilterComboBox1"));
  FilterComboBox1->setGeometry(194, 176, 179, 22);
  FilterComboBox1->addItem(QStringLiteral("Program files"), QString::fromLatin1(kProgramMask));

  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setGeometry(8, 204, 365, 21);

  BtnOk = new QPushButton(QStringLiteral("&OK"), this);
  BtnOk->setObjectName(QStringLiteral("BtnOk"));
  BtnOk->setGeometry(106, 232, 75, 25);
  BtnOk->setDefault(true);
  BtnOk->setAutoDefault(true);
  BtnExit = new QPushButton(QStringLiteral("&Cancel"), this);
  BtnExit->setObjectName(QStringLiteral("BtnExit"));
  BtnExit->setGeometry(200, 232, 75, 25);
  // Without auto-default, Cancel does not become the default button when it gets the focus, and
  // Enter stays with OK.
  BtnExit->setAutoDefault(false);
  // Needs both geometries set, as it compares them. Where Cancel comes first, Cancel moves to x
  // 106 and OK to x 200.
  PlaceOkAndCancel(BtnOk, BtnExit);

  connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(BtnExit, &QPushButton::clicked, this, &QDialog::reject);  // Escape and the close box too
  connect(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
  connect(FileListBox1, &QListWidget::itemDoubleClicked, this, [this] { FileListBox1DblClick(); });
  // A single click (or the arrow keys) on a program puts it into the edit box too, so that OK takes it.
  connect(FileListBox1, &QListWidget::itemClicked, this, [this](QListWidgetItem* it) { TakeListedFile(it); });
  // A change of the current item while the focus is elsewhere leaves the typed path alone. The
  // item is null when the list is emptied, which TakeListedFile ignores.
  connect(FileListBox1, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* now) {
    if (FileListBox1->hasFocus()) TakeListedFile(now);
  });
  connect(DirectoryListBox1, &QListWidget::itemActivated, this, [this](QListWidgetItem* it) { OpenListedFolder(it); });
  // The activated signal comes from the user's choice and not from setCurrentIndex, so ShowFolder
  // setting the box does not lead back into SetFolder.
  connect(DriveComboBox1, &QComboBox::activated, this, [this] {
    fs::path root = DriveComboBox1->currentData().toString().toStdString();
    if (!root.empty() && root != folder_) SetFolder(root);
  });
  Edit1->installEventFilter(this);
  DirectoryListBox1->installEventFilter(this);

  std::error_code ec;
  // With an error code, current_path gives an empty path on failure instead of throwing out of the
  // constructor. This call comes last because it fills controls that must exist by then.
  SetFolder(fs::current_path(ec));
}

void TScorlasPathForm::SetScorlasLabels() {
  QLabel* labels[] = {Label1, Label2, Label3, Label4};
  const char* texts[] = {kScorlasLabel1, kScorlasLabel2, kScorlasLabel3, kScorlasLabel4};
  for (int i = 0; i < 4; ++i) {
    labels[i]->setText(QString::fromUtf8(texts[i]));
    // Each label keeps its own y, while x, width and height are put back in case another question
    // changed them.
    labels[i]->setGeometry(8, labels[i]->y(), 365, 14);
  }
}

// The folder and the text in Edit1 stay as they are; the file list is read again for the mask.
void TScorlasPathForm::ShowScorlasTexts() {
  SetScorlasLabels();
  SetFileMask(kProgramMask);
}

void TScorlasPathForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The user types the path: the edit box has the focus, with its text selected to be typed over.
  Edit1->setFocus(Qt::OtherFocusReason);
  Edit1->selectAll();
}

void TScorlasPathForm::SetFolder(const fs::path& folder) {
  // Set before the two calls below, because FillFileList reads folder_ itself. It holds the folder
  // as ListedFolder returns it, which may differ from the argument.
  folder_ = ListedFolder(folder);
  ShowFolder(DriveComboBox1, DirectoryListBox1, folder_);
  FillFileList();
}

void TScorlasPathForm::OpenListedFolder(QListWidgetItem* item) {
  if (!item) return;
  // The path is copied out before SetFolder runs, since that clears the list and deletes the item.
  fs::path chosen = item->data(Qt::UserRole).toString().toStdString();
  if (chosen != folder_) SetFolder(chosen);
}

void TScorlasPathForm::SetFileMask(const std::string& mask) {
  mask_ = mask;
  FillFileList();
}

void TScorlasPathForm::FillFileList() {
  FileListBox1->clear();
  for (const std::string& name : ListFolder(folder_, mask_)) FileListBox1->addItem(Q(name));
}

void TScorlasPathForm::Edit1Change() {
  BtnOk->setEnabled(ScorlasPathOkEnabled(Edit1->text().toStdString()));
}

bool TScorlasPathForm::Edit1KeyPress(QChar key) {
  // With text in the box, Enter goes to the default button only.
  return key == QChar(13) && !Edit1->text().isEmpty();
}

void TScorlasPathForm::FileListBox1DblClick() { TakeListedFile(FileListBox1->currentItem()); }

void TScorlasPathForm::TakeListedFile(QListWidgetItem* it) {
  if (!it) return;
  // With folder_ at /opt/score and the entry SCORLAS.EXE, Edit1 gets /opt/score/SCORLAS.EXE. A
  // changed text emits textChanged, so Edit1Change updates the OK button as it does for typing.
  Edit1->setText(Q((folder_ / it->text().toStdString()).string()));
}

bool TScorlasPathForm::eventFilter(QObject* watched, QEvent* event) {
  // Enter in the folder list opens the folder, and only that: the list would pass the key on to the
  // dialog, whose default button would then accept it.
  if (watched == DirectoryListBox1 && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      OpenListedFolder(DirectoryListBox1->currentItem());
      // Swallowed even when no entry is current, so Enter in this list does not accept the dialog.
      return true;
    }
  }
  if (watched == Edit1 && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && Edit1KeyPress(QChar(13))) {
      // The edit box does not get the key; the default button answers it.
      if (BtnOk->isEnabled()) BtnOk->click();
      // Swallowed with OK disabled too: Enter then does nothing. With Edit1 empty this branch is
      // not taken and the key goes its usual way.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace tarmek
