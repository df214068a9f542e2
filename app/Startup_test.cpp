// Start-up of the real forms: the settings file restored into the controls and written back at exit,
// the start-up branches with the path dialog, and the file list over a real folder.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "app/Hlp.h"
#include "app/Main.h"
#include "app/Program.h"
#include "testing/QtTestApp.h"
#include "widgets/SlPath.h"
#include "workspace/scorlas_location.h"
#include "app/View.h"
#include "settings/settings_codec.h"
#include "settings/settings_file.h"
#include "platform/console.h"
#include "testing/test_kit.h"
#include "options/Options.h"
#include "widgets/QtClock.h"
#include "conversion/pty_console.h"
#include "platform/scripted_modal.h"
#include "platform/text.h"

namespace tarmek {
namespace {
namespace fs = std::filesystem;

using testing::ReadText;
using testing::TempFolder;

void Touch(const fs::path& p) { std::ofstream(p) << "MZ"; }

// The settings file built field by field, as the format describes it.
struct Bytes {
  std::string out;
  Bytes& Text(const std::string& s) {
    out.push_back(static_cast<char>(s.size() & 0xff));
    out.push_back(static_cast<char>(s.size() >> 8));
    out += s;
    return *this;
  }
  Bytes& Byte(int b) {
    out.push_back(static_cast<char>(b));
    return *this;
  }
  Bytes& Count(int n) { return Byte(n & 0xff).Byte(n >> 8); }
};

void WriteSettingsFile(const std::string& data) {
  fs::create_directories(SettingsPath().parent_path());
  testing::WriteText(SettingsPath(), data);
}

// Closes a modal box left open by a failing test, so the test fails instead of hanging.
void GuardAgainstStuckBoxes() {
  QTimer::singleShot(15000, qApp, [] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      ADD_FAILURE() << "a modal window was left open: " << w->windowTitle().toStdString();
      w->close();
    }
  });
}

std::vector<std::string> Names(QListWidget* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
  return out;
}

TEST(Startup, StoredSettingsRestoreEveryFieldAndExitWritesThemBack) {
  testing::ScopedEnv runner("TARMEK32_DOS_RUNNER", "emu2");  // the SCORLAS line names it for a DOS SCORLAS
  TempFolder dir("tarmek-startup-restore");
  const fs::path scorlas = dir.root / "Score" / "SCORLAS.EXE";
  const fs::path viewer = dir.root / "gs" / "gsview32.exe";
  const fs::path eps_out = dir.root / "EpsOut";
  const fs::path job = dir.root / "Job";
  for (const fs::path& p : {scorlas.parent_path(), viewer.parent_path(), eps_out, job}) fs::create_directories(p);
  Touch(scorlas);
  Touch(viewer);
  fs::copy_file(fs::path(TARMEK_TESTDATA_DIR) / "startup" / "SONATA.eps", job / "SONATA.eps");

  Bytes b;
  b.Text(scorlas.string()).Text(viewer.string()).Byte(1).Text(eps_out.string()).Text(job.string()).Byte(1);
  b.Byte(1).Byte(0).Byte(1).Byte(0).Byte(0);  // 7-11: bounding box, ledger, naming, fonts, defaults
  b.Text("0.8").Text("1.5").Text("2");        // 12-14
  b.Byte(4).Byte(1);                          // 15 paper A4, 16 freeze
  b.Text("600").Text("3");                    // 17-18
  b.Byte(1).Byte(0).Byte(1);                  // 19-21 rotate, setstroke, mirror
  b.Byte(3).Text("1").Text("2").Text("Opus 5");  // 22-25
  b.Count(2).Text("CenturySchoolbook-BoldItal").Text("NewCenturySchlbk-BoldItalic");
  b.Text("Palatino-Roman").Text("Palatino-Roman");
  WriteSettingsFile(b.out);

  GuardAgainstStuckBoxes();
  auto program = std::make_unique<Program>();
  ASSERT_TRUE(program->Started());
  TMainForm* main = program->MainForm();
  TOptionsForm* o = program->OptionsForm();
  main->FormActivate();

  const ProgramState& s = main->State();
  EXPECT_TRUE(s.startup_done);
  EXPECT_EQ(s.scorlas_version, 3);
  EXPECT_EQ(s.scorlas_path, scorlas.string());
  EXPECT_EQ(s.ghost_view_path, viewer.string());
  EXPECT_TRUE(s.eps_folder_set);
  EXPECT_EQ(s.eps_folder, eps_out.string());
  EXPECT_EQ(main->JobFolder(), job);
  EXPECT_EQ(main->FilterComboBox1->currentIndex(), 1);
  EXPECT_EQ(main->FileMask(), "*.eps");
  EXPECT_EQ(Names(main->FileListBox1), std::vector<std::string>{"SONATA.eps"});
  EXPECT_EQ(main->LbScorlasPath->text().toStdString(), "Scorlas path: " + scorlas.string() + " (through emu2)");
  EXPECT_EQ(main->LbWorkPath->text().toStdString(), "EPS files location: " + eps_out.string());

  EXPECT_TRUE(o->CBBoundingBox->isChecked());
  EXPECT_FALSE(o->CBLedgerFormat->isChecked());
  EXPECT_TRUE(o->CBNaming->isChecked());
  EXPECT_FALSE(o->CBFonts->isChecked());
  EXPECT_FALSE(o->CBDefaults->isChecked());
  EXPECT_EQ(o->Values().size, "0.8");
  EXPECT_EQ(o->Values().offsets1, "1.5");
  EXPECT_EQ(o->Values().offsets2, "2");
  EXPECT_EQ(PaperText(o->Values().paper), "A4");
  EXPECT_TRUE(o->Values().freeze);
  EXPECT_EQ(o->Values().resolution, "600");
  EXPECT_EQ(o->Values().line_width, "3");
  EXPECT_TRUE(o->Values().rotate);
  EXPECT_FALSE(o->Values().set_stroke);
  EXPECT_TRUE(o->Values().mirror);
  EXPECT_EQ(o->Values().header_footer, 3);
  EXPECT_EQ(o->Values().from_top, "1");
  EXPECT_EQ(o->Values().from_bottom, "2");
  EXPECT_EQ(o->Values().project, "Opus 5");
  EXPECT_EQ(main->FontSubstitutionsList.size(), 2u);
  EXPECT_EQ(main->findChild<QLabel*>("LbResolution")->text(), "Resolution: 600 dpi");  // the summary was rebuilt

  // Exit: the windows go in reverse order and the options dialog's end writes the file.
  program.reset();
  EXPECT_EQ(ReadText(SettingsPath()), b.out);
}

// Started in one folder with settings naming another, the window reads and lists only the stored one.
TEST(Startup, TheStoredFolderIsTheOnlyOneListed) {
  TempFolder dir("tarmek-startup-once");
  const fs::path scorlas = dir.root / "Score" / "SCORLAS.EXE";
  const fs::path job = dir.root / "Job";
  const fs::path start = dir.root / "Start";
  for (const fs::path& p : {scorlas.parent_path(), job, start}) fs::create_directories(p);
  Touch(scorlas);
  const fs::path eps = fs::path(TARMEK_TESTDATA_DIR) / "startup" / "SONATA.eps";
  fs::copy_file(eps, job / "SONATA.eps");
  fs::copy_file(eps, start / "START.eps");
  ProgramState stored;
  stored.scorlas_path = scorlas.string();
  WriteSettingsFile(EncodeSettings(stored, job.string(), true, OptionValues{}, {}));
  const fs::path cwd = fs::current_path();
  fs::current_path(start);
  GuardAgainstStuckBoxes();
  auto program = std::make_unique<Program>();
  ASSERT_TRUE(program->Started());
  TMainForm* main = program->MainForm();
  std::vector<std::string> inserted;
  QObject::connect(main->FileListBox1->model(), &QAbstractItemModel::rowsInserted, main,
                   [&](const QModelIndex&, int first, int last) {
                     for (int i = first; i <= last; ++i) inserted.push_back(Names(main->FileListBox1).at(i));
                   });
  main->show();
  main->FormActivate();
  EXPECT_EQ(main->JobFolder(), job);
  EXPECT_EQ(inserted, std::vector<std::string>{"SONATA.eps"});
  EXPECT_EQ(main->EdPath->text().toStdString(), job.string());
  EXPECT_FALSE(main->FileListDue());
  main->hide();
  program.reset();
  fs::current_path(cwd);
}

// A file or folder given to the program: once the stored settings are in force, the window opens on
// its folder, with the EPS filter and the file selected for an EPS file (the SCORE filter for a SCORE
// file, the stored filter for a folder).
TEST(Startup, AGivenFileOrFolderOpensTheWindowOnIt) {
  TempFolder dir("tarmek-startup-given");
  const fs::path scorlas = dir.root / "Score" / "SCORLAS.EXE";
  const fs::path stored_job = dir.root / "Stored";
  const fs::path other = dir.root / "Other Folder";
  for (const fs::path& p : {scorlas.parent_path(), stored_job, other}) fs::create_directories(p);
  Touch(scorlas);
  for (const char* name : {"A.eps", "Sonata.eps"})
    fs::copy_file(fs::path(TARMEK_TESTDATA_DIR) / "startup" / "SONATA.eps", other / name);
  fs::copy_file(fs::path(TARMEK_TESTDATA_DIR) / "cli" / "score" / "SONATA.MUS", other / "SONATA.MUS");
  struct Case {
    fs::path given;
    fs::path folder;
    int filter;
    std::vector<std::string> selected;
  };
  const std::vector<Case> cases = {
      {other / "Sonata.eps", other, 1, {"Sonata.eps"}},
      {other / "SONATA.MUS", other, 0, {"SONATA.MUS"}},
      {other, other, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given.string());
    Bytes b;
    b.Text(scorlas.string()).Text("").Byte(0).Text("").Text(stored_job.string()).Byte(1);  // EPS filter stored
    b.Byte(1).Byte(1).Byte(1).Byte(1).Byte(1).Text("").Text("").Text("").Byte(0).Byte(0).Text("").Text("");
    b.Byte(0).Byte(0).Byte(0).Byte(0).Text("").Text("").Text("").Count(0);
    WriteSettingsFile(b.out);
    GuardAgainstStuckBoxes();
    auto program = std::make_unique<Program>();
    ASSERT_TRUE(program->Started());
    TMainForm* main = program->MainForm();
    main->SetGivenPath(c.given);
    main->FormActivate();
    EXPECT_EQ(main->JobFolder(), c.folder);
    EXPECT_EQ(main->FilterComboBox1->currentIndex(), c.filter);
    std::vector<std::string> selected;
    for (QListWidgetItem* it : main->FileListBox1->selectedItems()) selected.push_back(it->text().toStdString());
    EXPECT_EQ(selected, c.selected);
    if (!c.selected.empty()) EXPECT_EQ(main->FileListBox1->currentItem()->text().toStdString(), c.selected[0]);
    EXPECT_EQ(main->State().eps_folder, c.folder.string());  // EpsFolder follows the lists
  }
}

// Drives the real path dialog: each time it is shown, the next action runs on it.
class PathDialogScript : public QObject {
 public:
  std::deque<std::function<void(TScorlasPathForm&)>> actions;
  std::vector<std::string>* log = nullptr;
  TScorlasPathForm* form = nullptr;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Show) {
      if (log) log->push_back("dialog");
      QTimer::singleShot(0, form, [this] {
        if (actions.empty()) {
          form->BtnExit->click();
          return;
        }
        auto a = std::move(actions.front());
        actions.pop_front();
        a(*form);
      });
    }
    return false;
  }
};

struct StartupRig {
  ScriptedModal modal;
  std::vector<std::string> log;  // messages and dialog showings in order
  std::unique_ptr<TMainForm> main;
  std::unique_ptr<TOptionsForm> options;
  std::unique_ptr<TScorlasPathForm> path;
  PathDialogScript script;

  StartupRig() {
    modal.on_message = [this](const ScriptedModal::Shown& m) { log.push_back(m.text); };
    main = std::make_unique<TMainForm>(modal);
    options = std::make_unique<TOptionsForm>(main->State(), main.get());
    path = std::make_unique<TScorlasPathForm>(main.get());
    main->SetDialogs(options.get(), nullptr);
    main->SetStartupDialogs(path.get(), nullptr);
    script.form = path.get();
    script.log = &log;
    path->installEventFilter(&script);
  }
  ~StartupRig() { main->SetStartupDialogs(nullptr, nullptr); }
};

void Enter(TScorlasPathForm& f, const std::string& text) {
  f.Edit1->setText(QString::fromStdString(text));
  f.BtnOk->click();
}

TEST(Startup, FirstStartAsksUntilARecognisedScorlasIsGiven) {
  testing::ScopedEnv runner("TARMEK32_DOS_RUNNER", "emu2");  // the SCORLAS line names it for a DOS SCORLAS
  TempFolder dir("tarmek-startup-first");
  const fs::path other = dir.root / "scorlasx.exe";
  const fs::path score4 = dir.root / "SCORLAS4.EXE";
  Touch(other);
  Touch(score4);
  WriteSettingsFile("");  // what the lock step of an unfinished first start leaves

  GuardAgainstStuckBoxes();
  StartupRig rig;
  const fs::path start_folder = rig.main->JobFolder();
  rig.script.actions.push_back([&](TScorlasPathForm& f) { Enter(f, other.string()); });
  rig.script.actions.push_back([&](TScorlasPathForm& f) { Enter(f, (dir.root / "SCORLAS.EXE").string()); });
  rig.script.actions.push_back([&](TScorlasPathForm& f) {
    // Browse to the folder, double-click the program, then Enter in the edit box accepts it.
    f.SetFolder(dir.root);
    auto found = f.FileListBox1->findItems(QStringLiteral("SCORLAS4.EXE"), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    f.FileListBox1->setCurrentItem(found.front());
    emit f.FileListBox1->itemDoubleClicked(found.front());
    EXPECT_EQ(f.Edit1->text().toStdString(), score4.string());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(f.Edit1, &enter);
  });
  rig.main->FormActivate();

  // No warning before the first question: the user has not chosen anything yet.
  EXPECT_EQ(rig.log, (std::vector<std::string>{"dialog", "Unrecognized SCORLAS version", "dialog",
                                                "Cannot locate SCORLAS.EXE", "dialog"}));
  for (const auto& m : rig.modal.messages) EXPECT_EQ(m.kind, MessageKind::Warning) << m.text;
  const ProgramState& s = rig.main->State();
  EXPECT_TRUE(s.startup_done);
  EXPECT_EQ(s.scorlas_version, 4);
  EXPECT_EQ(s.scorlas_path, score4.string());
  EXPECT_EQ(rig.main->LbScorlasPath->text().toStdString(), "Scorlas path: " + score4.string() + " (through emu2)");
  EXPECT_EQ(s.eps_folder, start_folder.string());
  EXPECT_FALSE(s.eps_folder_set);
  EXPECT_EQ(rig.options->Values(), OptionValues{});  // the dialog keeps its defaults

  // Later activations do nothing.
  rig.main->FormActivate();
  EXPECT_EQ(rig.log.size(), 5u);
}

// The question after a cancelled SCORLAS question offers to go on without SCORLAS: the window starts
// with the stored settings (StartupDone off, ScorlasVersion 0), the SCORE filter says that converting
// needs SCORLAS, the EPS work runs, and SCORLAS given later through the options makes it a normal start.
TEST(Startup, ContinuedWithoutScorlasTheWindowWorksOnEpsFiles) {
  TempFolder dir("tarmek-startup-without");
  fs::copy_file(fs::path(TARMEK_TESTDATA_DIR) / "cli" / "eps" / "TEST0002.EPS", dir.root / "TRIO.EPS");
  testing::WriteScoreFile(dir.root / "TRIO.MUS");
  ProgramState with_path;
  with_path.scorlas_path = (dir.root / "gone" / "SCORLAS.EXE").string();  // a SCORLAS since moved away
  OptionValues changed;
  changed.defaults = false;
  WriteSettingsFile(EncodeSettings(with_path, dir.root.string(), false, changed, {}));
  GuardAgainstStuckBoxes();
  StartupRig rig;
  QtClock clock;
  PtyConsole console(rig.modal, clock);
  rig.main->SetRunSeams(&console, &clock);
  // No: the question again; then "Continue without SCORLAS".
  rig.modal.confirm_offering_answers = {Modal::Answer::kNo, Modal::Answer::kOther};
  rig.main->show();
  rig.main->FormActivate();
  EXPECT_EQ(rig.log, (std::vector<std::string>{"Cannot locate SCORLAS.EXE", "dialog", "dialog"}));
  EXPECT_EQ(rig.modal.confirmations,
            (std::vector<std::string>{kConfirmQuitWithoutScorlas, kConfirmQuitWithoutScorlas}));
  EXPECT_EQ(rig.modal.offered, (std::vector<std::string>{kContinueWithoutScorlas, kContinueWithoutScorlas}));
  TMainForm& main = *rig.main;
  EXPECT_TRUE(main.isVisible());
  EXPECT_TRUE(main.ScorlasMissing());
  EXPECT_FALSE(main.State().startup_done);
  EXPECT_EQ(main.State().scorlas_version, 0);
  EXPECT_EQ(main.State().scorlas_path, with_path.scorlas_path);  // kept for the settings file
  EXPECT_EQ(main.LbScorlasPath->text().toStdString(), "Scorlas path: ");
  EXPECT_EQ(main.JobFolder(), dir.root);  // the stored settings are in force
  EXPECT_FALSE(rig.options->Values().defaults);

  // The SCORE filter lists the files but cannot convert them, and says so.
  ASSERT_EQ(main.FilterComboBox1->currentIndex(), 0);
  EXPECT_EQ(Names(main.FileListBox1), std::vector<std::string>{"TRIO.MUS"});
  EXPECT_FALSE(main.GoBtn->isEnabled());
  EXPECT_EQ(main.StatusBar1->currentMessage().toStdString(), kConvertingNeedsScorlas);
  main.FileListBox1->item(0)->setSelected(true);
  EXPECT_EQ(main.StatusBar1->currentMessage().toStdString(), kConvertingNeedsScorlas);

  // The EPS filter's run repairs the folder's EPS file.
  main.FilterComboBox1->setCurrentIndex(1);
  EXPECT_EQ(Names(main.FileListBox1), std::vector<std::string>{"TRIO.EPS"});
  EXPECT_EQ(main.StatusBar1->currentMessage().toStdString(), "1 file(s) in list");
  ASSERT_TRUE(main.GoBtn->isEnabled());
  rig.modal.messages.clear();
  main.GoBtn->click();
  ASSERT_EQ(rig.modal.Texts().size(), 1u);
  EXPECT_EQ(rig.modal.Texts()[0], "1 file processed in the folder " + dir.root.string());

  // SCORLAS given later: the SCORE files can be converted.
  Touch(dir.root / "SCORLAS.EXE");
  rig.script.actions.push_back([&](TScorlasPathForm& f) { Enter(f, (dir.root / "SCORLAS.EXE").string()); });
  EXPECT_TRUE(main.AskScorlasAgain());
  EXPECT_FALSE(main.ScorlasMissing());
  EXPECT_TRUE(main.State().startup_done);
  main.FilterComboBox1->setCurrentIndex(0);
  EXPECT_TRUE(main.GoBtn->isEnabled());
  EXPECT_EQ(main.StatusBar1->currentMessage().toStdString(), "1 file(s) in list");
}

// At the very first start (nothing stored yet) the window goes on without SCORLAS with the options'
// defaults.
TEST(Startup, TheVeryFirstStartWithoutScorlasKeepsTheDefaults) {
  WriteSettingsFile("");
  GuardAgainstStuckBoxes();
  StartupRig rig;
  rig.modal.confirm_offering_answers = {Modal::Answer::kOther};
  rig.main->FormActivate();
  EXPECT_TRUE(rig.main->ScorlasMissing());
  EXPECT_EQ(rig.options->Values(), OptionValues{});
  EXPECT_EQ(rig.main->findChild<QLabel*>("LbBoundingBox")->text(), "Fix bounding box bug: Yes");
  EXPECT_EQ(rig.main->State().eps_folder, rig.main->JobFolder().string());
}

TEST(Startup, StoredPathOfAnotherScorlasProgramOrCancel) {
  TempFolder dir("tarmek-startup-bad");
  const fs::path other = dir.root / "scorlasx.exe";
  Touch(other);
  ProgramState with_path;
  with_path.scorlas_path = other.string();
  OptionValues changed;
  changed.defaults = false;
  WriteSettingsFile(EncodeSettings(with_path, dir.root.string(), true, changed, {}));
  GuardAgainstStuckBoxes();
  {
    StartupRig rig;
    rig.main->FormActivate();
    EXPECT_EQ(rig.log, std::vector<std::string>{"Bad TARMEK32.DAT"});
    EXPECT_EQ(rig.modal.messages.front().kind, MessageKind::Plain);
    EXPECT_FALSE(rig.main->State().startup_done);
    EXPECT_EQ(rig.main->State().scorlas_version, 0);
    EXPECT_TRUE(rig.main->State().scorlas_path.empty());
    EXPECT_TRUE(rig.options->Values().defaults);  // nothing restored
    EXPECT_EQ(rig.main->FilterComboBox1->currentIndex(), 0);
  }
  // A stored path that names nothing: the warning, then the dialog; Cancel closes the main window.
  fs::remove(other);
  StartupRig rig;
  rig.modal.confirm_answers = {true};  // Yes, quit
  rig.main->show();
  rig.main->FormActivate();
  EXPECT_EQ(rig.log, (std::vector<std::string>{"Cannot locate SCORLAS.EXE", "dialog"}));
  EXPECT_EQ(rig.modal.confirmations, std::vector<std::string>{kConfirmQuitWithoutScorlas});
  EXPECT_FALSE(rig.main->isVisible());
  EXPECT_FALSE(rig.main->State().startup_done);
}

// The question opens with the focus in the edit box; a single click on a program puts it there, so
// that OK takes it; the options dialog's "SCORLAS path..." asks again, and OK there takes the new one.
TEST(Startup, PathDialogSingleClickAndTheOptionsButtonAskAgain) {
  TempFolder dir("tarmek-startup-again");
  const fs::path old_scorlas = dir.root / "old" / "SCORLAS.EXE";
  const fs::path new_scorlas = dir.root / "new" / "scorlas4.exe";
  for (const fs::path& p : {old_scorlas, new_scorlas}) {
    fs::create_directories(p.parent_path());
    Touch(p);
  }
  GuardAgainstStuckBoxes();
  testing::ScopedEnv runner("TARMEK32_DOS_RUNNER", "emu2");  // the SCORLAS line names it for a DOS SCORLAS
  StartupRig rig;
  ProgramState& state = rig.main->State();
  state.startup_done = true;
  state.scorlas_path = old_scorlas.string();
  state.scorlas_version = 3;
  rig.options->SetScorlasAsker([&] { return rig.main->AskScorlasAgain(); });
  rig.script.actions.push_back([&](TScorlasPathForm& f) {
    EXPECT_EQ(f.Label2->text().toStdString(), kScorlasLabel2);
    EXPECT_EQ(f.Edit1->text().toStdString(), old_scorlas.string());  // the one in use, to be typed over
    EXPECT_EQ(f.Folder(), old_scorlas.parent_path());
    EXPECT_TRUE(f.Edit1->hasFocus() || QApplication::focusWidget() == nullptr);
    f.SetFolder(new_scorlas.parent_path());
    auto found = f.FileListBox1->findItems(QStringLiteral("scorlas4.exe"), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    emit f.FileListBox1->itemClicked(found.front());  // one click, then OK
    f.BtnOk->click();
  });
  rig.options->show();
  rig.options->ScorlasBtn->click();
  EXPECT_EQ(state.scorlas_path, new_scorlas.string());
  EXPECT_EQ(state.scorlas_version, 4);
  EXPECT_EQ(rig.main->LbScorlasPath->text().toStdString(), "Scorlas path: " + new_scorlas.string() + " (through emu2)");
  EXPECT_EQ(rig.options->CBDefaults->text(), "&Use Scorlas defaults (PREF-4.SCR)");
  EXPECT_TRUE(rig.modal.messages.empty());
  // Cancel keeps it.
  rig.options->ScorlasBtn->click();  // the script is empty: the dialog is cancelled
  EXPECT_EQ(state.scorlas_path, new_scorlas.string());
  EXPECT_TRUE(rig.modal.confirmations.empty());
  rig.options->CancelBtn->click();
}

// The options dialog's "DOS emulator...": a program that cannot be found is said and asked again; the
// one given is kept beside the settings file (tarmek32.dat untouched), goes to the run's console and
// is named on the SCORLAS line; an empty answer goes back to the variable and PATH.
TEST(Startup, DosEmulatorIsChosenInTheOptionsKeptBesideTheSettingsAndShown) {
  TempFolder dir("tarmek-startup-dos");
  const fs::path scorlas = dir.root / "SCORLAS.EXE";
  Touch(scorlas);  // "MZ": a DOS program
  const fs::path emulator = dir.root / "my emu" / "emu2";
  fs::create_directories(emulator.parent_path());
  testing::WriteText(emulator, "#!/bin/sh\n");
  fs::permissions(emulator, fs::perms::owner_all);
  testing::ScopedEnv no_variable("TARMEK32_DOS_RUNNER", nullptr);
  testing::ScopedEnv empty_path("PATH", (dir.root / "nothing").c_str());
  GuardAgainstStuckBoxes();
  StartupRig rig;
  struct RecordingConsole : Console {
    bool StartConsoleSession(const std::string&) override { return false; }
    void StopConsoleSession() override {}
    bool TypeKey(char) override { return false; }
    bool TypeText(const std::string&, bool) override { return false; }
    bool ReadScreen(std::vector<std::string>&) override { return false; }
    void ShowConsoleWindow(bool) override {}
    void SetDosRunner(std::string command_line) override { runner = command_line; }
    std::string runner = "unset";
  } console;
  rig.main->SetRunSeams(&console, nullptr);
  EXPECT_EQ(console.runner, "");  // nothing chosen yet
  ProgramState& state = rig.main->State();
  state.startup_done = true;
  state.scorlas_path = scorlas.string();
  rig.options->SetDosEmulatorAsker([&] { rig.main->AskDosEmulator(); });
  const std::string settings_before = fs::exists(SettingsPath()) ? testing::ReadText(SettingsPath()) : "";
  const std::string chosen = "\"" + emulator.string() + "\" -x";
  rig.modal.text_answers = {std::string("nosuchemu -t"), chosen};
  rig.options->show();
  rig.options->DosBtn->click();
  ASSERT_EQ(rig.modal.messages.size(), 1u);
  EXPECT_EQ(rig.modal.messages[0].text, "Cannot find the DOS emulator nosuchemu: no such program on PATH");
  ASSERT_EQ(rig.modal.text_questions.size(), 2u);
  EXPECT_EQ(rig.modal.text_questions[1].second, "nosuchemu -t");  // asked again with what was typed
  EXPECT_EQ(console.runner, chosen);
  EXPECT_EQ(testing::ReadText(SettingsPath().parent_path() / "dos-emulator"), chosen + "\n");
  EXPECT_EQ(fs::exists(SettingsPath()) ? testing::ReadText(SettingsPath()) : "", settings_before);
  EXPECT_EQ(rig.main->LbScorlasPath->text().toStdString(), "Scorlas path: " + scorlas.string() + " (through emu2 -x)");
  // A second window reads the choice back; an empty answer removes it: no emulator is found then.
  rig.modal.text_answers = {std::string("")};
  rig.options->DosBtn->click();
  EXPECT_EQ(rig.modal.text_questions.back().second, chosen);
  EXPECT_FALSE(fs::exists(SettingsPath().parent_path() / "dos-emulator"));
  EXPECT_EQ(console.runner, "");
  EXPECT_EQ(rig.main->LbScorlasPath->text().toStdString(),
            "Scorlas path: " + scorlas.string() + " (no DOS emulator found)");
  rig.options->CancelBtn->click();
}

TEST(Startup, PathDialogOkFollowsTheText) {
  TScorlasPathForm f;
  EXPECT_TRUE(f.BtnOk->isEnabled());  // before the first change
  const std::pair<const char*, bool> cases[] = {{"x", true}, {"", false}, {"  \t ", false}, {" /a/b ", true}};
  for (auto [text, enabled] : cases) {
    f.Edit1->setText(QString::fromLatin1(text));
    EXPECT_EQ(f.BtnOk->isEnabled(), enabled) << '"' << text << '"';
  }
  EXPECT_TRUE(f.Edit1KeyPress(QChar(13)));
  f.Edit1->clear();
  EXPECT_FALSE(f.Edit1KeyPress(QChar(13)));  // an empty box passes Enter on
  EXPECT_EQ(f.FilterComboBox1->itemText(0), "Program files");
  EXPECT_EQ(f.Label1->text(), "Enter path+filename for SCORLAS.EXE");
}

// A real folder with the recognition fixtures, a read-only SCORE file (listed as any other), a broken
// link and a file of another extension.
struct ListFolderFixture {
  TempFolder dir{"tarmek-startup-list"};
  ListFolderFixture() {
    const fs::path src = fs::path(TARMEK_TESTDATA_DIR) / "startup";
    for (const auto& e : fs::directory_iterator(src)) fs::copy_file(e.path(), dir.root / e.path().filename());
    fs::copy_file(src / "SONATA.MUS", dir.root / "locked.mus");
    fs::permissions(dir.root / "locked.mus", fs::perms::owner_read | fs::perms::group_read);
    fs::create_symlink(dir.root / "gone.mus", dir.root / "link.mus");
    Touch(dir.root / "notes.txt");
  }
};

TEST(Startup, FileListFiltersCountsAndPlaceholder) {
  ListFolderFixture fx;
  ScriptedModal modal;
  TMainForm form(modal);
  form.show();
  form.SetJobFolder(fx.dir.root);
  EXPECT_EQ(Names(form.FileListBox1), (std::vector<std::string>{"etude.Pag", "locked.mus", "SONATA.MUS"}));
  EXPECT_EQ(form.StatusBar1->currentMessage(), "3 file(s) in list");
  EXPECT_EQ(form.LbWorkPath->text().toStdString(), "EPS files location: " + fx.dir.root.string());

  // With the SCORE filter, each click updates the count of the selection.
  form.FileListBox1->item(1)->setSelected(true);
  form.FileListBox1Click();
  EXPECT_EQ(form.StatusBar1->currentMessage(), "1 file(s) selected");
  form.FileListBox1->clearSelection();
  form.FileListBox1Click();
  EXPECT_EQ(form.StatusBar1->currentMessage(), "3 file(s) in list");

  form.FilterComboBox1->setCurrentIndex(1);
  EXPECT_EQ(Names(form.FileListBox1), std::vector<std::string>{"SONATA.eps"});

  // A folder without recognised files: the placeholder, list and "&Go!" disabled, no count.
  TempFolder empty("tarmek-startup-empty");
  Touch(empty.root / "other.eps");
  form.SetJobFolder(empty.root);
  EXPECT_EQ(Names(form.FileListBox1), std::vector<std::string>{"No EPS files found"});  // the EPS filter's own
  EXPECT_FALSE(form.FileListBox1->isEnabled());
  EXPECT_FALSE(form.GoBtn->isEnabled());
  EXPECT_TRUE(form.StatusBar1->currentMessage().isEmpty());
  form.SetJobFolder(fx.dir.root);
  EXPECT_TRUE(form.FileListBox1->isEnabled());
  EXPECT_TRUE(form.GoBtn->isEnabled());
}

// Mouse clicks through the list's viewport: the count follows every click and Ctrl adds to or takes from
// the selection.
TEST(Startup, ClicksInTheScoreListUpdateTheCount) {
  ListFolderFixture fx;  // three SCORE files: etude.Pag, locked.mus, SONATA.MUS
  ScriptedModal modal;
  TMainForm form(modal);
  form.show();
  form.SetJobFolder(fx.dir.root);
  QListWidget* list = form.FileListBox1;
  ASSERT_EQ(list->count(), 3);
  auto click = [&](int row, Qt::KeyboardModifiers mods) {
    const QPoint at = list->visualItemRect(list->item(row)).center();
    const QPoint global = list->viewport()->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, mods);
    QApplication::sendEvent(list->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, mods);
    QApplication::sendEvent(list->viewport(), &release);
    std::string selected;
    for (int i = 0; i < list->count(); ++i) selected += list->item(i)->isSelected() ? '1' : '0';
    return selected + " " + form.StatusBar1->currentMessage().toStdString();
  };
  EXPECT_EQ(click(0, Qt::NoModifier), "100 1 file(s) selected");
  EXPECT_EQ(click(2, Qt::ControlModifier), "101 2 file(s) selected");
  EXPECT_EQ(click(0, Qt::ControlModifier), "001 1 file(s) selected");
  EXPECT_EQ(click(2, Qt::ControlModifier), "000 3 file(s) in list");
  EXPECT_EQ(list->currentRow(), 2);
}

TEST(Startup, FileListMenusAtTheScreenPoint) {
  ListFolderFixture fx;
  fs::copy_file(fx.dir.root / "SONATA.eps", fx.dir.root / "TEST0001.eps");
  ScriptedModal modal;
  TMainForm form(modal);
  form.show();
  form.SetJobFolder(fx.dir.root);
  QListWidget* list = form.FileListBox1;
  const QRect row1 = list->visualItemRect(list->item(1));
  const QPoint at = row1.center();
  const QPoint expected = form.frameGeometry().topLeft() + list->pos() + at + QPoint(10, 10);

  // SCORE filter: one selected entry shows the SCORE menu; none or two show nothing.
  form.FileListBox1MouseUp(Qt::RightButton, at.x(), at.y());
  EXPECT_FALSE(form.PopupMenu2->isVisible());
  list->item(0)->setSelected(true);
  form.FileListBox1MouseUp(Qt::LeftButton, at.x(), at.y());
  EXPECT_FALSE(form.PopupMenu2->isVisible());
  form.FileListBox1MouseUp(Qt::RightButton, at.x(), at.y());
  EXPECT_TRUE(form.PopupMenu2->isVisible());
  EXPECT_EQ(form.PopupMenu2->pos(), expected);
  EXPECT_EQ(list->currentRow(), 1);               // the entry under the mouse is current
  EXPECT_FALSE(list->item(1)->isSelected());      // without being selected
  form.PopupMenu2->hide();
  list->item(1)->setSelected(true);
  form.FileListBox1MouseUp(Qt::RightButton, at.x(), at.y());
  EXPECT_FALSE(form.PopupMenu2->isVisible());

  // EPS filter: two selected greys the single-file items; one enables them.
  form.FilterComboBox1->setCurrentIndex(1);
  ASSERT_EQ(Names(list), (std::vector<std::string>{"SONATA.eps", "TEST0001.eps"}));
  form.FileListBox1MouseUp(Qt::RightButton, at.x(), at.y());
  EXPECT_FALSE(form.PopupMenu1->isVisible());  // nothing selected
  form.Selectall1Click();
  EXPECT_EQ(list->selectedItems().size(), 2);
  form.FileListBox1MouseUp(Qt::RightButton, at.x(), at.y());
  EXPECT_TRUE(form.PopupMenu1->isVisible());
  for (QAction* a : {form.PMIDatacheck, form.PMIViewSource, form.PMIViewInGhostscript}) EXPECT_FALSE(a->isEnabled());
  EXPECT_TRUE(form.PMIPrint->isEnabled());
  form.PopupMenu1->hide();
  list->item(0)->setSelected(false);
  form.FileListBox1MouseUp(Qt::RightButton, at.x(), at.y());
  for (QAction* a : {form.PMIDatacheck, form.PMIViewSource, form.PMIViewInGhostscript}) EXPECT_TRUE(a->isEnabled());
  form.PopupMenu1->hide();

  // Refresh drops a file that went away.
  fs::remove(fx.dir.root / "TEST0001.eps");
  form.Refresh1Click();
  EXPECT_EQ(Names(list), std::vector<std::string>{"SONATA.eps"});
}

TEST(Startup, ViewSourceShowsTheFileOrRefreshes) {
  ListFolderFixture fx;
  fs::copy_file(fx.dir.root / "SONATA.eps", fx.dir.root / "TEST0001.eps");
  { std::ofstream(fx.dir.root / "TEST0001.eps", std::ios::app) << "% second file\r\n"; }
  ScriptedModal modal;
  TMainForm form(modal);
  TViewForm view;
  form.SetStartupDialogs(nullptr, &view);
  form.SetJobFolder(fx.dir.root);
  form.FilterComboBox1->setCurrentIndex(1);
  QListWidget* list = form.FileListBox1;

  GuardAgainstStuckBoxes();
  int shown = 0;
  auto open = [&](int row) {
    list->setCurrentRow(row);
    list->item(row)->setSelected(true);
    QTimer::singleShot(0, &view, [&] {
      ++shown;
      EXPECT_TRUE(view.isVisible());
      EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // the hourglass went when the viewer opened
      view.reject();
    });
    form.PMIViewSourceClick();
  };
  open(0);
  EXPECT_EQ(view.windowTitle().toStdString(), (fx.dir.root / "SONATA.eps").string());
  EXPECT_EQ(view.RichEdit1->toPlainText().toStdString().substr(0, 23), "%!PS-Adobe-2.0 EPSF-2.0");
  open(1);
  EXPECT_TRUE(view.RichEdit1->toPlainText().contains("% second file"));
  EXPECT_EQ(view.RichEdit1->toPlainText().count("%!PS-Adobe"), 1);  // only the second file's text
  EXPECT_EQ(shown, 2);

  // A file deleted outside the program: the list is refreshed instead.
  fs::remove(fx.dir.root / "TEST0001.eps");
  list->setCurrentRow(1);
  list->item(1)->setSelected(true);
  form.PMIViewSourceClick();
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(Names(list), std::vector<std::string>{"SONATA.eps"});
  form.SetStartupDialogs(nullptr, nullptr);
}

TEST(Startup, HelpTextTopicsInOrderAndReadOnly) {
  THelpForm help;
  EXPECT_TRUE(help.Memo1->isReadOnly());
  const std::string text = help.Memo1->toPlainText().toStdString();
  size_t last = 0;
  for (const char* topic :
       {"TARMEK32  for Linux\n", "USING TARMEK32",
        "****************************************************************\n"
        "SCORLAS is a DOS program: on Linux it runs through a terminal\n"
        "DOS emulator, such as emu2 or dosemu2.\n",
        "Options > DOS emulator...", "TARMEK32_DOS_RUNNER, else emu2, then dosemu2 (dosemu -t),\n",
        "Without an emulator SCORLAS won't start on Linux.\n"
        "****************************************************************\n",
        "1. ", "Locating SCORLAS preferences file",
        "To unselect Header/Footer/Both option, double-click on any of these words in the Options windows.",
        "8. ", "NOTES", "makes way as ~NAME", "EPS-files with built-in binary preview will not be processed.",
        "TIPS", "OTHER FEATURES", "THE PAGE WINDOW", "CHECK BOXES", "PDF", "THE CONSOLE", "THE COMMAND LINE",
        "tarmek32-cli", "WHERE SETTINGS LIVE", "~/.config/tarmek32/tarmek32.dat", "SCORE FOREVER ;)"}) {
    size_t at = text.find(topic, last);
    EXPECT_NE(at, std::string::npos) << topic;
    if (at != std::string::npos) last = at;
  }
  // The note of the other platform is not there, nor what the program no longer does.
  for (const char* gone : {"Windows 2000", "autoexec.nt", "SYSTEM32", "replaced without warning"})
    EXPECT_EQ(text.find(gone), std::string::npos) << gone;
  // The window is resizable and its text takes the room.
  EXPECT_EQ(help.size(), QSize(415, 476));
  EXPECT_LT(help.minimumSize().width(), 415);
  help.resize(640, 700);
  help.layout()->activate();
  EXPECT_GT(help.Memo1->height(), 600);
  EXPECT_GT(help.Memo1->width(), 600);
  help.resize(415, 476);
  QTimer::singleShot(0, &help, [&] {
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&help, &esc);
  });
  EXPECT_EQ(help.exec(), QDialog::Rejected);
}

}  // namespace
}  // namespace tarmek
