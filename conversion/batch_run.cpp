#include "conversion/batch_run.h"

#include <map>
#include <system_error>

#include "conversion/dos_names.h"
#include "conversion/scorlas_dialogue.h"
#include "conversion/stale_files.h"
#include "platform/locale_text.h"
#include "platform/text.h"
#include "repair/delivery.h"

namespace tarmek {

namespace fs = std::filesystem;

namespace {

// What the pass tells the run: the main window's part passed on to the run's RunHost, the clean-up done
// on the session and the work folder of this run.
class RunRepairProgress : public RepairProgress {
 public:
  RunRepairProgress(RunContext& run, Console& console) : run_(run), host_(run.host), console_(console) {}

  void PassBegins() override { host_.RepaintMainWindow(); }
  void SetStatusText(const std::string& text) override { host_.SetStatusText(text); }
  void ShowProgress(int maximum) override { host_.ShowProgress(maximum); }
  void StepProgress() override { host_.StepProgress(); }
  void HideProgressBar() override { host_.HideProgressBar(); }
  void FilePassedOver(const fs::path& file) override { host_.FilePassedOver(file); }
  void FileRepaired(const RepairRecord& record) override { host_.FileRepaired(record); }
  // The clean-up of an early end, in this order: end SCORLAS and close its console (harmless when no
  // session runs), delete every file in WorkFolder and remove it, leave the busy state.
  void EndedEarly() override {
    console_.StopConsoleSession();
    run_.RemoveWorkFolder();
    host_.LeaveBusy();
  }

 private:
  RunContext& run_;
  RunHost& host_;
  Console& console_;
};

// EpsFolder when it is an existing folder; otherwise JobFolder.
fs::path DeliveryFolderOf(const RunContext& run) {
  std::error_code ec;
  const fs::path eps = run.state.eps_folder;
  if (eps.empty() || !fs::is_directory(eps, ec)) return run.request.job_folder;
  return eps;
}

// The same, and EpsFolder keeps it.
fs::path DeliveryFolder(RunContext& run) {
  const fs::path folder = DeliveryFolderOf(run);
  run.state.eps_folder = folder.string();
  return folder;
}

// The name under which `name` replaces a file of EpsFolder: file names match with letter case ignored
// (by the locale's rules, as the output names are lowered), so a file that differs only in case is
// replaced under its own name instead of being left beside the new one.
std::string NameInFolder(const std::vector<std::string>& present, const std::string& name) {
  for (const auto& p : present)
    if (p == name) return name;
  const std::string key = LowerInLocale(name);
  for (const auto& p : present)
    if (LowerInLocale(p) == key) return p;
  return name;
}

// Every name that `folder` holds.
std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  return names;
}

// Delivers `files` (named as in WorkFolder) into the stage's folder, with the starter's action after
// each, all or none (DeliverAll); an interruption noticed before a file is copied delivers nothing.
// `reason` receives why a delivery failed.
DeliveryEnd DeliverInto(RunContext& run, DeliveryStage& stage, std::vector<Delivery> files, std::string& reason,
                        std::size_t* up_to_date = nullptr) {
  const std::vector<std::string> present = ListFolder(stage.destination(), kEpsMask);
  // WorkFolder's name of each file, by its name delivered, where the two differ (the last file
  // delivered under a name wins); a run of many files delivers nearly all under their own names.
  std::map<std::string, std::string> work_names;
  for (Delivery& file : files) {
    std::string name = NameInFolder(present, file.name);
    if (name != file.name || work_names.count(name) > 0) work_names[name] = file.name;
    file.name = std::move(name);
  }
  return DeliverAll(
      files, stage,
      [&run, &work_names](const fs::path& delivered) {
        const std::string name = delivered.filename().string();
        const auto it = work_names.find(name);
        run.host.FileDelivered(it != work_names.end() ? it->second : name, delivered);
        if (run.starter_actions) run.starter_actions->FileDelivered(delivered);
      },
      [&run] { return run.stop.Requested(); }, &reason, up_to_date);
}

// Copies every "*.eps" file of WorkFolder into EpsFolder (DeliverInto). Temporaries that killed runs
// left in EpsFolder go first.
DeliveryEnd DeliverEpsFiles(RunContext& run, const fs::path& eps_folder, std::string& reason,
                            std::size_t* up_to_date = nullptr) {
  RemoveStaleDeliveryTemporaries(eps_folder);
  DeliveryStage stage(eps_folder);
  std::vector<Delivery> files;
  for (const auto& name : ListFolder(run.work_folder, kEpsMask)) files.push_back({run.work_folder / name, name});
  return DeliverInto(run, stage, std::move(files), reason, up_to_date);
}

// A delivery that failed ends the run as a failed write of the repair pass does: its message with the
// reason on a second line, then the clean-up. The user's files in EpsFolder are as they were (or, had a
// rename failed half-way, each either as it was or the whole new file).
RunResult FailedDelivery(RunContext& run, Console& console, const std::string& reason) {
  run.modal.Message(MessageKind::Plain, WriteFailedMessage(reason));
  console.StopConsoleSession();
  run.RemoveWorkFolder();
  run.host.LeaveBusy();
  run.host.HideProgressBar();
  MakeCurrentFolder(run.request.job_folder);
  return RunResult::kEndedEarly;
}

RunResult DeliverWithoutRepair(RunContext& run, Console& console) {
  const fs::path eps_folder = DeliveryFolder(run);
  std::string reason;
  // SCORLAS's files that are in EpsFolder already are left as they are; the count stays one of SCORE
  // files, which it would not be with a count of EPS files beside it.
  const DeliveryEnd delivery = DeliverEpsFiles(run, eps_folder, reason);
  if (delivery == DeliveryEnd::kFailed) return FailedDelivery(run, console, reason);
  console.StopConsoleSession();
  run.RemoveWorkFolder();
  run.host.LeaveBusy();
  MakeCurrentFolder(run.request.job_folder);
  if (delivery == DeliveryEnd::kStopped) return RunResult::kInterrupted;
  run.modal.Message(MessageKind::Plain,
                    ConvertedCountMessage(run.score_files.size(), run.request.job_folder.string()));
  if (run.starter_actions) run.starter_actions->AfterCountReport();
  return RunResult::kDelivered;
}

// The pass writes the repaired files straight into the delivery folder and delivers them there itself;
// a pass that leaves them in WorkFolder instead (kRepaired) has them copied from there.
RunResult RepairAndDeliver(RunContext& run, RunServices& svc, const fs::path& source_folder) {
  run.host.RepaintMainWindow();
  RunRepairProgress progress(run, svc.console);
  const fs::path target = DeliveryFolderOf(run);
  RemoveStaleDeliveryTemporaries(target);
  DeliveryStage stage(target);
  RepairDelivery delivery;
  delivery.folder = target;
  delivery.stage = &stage;
  delivery.present = NamesIn(target);
  delivery.deliver = [&run, &stage, &delivery](std::vector<Delivery> files) {
    return DeliverInto(run, stage, std::move(files), delivery.reason, &delivery.up_to_date);
  };
  RepairPassArgs args{source_folder, run.work_folder, &delivery};
  args.jobs = svc.repair_jobs;
  args.staged_aliases = StagedAliases(run.score_files, run.staged_names);
  args.stop = &run.stop;
  args.switches = RepairSwitchesOf(run.request.options);
  args.decimal_separator = run.host.DecimalSeparator();
  // Lists of the run's own where the caller keeps none.
  FontSubstitutions own_substitutions;
  RepairFileList own_repair_files;
  const RepairLists& lists = svc.repair_lists;
  FontSubstitutions& substitutions = lists.substitutions ? *lists.substitutions : own_substitutions;
  RepairFileList& repair_files = lists.repair_files ? *lists.repair_files : own_repair_files;
  const RepairOutcome outcome = RunRepairPass(args, progress, svc.modal, substitutions, repair_files);
  run.repair_outcome = outcome;
  const bool delivered = outcome == RepairOutcome::kDelivered;
  if (!delivered && outcome != RepairOutcome::kRepaired) {
    MakeCurrentFolder(run.request.job_folder);
    return outcome == RepairOutcome::kInterrupted ? RunResult::kInterrupted : RunResult::kEndedEarly;
  }
  if (delivered) run.state.eps_folder = target.string();
  const fs::path eps_folder = delivered ? target : DeliveryFolder(run);
  std::string reason;
  const DeliveryEnd end = delivered ? delivery.end : DeliverEpsFiles(run, eps_folder, reason, &delivery.up_to_date);
  if (end == DeliveryEnd::kFailed) return FailedDelivery(run, svc.console, delivered ? delivery.reason : reason);
  MakeCurrentFolder(run.request.job_folder);
  svc.console.StopConsoleSession();
  run.RemoveWorkFolder();
  run.host.LeaveBusy();
  run.host.HideProgressBar();
  if (end == DeliveryEnd::kStopped) return RunResult::kInterrupted;
  if (!run.starter_actions || !run.starter_actions->ReportAfterRepair()) {
    run.host.SetStatusText(kFinishedStatus);
    run.host.RefreshFileList();
    run.modal.Message(MessageKind::Plain,
                      RepairedCountMessage(repair_files.size(), run.request.job_folder.string()) +
                          UpToDateText(delivery.up_to_date));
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

std::string UpToDateText(std::size_t up_to_date) {
  return up_to_date == 0 ? std::string() : ", " + std::to_string(up_to_date) + " already up to date";
}

std::string WithoutUpToDate(const std::string& text) {
  static constexpr std::string_view kEnd = " already up to date";
  if (!std::string_view(text).ends_with(kEnd)) return text;
  size_t at = text.size() - kEnd.size();
  const size_t digits_end = at;
  while (at > 0 && text[at - 1] >= '0' && text[at - 1] <= '9') --at;
  if (at == digits_end || at < 2 || text.compare(at - 2, 2, ", ") != 0) return text;
  return text.substr(0, at - 2);
}

std::string WithDeliveryFolder(const std::string& full_text, const std::string& job_folder,
                               const std::string& delivery_folder) {
  const std::string text = WithoutUpToDate(full_text);
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || digits > 18) return full_text;
  const std::size_t count = std::stoull(text.substr(0, digits));
  if (text != ConvertedCountMessage(count, job_folder) && text != RepairedCountMessage(count, job_folder)) return full_text;
  std::error_code ec;
  if (delivery_folder.empty() || delivery_folder == job_folder || fs::equivalent(delivery_folder, job_folder, ec))
    return full_text;
  return full_text + "\nDelivered into the folder " + delivery_folder;
}

RunResult BatchRun::Run() {
  RunContext& run = run_;
  RunServices& svc = services_;
  const RunRequest& request = run.request;
  // An early end is an interrupted one when the run was asked to stop meanwhile.
  auto ended_early = [&] { return run.stop.Requested() ? RunResult::kInterrupted : RunResult::kEndedEarly; };
  if (BeginRun(run) != StageEnd::kContinue)
    return run.busy_entered ? ended_early() : RunResult::kNotStarted;
  if (request.mask != kScoreMask) return RepairAndDeliver(run, svc, request.job_folder);

  switch (StageScorlasJob(run)) {
    case StageEnd::kContinue: break;
    case StageEnd::kRunEnded: return ended_early();
    case StageEnd::kProgramEnds: return RunResult::kProgramEnds;
  }
  DialogueJob job{request.job_folder, run.work_folder, run.staged_program, run.staged_names,
                  request.options, &run.stop};
  // SCORLAS starts in WorkFolder, named to the console; a console that cannot start a program elsewhere
  // starts it in the current folder, which is WorkFolder now.
  svc.console.SetStartFolder(run.work_folder);
  const DialogueEnd dialogue = RunScorlasDialogue(job, svc.console, svc.clock, svc.modal, svc.host);
  svc.console.SetStartFolder({});
  switch (dialogue) {
    case DialogueEnd::kFinished: break;
    case DialogueEnd::kRunEnded: return ended_early();
    case DialogueEnd::kProgramEnds:
      svc.host.CloseProgram();
      return RunResult::kProgramEnds;
  }
  return FinishConvertedRun(run, svc);
}

void BatchRun::Abandon() {
  services_.console.StopConsoleSession();
  if (run_.OwnsWorkFolder()) run_.RemoveWorkFolder();
}

RunResult FinishConvertedRun(RunContext& run, RunServices& svc) {
  if (!RepairSwitchesOf(run.request.options).Any()) return DeliverWithoutRepair(run, svc.console);
  return RepairAndDeliver(run, svc, run.work_folder);
}

}  // namespace tarmek
