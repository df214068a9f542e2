#pragma once
// The batch run behind the main window's "&Go!" button (and the SCORE pop-up's "Preview" and "Print"):
// preparation, the SCORLAS dialogue, the repair pass or the delivery without repair, and the report.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "workspace/program_state.h"
#include "conversion/job_preparation.h"
#include "conversion/run_host.h"
#include "conversion/run_request.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/modal.h"
#include "repair/repair_pass.h"

namespace tarmek {

// The lists the repair pass works on, which the caller keeps from one run to the next: FontSubstitutions
// (changed when the user accepts the font dialog) and RepairFiles. None: a list of the run's own.
struct RepairLists {
  FontSubstitutions* substitutions = nullptr;
  RepairFileList* repair_files = nullptr;
};

struct RunServices {
  Console& console;
  Clock& clock;
  Modal& modal;
  RunHost& host;
  RepairLists repair_lists;                   // for the repair pass (RunRepairPass)
  StarterActions* starter_actions = nullptr;  // none for the "&Go!" button
  // The caller's request to stop (the command line's interruption), which stops the run too; none for
  // the window, whose runs are never stopped.
  const StopSignal* stop = nullptr;
  // The repair pass's worker threads (RepairPassArgs::jobs).
  unsigned repair_jobs = 0;
};

// How a run ended.
enum class RunResult {
  kNotStarted,   // refused before the busy state (no work, or the starter's check)
  kEndedEarly,   // ended on a failure or with nothing to do; the main window is usable
  kDelivered,    // the files went to EpsFolder and the report was shown
  kProgramEnds,  // the program closes (CloseProgram has been called)
  kInterrupted,  // stopped on the run's StopSignal, cleaned up; the main window is usable
};

// Messages of the run.
std::string ConvertedCountMessage(std::size_t count, const std::string& job_folder);
std::string RepairedCountMessage(std::size_t count, const std::string& job_folder);
// What follows either count when files were left as they were because they held the run's result
// already: ", M already up to date"; empty for none.
std::string UpToDateText(std::size_t up_to_date);
// `text` without a trailing UpToDateText.
std::string WithoutUpToDate(const std::string& text);
// The count box of a run on `job_folder` (either message above, UpToDateText after it or not) with a line
// "Delivered into the folder DIR" added when the files went into `delivery_folder`, another folder.
// Any other text, or a delivery into the job folder itself, is given back as it is.
std::string WithDeliveryFolder(const std::string& text, const std::string& job_folder,
                               const std::string& delivery_folder);
inline constexpr const char* kFinishedStatus = "Finished";
// The end of a run that the user stopped (the window's Stop, its console window closed, the timeout
// box's "Stop SCORLAS"), in a plain box and on the status bar.
inline constexpr const char* kRunStoppedMessage = "The run was stopped; nothing was delivered.";
inline constexpr const char* kStoppedStatus = "Stopped.";

class GroupedRunParts;

// One run: the request, its work folder with the run's hold on it, the SCORLAS session it drives
// (services.console, whose program starts in the work folder) and its stop. Everything the run works on
// it finds here, by path; the program's current folder follows the run (JobFolder, WorkFolder while
// SCORLAS is staged and works, JobFolder again) as the folder dialogs expect, but nothing of the run
// reads it.
//
// `state` is the program-wide state; EpsFolder may change (when it is not an existing folder it becomes
// JobFolder) and keeps the change. A BatchRun runs once (Run or RunInGroups). Made and run on one
// thread; stop() may be requested from any thread, and from a signal handler.
class BatchRun {
 public:
  // `request`, `state` and `services` must outlive the run; the run takes the services' starter actions
  // and stop as they stand now.
  BatchRun(const RunRequest& request, ProgramState& state, RunServices& services)
      : services_(services),
        run_(request, state, services.modal, services.host, services.starter_actions, services.stop) {}
  BatchRun(const BatchRun&) = delete;
  BatchRun& operator=(const BatchRun&) = delete;

  // The run. The current folder is JobFolder when it returns, unless the program ends.
  RunResult Run();
  // The run in groups (RunBatchInGroups, conversion/group_run.h; defined there).
  RunResult RunInGroups(int jobs, GroupedRunParts& parts);

  // The run's stop (RunContext::stop).
  StopSignal& stop() { return run_.stop; }
  // How the repair pass ended (RunContext::repair_outcome).
  std::optional<RepairOutcome> repair_outcome() const { return run_.repair_outcome; }
  // For an interruption after which the program ends at once, from inside one of the run's waits: ends
  // SCORLAS and removes WorkFolder while it is still the run's own. Harmless at any other moment.
  void Abandon();

 private:
  RunServices& services_;
  RunContext run_;
};

// The run once SCORLAS has written its EPS files into WorkFolder: the repair pass and the delivery when a
// repair switch is on, else the delivery without repair; then the clean-up and the report. For a run
// whose conversion was made otherwise than by BatchRun::Run (a run in groups, conversion/group_run.h).
RunResult FinishConvertedRun(RunContext& run, RunServices& services);

}  // namespace tarmek
