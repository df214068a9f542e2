#pragma once
// TOptionsForm, the options dialog: the option values live in its option set for the whole run of the
// program, shown in its controls; every other part of the program reads them with Values(), which gives
// them as the controls show them at the time of the call. The dialog draws the controls and turns their
// events into changes of the set, which applies the reactions (option_model.h); the controls are bound
// to the options, and ranked in the focus order, by the options' rows.

#include <QDialog>
#include <QRadioButton>
#include <QString>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "options/option_model.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tarmek {

struct ProgramState;
struct LeaveCheck;
class Modal;
class TEPSPathForm;

// The snapshot that Cancel restores: the stored option values.
using TCancelRec = OptionValues;

// A radio button whose group is managed by the dialog, so that the group can end with none selected:
// a click selects it (never unselects it); unselecting is left to code.
class TRadioButton : public QRadioButton {
 public:
  using QRadioButton::QRadioButton;

 protected:
  void nextCheckState() override {
    if (!isChecked()) setChecked(true);
  }
};

class TOptionsForm : public QDialog {
  Q_OBJECT

 public:
  // `state` is the main window's program-wide values (ScorlasVersion gives the caption of CBDefaults).
  explicit TOptionsForm(ProgramState& state, QWidget* parent = nullptr);
  ~TOptionsForm() override;

  // Called by OKBtnClick to rebuild the option summary on the main window.
  void SetSummaryUpdater(std::function<void()> f) { summary_updater_ = std::move(f); }
  // The messages of the leave checks and the beep of the key filters go through `modal`; without one the
  // dialog shows its own boxes.
  void SetModal(Modal* modal) { modal_ = modal; }

  // Called when the dialog is destroyed at exit, to write the settings file.
  void SetSettingsWriter(std::function<void()> f) { settings_writer_ = std::move(f); }

  // What the "&EPS files location..." button works with: the folder dialog, and of the main window its
  // JobFolder, the showing of EpsFolder on its location label, and the re-reading of its folder list.
  struct EpsFolderHooks {
    TEPSPathForm* dialog = nullptr;
    std::function<std::filesystem::path()> job_folder;
    std::function<void()> show_location;
    std::function<void()> refresh_folders;
  };
  void SetEpsFolderHooks(EpsFolderHooks hooks) { eps_folder_hooks_ = std::move(hooks); }
  // What the "&GhostView path..." button asks with: the main window's question for the viewer.
  void SetGhostViewAsker(std::function<void()> ask) { ghost_view_asker_ = std::move(ask); }
  // The SCORLAS question of "SCORLAS path...": true when a new SCORLAS was accepted.
  void SetScorlasAsker(std::function<bool()> ask) { scorlas_asker_ = std::move(ask); }
  // The question of "DOS emulator...": the main window's.
  void SetDosEmulatorAsker(std::function<void()> ask) { dos_emulator_asker_ = std::move(ask); }

  // Every option value, as the controls show them now.
  OptionValues Values() const;

  // Sets the controls from stored values in the settings file's order, with the same reactions as the
  // user's changes. A header_footer outside 0..3 leaves the radio buttons as they are.
  void SetStoredValues(const OptionValues& v);

  const TCancelRec& CancelRec() const { return cancel_rec_; }

  // The regional decimal separator of the user (the default QLocale): "." or ",".
  static char RegionalSeparator();

  // Handlers.
  void CBDefaultsClick();
  void RBHeaderClick();
  void RBFooterClick();
  void RBBothClick();
  void RBHeaderDblClick();
  void RBFooterDblClick();
  void RBBothDblClick();
  void EdOffsets1Change();
  void FormActivate();
  void OKBtnClick();
  void CancelBtnClick();
  void GhostBtnClick();
  void ScorlasBtnClick();
  void DosBtnClick();
  void EPSBtnClick();
  void bLoadOptionsClick();
  // Key filters of the numeric fields: set `key` to a null character to refuse it.
  void EdSizeKeyPress(QLineEdit* sender, QChar& key);       // decimal fields
  void EdLineWidthKeyPress(QLineEdit* sender, QChar& key);  // digit fields

  // Controls.
  QGroupBox* GroupPostScript;
  QGroupBox* GroupScorlas;
  QCheckBox* CBBoundingBox;
  QCheckBox* CBLedgerFormat;
  QCheckBox* CBNaming;
  QCheckBox* CBFonts;
  QCheckBox* CBPath;
  QCheckBox* cbHandleFonts;
  QCheckBox* CBDefaults;
  QLabel* Label3;
  QLineEdit* EdSize;
  QLabel* Label4;
  QComboBox* ComboPaper;
  QLabel* Label5;
  QLineEdit* EdOffsets1;
  QLineEdit* EdOffsets2;
  QCheckBox* CBFreeze;
  QLabel* Label6;
  QLineEdit* EdResolution;
  QLabel* Label7;
  QLabel* Label8;
  QLineEdit* EdLineWidth;
  QLabel* Label9;
  QCheckBox* CBSetStroke;
  QCheckBox* CBMirror;
  QCheckBox* CBRotate;
  TRadioButton* RBBoth;
  TRadioButton* RBHeader;
  TRadioButton* RBFooter;
  QLabel* LbFromTop;
  QLineEdit* EdFromTop;
  QLabel* LbFromBottom;
  QLineEdit* EdFromBottom;
  QLabel* LbProject;
  QLineEdit* EdProject;
  QPushButton* bLoadOptions;
  QPushButton* GhostBtn;
  QPushButton* EPSBtn;
  QPushButton* ScorlasBtn;
  QPushButton* DosBtn;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // A control of an option, or a label that goes live with it; `choice` is a radio button's mode.
  struct OptionControl {
    OptionId id;
    QWidget* widget;
    int choice = kHfNone;
  };

  void BuildControls();
  void BindControls();
  QWidget* Child(const char* name) const;  // the dialog's control of that object name
  void LayOutScorlasRows();
  void ConnectReactions();
  void SetFocusOrder();
  // A change of one option's control, with the dialog's reactions, then the controls shown anew.
  template <class T>
  void Take(OptionId id, T value);
  // Writes the option set into the bound controls: values, and which controls are live.
  void ShowOptions();
  // The option whose edit field `edit` is, or nothing for another widget.
  const OptionInfo* EditOption(const QObject* edit) const;
  QLineEdit* EditOf(OptionId id) const;
  bool EditKeyPress(QLineEdit* edit, QKeyEvent* event);
  void EditLeft(QLineEdit* edit);
  Modal& UsedModal();
  // Writes a leave check's outcome into `edit`: the text, the message, and the focus back.
  void ApplyLeaveCheck(QLineEdit* edit, const LeaveCheck& check);
  void WriteSettingsFile();

  ProgramState& state_;
  OptionSet set_;
  std::vector<OptionControl> controls_;
  bool showing_options_ = false;  // ShowOptions is writing the controls: their signals are its own
  TCancelRec cancel_rec_;
  std::function<void()> summary_updater_;
  std::function<void()> settings_writer_;
  EpsFolderHooks eps_folder_hooks_;
  std::function<void()> ghost_view_asker_;
  std::function<bool()> scorlas_asker_;
  std::function<void()> dos_emulator_asker_;
  bool closing_ = false;
  bool leave_refused_ = false;  // the last leave check kept the focus in its field
  Modal* modal_ = nullptr;
};

}  // namespace tarmek
