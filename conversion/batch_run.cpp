#include "conversion/batch_run.h"

#include <system_error>

#include "conversion/scorlas_dialogue.h"
#include "conversion/stale_files.h"
#include "platform/text.h"
#include "repair/delivery.h"

namespace tarmek {

namespace fs = std::filesystem;

namespace {

// The pass's view of the run: the main window through RunHost, the clean-up through the session and the
// work folder of this run.
class RunRepairHost : public RepairHost {
 public:
  RunRepairHost(const RunContext& run, Console& console) : run_(run), console_(console) {}

  RepairSwitches Switches() override { return RepairSwitchesOf(run_.request.options); }
  char DecimalSeparator() override { return run_.host.DecimalSeparator(); }
  void RepaintMainWindow() override { run_.host.RepaintMainWindow(); }
  void SetStatusText(const std::string& text) override { run_.host.SetStatusText(text); }
  void ShowProgress(int maximum) override { run_.host.ShowProgress(maximum); }
  void StepProgress() override { run_.host.StepProgress(); }
  void StopConsoleSession() override { console_.StopConsoleSession(); }
  void RemoveWorkFolder() override {
    tarmek::RemoveWorkFolder(run_.work_folder, run_.request.job_folder);
  }
  void LeaveBusyState() override { run_.host.LeaveBusy(); }
  bool StopRequested() override { return run_.host.InterruptRequested(); }

 private:
  const RunContext& run_;
  Console& console_;
};

// EpsFolder when it is an existing folder; otherwise JobFolder, which EpsFolder then keeps.
fs::path DeliveryFolder(RunContext& run) {
  std::error_code ec;
  const fs::path eps = run.state.eps_folder;
  if (eps.empty() || !fs::is_directory(eps, ec)) run.state.eps_folder = run.request.job_folder.string();
  return run.state.eps_folder;
}

// The name under which `name` replaces a file of EpsFolder: file names match with letter case ignored
// (as on the system's own file system), so a file that differs only in case is replaced under its own
// name instead of being left beside the new one.
std::string NameInFolder(const std::vector<std::string>& present, const std::string& name) {
  for (const auto& p : present)
    if (p == name) return name;
  for (const auto& p : present)
    if (CompareNoCase(p, name) == 0) return p;
  return name;
}

// What the delivery did.
struct Delivery {
  std::vector<std::string> failed;  // the names that could not be copied
  bool interrupted = false;         // it stopped on an interruption before the files that were left
};

// Copies every "*.eps" file of WorkFolder into EpsFolder, with the starter's action after each copy.
// Temporaries that killed runs left in EpsFolder go first.
Delivery DeliverEpsFiles(RunContext& run, const fs::path& eps_folder) {
  Delivery delivery;
  std::vector<std::string>& failed = delivery.failed;
  RemoveStaleDeliveryTemporaries(eps_folder, run.started);
  const std::vector<std::string> present = ListFolder(eps_folder, kEpsMask);
  for (const auto& name : ListFolder(run.work_folder, kEpsMask)) {
    if (run.host.InterruptRequested()) {
      delivery.interrupted = true;
      break;
    }
    const std::string target = NameInFolder(present, name);
    if (!DeliverFile(run.work_folder / name, eps_folder, target)) {
      failed.push_back(name);
      continue;
    }
    run.host.FileDelivered(name, eps_folder / target);
    if (run.starter_actions) run.starter_actions->FileDelivered(eps_folder / target);
  }
  return delivery;
}

// A copy into EpsFolder that failed is reported, so that the count that follows is not taken for
// delivered files.
void ReportFailedDelivery(RunContext& run, const fs::path& eps_folder,
                          const std::vector<std::string>& failed) {
  if (failed.empty()) return;
  std::string text = "Cannot copy to the EPS folder " + eps_folder.string() + ":";
  for (const auto& name : failed) text += "\n" + name;
  run.modal.Message(MessageKind::Warning, text);
}

RunResult DeliverWithoutRepair(RunContext& run, Console& console) {
  const fs::path eps_folder = DeliveryFolder(run);
  const Delivery delivery = DeliverEpsFiles(run, eps_folder);
  console.StopConsoleSession();
  RemoveWorkFolder(run.work_folder, run.request.job_folder);
  run.host.LeaveBusy();
  MakeCurrentFolder(run.request.job_folder);
  if (delivery.interrupted) return RunResult::kInterrupted;
  ReportFailedDelivery(run, eps_folder, delivery.failed);
  run.modal.Message(MessageKind::Plain,
                    ConvertedCountMessage(run.score_files.size(), run.request.job_folder.string()));
  return RunResult::kDelivered;
}

RunResult RepairAndDeliver(RunContext& run, RunServices& svc, const fs::path& source_folder) {
  run.host.RepaintMainWindow();
  RunRepairHost repair_host(run, svc.console);
  RepairPassResult pass;
  if (svc.repair_pass) {
    pass = svc.repair_pass(RepairPassArgs{source_folder, run.work_folder}, repair_host);
  } else {
    // No pass bound: nothing can be repaired, which ends the run as a pass that found nothing does.
    repair_host.StopConsoleSession();
    repair_host.RemoveWorkFolder();
    repair_host.LeaveBusyState();
  }
  if (!svc.repair_pass || pass.outcome != RepairOutcome::kRepaired) {
    MakeCurrentFolder(run.request.job_folder);
    return pass.outcome == RepairOutcome::kInterrupted ? RunResult::kInterrupted : RunResult::kEndedEarly;
  }
  const fs::path eps_folder = DeliveryFolder(run);
  const Delivery delivery = DeliverEpsFiles(run, eps_folder);
  MakeCurrentFolder(run.request.job_folder);
  svc.console.StopConsoleSession();
  RemoveWorkFolder(run.work_folder, run.request.job_folder);
  run.host.LeaveBusy();
  run.host.HideProgressBar();
  if (delivery.interrupted) return RunResult::kInterrupted;
  ReportFailedDelivery(run, eps_folder, delivery.failed);
  if (run.starter_actions) {
    run.starter_actions->ReportAfterRepair();
  } else {
    run.host.SetStatusText(kFinishedStatus);
    run.host.RefreshFileList();
    run.modal.Message(MessageKind::Plain,
                      RepairedCountMessage(static_cast<std::size_t>(pass.processed),
                                           run.request.job_folder.string()));
  }
  return RunResult::kDelivered;
}

}  // namespace

std::string ConvertedCountMessage(std::size_t count, const std::string& job_folder) {
  return std::to_string(count) +
         (count == 1 ? " MUS-file processed in the directory " : " MUS-files processed in the directory ") +
         job_folder;
}

std::string RepairedCountMessage(std::size_t count, const std::string& job_folder) {
  return std::to_string(count) +
         (count == 1 ? " file processed in the folder " : " files processed in the folder ") +
         job_folder;
}

RunResult RunBatch(const RunRequest& request, ProgramState& state, RunServices& svc) {
  RunContext run{request, state, svc.modal, svc.host, svc.starter_actions};
  // An early end is an interrupted one when the program was asked to stop meanwhile.
  auto ended_early = [&] {
    return svc.host.InterruptRequested() ? RunResult::kInterrupted : RunResult::kEndedEarly;
  };
  if (BeginRun(run) != StageEnd::kContinue)
    return run.busy_entered ? ended_early() : RunResult::kNotStarted;
  if (request.mask != kScoreMask) return RepairAndDeliver(run, svc, request.job_folder);

  switch (StageScorlasJob(run)) {
    case StageEnd::kContinue: break;
    case StageEnd::kRunEnded: return ended_early();
    case StageEnd::kProgramEnds: return RunResult::kProgramEnds;
  }
  DialogueJob job{request.job_folder, run.work_folder, run.staged_program, run.score_files,
                  request.options};
  switch (RunScorlasDialogue(job, svc.console, svc.clock, svc.modal, svc.host)) {
    case DialogueEnd::kFinished: break;
    case DialogueEnd::kRunEnded: return ended_early();
    case DialogueEnd::kProgramEnds:
      svc.host.CloseProgram();
      return RunResult::kProgramEnds;
  }
  if (!RepairSwitchesOf(request.options).Any()) return DeliverWithoutRepair(run, svc.console);
  return RepairAndDeliver(run, svc, run.work_folder);
}

}  // namespace tarmek
