#pragma once
// What a run tells its caller as it goes, whichever stage it is in (the preparation, the SCORLAS
// dialogue, the repair pass, the delivery): the busy state, the status text, the progress, a repaint,
// what it has staged, repaired and delivered, and the program's end. The window realises it over the
// main window (app/MainRunHost), the command line over its progress line; every call does nothing unless
// the caller overrides it. The run passes on to its RunHost what the repair pass tells it
// (RepairProgress, repair/repair_pass.h). Whether the run is to stop is not asked of the host: the run's
// StopSignal (platform/stop_signal.h) says it.
//
// Every call is made on the thread that runs the run (the user-interface thread, or the thread of one
// group of a run in groups), from inside the run; never from the repair pass's worker threads.

#include <filesystem>
#include <string>

#include "repair/repair_pass.h"

namespace tarmek {

class RunHost {
 public:
  virtual ~RunHost() = default;

  // The busy state: the folder, file and filter controls, the path field and the four buttons disabled,
  // the hourglass cursor shown; and back.
  virtual void EnterBusy() {}
  virtual void LeaveBusy() {}
  // Sets the status bar's text and repaints the status bar at once.
  virtual void SetStatusText(const std::string& text) { (void)text; }
  // Brings the main window to the foreground and repaints it at once.
  virtual void RepaintMainWindow() {}
  // The progress bar (of the repair pass, of the files SCORLAS converts): shown with range 0..maximum at
  // position 0, stepped, hidden.
  virtual void ShowProgress(int maximum) { (void)maximum; }
  virtual void StepProgress() {}
  virtual void HideProgressBar() {}
  // Makes the file list re-read its folder (its change event then filters it anew).
  virtual void RefreshFileList() {}
  // Closes the main window, which ends the program. Called also while the window is busy: the run has
  // decided that the program ends, so the close must not be refused.
  virtual void CloseProgram() {}
  // The decimal separator of the user's regional settings ("." or ","), for numbers the repair pass
  // reads from files.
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
  // An ".eps" file of the folder a repair pass takes its files from that is no SCORE EPS file, and so
  // is passed over (WhyNotScoreEps, workspace/score_recognition.h, says why), in the folder's order.
  virtual void FilePassedOver(const std::filesystem::path& file) { (void)file; }
  // A file the repair pass has repaired (RepairProgress::FileRepaired).
  virtual void FileRepaired(const RepairRecord& record) { (void)record; }
};

// A RunHost that passes every call on to another one; a subclass overrides only what it changes. A call
// added to RunHost is added here too, so that no adapter silently answers it with RunHost's default.
class RunHostWrapper : public RunHost {
 public:
  // `target` must outlive the wrapper.
  explicit RunHostWrapper(RunHost& target) : target_(target) {}

  void EnterBusy() override { target_.EnterBusy(); }
  void LeaveBusy() override { target_.LeaveBusy(); }
  void SetStatusText(const std::string& text) override { target_.SetStatusText(text); }
  void RepaintMainWindow() override { target_.RepaintMainWindow(); }
  void ShowProgress(int maximum) override { target_.ShowProgress(maximum); }
  void StepProgress() override { target_.StepProgress(); }
  void HideProgressBar() override { target_.HideProgressBar(); }
  void RefreshFileList() override { target_.RefreshFileList(); }
  void CloseProgram() override { target_.CloseProgram(); }
  char DecimalSeparator() override { return target_.DecimalSeparator(); }
  void ScorlasFinishing() override { target_.ScorlasFinishing(); }
  void ScoreFileStaged(const std::string& name, const std::string& staged_name) override {
    target_.ScoreFileStaged(name, staged_name);
  }
  void FileDelivered(const std::string& work_name, const std::filesystem::path& delivered) override {
    target_.FileDelivered(work_name, delivered);
  }
  void FilePassedOver(const std::filesystem::path& file) override { target_.FilePassedOver(file); }
  void FileRepaired(const RepairRecord& record) override { target_.FileRepaired(record); }

 private:
  RunHost& target_;
};

}  // namespace tarmek
