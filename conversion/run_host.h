#pragma once
// What a conversion run needs of the main window, and the plain description of one run.
//
// The window's GoBtnClick (or a command line) gathers the controls' state into a RunRequest and hands
// it, with a RunHost over the main window, to RunBatch (conversion/batch_run.h). Every call of RunHost is
// made on the calling (user-interface) thread, from inside the run.

#include <filesystem>
#include <string>
#include <vector>

#include "workspace/file_list.h"
#include "options/option_values.h"

namespace tarmek {

// What started the run: the "&Go!" button or one of the two items of the SCORE pop-up menu.
enum class RunStarter { kGoButton, kPreview, kPrintMus };

// The job as the main window describes it at the press of the button.
struct RunRequest {
  RunStarter starter = RunStarter::kGoButton;
  // The folder of the directory list, whose files the run takes.
  std::filesystem::path job_folder;
  // The file mask of the filter box: kScoreMask or kEpsMask.
  std::string mask = std::string(kScoreMask);
  // The selected entries of the file list, top to bottom (names without folder).
  std::vector<std::string> selected;
  // The option values as the options dialog holds them.
  OptionValues options;
};

class RunHost {
 public:
  virtual ~RunHost() = default;

  // The busy state: the folder, file and filter controls, the path field and the four buttons disabled,
  // the hourglass cursor shown; and back.
  virtual void EnterBusy() = 0;
  virtual void LeaveBusy() = 0;
  // Sets the status bar's text and repaints the status bar at once.
  virtual void SetStatusText(const std::string& text) = 0;
  // Brings the main window to the foreground and repaints it at once.
  virtual void RepaintMainWindow() = 0;
  // The progress bar of the repair pass: shown with range 0..maximum at position 0, stepped, hidden.
  virtual void ShowProgress(int maximum) = 0;
  virtual void StepProgress() = 0;
  virtual void HideProgressBar() = 0;
  // Makes the file list re-read its folder (its change event then filters it anew).
  virtual void RefreshFileList() = 0;
  // Closes the main window, which ends the program. Called also while the window is busy: the run has
  // decided that the program ends, so the close must not be refused.
  virtual void CloseProgram() = 0;
  // The decimal separator of the user's regional settings ("." or ","), for the repair pass.
  virtual char DecimalSeparator() { return '.'; }
  // Called by the screen watch once "Print other" is on SCORLAS's screen, before its two closing Enters:
  // SCORLAS has done the job, and a deadline kept on SCORLAS (the command line's --timeout) no longer
  // applies to this run.
  virtual void ScorlasFinishing() {}
  // After a SCORE file (`name`, its name in JobFolder) has been copied into WorkFolder as `staged_name`,
  // the name SCORLAS is given for it (its own, or a DOS name of its own for a DOS SCORLAS).
  virtual void ScoreFileStaged(const std::string& name, const std::string& staged_name) {
    (void)name;
    (void)staged_name;
  }
  // After a file of WorkFolder (`work_name`, its name there) has been delivered into EpsFolder as
  // `delivered`.
  virtual void FileDelivered(const std::string& work_name, const std::filesystem::path& delivered) {
    (void)work_name;
    (void)delivered;
  }
};

// What a starter adds to the run (printing or a preview of the delivered files). The "&Go!" button
// adds nothing and runs without one.
class StarterActions {
 public:
  virtual ~StarterActions() = default;
  // Before the busy state: false ends the run (after the starter's own message, if any).
  virtual bool CheckBeforeRun() = 0;
  // After a file has been copied into EpsFolder; `delivered` is its path there.
  virtual void FileDelivered(const std::filesystem::path& delivered) = 0;
  // The closing report after the repair branch. True when it took the place of the "&Go!" button's
  // (status "Finished", the file list re-read, the count box); false leaves that report to the run.
  virtual bool ReportAfterRepair() = 0;
  // After the count box that ends the branch without repair, which every starter shows.
  virtual void AfterCountReport() {}
};

}  // namespace tarmek
