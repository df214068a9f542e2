#pragma once
// The plain description of one conversion run, and what a starter adds to it.
//
// The window's GoBtnClick (or a command line) gathers the controls' state into a RunRequest and hands
// it, with a RunHost over the main window (conversion/run_host.h), to a BatchRun (conversion/batch_run.h).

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
