// The "&Go!" button through the real main window, options dialog and font dialog, with the console
// driver, its console window and the SCORLAS stand-in.

#include "app/MainRunHost.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QComboBox>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <map>
#include <memory>

#include "app/Main.h"
#include "widgets/QtClock.h"
#include "testing/QtTestApp.h"
#include "conversion/ConsoleWindow.h"
#include "conversion/batch_run.h"
#include "conversion/console_placement.h"
#include "conversion/dos_runner.h"
#include "testing/test_kit.h"
#include "conversion/scorlas_dialogue.h"
#include "conversion/pty_console.h"
#include "app/MainWindowTestSupport.h"
#include "settings/settings_file.h"
#include "fonts_output/Fonts.h"
#include "testing/font_test_support.h"
#include "platform/fontconfig_fonts.h"
#include "options/Options.h"
#include "platform/scripted_modal.h"

namespace tarmek {
namespace {
namespace fs = std::filesystem;
using testing::FolderNames;
using testing::PrivateTemp;
using testing::ReadText;
using testing::WriteScoreFile;
using testing::WriteText;

class GoButtonTest : public testing::MainWindowRunTest {
 protected:
  TFontsForm* fonts = nullptr;

  void SetUp() override {
    MainWindowRunTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    fonts = new TFontsForm(form.get());
  }

  void SetSwitches(bool on) {
    for (QCheckBox* cb : {options->CBBoundingBox, options->CBLedgerFormat, options->CBNaming, options->CBFonts})
      cb->setChecked(on);
  }
  void SelectAll() {
    for (int i = 0; i < form->FileListBox1->count(); ++i) form->FileListBox1->item(i)->setSelected(true);
  }
  void PressGo() {
    ASSERT_TRUE(form->GoBtn->isEnabled());
    form->GoBtn->click();
  }
  // The window is usable again and nothing of the run is left in the temporary folder.
  void ExpectIdleAndClean() {
    EXPECT_FALSE(form->Busy());
    EXPECT_TRUE(form->GoBtn->isEnabled());
    EXPECT_TRUE(form->ExitBtn->isEnabled());
    EXPECT_FALSE(form->ProgressBar1->isVisible());
    EXPECT_TRUE(tmp.TempEntries().empty());
    EXPECT_EQ(console->ChildProcessId(), 0);
  }
};

TEST_F(GoButtonTest, TwoSelectedFilesWithoutRepairAreDeliveredAndCounted) {
  form->State().eps_folder = eps.string();
  form->State().eps_folder_set = true;
  SetSwitches(false);
  SelectAll();
  PressGo();
  // The count names the folder the files went into, which is not the job folder.
  EXPECT_EQ(modal.Texts(), std::vector<std::string>{"2 MUS-files processed in the directory " + job.string() +
                                                    "\nDelivered into the folder " + eps.string()});
  EXPECT_EQ(FolderNames(eps), (std::vector<std::string>{"TEST0001.EPS", "TEST0002.EPS"}));
  EXPECT_NE(ReadText(eps / "TEST0001.EPS").find("792 1224 1 setpage"), std::string::npos);  // not repaired
  EXPECT_NE(form->StatusBar1->currentMessage().toStdString().find("Output: TEST0002.EPS from B.PAG"),
            std::string::npos);
  ExpectIdleAndClean();
}

// The EPS filter with a repair switch on repairs the SCORE-made EPS files of the folder in place.
TEST_F(GoButtonTest, EpsFilterRepairsTheFolderInPlaceAndReportsTheCount) {
  SetSwitches(false);
  SelectAll();
  PressGo();  // stand-in EPS files into JobFolder, unrepaired
  ASSERT_EQ(modal.Texts().size(), 1u);
  WriteText(job / "OTHER.EPS", "%!PS-Adobe-2.0 EPSF-2.0\r\n%%Creator: another program\r\n");

  options->CBLedgerFormat->setChecked(true);
  form->FilterComboBox1->setCurrentIndex(1);
  ASSERT_EQ(form->FileMask(), kEpsMask);
  PressGo();
  ASSERT_EQ(modal.Texts().size(), 2u);
  EXPECT_EQ(modal.Texts()[1], "2 files processed in the folder " + job.string());
  // The repaired files (lower-case names) replace the ones they came from, whose names differ only in
  // letter case, under the names found there.
  EXPECT_EQ(FolderNames(job), (std::vector<std::string>{"A.MUS", "B.PAG", "OTHER.EPS", "TEST0001.EPS", "TEST0002.EPS"}));
  for (const char* name : {"TEST0001.EPS", "TEST0002.EPS"}) {
    std::string text = ReadText(job / name);
    EXPECT_EQ(text.find("792 1224 1 setpage"), std::string::npos) << name;
    EXPECT_NE(text.find("%%BoundingBox"), std::string::npos) << name;
  }
  EXPECT_EQ(ReadText(job / "OTHER.EPS"), "%!PS-Adobe-2.0 EPSF-2.0\r\n%%Creator: another program\r\n");
  EXPECT_EQ(form->FileListBox1->count(), 2);  // re-read after the pass
  ExpectIdleAndClean();
}

// All switches on: the font dialog shows the cut names with their stored substitutes, the user accepts,
// and the delivered files carry every repair.
TEST_F(GoButtonTest, ConversionWithAllSwitchesDeliversRepairedFiles) {
  form->State().eps_folder = eps.string();
  form->State().eps_folder_set = true;
  form->FontSubstitutionsList.Add("TimesNewRomanPS-BoldItalicMT", "Times-BoldItalic");
  SetSwitches(true);
  SelectAll();
  std::vector<std::vector<std::string>> grid_seen;
  modal.font_answers.push_back([&](std::vector<FontSubstituteRow>& rows) {
    QTimer::singleShot(0, fonts, [&] {
      std::vector<std::string> cells;
      for (int r = 0; r < fonts->StringGrid1->rowCount(); ++r)
        for (int c = 0; c < 2; ++c) cells.push_back(fonts->StringGrid1->item(r, c)->text().toStdString());
      grid_seen.push_back(cells);
      fonts->OKBtn->click();
    });
    return fonts->ShowRows(rows);
  });
  PressGo();
  EXPECT_EQ(modal.font_dialog_shown, 1);
  ASSERT_EQ(grid_seen.size(), 1u);
  // A.MUS is 19 bytes (1 mod 3), B.PAG 37 (1 mod 3): one cut name besides the 27-character one, which
  // is not a cut name.
  EXPECT_EQ(grid_seen[0], (std::vector<std::string>{"TimesNewRomanPS-BoldItalicMT", "Times-BoldItalic"}));
  EXPECT_EQ(modal.Texts(), std::vector<std::string>{"2 files processed in the folder " + job.string() +
                                                    "\nDelivered into the folder " + eps.string()});
  EXPECT_EQ(FolderNames(eps), (std::vector<std::string>{"a.eps", "b.eps"}));
  for (const char* name : {"a.eps", "b.eps"}) {
    std::string text = ReadText(eps / name);
    EXPECT_EQ(text.find("792 1224 1 setpage"), std::string::npos) << name;
    EXPECT_NE(text.find("%%+ Times-BoldItalic\r\n"), std::string::npos) << name;
  }
  EXPECT_EQ(FolderNames(job), (std::vector<std::string>{"A.MUS", "B.PAG"}));
  ExpectIdleAndClean();
}

// A DOS SCORLAS.EXE runs through the DOS runner (emu2 found on PATH; here a stand-in script, since Debian
// 12 packages no terminal DOS emulator, that runs the SCORLAS stand-in) and delivers the files of a
// direct run.
TEST_F(GoButtonTest, DosScorlasThroughTheRunnerDeliversWhatADirectRunDelivers) {
  form->State().eps_folder = eps.string();
  form->State().eps_folder_set = true;
  SetSwitches(true);
  SelectAll();
  modal.font_answers.push_back([](std::vector<FontSubstituteRow>&) { return ModalResult::Ok; });
  PressGo();
  std::map<std::string, std::string> direct;
  for (const auto& name : FolderNames(eps)) direct[name] = ReadText(eps / name);
  ASSERT_EQ(direct.size(), 2u);
  const auto texts = modal.Texts();

  testing::ScopedEnv variable(kDosRunnerVariable, nullptr);
  testing::ScopedEnv path("PATH", ((tmp.root / "bin").string() + ":" + std::getenv("PATH")).c_str());
  testing::WriteStandInDosRunner(tmp.root / "bin" / "emu2", tmp.root / "runner.log", "path");
  testing::WriteDosProgram(score / "SCORLAS.EXE");
  fs::remove_all(eps);
  fs::create_directory(eps);
  modal.messages.clear();
  modal.font_answers.push_back([](std::vector<FontSubstituteRow>&) { return ModalResult::Ok; });
  SelectAll();
  PressGo();
  EXPECT_EQ(modal.Texts(), texts);
  std::map<std::string, std::string> through_runner;
  for (const auto& name : FolderNames(eps)) through_runner[name] = ReadText(eps / name);
  EXPECT_EQ(through_runner, direct);
  EXPECT_EQ(ReadText(tmp.root / "runner.log").rfind("runner=path\narg=scorlas.exe\n", 0), 0u);
  ExpectIdleAndClean();
}

// SCORE files whose names a DOS SCORLAS cannot carry go through the DOS runner (its stand-in knows only
// DOS 8.3 names in ASCII, as a DOS program does) under DOS names of their own and come back under their
// own names, lowered beyond ASCII; the list shows them in the locale's order; each is counted once.
TEST_F(GoButtonTest, LongAccentedNamesThroughTheDosRunnerComeBackUnderTheirOwnNames) {
  testing::ScopedEnv variable(kDosRunnerVariable, nullptr);
  testing::ScopedEnv path("PATH", ((tmp.root / "bin").string() + ":" + std::getenv("PATH")).c_str());
  testing::WriteStandInDosRunner(tmp.root / "bin" / "emu2", tmp.root / "runner.log", "path");
  testing::WriteDosProgram(score / "SCORLAS.EXE");
  for (const auto& e : fs::directory_iterator(job)) fs::remove(e.path());
  const std::vector<std::string> own{"Sonate für Klavier.mus", "Menuet à trois.pag", "ÉTUDE.PAG"};
  for (size_t i = 0; i < own.size(); ++i) WriteScoreFile(job / own[i], std::string(30 + i, 'x'));
  form->State().eps_folder = eps.string();
  form->State().eps_folder_set = true;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  form->SetJobFolder(job);
  QLocale::setDefault(QLocale::system());
  std::vector<std::string> listed;
  for (int i = 0; i < form->FileListBox1->count(); ++i) listed.push_back(form->FileListBox1->item(i)->text().toStdString());
  EXPECT_EQ(listed, (std::vector<std::string>{"ÉTUDE.PAG", "Menuet à trois.pag", "Sonate für Klavier.mus"}));
  SetSwitches(true);
  modal.font_answers.push_back([](std::vector<FontSubstituteRow>&) { return ModalResult::Ok; });
  PressGo();  // nothing selected: every SCORE file of the folder
  EXPECT_EQ(modal.Texts(), (std::vector<std::string>{
                               WithDeliveryFolder(RepairedCountMessage(3, job.string()), job.string(), eps.string())}));
  EXPECT_EQ(FolderNames(eps), (std::vector<std::string>{"menuet à trois.eps", "sonate für klavier.eps", "étude.eps"}));
  EXPECT_NE(ReadText(eps / "étude.eps").find("%%Title: ETUDE~1.PAG \r\n"), std::string::npos);
  ExpectIdleAndClean();
}

// While SCORLAS converts, the progress bar counts the SCORE files its "Output" rows have named, out of
// the run's files, and is hidden before the repair pass (here: none) would take it over.
TEST_F(GoButtonTest, ProgressBarCountsTheConvertedFilesDuringTheDialogue) {
  form->show();
  SetSwitches(false);
  SelectAll();
  std::vector<std::pair<int, int>> seen;  // (value, maximum) at every change
  QObject::connect(form->ProgressBar1, &QProgressBar::valueChanged, form.get(),
                   [&](int value) { seen.emplace_back(value, form->ProgressBar1->maximum()); });
  PressGo();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), std::make_pair(0, 2));
  EXPECT_EQ(seen.back(), std::make_pair(2, 2));
  EXPECT_EQ(seen.size(), 3u);  // 0, 1, 2: each file counted once
  ExpectIdleAndClean();
}

// SCORLAS's refusals and fatal errors end the run, never the program; the fatal errors quote the rows of
// SCORLAS's screen that explain them, and the status bar shows the message's first line.
TEST_F(GoButtonTest, RefusalsAndFatalErrorsEndTheRunAndSayWhy) {
  struct Case {
    const char* scenario;
    std::string starts;     // the box's text begins so
    const char* quoted;     // and quotes a row holding this (nullptr: quotes nothing)
  };
  const std::vector<Case> cases = {
      {"refuse", kScorlasReportsError, nullptr},
      {"notfound", std::string(kFatalNotFound) + "\n\nSCORLAS's screen", "not found"},
      {"cannot", std::string(kFatalCannot) + "\n\nSCORLAS's screen", "Cannot"},
      {"early-exit", kScorlasEnded, nullptr},
  };
  form->show();
  SetSwitches(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    scenario.Set(c.scenario);
    modal.messages.clear();
    SelectAll();
    PressGo();
    ASSERT_FALSE(modal.Texts().empty());
    const std::string text = modal.Texts().back();
    EXPECT_EQ(text.rfind(c.starts, 0), 0u) << text;
    if (c.quoted) EXPECT_NE(text.find(c.quoted, c.starts.size()), std::string::npos) << text;
    // The status bar says what ended the run, not the progress it had shown.
    EXPECT_EQ(form->StatusBar1->currentMessage().toStdString(), text.substr(0, text.find('\n')));
    EXPECT_TRUE(form->isVisible());
    ExpectIdleAndClean();
  }
}

// A DOS emulator's own words on its standard error never reach SCORLAS's screen; when the run fails, the
// box quotes them after the screen's rows.
TEST_F(GoButtonTest, ADosEmulatorsOwnWordsFollowAFailureInTheBox) {
  testing::ScopedEnv variable(kDosRunnerVariable, nullptr);
  testing::ScopedEnv path("PATH", ((tmp.root / "bin").string() + ":" + std::getenv("PATH")).c_str());
  const fs::path runner = tmp.root / "bin" / "emu2";
  fs::create_directories(runner.parent_path());
  testing::WriteText(runner,
                     "#!/bin/bash\n"
                     "echo 'ERROR: KVM: unsupported features' >&2\n"
                     "export SCORLAS_SIM_DOS_NAMES=1\n"
                     "exec -a scorlas.exe '" TARMEK_SCORLAS_SIM "'\n");
  fs::permissions(runner, fs::perms::owner_all);
  testing::WriteDosProgram(score / "SCORLAS.EXE");
  scenario.Set("early-exit");
  form->show();
  SetSwitches(false);
  SelectAll();
  PressGo();
  ASSERT_FALSE(modal.Texts().empty());
  const std::string text = modal.Texts().back();
  EXPECT_EQ(text.rfind(kScorlasEnded, 0), 0u) << text;
  EXPECT_NE(text.find("\n\nThe DOS emulator said: ERROR: KVM: unsupported features"), std::string::npos) << text;
  EXPECT_EQ(text.find("KVM"), text.rfind("KVM")) << text;  // not among the screen's rows
  ExpectIdleAndClean();
}

// In a stall the user closes the console window: that ends SCORLAS, and the run ends as the user's stop
// ends it, with the window usable and no work folder left. The console window
// was shown beside the main window and does not come back once closed.
TEST_F(GoButtonTest, ClosingTheConsoleWindowInAStallEndsTheRunCleanly) {
  scenario.Set("stall");
  console_host.PlaceBeside(form.get());
  form->show();
  SetSwitches(false);
  SelectAll();
  QRect console_at;
  modal.on_message = [&](const ScriptedModal::Shown& m) {
    if (m.text != kScorlasTimeout || !console_host.Window()) return;
    console_at = console_host.Window()->frameGeometry();
    console_host.Window()->close();
  };
  PressGo();
  // The end does not point at the console window the user closed.
  EXPECT_EQ(modal.Texts(), (std::vector<std::string>{kScorlasTimeout, kRunStoppedMessage}));
  // Placed by the rule beside the main window (on the offscreen platform's small screen it may find room
  // on neither side), not left where the platform puts new windows.
  const QRect area = form->screen()->availableGeometry();
  const QRect main = form->frameGeometry();
  const PlacedOrigin expected =
      BesideMainWindow({area.x(), area.y(), area.width(), area.height()}, {main.x(), main.y(), main.width(), main.height()},
                       console_at.width(), console_at.height());
  EXPECT_EQ(console_at.topLeft(), QPoint(expected.left, expected.top));
  ExpectIdleAndClean();
  EXPECT_FALSE(console_host.Window() && console_host.Window()->isVisible());
}

// The user's stop at each stage of a run with the stand-in: while SCORLAS converts (by "Stop", by
// Escape answered Yes, by closing its console window) and during the repair pass. SCORLAS ends, the
// user's files are as they were, no work folder is left, and the end says so in words of its own.
TEST_F(GoButtonTest, StopAtEachStageDeliversNothingAndSaysSo) {
  const fs::path eps_job = tmp.root / "eps-job";
  fs::create_directories(eps_job);
  for (const char* name : {"TEST0001.EPS", "TEST0002.EPS", "TEST0003.EPS"})
    fs::copy_file(fs::path(TARMEK_TESTDATA_DIR) / "cli" / "eps" / "TEST0002.EPS", eps_job / name);
  form->show();
  enum class Stage { kScorlas, kRepair };
  struct Case {
    const char* how;
    Stage stage;
    std::function<void()> stop;
  };
  auto press = [&](Qt::Key k) {
    QKeyEvent key(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : form.get(), &key);
  };
  const Case cases[] = {
      {"Stop", Stage::kScorlas, [&] { form->StopBtn->click(); }},
      {"Escape, Yes", Stage::kScorlas, [&] {
         modal.confirm_answers = {true};
         press(Qt::Key_Escape);
       }},
      {"console window closed", Stage::kScorlas, [&] {
         console_host.ShowConsoleWindow(true);
         console_host.Window()->close();
       }},
      {"Stop", Stage::kRepair, [&] { form->StopBtn->click(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.how) + (c.stage == Stage::kScorlas ? " while SCORLAS converts" : " in the repair pass"));
    modal.messages.clear();
    modal.confirmations.clear();
    const fs::path folder = c.stage == Stage::kScorlas ? job : eps_job;
    form->FilterComboBox1->setCurrentIndex(c.stage == Stage::kScorlas ? 0 : 1);
    form->SetJobFolder(folder);
    SetSwitches(c.stage == Stage::kRepair);
    SelectAll();
    const std::map<std::string, std::string> before = testing::FolderContents(folder);
    bool stopped = false;
    QMetaObject::Connection watch;
    if (c.stage == Stage::kScorlas) {
      scenario.Set("slow");
      // Once SCORLAS has written its first file, as the user sees it on the status bar.
      watch = QObject::connect(form->StatusBar1, &QStatusBar::messageChanged, form.get(), [&](const QString& text) {
        if (stopped || !text.contains(QStringLiteral("Output"))) return;
        stopped = true;
        QTimer::singleShot(0, form.get(), c.stop);
      });
    } else {
      scenario.Set("normal");
      // After the first file of the pass, through the window's own events.
      watch = QObject::connect(form->ProgressBar1, &QProgressBar::valueChanged, form.get(), [&](int value) {
        if (stopped || value != 1) return;
        stopped = true;
        QTimer::singleShot(0, form.get(), c.stop);
      });
    }
    PressGo();
    QObject::disconnect(watch);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(modal.Texts(), std::vector<std::string>{kRunStoppedMessage});
    EXPECT_EQ(modal.confirmations, std::string(c.how) == "Escape, Yes" ? std::vector<std::string>{kAskStopRun}
                                                                : std::vector<std::string>{});
    EXPECT_EQ(form->StatusBar1->currentMessage().toStdString(), kStoppedStatus);
    EXPECT_EQ(testing::FolderContents(folder), before);
    EXPECT_TRUE(form->GoBtn->isVisible());
    EXPECT_FALSE(form->StopBtn->isVisible());
    ExpectIdleAndClean();
  }
}

// "Stop" stands in the place of "&Go!" only while a run is in progress, and Escape asks before it stops.
TEST_F(GoButtonTest, StopShowsOnlyWhileBusyAndEscapeAsksFirst) {
  form->show();
  EXPECT_FALSE(form->StopBtn->isVisible());
  form->EnterBusy();
  EXPECT_TRUE(form->StopBtn->isVisible() && form->StopBtn->isEnabled());
  EXPECT_FALSE(form->GoBtn->isVisible());
  EXPECT_EQ(form->StopBtn->geometry(), QRect(4, 190, 75, 44));
  form->LeaveBusy();
  EXPECT_FALSE(form->StopBtn->isVisible());
  EXPECT_TRUE(form->GoBtn->isVisible());

  // No answers Yes: the run goes on and delivers.
  scenario.Set("slow");
  SetSwitches(false);
  SelectAll();
  modal.confirm_answers = {false};
  QTimer::singleShot(800, form.get(), [&] {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(form->StopBtn, &key);
  });
  PressGo();
  EXPECT_EQ(modal.confirmations, std::vector<std::string>{kAskStopRun});
  ASSERT_EQ(modal.Texts().size(), 1u);
  EXPECT_EQ(modal.Texts()[0].rfind("2 MUS-files processed", 0), 0u) << modal.Texts()[0];
  ExpectIdleAndClean();
}

// Starts editing the substitute cell of `row` with F2 and types `text` into its editor, key by key.
void TypeSubstitute(TFontsForm& fonts, int row, const QString& text) {
  fonts.StringGrid1->setCurrentCell(row, 1);
  QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
  QApplication::sendEvent(fonts.StringGrid1, &f2);
  auto* editor = fonts.StringGrid1->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  for (QChar c : text) {
    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(editor, &key);
  }
}

QString Cell(TFontsForm& fonts, int row, int column) { return fonts.StringGrid1->item(row, column)->text(); }

// Fonts installed in a private fontconfig configuration: AdobeGaramondPro-SemiboldItalic, made from a URW
// font. The configuration file, or empty when it could not be made.
fs::path InstallGaramond(const fs::path& folder) {
  const fs::path urw = testing::kUrwPfbFolder / "NimbusRoman-Italic.pfb";
  fs::create_directories(folder / "fonts");
  if (!testing::MakeRenamedPfb(urw, "AdobeGaramondPro-SemiboldItalic", folder / "fonts" / "AGSBI___.PFB")) return {};
  return testing::WriteFontconfig(folder / "fontconfig", {folder / "fonts"});
}

// A cut name with no stored substitute shows the suggestion from the installed fonts; the user may keep
// it, type another (F2 or double click; characters a font name cannot hold are refused), or clear it.
// Only OK hands the cells back; Cancel leaves the rows as given.
TEST(FontsForm, SubstitutesAreEditedOrSuggestedAndOnlyOkKeepsThem) {
  TFontsForm fonts;
  int asked = 0;
  fonts.SetInstalledFontNames([&] {
    ++asked;
    return std::vector<std::string>{"AdobeGaramondPro-SemiboldItalic", "MinionPro-SemiboldItalicCaption",
                                    "MinionPro-SemiboldItalicCapt2", "Times-BoldItalic"};
  });
  const std::vector<FontSubstituteRow> given = {{"AdobeGaramondPro-SemiboldIta", ""},
                                                {"MinionPro-SemiboldItalicCapt", ""},
                                                {"TimesNewRomanPS-BoldItalicMT", "Times-BoldItalic"}};
  std::vector<FontSubstituteRow> rows = given;
  QTimer::singleShot(0, &fonts, [&] {
    EXPECT_EQ(Cell(fonts, 0, 1), "AdobeGaramondPro-SemiboldItalic");  // the one installed match
    EXPECT_EQ(Cell(fonts, 1, 1), "");                                 // two match: no guess
    EXPECT_EQ(Cell(fonts, 2, 1), "Times-BoldItalic");                 // stored, as it is
    EXPECT_FALSE(fonts.StringGrid1->item(0, 0)->flags() & Qt::ItemIsEditable);
    TypeSubstitute(fonts, 1, QStringLiteral("Minion Pro/Capt2"));    // blank and "/" refused
    fonts.OKBtn->click();                                             // ends the edit, keeping it
  });
  EXPECT_EQ(fonts.ShowRows(rows), ModalResult::Ok);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(rows[0].substitute, "AdobeGaramondPro-SemiboldItalic");
  EXPECT_EQ(rows[1].substitute, "MinionProCapt2");
  EXPECT_EQ(rows[2].substitute, "Times-BoldItalic");

  rows = given;
  QTimer::singleShot(0, &fonts, [&] {
    TypeSubstitute(fonts, 2, QStringLiteral("Palatino-BoldItalic"));
    fonts.CancelBtn->click();
  });
  EXPECT_EQ(fonts.ShowRows(rows), ModalResult::Cancel);
  EXPECT_EQ(rows[0].substitute, "");  // the suggestion is not used without OK
  EXPECT_EQ(rows[2].substitute, "Times-BoldItalic");

  rows = given;
  QTimer::singleShot(0, &fonts, [&] {
    // A double click opens the editor too; Clear then empties the cell, the edit in progress included.
    const QRect cell = fonts.StringGrid1->visualItemRect(fonts.StringGrid1->item(0, 1));
    QWidget* viewport = fonts.StringGrid1->viewport();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick}) {
      QMouseEvent mouse(type, cell.center(), viewport->mapToGlobal(cell.center()), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
      QApplication::sendEvent(viewport, &mouse);
    }
    EXPECT_NE(fonts.StringGrid1->indexWidget(fonts.StringGrid1->model()->index(0, 1)), nullptr);  // editing
    fonts.ClearBtn->click();
    fonts.OKBtn->click();
  });
  EXPECT_EQ(fonts.ShowRows(rows), ModalResult::Ok);
  EXPECT_EQ(rows[0].substitute, "");
}

// The run's font dialog on a fresh install (no stored substitutes): the cut name of an installed font is
// substituted by keeping its suggestion, another cut name by a substitute typed in; both reach the
// repaired files and the settings file.
TEST_F(GoButtonTest, SuggestedAndTypedSubstitutesReachTheFilesAndTheSettings) {
  const fs::path fontconfig = InstallGaramond(tmp.root / "installed");
  ASSERT_FALSE(fontconfig.empty());
  FontconfigFonts installed(fontconfig.string());
  fonts->SetInstalledFontNames([&] { return Type1PostScriptNames(installed); });
  WriteScoreFile(job / "C.MUS", "a third one!!");  // 21 bytes: its fonts include AdobeGaramondPro-SemiboldIta
  form->ReadFileList();
  form->State().eps_folder = eps.string();
  form->State().eps_folder_set = true;
  SetSwitches(true);
  std::vector<QString> cells;
  modal.font_answers.push_back([&](std::vector<FontSubstituteRow>& rows) {
    QTimer::singleShot(0, fonts, [&] {
      for (int r = 0; r < fonts->StringGrid1->rowCount(); ++r) cells.push_back(Cell(*fonts, r, 0) + "=" + Cell(*fonts, r, 1));
      TypeSubstitute(*fonts, 1, QStringLiteral("Times-BoldItalic"));
      fonts->OKBtn->click();
    });
    return fonts->ShowRows(rows);
  });
  PressGo();
  EXPECT_EQ(cells, (std::vector<QString>{"AdobeGaramondPro-SemiboldIta=AdobeGaramondPro-SemiboldItalic",
                                         "TimesNewRomanPS-BoldItalicMT="}));
  EXPECT_EQ(modal.Texts(), std::vector<std::string>{"3 files processed in the folder " + job.string() +
                                                    "\nDelivered into the folder " + eps.string()});
  EXPECT_NE(ReadText(eps / "c.eps").find("%%+ AdobeGaramondPro-SemiboldItalic\r\n"), std::string::npos);
  for (const char* name : {"a.eps", "b.eps", "c.eps"})
    EXPECT_NE(ReadText(eps / name).find("%%+ Times-BoldItalic\r\n"), std::string::npos) << name;

  // What the exit writes to the settings file holds both substitutes.
  ASSERT_TRUE(form->Settings().Save(form->EncodeCurrentSettings(), modal));
  StoredSettings stored;
  FontSubstitutions written;
  DecodeSettings(ReadText(form->Settings().path()), stored, written);
  ASSERT_EQ(written.size(), 2u);
  ASSERT_NE(written.Find("AdobeGaramondPro-SemiboldIta"), nullptr);
  EXPECT_EQ(*written.Find("AdobeGaramondPro-SemiboldIta"), "AdobeGaramondPro-SemiboldItalic");
  ASSERT_NE(written.Find("TimesNewRomanPS-BoldItalicMT"), nullptr);
  EXPECT_EQ(*written.Find("TimesNewRomanPS-BoldItalicMT"), "Times-BoldItalic");
  ExpectIdleAndClean();
}

// The run decides that the program ends (SCORLAS cannot be started): the window closes although busy.
TEST_F(GoButtonTest, ProgramThatCannotRunClosesTheWindow) {
  form->show();
  WriteText(score / "SCORLAS.EXE", "not a program");
  fs::permissions(score / "SCORLAS.EXE", fs::perms::owner_all);
  SetSwitches(false);
  SelectAll();
  PressGo();
  EXPECT_FALSE(modal.messages.empty());
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(tmp.TempEntries().empty());
}

TEST(FontsForm, ClearEmptiesTheSelectedSubstituteAndCancelKeepsTheRows) {
  TFontsForm fonts;
  EXPECT_EQ(fonts.windowTitle(), "Fonts Substitute");
  EXPECT_EQ(fonts.StringGrid1->columnCount(), 2);
  EXPECT_EQ(fonts.StringGrid1->columnWidth(0), 233);
  EXPECT_EQ(fonts.StringGrid1->editTriggers(), QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  const std::vector<FontSubstituteRow> given = {{"AdobeGaramondPro-SemiboldIta", "AGaramondPro-SemiboldItalic"},
                                                {"TimesNewRomanPS-BoldItalicMT", "Times-BoldItalic"}};
  std::vector<FontSubstituteRow> rows = given;
  QTimer::singleShot(0, &fonts, [&] {
    fonts.StringGrid1->selectRow(1);
    fonts.ClearBtn->click();
    EXPECT_TRUE(fonts.isVisible());  // Clear leaves the dialog open
    fonts.OKBtn->click();
  });
  EXPECT_EQ(fonts.ShowRows(rows), ModalResult::Ok);
  EXPECT_EQ(rows[0].substitute, "AGaramondPro-SemiboldItalic");
  EXPECT_EQ(rows[1].substitute, "");

  rows = given;
  QTimer::singleShot(0, &fonts, [&] {
    fonts.ClearBtn->click();
    fonts.close();  // the close box counts as Cancel
  });
  EXPECT_EQ(fonts.ShowRows(rows), ModalResult::Cancel);
  EXPECT_EQ(rows[0].substitute, given[0].substitute);
  EXPECT_EQ(rows[1].substitute, given[1].substitute);
}

// The keyboard: the dialog opens with the focus in the grid; Enter while a substitute is being edited
// ends the edit, the next Enter is OK; Escape is Cancel.
TEST(FontsForm, EnterEndsAnEditThenIsOkAndEscapeIsCancel) {
  TFontsForm fonts;
  const std::vector<FontSubstituteRow> given = {{"AdobeGaramondPro-SemiboldIta", ""}};
  auto key = [](QWidget* w, int k, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
  };
  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "Enter");
    std::vector<FontSubstituteRow> rows = given;
    QTimer::singleShot(0, &fonts, [&] {
      EXPECT_TRUE(fonts.StringGrid1->hasFocus() || QApplication::focusWidget() == nullptr);
      const QModelIndex cell = fonts.StringGrid1->model()->index(0, 1);
      fonts.StringGrid1->edit(cell);
      QWidget* editor = fonts.StringGrid1->indexWidget(cell);
      ASSERT_NE(editor, nullptr);
      auto* line = qobject_cast<QLineEdit*>(editor);
      ASSERT_NE(line, nullptr);
      line->setText(QStringLiteral("Garamond-Typed"));
      key(editor, Qt::Key_Return);
      QApplication::processEvents();
      EXPECT_TRUE(fonts.isVisible());
      EXPECT_EQ(fonts.StringGrid1->indexWidget(cell), nullptr);  // the edit is over
      key(fonts.StringGrid1, escape ? Qt::Key_Escape : Qt::Key_Return);
    });
    EXPECT_EQ(fonts.ShowRows(rows), escape ? ModalResult::Cancel : ModalResult::Ok);
    EXPECT_EQ(rows[0].substitute, escape ? "" : "Garamond-Typed");
  }
}

}  // namespace
}  // namespace tarmek
