// The EPS folder dialog and the options dialog's "&EPS files location..." button, on Qt's offscreen
// platform with real folders.

#include "options/EPSPath.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>

#include "testing/QtTestApp.h"
#include "workspace/program_state.h"
#include "options/Options.h"
#include "platform/scripted_modal.h"
#include "testing/test_kit.h"

namespace tarmek {
namespace {

namespace fs = std::filesystem;

using testing_support::Key;
using testing_support::Type;

std::string Text(const QLineEdit* e) { return e->text().toStdString(); }

// Works on a real folder `job` with two files and an empty subfolder. Both dialogs share one
// scripted modal, so beeps, questions and messages of either end up in the same record.
class EpsFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    job = root / "job";
    fs::create_directories(job / "sub");
    std::ofstream(job / "A.MUS") << "x";
    std::ofstream(job / "notes.txt") << "x";
    dialog = std::make_unique<TEPSPathForm>();
    dialog->SetModal(&modal);
    options = std::make_unique<TOptionsForm>(state);
    options->SetModal(&modal);
    // The options form gets the folder dialog, the source of the job folder and two callbacks that
    // only count their calls.
    options->SetEpsFolderHooks({dialog.get(), [this] { return job; }, [this] { ++shown; },
                                [this] { ++refreshed; }});
  }
  void TearDown() override {
    // The options form holds a pointer to the folder dialog, so it goes first.
    options.reset();
    dialog.reset();
  }
  // Presses "&EPS files location..." and, once the folder dialog is up, lets `user` act in it.
  void EpsButton(std::function<void(TEPSPathForm&)> user) {
    // Queued before the click, because the folder dialog runs its own event loop inside it. `user`
    // has to close the dialog, or the click does not return.
    QTimer::singleShot(0, dialog.get(), [this, user] {
      EXPECT_TRUE(dialog->isVisible());
      opened_on = dialog->Folder();
      opened_text = Text(dialog->Edit1);
      user(*dialog);
    });
    options->EPSBtn->click();
    EXPECT_FALSE(dialog->isVisible());
  }

  testing::TempFolder tmp{"eps-path"};
  // root is initialized from tmp, so tmp must stay declared before it; job is set in SetUp.
  fs::path root = tmp.root, job, opened_on;
  std::string opened_text;
  ProgramState state;
  ScriptedModal modal;
  std::unique_ptr<TEPSPathForm> dialog;
  std::unique_ptr<TOptionsForm> options;
  // In the tests below, shown rises by one for each OK that takes a folder. refreshed rises when a
  // folder was created and when a cleared name falls back to the job folder.
  int shown = 0, refreshed = 0;
};

TEST_F(EpsFolder, DialogControls) {
  EXPECT_EQ(dialog->windowTitle(), "Tarmek32");
  EXPECT_EQ(dialog->size(), QSize(353, 228));
  EXPECT_TRUE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(dialog->Label1->text(), "EPS files location:");
  EXPECT_EQ(dialog->CancelBtn->text(), "&Cancel");
  EXPECT_EQ(dialog->OKBtn->text(), "&OK");
  EXPECT_FALSE(dialog->OKBtn->isDefault());
  EXPECT_FALSE(dialog->FileListBox1->isEnabled());
  EXPECT_GT(dialog->DriveComboBox1->count(), 0);
  EXPECT_EQ(dialog->DriveComboBox1->itemText(0), "/");
  QWidget* order[] = {dialog->Edit1, dialog->DirectoryListBox1, dialog->FileListBox1, dialog->CancelBtn,
                      dialog->OKBtn, dialog->DriveComboBox1};
  std::vector<QWidget*> chain{order[0]};  // the controls in the focus chain, their inner parts passed over
  // The focus chain is a ring, so the walk ends when it is back at Edit1.
  for (QWidget* w = order[0]->nextInFocusChain(); w != order[0]; w = w->nextInFocusChain())
    if (std::find(std::begin(order), std::end(order), w) != std::end(order)) chain.push_back(w);
  EXPECT_EQ(chain, std::vector<QWidget*>(std::begin(order), std::end(order)));

  dialog->SetFolder(job);
  EXPECT_EQ(Text(dialog->Edit1), job.string());  // DirectoryListBox1Change
  ASSERT_EQ(dialog->FileListBox1->count(), 2);   // every file of the folder, for information
  EXPECT_EQ(dialog->FileListBox1->item(0)->text(), "A.MUS");
  // A double-click (activation) on a subfolder of the tree moves there.
  QListWidgetItem* sub = dialog->DirectoryListBox1->findItems(QStringLiteral("sub"), Qt::MatchEndsWith).value(0);
  // Stops the test here, since the handler of itemActivated reads the item it is given.
  ASSERT_NE(sub, nullptr);
  emit dialog->DirectoryListBox1->itemActivated(sub);
  EXPECT_EQ(dialog->Folder(), job / "sub");
  EXPECT_EQ(Text(dialog->Edit1), (job / "sub").string());
  EXPECT_EQ(dialog->FileListBox1->count(), 0);
  // The drive box: its root.
  dialog->DriveComboBox1->setCurrentIndex(0);
  // setCurrentIndex does not fire activated, so the user's choice is imitated by emitting it.
  emit dialog->DriveComboBox1->activated(0);
  EXPECT_EQ(Text(dialog->Edit1), "/");
}

TEST_F(EpsFolder, NameFieldFilterAndClosingTrim) {
  dialog->Edit1->clear();
  // Of the 14 characters typed, the six * ? " < > | are dropped with a beep each; slash, backslash
  // and colon pass, which leaves 8.
  Type(dialog->Edit1, QStringLiteral("/a*?\"<>|b/c\\:d"));
  EXPECT_EQ(Text(dialog->Edit1), "/ab/c\\:d");
  EXPECT_EQ(modal.beeps, 6);

  // Every closing trims: OK, Cancel, Escape and the close box; the root stays.
  struct Close {
    const char* how;
    std::function<void()> close;
  };
  const Close closes[] = {{"OK", [this] { dialog->OKBtn->click(); }},
                          {"Cancel", [this] { dialog->CancelBtn->click(); }},
                          {"Escape", [this] { Key(dialog->Edit1, Qt::Key_Escape); }},
                          {"close box", [this] { dialog->close(); }}};
  for (const Close& c : closes) {
    SCOPED_TRACE(c.how);
    // The first text loses the blanks at both ends and the whole mixed run of slashes and blanks
    // after "out". The second loses its blanks but keeps the slash, which is the entire name. With
    // four ways of closing this makes eight runs.
    for (const auto& [typed, kept] : {std::pair<const char*, const char*>{"  /tmp/out/ /  ", "/tmp/out"},
                                      {" / ", "/"}}) {
      dialog->Edit1->setText(QString::fromUtf8(typed));
      // exec blocks until the dialog closes, so the closing has to be queued before it.
      QTimer::singleShot(0, dialog.get(), c.close);
      dialog->exec();
      EXPECT_EQ(Text(dialog->Edit1), kept);
    }
  }
  // Enter is OK in the name field, Cancel on the focused Cancel button; in the folder list it opens
  // the folder and leaves the dialog up.
  for (auto [on_cancel, expected] : {std::pair{false, QDialog::Accepted}, std::pair{true, QDialog::Rejected}}) {
    QTimer::singleShot(0, dialog.get(), [this, on_cancel = on_cancel] {
      // Enter in the list comes first in both rounds: were it taken as OK, the dialog would be
      // gone before the second key.
      Key(dialog->DirectoryListBox1, Qt::Key_Return);
      EXPECT_TRUE(dialog->isVisible());
      // The cast gives both branches a common type, as a button and a line edit pointer have none
      // of their own.
      Key(on_cancel ? static_cast<QWidget*>(dialog->CancelBtn) : dialog->Edit1, Qt::Key_Return);
    });
    EXPECT_EQ(dialog->exec(), expected);
  }
}

TEST_F(EpsFolder, FirstUseOpensOnJobFolderAndOkKeepsIt) {
  // A stored folder that does not exist: the dialog is expected to open on the job folder instead.
  // OK without typing then stores that folder and marks it as set. No question is asked and
  // refreshed stays at 0, since nothing is created.
  state.eps_folder = (root / "gone").string();
  EpsButton([](TEPSPathForm& d) { d.OKBtn->click(); });
  EXPECT_EQ(opened_on, job);
  EXPECT_EQ(opened_text, job.string());
  EXPECT_EQ(state.eps_folder, job.string());
  EXPECT_TRUE(state.eps_folder_set);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(refreshed, 0);
  EXPECT_TRUE(modal.confirmations.empty());
}

TEST_F(EpsFolder, TypedFolderTrimmedAndNewFolderCreatedAfterYes) {
  fs::create_directory(root / "out");
  state.eps_folder = (root / "out").string();
  EpsButton([this](TEPSPathForm& d) {
    // The same folder with a leading blank and a trailing slash and blank. It must come out as the
    // plain path, without a question about creating it.
    d.Edit1->setText(QString::fromStdString(" " + (root / "out").string() + "/ "));
    d.OKBtn->click();
  });
  EXPECT_EQ(opened_on, root / "out");
  EXPECT_EQ(Text(dialog->Edit1), (root / "out").string());
  EXPECT_EQ(state.eps_folder, (root / "out").string());
  EXPECT_EQ(shown, 1);

  // The answer to the one question that the missing folder "New" raises.
  modal.confirm_answers = {true};
  EpsButton([this](TEPSPathForm& d) {
    d.Edit1->setText(QString::fromStdString((root / "New").string()));
    d.OKBtn->click();
  });
  EXPECT_EQ(modal.confirmations, std::vector<std::string>{"The folder does not exist. Create?"});
  EXPECT_TRUE(fs::is_directory(root / "New"));
  EXPECT_EQ(state.eps_folder, (root / "New").string());
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(refreshed, 1);

  // A parent that is missing: the message, and nothing changes.
  modal.confirm_answers = {true};
  // The question is answered with yes, but "a" is missing as well and only the last level of a
  // path is created, so making "a/b" fails.
  EpsButton([this](TEPSPathForm& d) {
    d.Edit1->setText(QString::fromStdString((root / "a" / "b").string()));
    d.OKBtn->click();
  });
  // The only message of the whole test: it names the folder asked for, the system's reason and the
  // parent that is missing.
  EXPECT_EQ(modal.Texts(), std::vector<std::string>{"Directory '" + (root / "a" / "b").string() +
                                                    "' cannot be created: No such file or directory.\nThe folder '" +
                                                    (root / "a").string() + "' does not exist."});
  EXPECT_EQ(state.eps_folder, (root / "New").string());
  EXPECT_EQ(shown, 2);
}

TEST_F(EpsFolder, ClearedNameGoesBackToJobFolder) {
  state.eps_folder = root.string();
  state.eps_folder_set = true;
  EpsButton([](TEPSPathForm& d) {
    // An empty name gives up the user's own folder: the job folder is stored and eps_folder_set
    // drops back to false, unlike OK on a job folder name left in the field, which sets it.
    d.Edit1->clear();
    d.OKBtn->click();
  });
  EXPECT_EQ(state.eps_folder, job.string());
  EXPECT_FALSE(state.eps_folder_set);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(refreshed, 1);
}

TEST_F(EpsFolder, CancelChangesNothingButAMissingFolderBecomesJobFolder) {
  state.eps_folder = root.string();
  state.eps_folder_set = true;
  EpsButton([this](TEPSPathForm& d) {
    // Moves the dialog's folder and its name field, but the program state must stay as it was,
    // since only OK carries the name over.
    d.SetFolder(job / "sub");
    EXPECT_EQ(Text(d.Edit1), (job / "sub").string());
    d.CancelBtn->click();
  });
  EXPECT_EQ(state.eps_folder, root.string());
  EXPECT_EQ(shown, 0);

  // The stored folder is gone by the time the button is pressed. The job folder takes its place
  // even though the dialog is cancelled, eps_folder_set stays true, and neither callback runs.
  state.eps_folder = (root / "gone").string();
  EpsButton([](TEPSPathForm& d) { d.reject(); });
  EXPECT_EQ(state.eps_folder, job.string());
  EXPECT_TRUE(state.eps_folder_set);
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(refreshed, 0);
}

TEST_F(EpsFolder, OptionsCancelKeepsTheFolderChosenMeanwhile) {
  // Showing the form runs FormActivate, which takes the snapshot that Cancel restores. It has to
  // come before the edits below, or they would be part of the snapshot.
  options->show();
  options->CBDefaults->setChecked(false);
  options->EdSize->setText(QStringLiteral("2"));
  // The snapshot still has the empty size, although the field now holds "2".
  ASSERT_EQ(options->CancelRec().size, "");
  // Created beforehand, so that OK in the folder dialog raises no question.
  fs::create_directory(root / "out");
  EpsButton([this](TEPSPathForm& d) {
    d.Edit1->setText(QString::fromStdString((root / "out").string()));
    d.OKBtn->click();
  });
  // Cancel puts back the option values of the snapshot: the size is empty and the defaults box is
  // on again. The EPS folder lives in the program state, outside those values, and so keeps the
  // folder just chosen.
  options->CancelBtn->click();
  EXPECT_EQ(options->Values().size, "");
  EXPECT_TRUE(options->Values().defaults);
  EXPECT_EQ(state.eps_folder, (root / "out").string());
}

}  // namespace
}  // namespace tarmek
