// "Load options from PRINT.SCR" in the real options dialog: the file's changes applied to the controls
// with their reactions, the messages of a missing or unreadable file, and Cancel undoing an import.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <map>

#include "testing/QtTestApp.h"
#include "workspace/program_state.h"
#include "options/Options.h"
#include "options/print_scr.h"
#include "options/print_scr_cases.h"
#include "platform/scripted_modal.h"
#include "testing/test_kit.h"

namespace tarmek {
namespace {

namespace fs = std::filesystem;

using testing_support::Click;

// Drives the real options dialog against a temporary folder tree, pressing or calling its
// PRINT.SCR button and checking what came of it. SetUp makes separate EPS and program folders and
// points the shared program state at them, so a test picks the outcome by where it writes the
// file. Messages go to a scripted modal that records them instead of opening boxes. Each test then
// compares the option values, the recorded messages and, where the reactions matter, which
// controls are enabled.
class OptionsImport : public ::testing::Test {
 protected:
  void SetUp() override {
    eps = root / "eps";
    program = root / "program";
    fs::create_directories(eps);
    fs::create_directories(program);
    state.eps_folder = eps.string();
    state.program_folder = program.string() + "/";
    NewForm();
  }
  void TearDown() override {
    form.reset();
  }
  // Can be called again within a test for a dialog with fresh options. The state and the modal
  // stay the same, so recorded messages add up across dialogs.
  void NewForm() {
    form = std::make_unique<TOptionsForm>(state);
    form->SetModal(&modal);
  }
  void WritePrintScr(const fs::path& folder, const std::string& text) {
    testing::WriteText(folder / "PRINT.SCR", text);
  }
  std::map<std::string, bool> Enabled() const {
    std::map<std::string, bool> out;
    // The search covers nested children too. Widgets that share an object name fall into one
    // entry, the last one found.
    for (QWidget* w : form->findChildren<QWidget*>())
      if (!w->objectName().isEmpty()) out[w->objectName().toStdString()] = w->isEnabled();
    return out;
  }
  // The enabled states that the rules of the dialog give for `v` with CBDefaults off.
  void ExpectEnabledFollowTheValues(const OptionValues& v) {
    for (QWidget* w : std::initializer_list<QWidget*>{
             form->Label3, form->EdSize, form->Label4, form->ComboPaper, form->Label5, form->EdOffsets1,
             form->CBFreeze, form->CBRotate, form->CBSetStroke, form->CBMirror, form->Label6, form->Label7,
             form->Label8, form->Label9, form->EdResolution, form->EdLineWidth, form->RBHeader, form->RBFooter,
             form->RBBoth})
      EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_EQ(form->EdOffsets2->isEnabled(), !v.offsets1.empty());
    // With kHfFooter, for example, EdFromTop must be disabled while LbFromBottom and EdProject are
    // enabled; with kHfNone all three are disabled.
    const int hf = v.header_footer;
    EXPECT_EQ(form->EdFromTop->isEnabled(), hf == kHfHeader || hf == kHfBoth);
    EXPECT_EQ(form->LbFromBottom->isEnabled(), hf == kHfFooter || hf == kHfBoth);
    EXPECT_EQ(form->EdProject->isEnabled(), hf != kHfNone);
  }

  testing::TempFolder tmp{"options-import"};
  // Must stay below tmp, because root is initialised from it and members are built in declaration
  // order.
  fs::path root = tmp.root, eps, program;
  ProgramState state;
  ScriptedModal modal;
  // Declared last so that it is destroyed before the state it refers to and the modal it points
  // to.
  std::unique_ptr<TOptionsForm> form;
};

TEST_F(OptionsImport, EachCaseThroughTheButton) {
  for (const auto& c : testing::PrintScrCases()) {
    SCOPED_TRACE(c.name);
    NewForm();
    form->SetStoredValues(c.before);
    form->show();
    // Stops here if the starting values did not take, since the comparison after the import would
    // then prove nothing.
    ASSERT_EQ(form->Values(), c.before);
    WritePrintScr(eps, c.file);
    Click(form->bLoadOptions);
    EXPECT_TRUE(modal.messages.empty());
    EXPECT_EQ(form->Values(), c.after);
    ExpectEnabledFollowTheValues(c.after);
    EXPECT_TRUE(form->isVisible());  // the dialog stays open
  }
}

TEST_F(OptionsImport, FileLookedForInEpsFolderElseProgramFolder) {
  form->show();
  form->bLoadOptionsClick();
  EXPECT_EQ(modal.messages,
            (std::vector<ScriptedModal::Shown>{{MessageKind::Plain, (eps / "PRINT.SCR").string() + " not found"}}));
  EXPECT_EQ(form->Values(), OptionValues{});  // nothing changed, CBDefaults still on

  WritePrintScr(program, "size 4");
  form->bLoadOptionsClick();  // EpsFolder has none: still not found
  EXPECT_EQ(modal.messages.size(), 2u);
  EXPECT_EQ(form->Values().size, "");

  state.eps_folder = (root / "gone").string();  // no existing folder: the program's folder
  form->bLoadOptionsClick();
  // The count is still that of the two earlier failures, so this import raised no message.
  EXPECT_EQ(modal.messages.size(), 2u);
  EXPECT_EQ(form->Values().size, "4");
  EXPECT_FALSE(form->Values().defaults);
}

TEST_F(OptionsImport, UnreadableFileChangesNothing) {
  form->show();
  // The link opens like a file, but a read from offset 0 hits an unmapped address and gives an I/O
  // error, which permission bits could not force on root.
  fs::create_symlink("/proc/self/mem", eps / "PRINT.SCR");  // reading fails, even for root
  const auto enabled = Enabled();
  form->bLoadOptionsClick();
  ASSERT_EQ(modal.messages.size(), 1u);
  EXPECT_EQ(modal.messages[0].kind, MessageKind::Error);
  EXPECT_EQ(modal.messages[0].text, "Cannot read " + (eps / "PRINT.SCR").string() + ": Input/output error");
  EXPECT_EQ(form->Values(), OptionValues{});
  EXPECT_EQ(Enabled(), enabled);
}

TEST_F(OptionsImport, CancelRestoresTheDialogAsBeforeTheImport) {
  const OptionValues filled = testing::Filled();
  for (const OptionValues& before : {OptionValues{}, filled}) {
    NewForm();
    form->SetStoredValues(before);
    form->show();  // the snapshot
    const auto enabled = Enabled();
    WritePrintScr(eps, "header/footer footer\nproj\n-1\noffsets 3\nsize 2\npaper leg\nrotate yes\n");
    Click(form->bLoadOptions);
    // Makes sure the import changed something; otherwise the checks after Cancel would pass
    // trivially.
    ASSERT_NE(form->Values(), before);
    Click(form->CancelBtn);
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_EQ(form->Values(), before);
    // Equal values alone would not show a control left enabled or disabled by the import.
    EXPECT_EQ(Enabled(), enabled);
  }
}

}  // namespace
}  // namespace tarmek
