// The EPS menu's "Print" and "Font usage" on the real main window (offscreen), against a private CUPS
// scheduler and a private fontconfig configuration; the print dialog's answer is scripted.

#include <QElapsedTimer>
#include <QListWidget>
#include <QComboBox>
#include <QStatusBar>
#include <filesystem>

#include "app/Main.h"
#include "testing/QtTestApp.h"
#include "testing/test_kit.h"
#include "testing/cups_test_support.h"
#include "testing/font_test_support.h"
#include "fonts_output/type1_lookup.h"
#include "platform/scripted_modal.h"

namespace tarmek {
namespace {

namespace fs = std::filesystem;
const fs::path kFixtures = fs::path(TARMEK_TESTDATA_DIR) / "fonts";

// Gives each test a real main window over a folder of its own, listed through the EPS filter, with
// fonts from a private configuration and a modal that answers from a script.
class MainPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    music_ = testing::MakeMusicFonts(tmp_.root);
    ASSERT_FALSE(music_.config.empty());
    // Set before the window exists and kept for the whole test, because the handlers make their
    // FontconfigFonts only when clicked.
    fontconfig_ = std::make_unique<testing::ScopedEnv>("FONTCONFIG_FILE", music_.config.c_str());
    folder_ = tmp_.MakeFolder("eps files");
    for (const char* name : {"OTHER.EPS", "SONATA.EPS", "STANDARD.EPS"}) fs::copy_file(kFixtures / name, folder_ / name);
    // The same bytes under a second name, so both print jobs can be compared with one expected
    // text.
    fs::copy_file(kFixtures / "SONATA.EPS", folder_ / "TRIO.EPS");
    form_ = std::make_unique<TMainForm>(modal_);
    form_->FilterComboBox1->setCurrentIndex(1);
    form_->SetJobFolder(folder_);
  }
  // Gives null for a name that is not listed, so tests that use the result directly rely on the
  // file being in the list.
  QListWidgetItem* Item(const char* name) {
    auto found = form_->FileListBox1->findItems(QString::fromLatin1(name), Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
  }

  testing::PrivateTemp tmp_;
  testing::MusicFonts music_;
  std::unique_ptr<testing::ScopedEnv> fontconfig_;
  fs::path folder_;
  ScriptedModal modal_;
  // Declared last and so destroyed first: the window was given modal_ and works in folder_, which
  // must still exist while it closes.
  std::unique_ptr<TMainForm> form_;
};

TEST_F(MainPrint, PrintSendsTheTwoSelectedFilesWithTheirFonts) {
  testing::PrivateCups cups;
  // Without a working CUPS scheduler the test is skipped, not failed.
  if (!cups.Start()) GTEST_SKIP() << cups.Problem();
  // OTHER.EPS is not a SCORE file and is not listed.
  ASSERT_EQ(form_->FileListBox1->count(), 3);
  Item("SONATA.EPS")->setSelected(true);
  Item("TRIO.EPS")->setSelected(true);
  // The answers must be in place before the click, since the handler asks its questions while it
  // runs.
  modal_.printer_answers = {std::string("capture")};
  modal_.confirm_answers = {true};
  std::vector<std::string> statuses;
  // Connected just before the click, so that statuses holds only the messages of the printing and
  // can be compared as a whole.
  QObject::connect(form_->StatusBar1, &QStatusBar::messageChanged, form_.get(),
                   [&](const QString& text) { statuses.push_back(text.toStdString()); });
  form_->PMIPrintClick();
  // One question for the fonts that are not installed, answered Yes; the printer choice hears of two files.
  EXPECT_EQ(modal_.confirmations, std::vector<std::string>{"2 of 2 files use fonts that are not installed:\n"
                                                          "SONATA.EPS: MusicText Roman\nTRIO.EPS: MusicText Roman\n"
                                                          "Print anyway?"});
  EXPECT_EQ(modal_.printer_choice_files, std::vector<int>{2});
  // The progress on the status bar, and the closing line.
  EXPECT_EQ(statuses, (std::vector<std::string>{"Printing 1 of 2: SONATA.EPS", "Printing 2 of 2: TRIO.EPS",
                                                "2 files sent to capture"}));
  EXPECT_EQ(modal_.printer_choices_shown, 1);
  EXPECT_TRUE(modal_.messages.empty());
  // The handler returns once the files are sent, but the scheduler works in its own time, so the
  // jobs are waited for.
  const auto jobs = cups.WaitForJobs(2);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].title, "~SONATA.EPS");
  EXPECT_EQ(jobs[1].title, "~TRIO.EPS");
  const Result<std::string> pfa = PfbToPfa(music_.symbols_pfb);
  ASSERT_TRUE(pfa) << pfa.reason();
  const std::string expected = testing::ExpectedJob("SONATA.job", *pfa);
  // Compared inside EXPECT_TRUE so that a failure prints the two sizes rather than the full
  // contents of both jobs.
  EXPECT_TRUE(jobs[0].data == expected) << jobs[0].data.size() << " bytes instead of " << expected.size();
  EXPECT_TRUE(jobs[1].data == expected);
  // Printing must leave nothing behind in the temporary folder.
  EXPECT_TRUE(tmp_.TempEntries().empty());
}

TEST_F(MainPrint, PrintWithoutAnyPrinterWarns) {
  {
    // Points CUPS at a socket in the private folder where no scheduler was started. The inner
    // block limits this to the click.
    const testing::ScopedEnv no_scheduler("CUPS_SERVER", (tmp_.root / "no-scheduler.sock").c_str());
    Item("SONATA.EPS")->setSelected(true);
    form_->PMIPrintClick();
  }
  EXPECT_EQ(modal_.messages, (std::vector<ScriptedModal::Shown>{{MessageKind::Warning, "Cannot find printer"}}));
  // With no printer found, the user is warned without first being shown an empty choice.
  EXPECT_EQ(modal_.printer_choices_shown, 0);
}

TEST_F(MainPrint, FontUsageReportsTheCurrentEntry) {
  form_->FileListBox1->setCurrentItem(Item("SONATA.EPS"));
  form_->PMIDatacheckClick();
  form_->FileListBox1->setCurrentItem(Item("STANDARD.EPS"));
  // STANDARD.EPS is a SCORE file without software fonts, which gives a message of its own instead
  // of an empty list.
  form_->PMIDatacheckClick();
  // A file that is no SCORE file any more (changed since the list was read).
  testing::WriteText(folder_ / "TRIO.EPS", "%!PS\n%%DocumentFonts: MusicSymbols-Bold\n");
  {
    const QSignalBlocker block(form_->FileListBox1);  // no re-filtering of the list meanwhile
    form_->FileListBox1->setCurrentItem(Item("TRIO.EPS"));
  }
  // The handler reads the file at the click, so the changed contents decide the answer although
  // the list still shows the old entry.
  form_->PMIDatacheckClick();
  const std::string sonata = (folder_ / "SONATA.EPS").string();
  EXPECT_EQ(modal_.Texts(), (std::vector<std::string>{
                                "Software fonts used in " + sonata +
                                    "\r\rMusicBroken Roman (installed)\rMusicSymbols Bold (installed)\r"
                                    "MusicText Roman (NOT installed)\r",
                                "Software fonts not found in " + (folder_ / "STANDARD.EPS").string(),
                                "Not a SCORE EPS-file"}));
  // Even a font that is not installed and a file of the wrong kind are plain answers; the error
  // box is kept for a failed scan.
  for (const auto& m : modal_.messages) EXPECT_EQ(m.kind, MessageKind::Plain);
  // No current entry: nothing.
  form_->FileListBox1->setCurrentItem(nullptr);
  form_->PMIDatacheckClick();
  // Still the three messages from before: without a current entry the handler returns before it
  // reads any file.
  EXPECT_EQ(modal_.messages.size(), 3u);
}

}  // namespace
}  // namespace tarmek
