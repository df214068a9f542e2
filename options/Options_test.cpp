// The options dialog's rules, driven through its real controls on Qt's offscreen platform.

#include "options/Options.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QLocale>
#include <QPushButton>
#include <map>

#include "testing/QtTestApp.h"
#include "workspace/program_state.h"
#include "platform/scripted_modal.h"

namespace tarmek {
namespace {

using testing_support::Click;
using testing_support::DoubleClick;
using testing_support::Key;
using testing_support::Type;

// Takes `v` by value, so the set passed in stays as it was and one base such as `own` can serve
// many expected results, each naming just the fields that differ from it.
OptionValues With(OptionValues v, const std::function<void(OptionValues&)>& change) {
  change(v);
  return v;
}

// The dialog holds `v`, and every control of every option shows it: its value, and live just when the
// option set has the option live; so does each label that goes live with it.
void ExpectControlsShow(const TOptionsForm& form, const OptionValues& v) {
  EXPECT_EQ(form.Values(), v);
  // The expected live states come from OptionSet itself, so this helper checks that the widgets
  // agree with the model's rules. The rules themselves are pinned by the tests that name fields
  // and states outright.
  const OptionSet set(v);
  for (const OptionInfo& o : OptionTable()) {
    for (const DialogControl& c : o.controls) {
      // A row need not fill its places for controls, and a free place has a null name: kSize fills
      // one, kHeaderFooter three for its radio buttons.
      if (!c.name) continue;
      auto* w = form.findChild<QWidget*>(QString::fromLatin1(c.name));
      // The lines below dereference `w`, so the helper has to stop here on null. ASSERT_NE returns
      // from this helper alone; the calling test goes on.
      ASSERT_NE(w, nullptr) << c.name;
      EXPECT_EQ(w->isEnabled(), set.Enabled(o.id)) << c.name;
      // One comparison serves the three radio buttons: with kHfHeader stored RBHeader alone must
      // be checked, and with kHfNone none, since no button carries that choice. For the combo box
      // the stored paper number is the list index itself.
      if (auto* rb = qobject_cast<QRadioButton*>(w)) EXPECT_EQ(rb->isChecked(), v.*o.number == c.choice) << c.name;
      else if (auto* cb = qobject_cast<QCheckBox*>(w)) EXPECT_EQ(cb->isChecked(), v.*o.flag) << c.name;
      else if (auto* edit = qobject_cast<QLineEdit*>(w)) EXPECT_EQ(edit->text().toStdString(), v.*o.text) << c.name;
      else if (auto* combo = qobject_cast<QComboBox*>(w)) EXPECT_EQ(combo->currentIndex(), v.*o.number) << c.name;
    }
    for (const char* label : o.labels)
      if (label) {
        auto* w = form.findChild<QLabel*>(QString::fromLatin1(label));
        ASSERT_NE(w, nullptr) << label;
        EXPECT_EQ(w->isEnabled(), set.Enabled(o.id)) << label;
      }
  }
}

class OptionsForm : public ::testing::Test {
 protected:
  void SetUp() override {
    // GoogleTest builds a new fixture object for each test, so no edit or snapshot is carried from
    // one test to the next.
    form = std::make_unique<TOptionsForm>(state);
    form->show();  // the showing takes the snapshot
  }
  // Enabled state of every option control, by name.
  std::map<std::string, bool> Enabled() const {
    // Keyed by object name, so that two maps taken at different times can be compared whole.
    // Widgets without a name have no key and are left out.
    std::map<std::string, bool> out;
    for (QWidget* w : form->findChildren<QWidget*>())
      if (!w->objectName().isEmpty()) out[w->objectName().toStdString()] = w->isEnabled();
    return out;
  }
  // Declared before `form`, so it is destroyed after it. The form goes on reading this state after
  // its construction: CaptionByScorlasGeneration changes scorlas_version between showings and
  // expects a new caption.
  ProgramState state;
  std::unique_ptr<TOptionsForm> form;
};

TEST_F(OptionsForm, FirstStartDefaults) {
  EXPECT_EQ(form->windowTitle(), "Options");
  EXPECT_EQ(form->size(), QSize(435, 315));
  EXPECT_TRUE(form->windowFlags() & Qt::WindowCloseButtonHint);  // the close box is Cancel
  EXPECT_EQ(form->Values(), OptionValues{});
  EXPECT_TRUE(form->CBPath->isChecked());
  EXPECT_TRUE(form->cbHandleFonts->isChecked());
  // CBPath and cbHandleFonts are ticked but can't be changed by the user. They have no row in the
  // option table, so ExpectControlsShow does not look at them and they are checked here by name.
  EXPECT_FALSE(form->CBPath->isEnabled());
  EXPECT_FALSE(form->cbHandleFonts->isEnabled());
  ExpectControlsShow(*form, OptionValues{});  // every SCORLAS control and its labels empty and not live
  // Qt reports no focus widget while none of the application's windows is active, so a null focus
  // passes too.
  EXPECT_TRUE(form->CBBoundingBox->hasFocus() || QApplication::focusWidget() == nullptr);
  EXPECT_EQ(PaperText(form->Values().paper), "");
  EXPECT_EQ(form->Values().header_footer, kHfNone);
}

// Every control and label an option's row names is the dialog's, of the widget its kind needs.
TEST_F(OptionsForm, EachRowNamesControlsOfTheDialog) {
  for (const OptionInfo& o : OptionTable()) {
    for (const DialogControl& c : o.controls) {
      if (!c.name) continue;
      QWidget* w = form->findChild<QWidget*>(QString::fromLatin1(c.name));
      ASSERT_NE(w, nullptr) << c.name;
      // A cast to the wrong widget class gives null and fails the row. A mode button must also
      // carry a real choice, because "no header or footer" is shown by leaving the three buttons
      // unchecked and has no button of its own.
      switch (o.kind) {
        case OptionKind::kFlag: EXPECT_TRUE(qobject_cast<QCheckBox*>(w)) << c.name; break;
        case OptionKind::kText: EXPECT_TRUE(qobject_cast<QLineEdit*>(w)) << c.name; break;
        case OptionKind::kPaper: EXPECT_TRUE(qobject_cast<QComboBox*>(w)) << c.name; break;
        case OptionKind::kMode: EXPECT_TRUE(dynamic_cast<TRadioButton*>(w) && c.choice != kHfNone) << c.name; break;
      }
    }
    for (const char* label : o.labels)
      if (label) EXPECT_TRUE(form->findChild<QLabel*>(QString::fromLatin1(label))) << label;
  }
}

TEST_F(OptionsForm, FocusOrder) {
  // The option controls stand in the order of their tab ranks in the option table: RBBoth (230)
  // comes before RBHeader (240) and RBFooter (250), though the table's row names RBHeader first. A
  // changed rank has to be changed here as well.
  const std::vector<std::string> expected = {
      "CancelBtn",  "OKBtn",      "CBDefaults",   "GhostBtn",    "EPSBtn",      "ScorlasBtn",   "DosBtn",
      "CBBoundingBox", "CBLedgerFormat", "CBNaming", "CBFonts",  "CBPath",      "EdSize",       "ComboPaper",
      "EdOffsets1", "EdOffsets2", "CBFreeze",     "EdResolution", "EdLineWidth", "CBSetStroke",  "CBMirror",
      "CBRotate",   "RBBoth",     "RBHeader",     "RBFooter",    "EdFromTop",   "EdFromBottom", "EdProject",
      "bLoadOptions", "cbHandleFonts"};
  std::vector<std::string> chain;
  QWidget* w = form->CancelBtn;
  do {
    // The focus chain also runs through widgets that Tab does not stop at, so these are filtered
    // out by their policy. Being disabled does not take a widget out of the chain, which is why
    // the SCORLAS controls are found although the defaults are on.
    if (w->focusPolicy() & Qt::TabFocus) chain.push_back(w->objectName().toStdString());
    // The chain is a ring, so the walk ends on coming back to CancelBtn, or once as many names are
    // collected as are expected.
    w = w->nextInFocusChain();
  } while (w != form->CancelBtn && chain.size() < expected.size());
  EXPECT_EQ(chain, expected);
}

// Each change made through the dialog's controls, with its reaction: after each step the dialog holds
// `after`, and every control of every option (and each label that goes live with it) shows it.
TEST_F(OptionsForm, ChangesThroughTheControlsWithTheirReactions) {
  // The base of nearly all expected results below: first-start values with just the SCORLAS
  // defaults turned off, so that the SCORLAS controls are live and empty.
  const OptionValues own = With(OptionValues{}, [](OptionValues& v) { v.defaults = false; });
  // `after` is the complete set of values and not just the change, so a step also fails when it
  // touches an option it should have left alone.
  struct Step {
    const char* what;
    std::function<void(TOptionsForm&)> act;
    OptionValues after;
  };
  // Each inner list is one session on a fresh form. Its steps build on each other, so a step can't
  // be moved or dropped without changing the `after` of those behind it.
  const std::vector<std::vector<Step>> cases = {
      {{"defaults off: the SCORLAS controls live and empty", [](TOptionsForm& f) { f.CBDefaults->setChecked(false); },
        own},
       {"every SCORLAS control filled",
        [](TOptionsForm& f) {
          // The order of the filling matters. EdOffsets2 is live only once EdOffsets1 holds text,
          // and the two distances and the project only once a header or footer mode is chosen, so
          // RBBoth is clicked before they are typed.
          Type(f.EdSize, "0.8");
          f.ComboPaper->setCurrentIndex(3);
          Type(f.EdOffsets1, "1");
          Type(f.EdOffsets2, "2");
          Type(f.EdResolution, "300");
          Type(f.EdLineWidth, "2");
          for (QCheckBox* cb : {f.CBFreeze, f.CBSetStroke, f.CBMirror, f.CBRotate}) Click(cb);
          Click(f.RBBoth);
          Type(f.EdFromTop, "1");
          Type(f.EdFromBottom, "2");
          Type(f.EdProject, "Opus");
        },
        With(own,
             [](OptionValues& v) {
               v.size = "0.8";
               // 3 is the highest paper number the model keeps; OptionSet::Set turns anything
               // outside 0 to 3 into kPaperNone.
               v.paper = 3;
               v.offsets1 = "1";
               v.offsets2 = "2";
               v.resolution = "300";
               v.line_width = "2";
               v.freeze = v.set_stroke = v.mirror = v.rotate = true;
               v.header_footer = kHfBoth;
               v.from_top = "1";
               v.from_bottom = "2";
               v.project = "Opus";
             })},
       {"defaults on: everything emptied, unchecked, unselected", [](TOptionsForm& f) { f.CBDefaults->setChecked(true); },
        OptionValues{}},
       {"off once more: nothing cleared comes back", [](TOptionsForm& f) { f.CBDefaults->setChecked(false); }, own}},

      {{"defaults off", [](TOptionsForm& f) { f.CBDefaults->setChecked(false); }, own},
       {"a first offset makes the second live", [](TOptionsForm& f) { Type(f.EdOffsets1, "1"); },
        With(own, [](OptionValues& v) { v.offsets1 = "1"; })},
       {"the second offset", [](TOptionsForm& f) { Type(f.EdOffsets2, "2"); },
        With(own,
             [](OptionValues& v) {
               // The next step empties the first offset with clear() instead of keys and expects
               // plain `own`, so the "2" must go with the "1" whichever way the text is changed.
               v.offsets1 = "1";
               v.offsets2 = "2";
             })},
       {"the first emptied from code: the same reaction", [](TOptionsForm& f) { f.EdOffsets1->clear(); }, own},
       {"a first offset again: the second stays empty", [](TOptionsForm& f) { Type(f.EdOffsets1, "3"); },
        With(own, [](OptionValues& v) { v.offsets1 = "3"; })}},

      {{"defaults off", [](TOptionsForm& f) { f.CBDefaults->setChecked(false); }, own},
       {"footer", [](TOptionsForm& f) { Click(f.RBFooter); },
        With(own, [](OptionValues& v) { v.header_footer = kHfFooter; })},
       {"the footer's distance and the project",
        [](TOptionsForm& f) {
          // In footer mode just these two of the three dependent fields are live; EdFromTop would
          // take no keys.
          Type(f.EdFromBottom, "2");
          Type(f.EdProject, "Opus");
        },
        With(own,
             [](OptionValues& v) {
               v.header_footer = kHfFooter;
               v.from_bottom = "2";
               v.project = "Opus";
             })},
       {"header after footer: from bottom emptied, the project kept", [](TOptionsForm& f) { Click(f.RBHeader); },
        With(own,
             [](OptionValues& v) {
               // from_bottom is missing from the expected values because choosing the header
               // empties it: the "2" typed before is gone, while "Opus" belongs to both modes and
               // stays.
               v.header_footer = kHfHeader;
               v.project = "Opus";
             })},
       {"the header's distance", [](TOptionsForm& f) { Type(f.EdFromTop, "1"); },
        With(own,
             [](OptionValues& v) {
               v.header_footer = kHfHeader;
               v.from_top = "1";
               v.project = "Opus";
             })},
       {"a click on the selected button keeps it selected", [](TOptionsForm& f) { Click(f.RBHeader); },
        With(own,
             [](OptionValues& v) {
               // Nothing may be emptied here: setting a mode that is already stored returns before
               // the reactions run.
               v.header_footer = kHfHeader;
               v.from_top = "1";
               v.project = "Opus";
             })},
       {"both after header keeps from top and the project", [](TOptionsForm& f) { Click(f.RBBoth); },
        With(own,
             [](OptionValues& v) {
               // kHfBoth makes both distances live, so it empties neither; from_top keeps its "1"
               // and from_bottom starts empty.
               v.header_footer = kHfBoth;
               v.from_top = "1";
               v.project = "Opus";
             })},
       {"the footer's distance", [](TOptionsForm& f) { Type(f.EdFromBottom, "5"); },
        With(own,
             [](OptionValues& v) {
               v.header_footer = kHfBoth;
               v.from_top = "1";
               v.from_bottom = "5";
               v.project = "Opus";
             })},
       {"footer after both: from top emptied, from bottom kept", [](TOptionsForm& f) { Click(f.RBFooter); },
        With(own, [](OptionValues& v) {
          // Going from both to the footer drops the "1" in from_top and keeps the "5" in
          // from_bottom, the mirror image of the header step above.
          v.header_footer = kHfFooter;
          v.from_bottom = "5";
          v.project = "Opus";
        })}},
  };
  for (const auto& steps : cases) {
    // A new form for each session, so that the steps start from the first-start values again.
    form = std::make_unique<TOptionsForm>(state);
    form->show();
    for (const Step& step : steps) {
      // Puts the step's text into the message of any failure inside ExpectControlsShow, which by
      // itself would name just the control.
      SCOPED_TRACE(step.what);
      step.act(*form);
      ExpectControlsShow(*form, step.after);
    }
  }
}

TEST_F(OptionsForm, DoubleClickLeavesNoChoice) {
  // The radio buttons are live only with the defaults off.
  form->CBDefaults->setChecked(false);
  // Runs all nine pairs of selected and double-clicked button. With the footer selected and the
  // header double-clicked, for example, the end is kHfNone and not kHfHeader.
  for (TRadioButton* selected_first : {form->RBHeader, form->RBFooter, form->RBBoth}) {
    for (TRadioButton* target : {form->RBHeader, form->RBFooter, form->RBBoth}) {
      Click(selected_first);
      // Gives the double click a text to empty, so the check of the project below does not pass
      // merely because nothing was there.
      Type(form->EdProject, "P");
      DoubleClick(target);  // selected already, or not: the end is the same
      EXPECT_EQ(form->Values().header_footer, kHfNone) << target->objectName().toStdString();
      EXPECT_EQ(form->Values().from_top, "");
      EXPECT_EQ(form->Values().from_bottom, "");
      EXPECT_EQ(form->Values().project, "");
      EXPECT_FALSE(form->EdFromTop->isEnabled() || form->EdFromBottom->isEnabled() ||
                   form->EdProject->isEnabled() || form->LbProject->isEnabled());
    }
  }
}

TEST_F(OptionsForm, CancelRestoresAllValuesAndEnabledStates) {
  // The values agree with the model's own rules: a first offset goes with the second, and
  // from_bottom stays empty because the mode is the header. Otherwise showing the dialog could
  // empty something, and the comparison with `stored` after Cancel would fail.
  OptionValues stored;
  stored.bounding_box = false;
  stored.naming = false;
  stored.defaults = false;
  stored.size = "0,8";
  stored.paper = 1;
  stored.offsets1 = "1.5";
  stored.offsets2 = "2";
  stored.freeze = true;
  stored.resolution = "300";
  stored.line_width = "2";
  stored.set_stroke = true;
  stored.header_footer = kHfHeader;
  stored.from_top = "1";
  stored.project = "Opus";
  // The form is hidden first because the snapshot for Cancel is taken on showing; values stored
  // into a visible form would not be in it.
  form->hide();
  form->SetStoredValues(stored);
  ASSERT_EQ(form->Values(), stored);
  form->show();
  EXPECT_EQ(form->CancelRec(), stored);
  const auto enabled = Enabled();

  // Edits of every kind, through defaults on and off again.
  Click(form->CBBoundingBox);
  Click(form->CBLedgerFormat);
  // The first click turns the defaults on, which empties the SCORLAS options; the second makes
  // their controls live again, but empty. Cancel therefore has to bring back options that are not
  // edited afterwards, such as the resolution "300".
  Click(form->CBDefaults);
  Click(form->CBDefaults);
  Type(form->EdSize, "9");
  form->ComboPaper->setCurrentIndex(2);
  // Footer mode reverses which distance field is live compared with the stored header mode, so the
  // enabled states differ from the snapshot as well as the values.
  Click(form->RBFooter);
  Type(form->EdFromBottom, "4");
  Click(form->CBMirror);
  // Makes sure that the edits took effect; without a difference the checks after Cancel would
  // prove nothing.
  ASSERT_NE(form->Values(), stored);

  Click(form->CancelBtn);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->result(), QDialog::Rejected);
  EXPECT_EQ(form->Values(), stored);
  EXPECT_EQ(Enabled(), enabled);

  // From SCORLAS defaults on: edits with the defaults off are undone as well.
  form->hide();
  form->SetStoredValues(OptionValues{});
  form->show();
  const auto enabled_defaults = Enabled();
  // This time the click turns the defaults off, so Cancel has to empty the typed offset, unselect
  // the mode and make the controls not live again.
  Click(form->CBDefaults);
  Type(form->EdOffsets1, "7");
  Click(form->RBBoth);
  Click(form->CancelBtn);
  EXPECT_EQ(form->Values(), OptionValues{});
  EXPECT_EQ(Enabled(), enabled_defaults);
}

TEST_F(OptionsForm, CancelWithNoChoiceDisablesTheFields) {
  form->CBDefaults->setChecked(false);
  form->hide();
  form->show();  // snapshot: defaults off, no header or footer
  // Selecting a mode makes the three fields live. The snapshot has none selected, so Cancel must
  // also get back to no button checked, a state that no single click on a button gives.
  Click(form->RBBoth);
  Type(form->EdFromTop, "3");
  Click(form->CancelBtn);
  EXPECT_EQ(form->Values().header_footer, kHfNone);
  EXPECT_EQ(form->Values().from_top, "");
  EXPECT_FALSE(form->EdFromTop->isEnabled() || form->EdFromBottom->isEnabled() ||
               form->EdProject->isEnabled());
}

TEST_F(OptionsForm, OkKeepsEditsAndCallsTheSummary) {
  int rebuilt = 0;
  // The updater looks at the form while OK is being handled, so it has to be called when the edits
  // are already in Values(). The counter shows that it ran, and just once.
  form->SetSummaryUpdater([&] {
    ++rebuilt;
    EXPECT_EQ(form->Values().size, "5");  // the summary reads the edits
  });
  Click(form->CBDefaults);
  Type(form->EdSize, "5");
  Click(form->OKBtn);
  EXPECT_EQ(rebuilt, 1);
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(form->Values().size, "5");
}

TEST_F(OptionsForm, CaptionByScorlasGeneration) {
  // Generations 3 and 4 add the name of their preferences file; 0 and 7 stand for numbers without
  // one and get the plain caption.
  const std::pair<int, const char*> cases[] = {{0, "&Use Scorlas defaults"},
                                               {3, "&Use Scorlas defaults (PREF.SCR)"},
                                               {4, "&Use Scorlas defaults (PREF-4.SCR)"},
                                               {7, "&Use Scorlas defaults"}};
  for (const auto& [version, caption] : cases) {
    // The caption is worked out on showing, so the form is hidden before the generation changes
    // and shown again after it.
    form->hide();
    state.scorlas_version = version;
    form->show();
    EXPECT_EQ(form->CBDefaults->text().toStdString(), caption);
  }
}

TEST_F(OptionsForm, ShowingEmptiesSecondOffsetAfterTheSnapshot) {
  OptionValues v;
  v.defaults = false;
  v.offsets2 = "4";  // a stored second offset without a first one
  form->hide();
  form->SetStoredValues(v);
  // Storing alone does not empty the second offset. The showing takes its snapshot first and
  // empties the offset after that, so CancelRec() still has the "4" while the field is empty.
  EXPECT_EQ(form->Values().offsets2, "4");
  form->show();
  EXPECT_EQ(form->CancelRec().offsets2, "4");
  EXPECT_EQ(form->Values().offsets2, "");
  EXPECT_FALSE(form->EdOffsets2->isEnabled());
}

TEST_F(OptionsForm, CharacterLimitsApplyToTypingOnly) {
  OptionValues v;
  v.defaults = false;
  v.size = "1234567890";  // longer than the field takes from the keyboard
  v.project = "a project name longer than eighteen";
  // Header mode makes EdFromTop and EdProject live, which the typing in the loop below needs.
  // EdFromBottom stays off in this mode and is not among the cases.
  v.header_footer = kHfHeader;
  form->SetStoredValues(v);
  EXPECT_EQ(form->Values().size, "1234567890");
  EXPECT_EQ(form->Values().project, "a project name longer than eighteen");
  // The text is already over the limit of 6, so the key adds nothing. Backspace then takes one
  // character off, and the nine left are still over the limit.
  Type(form->EdSize, "1");
  EXPECT_EQ(form->Values().size, "1234567890");
  Key(form->EdSize, Qt::Key_Backspace);  // shortening is always possible
  EXPECT_EQ(form->Values().size, "123456789");

  struct Case {
    QLineEdit* edit;
    int limit;
  } cases[] = {{form->EdSize, 6},      {form->EdOffsets1, 6}, {form->EdOffsets2, 6}, {form->EdResolution, 4},
               {form->EdLineWidth, 2}, {form->EdFromTop, 6},  {form->EdProject, 18}};
  // The order of the cases matters: each leaves "2" in its field, and it is this text in
  // EdOffsets1 that makes EdOffsets2 live when its turn comes.
  for (const Case& c : cases) {
    c.edit->clear();
    // Three characters more than fit: EdSize is sent nine and must keep six.
    Type(c.edit, QString(c.limit + 3, QLatin1Char('1')));
    EXPECT_EQ(c.edit->text().size(), c.limit) << c.edit->objectName().toStdString();
    c.edit->clear();  // pasting is cut to the limit
    QGuiApplication::clipboard()->setText(QString(c.limit + 3, QLatin1Char('3')));
    QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
    QApplication::sendEvent(c.edit, &paste);
    EXPECT_EQ(c.edit->text(), QString(c.limit, QLatin1Char('3'))) << c.edit->objectName().toStdString();
    // The field is full at this point, so a plain key would be dropped. With everything selected
    // the new character takes the place of the old text and fits.
    c.edit->selectAll();  // typing over a selection replaces it
    Type(c.edit, "2");
    EXPECT_EQ(c.edit->text(), "2") << c.edit->objectName().toStdString();
  }
}

// Enter is OK and Escape is Cancel, from any control; Enter on a focused button presses that button;
// the close box is Cancel. Cancel puts back what was changed since the dialog opened.
TEST_F(OptionsForm, EnterOkEscapeAndCloseBoxCancel) {
  form->CBDefaults->setChecked(false);
  // Each case shows the form anew, and so takes a snapshot with the defaults off and an empty
  // size.
  form->hide();
  struct Case {
    const char* how;
    std::function<void()> act;
    int result;
  };
  const std::vector<Case> cases = {
      {"Enter in a number field", [&] { Key(form->EdSize, Qt::Key_Return); }, QDialog::Accepted},
      {"Enter on a check box", [&] { Key(form->CBMirror, Qt::Key_Enter); }, QDialog::Accepted},
      {"Enter on the Cancel button", [&] { Key(form->CancelBtn, Qt::Key_Return); }, QDialog::Rejected},
      {"Escape in a number field", [&] { Key(form->EdSize, Qt::Key_Escape); }, QDialog::Rejected},
      {"the close box", [&] { form->close(); }, QDialog::Rejected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    form->show();
    // Set after the showing, so "1.5" is a change that OK keeps and Cancel undoes.
    form->EdSize->setText(QStringLiteral("1.5"));
    // The widget to focus is chosen by comparing the case's description, so these strings must
    // stay the same as those in the list above; the other cases start in EdSize.
    QWidget* focus = c.how == std::string("Enter on a check box") ? static_cast<QWidget*>(form->CBMirror)
                     : c.how == std::string("Enter on the Cancel button") ? static_cast<QWidget*>(form->CancelBtn)
                                                                          : form->EdSize;
    focus->setFocus();
    c.act();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), c.result);
    EXPECT_EQ(form->EdSize->text(), c.result == QDialog::Accepted ? "1.5" : "");
    // After an accepted case "1.5" is still in the field. It is emptied so that the next snapshot
    // has an empty size and a later Cancel can be seen to restore it.
    form->EdSize->clear();
  }
}

// Enter in a number field whose leave check refuses the value keeps the dialog open on the field.
TEST_F(OptionsForm, EnterOnARefusedValueKeepsTheDialog) {
  ScriptedModal modal;
  form->SetModal(&modal);
  form->CBDefaults->setChecked(false);
  form->EdSize->setFocus();
  // Two decimal separators can't be a number, so the leave check refuses the text. One message is
  // expected, although Enter involves both the field and OK.
  form->EdSize->setText(QStringLiteral("1.2.3"));
  Key(form->EdSize, Qt::Key_Return);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(modal.messages.size(), 1u);
  // `modal` is a local and ends before the fixture's form does, so the dialog is closed while it
  // is still there.
  form->CancelBtn->click();
}

// OK with a control character in a field (pasted, or read from a file) keeps the dialog open with the
// field's "Bad value" message and the focus in that field; with SCORLAS's own preferences nothing is
// typed, so nothing is refused.
TEST_F(OptionsForm, OkRefusesAFieldWithAControlCharacter) {
  ScriptedModal modal;
  form->SetModal(&modal);
  form->CBDefaults->setChecked(false);
  const std::pair<QLineEdit*, std::string> fields[] = {{form->EdResolution, "Bad value in the field RESOLUTION"},
                                                       {form->EdProject, "Bad value in the field PROJECT"}};
  for (const auto& [edit, message] : fields) {
    SCOPED_TRACE(message);
    modal.messages.clear();
    // No mode is selected, so EdProject is not live here, but setText reaches it all the same and
    // OK still checks it.
    edit->setText(QString::fromLatin1("30\r1 /elsewhere"));
    form->OKBtn->click();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(modal.Texts(), std::vector<std::string>{message});
    // Emptied again so that the next round is refused for its own field alone.
    edit->setText(QString());
  }
  // The literal is split because a hex escape takes in every hex digit that follows it: "\x1bb"
  // would be read as one too large character.
  form->EdProject->setText(QString::fromLatin1("a\x1b" "b"));
  // Turning the defaults on empties the project before OK is pressed, so the control character is
  // no longer there to refuse.
  form->CBDefaults->setChecked(true);
  modal.messages.clear();
  form->OKBtn->click();
  EXPECT_TRUE(modal.messages.empty());
  EXPECT_EQ(form->result(), QDialog::Accepted);
}

// Ctrl+A selects the whole text of every field, the number fields among them.
TEST_F(OptionsForm, CtrlASelectsTheFieldsText) {
  form->CBDefaults->setChecked(false);
  form->RBBoth->setChecked(true);
  for (QLineEdit* edit : {form->EdSize, form->EdResolution, form->EdProject}) {
    edit->setText(QStringLiteral("12"));
    edit->deselect();
    // The event carries the control character 1 as its text, which is no digit. The number fields'
    // key filter must still let it through to the selection.
    QKeyEvent ctrl_a(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    QApplication::sendEvent(edit, &ctrl_a);
    EXPECT_EQ(edit->selectedText(), "12") << edit->objectName().toStdString();
    EXPECT_EQ(edit->text(), "12");
  }
}

// The leave checks run when the focus moves from the field to another control: the message goes through
// the dialog's Modal, the field's text is tidied or kept, and the focus comes back where the check says.
class OptionsLeaveCheck : public OptionsForm {
 protected:
  void SetUp() override {
    OptionsForm::SetUp();
    form->SetModal(&modal);
    form->CBDefaults->setChecked(false);
    form->RBBoth->setChecked(true);
    // setChecked does not emit clicked(), so the click handler is called by hand. EdProject has to
    // be live, because EnterAndLeave moves the focus there.
    form->RBBothClick();
    // Focus events reach a widget only in the active window, and the leave checks depend on them.
    form->activateWindow();
    QApplication::processEvents();
  }
  // The default locale is shared by the whole process, so a "de_DE" left behind would change the
  // decimal separator for later tests.
  void TearDown() override { QLocale::setDefault(QLocale::c()); }
  // Types nothing: sets the text as a paste would, enters the field, then leaves it for EdProject.
  void EnterAndLeave(QLineEdit* edit, const QString& text) {
    edit->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    edit->setText(text);
    form->EdProject->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    // A second round lets events that were posted during the first one take effect before the test
    // looks at the focus.
    QApplication::processEvents();
  }
  ScriptedModal modal;
};

TEST_F(OptionsLeaveCheck, LeavingAFieldChecksAndTidiesIt) {
  struct Case {
    QLineEdit* edit;
    const char* locale;  // "C" gives "." as the regional separator, "de_DE" gives ","
    QString typed;
    QString after;
    std::string message;
  };
  const std::string kSizeRange = "The value in the field SIZE must be between 0 and 99.999";
  const std::string kOffsetsRange = "The value in the fields OFFSETS must be between 0 and 999.99";
  // Surplus decimals are cut and not rounded: "12,345" becomes "12,34". Leading zeros go, so
  // "00.25" turns into ".25" and a lone "0" into nothing. A value out of range still has its
  // separator tidied ("1000,5" to "1000.5"), while text that is no number stays as typed. An empty
  // message means that the value is accepted.
  const Case cases[] = {
      {form->EdSize, "C", "1,5", "1.5", ""},
      {form->EdSize, "de_DE", "1.5", "1,5", ""},
      {form->EdSize, "C", "1.2345", "1.234", ""},
      {form->EdSize, "C", "00.25", ".25", ""},
      {form->EdSize, "C", "100", "100", kSizeRange},
      {form->EdSize, "de_DE", "1.2.3", "1.2.3", "Bad value in the field SIZE"},
      {form->EdOffsets1, "C", "1000,5", "1000.5", kOffsetsRange},
      {form->EdOffsets1, "de_DE", "12,345", "12,34", ""},
      {form->EdOffsets1, "C", "1x", "1x", "Bad value for the left margin"},
      {form->EdFromTop, "C", "3.938", "3.938", "The value must be between 0 and 3.936 (SCORLAS restriction)"},
      {form->EdFromTop, "de_DE", "0.5", ",5", ""},
      {form->EdFromBottom, "C", "39.37", "39.37", "The value must be between 0 and 39.369 (SCORLAS restriction)"},
      {form->EdFromBottom, "C", "", "", ""},
      {form->EdResolution, "C", "0300", "300", ""},
      {form->EdLineWidth, "C", "0", "", ""},
  };
  for (const Case& c : cases) {
    const std::string label = c.edit->objectName().toStdString() + " '" + c.typed.toStdString() + "' " + c.locale;
    QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
    modal.messages.clear();
    EnterAndLeave(c.edit, c.typed);
    EXPECT_EQ(c.edit->text(), c.after) << label;
    if (c.message.empty()) {
      EXPECT_TRUE(modal.messages.empty()) << label;
      EXPECT_TRUE(form->EdProject->hasFocus()) << label;
    } else {
      EXPECT_EQ(modal.messages, (std::vector<ScriptedModal::Shown>{{MessageKind::Plain, c.message}})) << label;
      EXPECT_TRUE(c.edit->hasFocus()) << label;
    }
    // The next case moves the focus out of this field, which runs its check once more. A refused
    // text left here would raise a second message there, whereas an empty field passes.
    c.edit->clear();
  }
}

TEST_F(OptionsLeaveCheck, KeyFiltersDropOtherCharactersWithTheBeep) {
  // The "a" is dropped with one beep. Both separators pass, since the filter judges single
  // characters and not whether they form a number.
  Type(form->EdSize, "1,a5.");
  EXPECT_EQ(form->EdSize->text(), "1,5.");
  Type(form->EdResolution, "3,0x0");
  EXPECT_EQ(form->EdResolution->text(), "300");
  // One beep from the size and two from the resolution, which takes digits alone and drops "," and
  // "x".
  EXPECT_EQ(modal.beeps, 3);
  QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
  QApplication::sendEvent(form->EdOffsets1, &copy);
  // Ctrl+C arrives with the control character 3 as its text and does beep, unlike the characters
  // typed into the project name below.
  EXPECT_EQ(modal.beeps, 4);
  Type(form->EdProject, "a,b");  // no filter on the project name
  EXPECT_EQ(form->EdProject->text(), "a,b");
  EXPECT_EQ(modal.beeps, 4);
}

}  // namespace
}  // namespace tarmek
