#pragma once
// TMainForm, the main window: folder and file lists, the buttons that start everything, the option
// summary, the status bar. It holds the program-wide values and the three lists of a run.

#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/DesktopOrder.h"
#include "workspace/file_list.h"
#include "workspace/program_state.h"
#include "settings/settings_file.h"
#include "fonts_output/font_substitutions.h"
#include "options/option_values.h"
#include "platform/stop_signal.h"
#include "platform/worker_pool.h"
#include "repair/repair_pass.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QAction;
class QProgressBar;
class QPushButton;
class QStatusBar;

namespace tarmek {

class Clock;
class StopSignal;
class Console;
struct RunRequest;
enum class RunStarter;
class RunHost;
class StarterActions;
class Modal;
class TOptionsForm;
class THelpForm;
class TScorlasPathForm;
class TViewForm;
class TPageForm;
class TBoxCheckForm;

// The question of Escape (and the close box) while a run is in progress.
inline constexpr const char* kAskStopRun = "Stop the run?";

class TMainForm : public QWidget {
  Q_OBJECT

 public:
  explicit TMainForm(Modal& modal, QWidget* parent = nullptr);
  ~TMainForm() override;

  // False when the construction stopped the program (settings file unreadable or locked).
  bool Constructed() const { return constructed_; }

  // The dialogs it shows; created after the main window.
  void SetDialogs(TOptionsForm* options, THelpForm* help);
  // The path dialog that the start-up work asks with, and the source viewer.
  void SetStartupDialogs(TScorlasPathForm* scorlas_path, TViewForm* view);

  // The settings file held open (locked) from construction to exit, and what was read from it.
  SettingsFile& Settings() { return settings_file_; }
  const StoredSettings& Stored() const { return stored_; }
  // The bytes of the settings file for the values in force now.
  // `dropped`, when given, gets the message of each path too long to be kept (EncodeSettings).
  std::string EncodeCurrentSettings(std::vector<std::string>* dropped = nullptr) const;

  // The console and the clock of the conversion runs. Without a console the run takes the program's
  // console session (conversion/pty_console.h's ConsoleSession()).
  void SetRunSeams(Console* console, Clock* clock);
  // The job as the controls describe it now, for the "&Go!" button (app/MainRunHost.cpp).
  RunRequest GoRunRequest() const;
  // Closes the window even while it is busy: a run has decided that the program ends.
  void CloseProgram();
  // The question for the viewer's location (GhostViewPath), asked with the path dialog. True when
  // GhostViewPath now names the viewer.
  bool AskGhostViewPath();
  // The SCORLAS question asked again (the options dialog's "SCORLAS path..."): true when a recognised
  // SCORLAS was given, which then is ScorlasPath, its label updated; Cancel keeps the one in use.
  bool AskScorlasAgain();
  // The options dialog's "DOS emulator...": the program and words that run a DOS SCORLAS, asked for,
  // checked, kept beside the settings file and given to the run's console; the SCORLAS line then says
  // which runs it. A program that cannot be found is said, and the question asked again.
  void AskDosEmulator();

  ProgramState& State() { return state_; }
  Modal& modal() { return modal_; }

  // The folder of DirectoryListBox1 and FileListBox1 (JobFolder).
  std::filesystem::path JobFolder() const { return job_folder_; }
  // A file or folder given on the command line: the window opens on it once the start-up work is done
  // (after the stored settings, which it overrides).
  void SetGivenPath(const std::filesystem::path& given) { given_path_ = given; }
  // Opens the lists on `given` (GivenPath): its folder, filter and selected file; a warning when it
  // cannot be opened.
  void OpenOnGivenPath(const std::filesystem::path& given);
  // A later start of the program handed over `given` (or nothing): the window comes to the front and
  // opens on it as a first start would, once it is free to (no start-up work, run or modal box going
  // on). In app/MainLaterStart.cpp.
  void TakeLaterStart(const std::optional<std::filesystem::path>& given);

  // Makes `folder` the folder of DirectoryListBox1; the drive box and the file list follow it.
  void SetJobFolder(const std::filesystem::path& folder);
  // The mask of the chosen filter entry: "*.mus;*.pag" or "*.eps".
  std::string FileMask() const;
  // Re-reads JobFolder into FileListBox1 with the current mask, then runs FileListBox1Change.
  void ReadFileList();
  // The same, taking the folder's listing from the last reading while the folder has not changed (a
  // filter switch, the same folder again).
  void FillFileList();
  // True until the file list has been filled for the first time (see the constructor).
  bool FileListDue() const { return file_list_due_; }

  // Busy state of a run: disables the nine controls in order, then shows the hourglass; leaving
  // enables them in the same order and restores the cursor. While busy the window refuses to close.
  void EnterBusy();
  void LeaveBusy();
  bool Busy() const { return busy_; }
  // True when the start went on without SCORLAS and none has been given since: EPS work only.
  bool ScorlasMissing() const { return scorlas_missing_; }

  // The user's stop of the run in progress ("Stop", Escape answered Yes, the console window closed):
  // the run ends SCORLAS, removes its work folder and delivers nothing, unless its delivery has begun
  // replacing files, which then completes. Nothing when no run is in progress.
  void StopBtnClick();
  // Escape, or the close box, while busy: "Stop the run?", and the stop when answered Yes.
  void AskStopRun();

  // Rebuilds the option summary labels from the options dialog's controls.
  void UpdateOptionSummary();

  // Handlers.
  void FormActivate();
  void ExitBtnClick();
  void OptionsBtnClick();
  void HelpBtnClick();
  void GoBtnClick();
  bool EdPathKeyPress(QChar key);  // true when the key was swallowed
  void FileListBox1Change();
  void FileListBox1Click();
  void FileListBox1MouseUp(Qt::MouseButton button, int x, int y);
  void FileListBox1MenuKey();  // the Menu key or Shift+F10 in the file list
  void FilterComboBox1Change();
  void DriveComboBox1Change();
  void DirectoryListBox1Change();
  void PMIPrintClick();
  void PMIViewInGhostscriptClick();
  void Refresh1Click();
  void Selectall1Click();
  void PMIDatacheckClick();
  void PMIViewSourceClick();
  void PMIRefreshClick();
  void PMIPreviewClick();
  void PMIPrintMusClick();
  // The EPS menu's page window, box check and PDF (app/MainPage.cpp).
  void PMIShowPageClick();
  void PMICheckBoxesClick();
  void PMISaveAsPdfClick();
  void PMISaveAsBookClick();
  // The page window and the box check's result list, made at their first use.
  TPageForm* PageForm();
  TBoxCheckForm* BoxCheckForm();
  // True while "Save as PDF" works.
  bool SavingPdf() const { return saving_pdf_; }

  // Lists of a run.
  std::vector<std::string> ScoreFiles;
  RepairFileList RepairFiles;  // each temporary name with the final name it carries
  FontSubstitutions FontSubstitutionsList;

  // Controls.
  QListWidget* DirectoryListBox1;
  QComboBox* DriveComboBox1;
  QListWidget* FileListBox1;
  QComboBox* FilterComboBox1;
  QLabel* LbPath;
  QLineEdit* EdPath;
  QPushButton* GoBtn = nullptr;
  QPushButton* StopBtn = nullptr;  // in the place of GoBtn while busy
  QPushButton* OptionsBtn;
  QPushButton* HelpBtn;
  QPushButton* ExitBtn;
  QFrame* Bevel1;
  QFrame* Bevel2;
  QFrame* Bevel3;
  // The option summary: each option's label (named as its row says, "LbSize"...) on Bevel1 or Bevel2;
  // Label2 shows the long path repair, which is always on.
  QLabel* Label2 = nullptr;
  QLabel* LbScorlasPath;
  QLabel* LbWorkPath;
  QStatusBar* StatusBar1;
  QProgressBar* ProgressBar1;
  QMenu* PopupMenu1;
  QAction* PMIPrint;
  QAction* PMIViewInGhostscript;
  QAction* Refresh1;
  QAction* Selectall1;
  QAction* PMIDatacheck;
  QAction* PMIViewSource;
  QMenu* PopupMenu2;
  QAction* PMIRefresh;
  QAction* PMIPreview;
  QAction* PMIPrintMus;
  QAction* PMIShowPage;
  QAction* PMICheckBoxes;
  QAction* PMISaveAsPdf;
  QAction* PMISaveAsBook;  // "Save as one PDF..."

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void BuildControls();
  void BuildSummaryPanels();
  void BuildLayout();
  void ShowButtonIcons();
  void BuildMenus();
  void ConnectHandlers();
  void Centre();
  // Construction step: read the settings file into the stored settings and take the single-instance
  // lock. False stops the program.
  bool ReadSettingsAndLock();
  // The start-up work of the first activation.
  void RunStartupWork();
  // Shows the path dialog; the text of its edit box, or nothing when it was cancelled.
  std::optional<std::string> AskScorlasPath();
  // Brings StoredSettings into force, in the order of the fields (the options dialog's reactions run
  // between them).
  void ApplyStoredSettings();
  void ShowStatus(const std::string& text);
  // The filtering of the change event over `entries`, and the list written back: put in whole when it
  // was read anew (`fresh`, the widget empty), else by taking out the refused entries only.
  void FilterAndShow(FileListEntries& entries, bool fresh);
  // The count of selected (or listed) files on the status bar.
  void ShowSelectionCount();
  // Without SCORLAS, with the SCORE filter: "&Go!" disabled and the status bar saying why.
  void SayConvertingNeedsScorlas();
  // Makes the folder typed into EdPath the folder of the lists; a path that cannot be (missing, not a
  // folder, not local) is named in a warning and the field shows JobFolder again. True when taken.
  bool ApplyEdPath();
  bool EdPathShowsJobFolder() const;
  // The pop-up menu of the file list for a right click (or the menu key) at (x, y) of its viewport.
  void ShowFileListPopup(int x, int y, bool from_keyboard);
  // The run of the controls' job, started by `starter` with what it adds (none for the "&Go!" button).
  void RunFrom(RunStarter starter, RunHost& host, StarterActions* actions);
  void OpenLaterStartWhenFree();

  Modal& modal_;
  ProgramState state_;
  std::filesystem::path job_folder_;
  std::vector<std::pair<OptionId, QLabel*>> summary_labels_;  // made by BuildSummaryPanels
  FolderListing listing_{SortAsDesktop};  // JobFolder's files, in the desktop's order, for a filter switch
  TOptionsForm* options_ = nullptr;
  THelpForm* help_ = nullptr;
  TScorlasPathForm* scorlas_path_form_ = nullptr;
  TViewForm* view_form_ = nullptr;
  TPageForm* page_form_ = nullptr;
  TBoxCheckForm* box_check_form_ = nullptr;
  bool saving_pdf_ = false;
  static void PdfSavingDone(QPointer<TMainForm> self, const std::string& text, bool warn);
  WorkerPool& PdfWork();
  // The page window follows the current entry of the file list while it is shown.
  void PageFollowsFileList();
  void ConnectPageHandlers();
  // The EPS files of the list that are selected; all of them when `all_when_none` and none is.
  std::vector<std::filesystem::path> SelectedEpsFiles(bool all_when_none) const;
  SettingsFile settings_file_;
  StoredSettings stored_;
  bool activated_ = false;   // the window has been activated once
  // The start folder's files are not listed yet: they are when the window is shown, unless the stored
  // settings come into force at the first activation and name the folder to list.
  bool file_list_due_ = false;
  bool StoredSettingsComeAtActivation() const;
  void FillDueFileList();
  bool in_startup_ = false;  // the start-up work is asking (its boxes must not start it again)
  bool constructed_ = false;
  bool busy_ = false;
  bool close_forced_ = false;
  bool settings_loaded_ = false;  // the settings file held settings (not the very first start)
  bool scorlas_missing_ = false;  // the start went on without SCORLAS, and none has been given since
  std::optional<std::filesystem::path> given_path_;
  Console* run_console_ = nullptr;
  StopSignal* run_stop_ = nullptr;  // the stop of the run in progress
  std::string dos_emulator_;  // the user's choice of DOS runner; empty: TARMEK32_DOS_RUNNER, then PATH
  // LbScorlasPath: ScorlasPath, and for a DOS SCORLAS the emulator that runs it.
  void ShowScorlasPath();
  Clock* run_clock_ = nullptr;
  // Save as PDF and Save as one PDF run on a pool of the window's, made at the first (two threads: a
  // pool of one would run them on the window's own thread). The window's end asks them to stop: the
  // PDFs under way are not made, none further begins. Last: the pool ends before anything else of the
  // window goes.
  StopSignal pdf_stop_;
  std::unique_ptr<WorkerPool> pdf_work_;
};

}  // namespace tarmek
