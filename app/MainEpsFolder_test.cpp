// The EPS output folder and the PRINT.SCR import from the main window: a folder made through
// "&EPS files location..." shows on the window and receives the next run's files, and the import
// reads the PRINT.SCR in it. Real forms, the console driver and the SCORLAS stand-in.

#include "app/MainEpsFolder.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "app/Main.h"
#include "app/MainWindowTestSupport.h"
#include "widgets/QtClock.h"
#include "testing/QtTestApp.h"
#include "conversion/ConsoleWindow.h"
#include "testing/test_kit.h"
#include "conversion/pty_console.h"
#include "options/EPSPath.h"
#include "options/Options.h"
#include "platform/scripted_modal.h"
#include "platform/text.h"

namespace tarmek {
namespace {
namespace fs = std::filesystem;
using testing::PrivateTemp;
using testing::WriteText;

class MainEpsFolder : public testing::MainWindowRunTest {
 protected:
  TEPSPathForm* eps_dialog = nullptr;

  void SetUp() override {
    MainWindowRunTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    options->SetSummaryUpdater([this] { form->UpdateOptionSummary(); });
    eps_dialog = new TEPSPathForm(form.get());
    eps_dialog->SetModal(&modal);
    options->SetEpsFolderHooks(MainEpsFolderHooks(*form, eps_dialog));
  }
  // "&Options...", then in the dialog `act`, then OK.
  void InOptions(std::function<void()> act) {
    QTimer::singleShot(0, options, [this, act] {
      act();
      options->OKBtn->click();
    });
    form->OptionsBtn->click();
  }
};

TEST_F(MainEpsFolder, NewFolderShowsOnTheWindowReceivesTheRunAndHoldsThePrintScr) {
  EXPECT_EQ(form->LbWorkPath->text().toStdString(), "EPS files location: " + job.string());
  form->FileListBox1->item(0)->setSelected(true);
  const fs::path out = job / "Out";
  modal.confirm_answers = {true};
  InOptions([&] {
    QTimer::singleShot(0, eps_dialog, [&] {
      EXPECT_EQ(eps_dialog->Edit1->text().toStdString(), job.string());  // opens on JobFolder
      eps_dialog->Edit1->setText(QString::fromStdString(out.string()));
      eps_dialog->OKBtn->click();
    });
    options->EPSBtn->click();
  });
  EXPECT_EQ(modal.confirmations, std::vector<std::string>{"The folder does not exist. Create?"});
  ASSERT_TRUE(fs::is_directory(out));
  EXPECT_TRUE(form->State().eps_folder_set);
  EXPECT_EQ(form->LbWorkPath->text().toStdString(), "EPS files location: " + out.string());
  // The folder list shows the new folder; the file list kept its selection.
  bool listed = false;
  for (int i = 0; i < form->DirectoryListBox1->count(); ++i)
    listed |= form->DirectoryListBox1->item(i)->data(Qt::UserRole).toString().toStdString() == out.string();
  EXPECT_TRUE(listed);
  EXPECT_TRUE(form->FileListBox1->item(0)->isSelected());

  // "&Go!" delivers into it, not into JobFolder.
  for (QCheckBox* cb : {options->CBBoundingBox, options->CBLedgerFormat, options->CBNaming, options->CBFonts})
    cb->setChecked(false);
  form->GoBtn->click();
  EXPECT_EQ(testing::FolderNames(out), std::vector<std::string>{"TEST0001.EPS"});
  EXPECT_FALSE(fs::exists(job / "TEST0001.EPS"));

  // The PRINT.SCR of that folder fills the dialog; OK brings it to the summary.
  WriteText(out / "PRINT.SCR", "size 5.5\r\nrotate yes\r\n");
  const QString size_before = form->findChild<QLabel*>("LbSize")->text();
  InOptions([&] { options->bLoadOptions->click(); });
  EXPECT_FALSE(options->Values().defaults);
  EXPECT_EQ(options->Values().size, "5,5");
  EXPECT_NE(form->findChild<QLabel*>("LbSize")->text(), size_before);
  EXPECT_EQ(form->findChild<QLabel*>("LbSize")->text().toStdString(), "Size: 5,5");
  EXPECT_EQ(form->findChild<QLabel*>("LbRotate")->text().toStdString(), "Rotate: Yes");
}

}  // namespace
}  // namespace tarmek
