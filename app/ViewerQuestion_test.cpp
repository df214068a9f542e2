// The viewer's question in the real path dialog (offscreen), the options dialog's "&GhostView path..."
// button in the program's windows, and the main window's EPS menu "Preview" with a stand-in gv.

#include "fonts_output/ViewerQuestion.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "app/Main.h"
#include "app/Program.h"
#include "testing/QtTestApp.h"
#include "widgets/SlPath.h"
#include "testing/test_kit.h"
#include "fonts_output/eps_viewer.h"
#include "testing/viewer_test_support.h"
#include "options/Options.h"
#include "platform/scripted_modal.h"

namespace tarmek {
namespace {

namespace fs = std::filesystem;
using testing::WriteText;

// Returns the entry texts in row order, so one comparison with a vector checks names, order and
// count together; an unexpected extra entry fails it too.
std::vector<std::string> Names(QListWidget* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
  return out;
}

// Runs `act` on the dialog once it is up (the next turn of its event loop).
void WhenShown(QWidget* dialog, std::function<void()> act) { QTimer::singleShot(0, dialog, std::move(act)); }

// Each test queues its user actions with WhenShown and then calls AskGhostViewPath, which returns
// only when those actions have closed the form. The lambdas may therefore capture locals by
// reference, and the state and messages are checked after the call. `tmp` is declared first so
// that it is destroyed last, after the form that may be showing its folders.
class GhostViewQuestion : public ::testing::Test {
 protected:
  void SetUp() override {
    bin = tmp.MakeFolder("view ers");
    viewer = testing::WriteStandInViewer(bin);
    for (const char* name : {"GSVIEW32.EXE", "gsview64.exe", "other.exe", "readme.txt"}) WriteText(bin / name, "");
    // The trailing slash is part of the input: the form is expected to report the same folder
    // without it.
    state.program_folder = tmp.MakeFolder("program").string() + "/";
  }
  testing::PrivateTemp tmp;
  testing::ScopedEnv path{"PATH", "/nonexistent"};  // no gv on PATH unless a test puts one there
  fs::path bin;
  testing::StandInViewer viewer;
  ProgramState state;
  ScriptedModal modal;
  TScorlasPathForm form;
};

TEST_F(GhostViewQuestion, ShowsTheGivenViewerWithCentredLabelsAndOkKeepsIt) {
  state.ghost_view_path = viewer.program.string();
  WhenShown(&form, [&] {
    EXPECT_EQ(form.Label1->text(), "Enter path+filename of an EPS viewer");
    EXPECT_EQ(form.Label2->text(), "(e.g. /usr/bin/gv, evince, okular, zathura or xdg-open)");
    // A label has to be sized to its text before it is centred, because its x depends on its
    // width. The division drops the remainder: a form 400 wide with a label 301 wide gives x = 49.
    for (QLabel* l : {form.Label1, form.Label2}) {
      EXPECT_EQ(l->width(), l->sizeHint().width());
      EXPECT_EQ(l->x(), (form.width() - l->width()) / 2);
    }
    EXPECT_TRUE(form.Label3->text().isEmpty());
    EXPECT_TRUE(form.Label4->text().isEmpty());
    EXPECT_EQ(form.Folder(), bin);
    // The file list shows the files a viewer may be named: no other program, nothing else.
    EXPECT_EQ(Names(form.FileListBox1), (std::vector<std::string>{"GSVIEW32.EXE", "gv"}));
    EXPECT_EQ(form.Edit1->text().toStdString(), viewer.program.string());
    form.BtnOk->click();
  });
  EXPECT_TRUE(AskGhostViewPath(form, state, modal));
  EXPECT_EQ(state.ghost_view_path, viewer.program.string());
  EXPECT_TRUE(modal.messages.empty());
}

TEST_F(GhostViewQuestion, DoubleClickedViewerInCapitalsIsAccepted) {
  WhenShown(&form, [&] {
    // With no viewer set and no gv on PATH, the question starts in the program folder with an
    // empty edit field.
    EXPECT_EQ(form.Folder(), tmp.root / "program");
    EXPECT_TRUE(form.Edit1->text().isEmpty());
    form.SetFolder(bin);  // the user browses to the folder
    auto found = form.FileListBox1->findItems(QStringLiteral("GSVIEW32.EXE"), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    form.FileListBox1->setCurrentItem(found.front());
    // Emitting the signal stands in for the mouse. The row is made current first, as a real double
    // click would do, and OK is still needed to accept the name.
    emit form.FileListBox1->itemDoubleClicked(found.front());
    form.BtnOk->click();
  });
  EXPECT_TRUE(AskGhostViewPath(form, state, modal));
  EXPECT_EQ(state.ghost_view_path, (bin / "GSVIEW32.EXE").string());
}

TEST_F(GhostViewQuestion, CancelKeepsThePathAndAnotherProgramEmptiesIt) {
  state.ghost_view_path = viewer.program.string();
  WhenShown(&form, [&] {
    form.Edit1->setText(QString::fromStdString((bin / "gsview64.exe").string()));
    form.BtnExit->click();
  });
  EXPECT_FALSE(AskGhostViewPath(form, state, modal));
  EXPECT_EQ(state.ghost_view_path, viewer.program.string());
  EXPECT_TRUE(modal.messages.empty());

  // The timer fires once, so the second question on the same form needs its own queued actions.
  WhenShown(&form, [&] {
    form.Edit1->setText(QString::fromStdString((bin / "gsview64.exe").string()));
    form.BtnOk->click();
  });
  // Cancel and a refused name both return false; only the emptied path and the single message tell
  // them apart.
  EXPECT_FALSE(AskGhostViewPath(form, state, modal));
  EXPECT_EQ(state.ghost_view_path, "");
  EXPECT_EQ(modal.Texts(), std::vector<std::string>{kMsgCannotLocateGsview});
}

TEST_F(GhostViewQuestion, WithoutAViewerGivenItOffersGvFromPath) {
  // The missing folder comes first, so the search has to go past it to find gv in the second
  // entry.
  testing::ScopedEnv with_gv("PATH", ("/nonexistent:" + bin.string()).c_str());
  WhenShown(&form, [&] {
    EXPECT_EQ(form.Folder(), bin);
    EXPECT_EQ(form.Edit1->text().toStdString(), viewer.program.string());
    EXPECT_TRUE(form.BtnOk->isEnabled());
    form.BtnOk->click();  // the user still confirms it
  });
  EXPECT_TRUE(AskGhostViewPath(form, state, modal));
  EXPECT_EQ(state.ghost_view_path, viewer.program.string());
}

// The options dialog's button asks through the program's own path dialog and sets GhostViewPath.
TEST(GhostViewButton, TheOptionsDialogsButtonSetsTheViewer) {
  testing::PrivateTemp tmp;
  const testing::StandInViewer viewer = testing::WriteStandInViewer(tmp.root / "bin");
  Program program;
  ASSERT_TRUE(program.Started());
  TOptionsForm* options = program.OptionsForm();
  TScorlasPathForm* path = program.ScorlasPathForm();
  // Shows that the inner lambda ran; without it, a question that never appeared would skip the
  // checks in there unnoticed.
  bool asked = false;
  WhenShown(options, [&] {
    // The answer must be queued before the button is clicked, because click() returns only after
    // the nested question has closed.
    WhenShown(path, [&] {
      asked = true;
      EXPECT_EQ(path->Label1->text(), "Enter path+filename of an EPS viewer");
      path->Edit1->setText(QString::fromStdString(viewer.program.string()));
      path->BtnOk->click();
    });
    options->GhostBtn->click();
    EXPECT_TRUE(options->isVisible());  // the question returns to the options dialog
    options->CancelBtn->click();
  });
  options->exec();
  EXPECT_TRUE(asked);
  // The options dialog was left with Cancel, yet the viewer stays set: the answer takes effect at
  // once and does not wait for that dialog's OK.
  EXPECT_EQ(program.MainForm()->State().ghost_view_path, viewer.program.string());
}

class EpsMenuPreview : public ::testing::Test {
 protected:
  void SetUp() override {
    // Spaces, quotes and a word starting with a dash would break the path into several arguments
    // if it were passed through an unquoted command line.
    folder = tmp.MakeFolder("my scores/op 12 'first' -draft");
    fs::copy_file(fs::path(TARMEK_TESTDATA_DIR) / "startup" / "SONATA.eps", folder / "SONATA.eps");
    viewer = testing::WriteStandInViewer(tmp.root / "bin");
    main = std::make_unique<TMainForm>(modal);
    path_form = std::make_unique<TScorlasPathForm>(main.get());
    main->SetStartupDialogs(path_form.get(), nullptr);
    // The filter is set before the folder is opened; the assertion below confirms that the list
    // then holds just the EPS file, so row 0 is certain to be SONATA.eps.
    main->FilterComboBox1->setCurrentIndex(1);
    main->SetJobFolder(folder);
    ASSERT_EQ(Names(main->FileListBox1), std::vector<std::string>{"SONATA.eps"});
    main->FileListBox1->setCurrentRow(0);
  }
  // The main window must drop its pointer to the path dialog before the members go. `path_form` is
  // declared after `main` and so is destroyed first, which also takes it off its parent's child
  // list and prevents a second delete.
  void TearDown() override { main->SetStartupDialogs(nullptr, nullptr); }

  testing::PrivateTemp tmp;
  fs::path folder;
  testing::StandInViewer viewer;
  ScriptedModal modal;
  std::unique_ptr<TMainForm> main;
  std::unique_ptr<TScorlasPathForm> path_form;
};

TEST_F(EpsMenuPreview, TheCurrentFileReachesTheViewerAsOnePath) {
  main->State().ghost_view_path = viewer.program.string();
  main->PMIViewInGhostscript->trigger();
  const auto args = viewer.WaitForArgs();
  ASSERT_TRUE(args);
  // Exactly two entries are expected, the program and the whole file path; a split path would give
  // more.
  EXPECT_EQ(*args, (std::vector<std::string>{viewer.program.string(), (folder / "SONATA.eps").string()}));
  EXPECT_TRUE(modal.messages.empty());
  EXPECT_EQ(testing::Children(), 0);
}

TEST_F(EpsMenuPreview, WithoutAViewerItAsksFirst) {
  int shown = 0;
  WhenShown(path_form.get(), [&] {
    ++shown;
    path_form->Edit1->setText(QString::fromStdString(viewer.program.string()));
    path_form->BtnOk->click();
  });
  main->PMIViewInGhostscriptClick();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(main->State().ghost_view_path, viewer.program.string());
  const auto args = viewer.WaitForArgs();
  ASSERT_TRUE(args);
  EXPECT_EQ(args->at(1), (folder / "SONATA.eps").string());

  // Cancelled question: nothing opens. No current entry: nothing at all.
  fs::remove(viewer.record);
  // The first question stored a viewer, so the path is cleared to make the program ask again.
  main->State().ghost_view_path.clear();
  WhenShown(path_form.get(), [&] { ++shown, path_form->BtnExit->click(); });
  main->PMIViewInGhostscriptClick();
  EXPECT_EQ(shown, 2);
  // The viewer path is still empty after the cancelled question, so it is the lack of a current
  // entry, not a known viewer, that keeps the count at 2.
  main->FileListBox1->setCurrentItem(nullptr);
  main->PMIViewInGhostscriptClick();
  EXPECT_EQ(shown, 2);
  EXPECT_FALSE(fs::exists(viewer.record));
}

}  // namespace
}  // namespace tarmek
