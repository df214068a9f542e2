// The SCORE menu's "Print" and "Preview" through the real main window and options dialog, with the
// console driver and the SCORLAS stand-in, a private CUPS scheduler whose backend captures each job
// byte for byte, a private fontconfig configuration, and a stand-in viewer that records its argv.

#include <QAction>
#include <QCheckBox>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "app/Main.h"
#include "app/MainWindowTestSupport.h"
#include "widgets/QtClock.h"
#include "testing/QtTestApp.h"
#include "conversion/ConsoleWindow.h"
#include "testing/test_kit.h"
#include "conversion/pty_console.h"
#include "testing/cups_test_support.h"
#include "testing/font_test_support.h"
#include "fonts_output/type1_lookup.h"
#include "testing/viewer_test_support.h"
#include "options/Options.h"
#include "platform/scripted_modal.h"

namespace tarmek {
namespace {
namespace fs = std::filesystem;
using testing::FolderNames;
using testing::ReadText;

class ScoreMenuRun : public testing::MainWindowRunTest {
 protected:
  void SetUp() override {
    MainWindowRunTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    keys = tmp.root / "keys.log";
    ProgramState& state = form->State();
    state.eps_folder = eps.string();
    state.eps_folder_set = true;
    // Ledger and bounding box repaired; no renaming, so that the pages of one score keep their names.
    options->CBNaming->setChecked(false);
    options->CBFonts->setChecked(false);
    // One SCORE file selected, as the menu is offered; a file that comes later shows only on a re-read.
    form->FileListBox1->item(1)->setSelected(true);
    testing::WriteScoreFile(job / "C.MUS", "arrived after the list was read");
  }
  void Repair(bool on) {
    for (QCheckBox* cb : {options->CBBoundingBox, options->CBLedgerFormat}) cb->setChecked(on);
  }
  std::string Status() const { return form->StatusBar1->currentMessage().toStdString(); }
  std::vector<std::string> ListedFiles() const {
    std::vector<std::string> names;
    for (int i = 0; i < form->FileListBox1->count(); ++i) names.push_back(form->FileListBox1->item(i)->text().toStdString());
    return names;
  }
  void ExpectIdleAndClean() {
    EXPECT_FALSE(form->Busy());
    EXPECT_TRUE(form->GoBtn->isEnabled());
    EXPECT_FALSE(form->ProgressBar1->isVisible());
    EXPECT_TRUE(tmp.TempEntries().empty());
    EXPECT_EQ(console->ChildProcessId(), 0);
  }

  testing::ScopedEnv pages{"SCORLAS_SIM_PAGES", "3"};  // B.PAG gives three EPS files
  fs::path keys;
};

const std::vector<std::string> kPages = {"test0001.eps", "test0002.eps", "test0003.eps"};

// Every delivered file is printed, in search order, with the installed font it uses put in; the status
// bar says so, and no box follows.
TEST_F(ScoreMenuRun, PrintSendsEveryDeliveredFileInSearchOrder) {
  testing::PrivateCups cups;
  if (!cups.Start()) GTEST_SKIP() << cups.Problem();
  const fs::path pfb = tmp.root / "fonts" / "TNRBI___.PFB";
  fs::create_directories(pfb.parent_path());
  ASSERT_TRUE(testing::MakeRenamedPfb(testing::kUrwPfbFolder / "NimbusRoman-BoldItalic.pfb",
                                      "TimesNewRomanPS-BoldItalicMT", pfb));
  testing::ScopedEnv fonts("FONTCONFIG_FILE", testing::WriteFontconfig(tmp.root / "fontconfig", {pfb.parent_path()}).c_str());
  const Result<std::string> pfa = PfbToPfa(pfb);
  ASSERT_TRUE(pfa) << pfa.reason();

  Repair(true);
  modal.printer_answers = {std::string("capture")};
  form->PMIPrintMus->trigger();

  EXPECT_EQ(modal.printer_choices_shown, 1);
  EXPECT_TRUE(modal.messages.empty()) << modal.Texts().front();
  EXPECT_EQ(Status(), "1 MUS-file processed and printed");
  EXPECT_EQ(FolderNames(eps), kPages);
  const auto jobs = cups.WaitForJobs(3);
  ASSERT_EQ(jobs.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(jobs[i].title, "~" + kPages[i]);
    EXPECT_EQ(ReadText(eps / kPages[i]).find("792 1224 1 setpage"), std::string::npos);  // repaired
    EXPECT_TRUE(jobs[i].data == testing::ExpectedJob("standin-B.PAG-repaired.job", *pfa)) << kPages[i];
  }
  EXPECT_EQ(ListedFiles(), (std::vector<std::string>{"A.MUS", "B.PAG"}));  // not re-read
  ExpectIdleAndClean();
}

// A printer that cannot be opened is found out before SCORLAS starts: nothing is converted. A printer
// that refuses the jobs: each file's message, the next one still tried, and the status bar says how
// many of how many were sent, never "printed".
TEST_F(ScoreMenuRun, APrinterThatCannotPrintIsNeverReportedAsPrinted) {
  testing::PrivateCups cups;
  if (!cups.Start()) GTEST_SKIP() << cups.Problem();
  Repair(true);
  const std::string status = Status();
  modal.printer_answers = {std::string("gone")};
  form->PMIPrintMus->trigger();
  EXPECT_EQ(modal.messages, (std::vector<ScriptedModal::Shown>{{MessageKind::Error, "Cannot open printer gone"}}));
  EXPECT_FALSE(fs::exists(keys));  // SCORLAS never started
  EXPECT_TRUE(FolderNames(eps).empty());
  EXPECT_EQ(Status(), status);
  ExpectIdleAndClean();

  ASSERT_EQ(std::system("cupsreject capture >/dev/null 2>&1"), 0);
  modal.messages.clear();
  modal.printer_answers = {std::string("capture")};
  form->PMIPrintMus->trigger();
  EXPECT_EQ(modal.messages.size(), 3u);  // each file's failure, as the printing names it
  EXPECT_EQ(Status(), "1 MUS-file processed; 0 of 3 files sent to capture");
  EXPECT_EQ(FolderNames(eps), kPages);
  EXPECT_TRUE(cups.Jobs().empty());
  ExpectIdleAndClean();
}

// No printer, or the print dialog cancelled: nothing converted, no work folder, the window untouched.
TEST_F(ScoreMenuRun, WithoutAPrinterChosenNothingIsConverted) {
  Repair(true);
  const std::string status = Status();
  {
    testing::ScopedEnv no_scheduler("CUPS_SERVER", (tmp.root / "no-scheduler.sock").c_str());
    form->PMIPrintMus->trigger();
  }
  EXPECT_EQ(modal.messages, (std::vector<ScriptedModal::Shown>{{MessageKind::Warning, "Cannot find printer"}}));
  EXPECT_EQ(modal.printer_choices_shown, 0);

  testing::PrivateCups cups;
  if (!cups.Start()) GTEST_SKIP() << cups.Problem();
  modal.printer_answers = {std::nullopt};
  form->PMIPrintMus->trigger();
  EXPECT_EQ(modal.printer_choices_shown, 1);
  EXPECT_EQ(modal.messages.size(), 1u);

  EXPECT_FALSE(fs::exists(keys));  // SCORLAS never started
  EXPECT_TRUE(FolderNames(eps).empty());
  EXPECT_EQ(Status(), status);
  EXPECT_TRUE(form->FileListBox1->item(1)->isSelected());
  EXPECT_TRUE(cups.Jobs().empty());
  ExpectIdleAndClean();
}

TEST_F(ScoreMenuRun, PreviewOpensTheLastDeliveredFile) {
  const testing::StandInViewer viewer = testing::WriteStandInViewer(tmp.root / "view ers");
  form->State().ghost_view_path = viewer.program.string();
  Repair(true);
  form->PMIPreview->trigger();
  EXPECT_TRUE(modal.messages.empty());
  EXPECT_EQ(Status(), "1 MUS-file processed");
  EXPECT_EQ(FolderNames(eps), kPages);
  const auto args = viewer.WaitForArgs();
  ASSERT_TRUE(args);
  EXPECT_EQ(*args, (std::vector<std::string>{viewer.program.string(), (eps / "test0003.eps").string()}));
  EXPECT_EQ(ListedFiles(), (std::vector<std::string>{"A.MUS", "B.PAG"}));
  ExpectIdleAndClean();
  EXPECT_EQ(testing::Children(), 0);
}

TEST_F(ScoreMenuRun, PreviewWithoutAViewerDeliversAndSaysSo) {
  Repair(true);
  form->PMIPreview->trigger();
  EXPECT_EQ(Status(), "1 MUS-file processed");
  EXPECT_EQ(modal.messages, (std::vector<ScriptedModal::Shown>{{MessageKind::Plain, "GhostView not found."}}));
  EXPECT_EQ(FolderNames(eps), kPages);
  ExpectIdleAndClean();
}

// Without repair both end with the count box, as "&Go!" does; the files are still printed, and the
// preview still opens the last file after the box.
TEST_F(ScoreMenuRun, WithoutRepairBothEndWithTheCountBox) {
  testing::PrivateCups cups;
  if (!cups.Start()) GTEST_SKIP() << cups.Problem();
  testing::ScopedEnv fonts("FONTCONFIG_FILE", testing::WriteFontconfig(tmp.root / "fontconfig", {}).c_str());
  Repair(false);
  const std::string count =
      "1 MUS-file processed in the directory " + job.string() + "\nDelivered into the folder " + eps.string();
  modal.printer_answers = {std::string("capture")};
  form->PMIPrintMus->trigger();
  EXPECT_EQ(modal.Texts(), std::vector<std::string>{count});
  EXPECT_NE(Status(), "1 MUS-file processed and printed");
  const std::vector<std::string> unrepaired = {"TEST0001.EPS", "TEST0002.EPS", "TEST0003.EPS"};
  EXPECT_EQ(FolderNames(eps), unrepaired);
  const auto jobs = cups.WaitForJobs(3);
  ASSERT_EQ(jobs.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(jobs[i].title, "~" + unrepaired[i]);
    EXPECT_NE(ReadText(eps / unrepaired[i]).find("792 1224 1 setpage"), std::string::npos);
    EXPECT_TRUE(jobs[i].data == testing::ExpectedJob("standin-B.PAG.job")) << unrepaired[i];
  }
  ExpectIdleAndClean();

  const testing::StandInViewer viewer = testing::WriteStandInViewer(tmp.root / "view ers");
  form->State().ghost_view_path = viewer.program.string();
  bool viewer_started_before_box = true;
  modal.on_message = [&](const ScriptedModal::Shown&) { viewer_started_before_box = fs::exists(viewer.record); };
  modal.messages.clear();
  form->PMIPreview->trigger();
  EXPECT_EQ(modal.Texts(), std::vector<std::string>{count});
  EXPECT_FALSE(viewer_started_before_box);
  const auto args = viewer.WaitForArgs();
  ASSERT_TRUE(args);
  EXPECT_EQ(*args, (std::vector<std::string>{viewer.program.string(), (eps / "TEST0003.EPS").string()}));
  ExpectIdleAndClean();
}

}  // namespace
}  // namespace tarmek
