#include "conversion/group_run.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "workspace/file_list.h"
#include "conversion/job_preparation.h"
#include "conversion/scorlas_dialogue.h"
#include "options/validation.h"

namespace tarmek {

namespace fs = std::filesystem;

std::vector<ScoreGroup> SplitIntoGroups(const std::vector<std::string>& files, int jobs) {
  const size_t count = std::min(files.size(), static_cast<size_t>(std::max(jobs, 1)));
  std::vector<ScoreGroup> groups;
  if (count == 0) return groups;
  const size_t base = files.size() / count;
  const size_t larger = files.size() % count;  // the first `larger` groups take one file more
  size_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t size = base + (i < larger ? 1 : 0);
    ScoreGroup group;
    group.number = static_cast<int>(i + 1);
    group.files.assign(files.begin() + static_cast<std::ptrdiff_t>(at),
                       files.begin() + static_cast<std::ptrdiff_t>(at + size));
    groups.push_back(std::move(group));
    at += size;
  }
  return groups;
}

std::string GatheredName(int group, int groups, const std::string& name) {
  const int width = static_cast<int>(std::to_string(std::max(groups, 1)).size());
  char number[32];
  std::snprintf(number, sizeof number, "%0*d", width, group);
  return std::string(number) + "-" + name;
}

bool EndsTheGroup(const std::string& message) {
  return message != kScorlasTimeout && message != kFatalErrorPress;
}

namespace {

// How a group ended.
enum class GroupEnd {
  kNotRun,
  kConverted,    // SCORLAS's files are in the group's folder; its session is stopped
  kFailed,       // ended early; its own clean-up has removed its folder
  kProgramEnds,  // ended early with a failure that closes the program; its folder removed
};

class GroupModal;

struct Group {
  ScoreGroup group;
  RunRequest request;  // the run's, with the group's files as the selection
  WorkFolder folder;
  std::unique_ptr<StopSignal> stop;  // below the run's: requested when another group has failed
  std::unique_ptr<GroupModal> modal;
  GroupSession* session = nullptr;
  GroupEnd end = GroupEnd::kNotRun;
};

// The first failure of the run and the stopping of the other groups.
class Failures {
 public:
  explicit Failures(std::vector<Group>& groups) : groups_(groups) {}

  // Takes the failure for group `number` when no group has failed yet, and then stops every other group.
  void Claim(int number) {
    std::lock_guard lock(mutex_);
    if (failed_ != 0) return;
    failed_ = number;
    for (Group& g : groups_)
      if (g.group.number != number) g.stop->Request();
  }
  // False for a group other than the one that failed first: its messages are no longer shown.
  bool Admits(int number) {
    std::lock_guard lock(mutex_);
    return failed_ == 0 || failed_ == number;
  }
  int failed() {
    std::lock_guard lock(mutex_);
    return failed_;
  }

 private:
  std::mutex mutex_;
  std::vector<Group>& groups_;
  int failed_ = 0;
};

// A group's message boxes: a message after which the group ends takes the run's failure for it (which
// stops the others); once another group has failed, nothing more of this group is shown.
class GroupModal : public ModalWrapper {
 public:
  GroupModal(Failures& failures, int number) : failures_(failures), number_(number) {}
  void SetInner(Modal& inner) { SetTarget(inner); }

  void Message(MessageKind kind, const std::string& text) override {
    if (EndsTheGroup(text)) failures_.Claim(number_);
    if (failures_.Admits(number_)) ModalWrapper::Message(kind, text);
  }
  bool MessageOffering(MessageKind kind, const std::string& text, const std::string& other) override {
    if (EndsTheGroup(text)) failures_.Claim(number_);
    return failures_.Admits(number_) && ModalWrapper::MessageOffering(kind, text, other);
  }
  bool Confirm(const std::string& text) override { return failures_.Admits(number_) && ModalWrapper::Confirm(text); }

 private:
  Failures& failures_;
  int number_;
};

// One group, on its own thread: staging in its folder, the dialogue with SCORLAS started there, the
// session stopped once SCORLAS has finished.
void RunGroup(Group& g, ProgramState& state, Failures& failures, const timespec& started,
              const std::map<std::string, std::string>& run_staged_names) {
  GroupSession& session = *g.session;
  GroupModal& modal = *g.modal;
  RunContext run{g.request, state, modal, session.host(), nullptr, g.stop.get()};
  run.busy_entered = true;
  run.started = started;
  run.work_folder = g.folder.path;
  run.run_staged_names = run_staged_names;
  switch (StageScorlasFiles(run)) {
    case StageEnd::kContinue: break;
    case StageEnd::kRunEnded: g.end = GroupEnd::kFailed; break;
    case StageEnd::kProgramEnds: g.end = GroupEnd::kProgramEnds; break;
  }
  if (g.end == GroupEnd::kNotRun && !session.console().SetStartFolder(run.work_folder)) {
    modal.Message(MessageKind::Warning, kCannotPerformFileOperation);
    run.RemoveWorkFolder();
    g.end = GroupEnd::kFailed;
  }
  if (g.end == GroupEnd::kNotRun) {
    const DialogueJob job{g.request.job_folder, run.work_folder, run.staged_program, run.staged_names,
                          g.request.options};
    switch (RunScorlasDialogue(job, session.console(), session.clock(), modal, session.host())) {
      case DialogueEnd::kFinished:
        session.console().StopConsoleSession();
        g.end = GroupEnd::kConverted;
        break;
      case DialogueEnd::kRunEnded: g.end = GroupEnd::kFailed; break;
      case DialogueEnd::kProgramEnds: g.end = GroupEnd::kProgramEnds; break;
    }
  }
  // An end without a message of its own (an interruption, a stop) takes the failure only when no group
  // has taken it before.
  if (g.end != GroupEnd::kConverted) failures.Claim(g.group.number);
}

// Removes the folder of every group, and WorkFolder; the clean-up of a run that delivers nothing. A
// group that ended early has tried to remove its own folder already, but at a moment when the other
// groups held their terminals and files open: with few descriptors to spare (a small `ulimit -n`) that
// removal can fail, so every folder is removed here again, once every group has let go of its own.
void RemoveAllFolders(std::vector<Group>& groups, RunContext& run) {
  for (Group& g : groups) {
    if (g.session) g.session->console().StopConsoleSession();
  }
  for (Group& g : groups) {
    // Only a folder that is still the group's own: once removed, its name may be another run's now.
    const bool own = g.folder.lock.HoldsFolder(g.folder.path) ||
                     (!g.folder.lock.held() && (g.end == GroupEnd::kConverted || g.end == GroupEnd::kNotRun));
    if (own) RemoveWorkFolder(g.folder.path, run.request.job_folder);
    std::error_code ec;
    const bool left = own && fs::exists(fs::symlink_status(g.folder.path, ec));
    g.folder.lock.Release();
    // The hold's own descriptor may have been the one the removal lacked.
    if (left) RemoveWorkFolder(g.folder.path, run.request.job_folder);
  }
  run.RemoveWorkFolder();
  run.host.LeaveBusy();
  MakeCurrentFolder(run.request.job_folder);
}

// Moves every "*.eps" file of each group's folder into WorkFolder under its gathered name, group by
// group. False when a move fails.
bool Gather(std::vector<Group>& groups, RunContext& run, GroupedRunParts& parts) {
  const int count = static_cast<int>(groups.size());
  for (Group& g : groups) {
    for (const std::string& name : ListFolder(g.folder.path, kEpsMask)) {
      const std::string gathered = GatheredName(g.group.number, count, name);
      std::error_code ec;
      fs::rename(g.folder.path / name, run.work_folder / gathered, ec);
      if (ec) return false;
      parts.FileGathered(g.group, name, gathered);
    }
  }
  return true;
}

}  // namespace

RunResult BatchRun::RunInGroups(int jobs, GroupedRunParts& parts) {
  RunContext& run = run_;
  RunServices& svc = services_;
  const RunRequest& request = run.request;
  ProgramState& state = run.state;
  if (jobs < 2 || request.mask != kScoreMask || !request.options.naming) return Run();
  // A name SCORLAS cannot be given is left out here, once for the whole run, so that no group sees it:
  // in a group its warning would end the group, and with it the run.
  std::vector<std::string> score_files;
  std::vector<std::string> left_out;
  for (std::string& name : TakeScoreFiles(request.job_folder, request.selected))
    (HoldsControlCharacter(name) ? left_out : score_files).push_back(std::move(name));
  std::vector<ScoreGroup> split = SplitIntoGroups(score_files, jobs);
  // Too few files for groups: the single run says the same of the names it leaves out.
  if (split.size() < 2) return Run();

  if (BeginRun(run) != StageEnd::kContinue)
    return !run.busy_entered        ? RunResult::kNotStarted
           : run.stop.Requested() ? RunResult::kInterrupted
                                  : RunResult::kEndedEarly;
  for (const std::string& name : left_out) svc.modal.Message(MessageKind::Warning, LeftOutMessage(name));
  run.score_files = score_files;
  // Staged names unique in the whole run, so that the naming repair tells every file's own name.
  run.staged_names = StagedNamesFor(state.scorlas_path, score_files);

  std::map<std::string, std::string> run_staged_names;
  for (size_t i = 0; i < score_files.size(); ++i) run_staged_names.emplace(score_files[i], run.staged_names[i]);

  std::vector<Group> groups(split.size());
  for (size_t i = 0; i < split.size(); ++i) {
    groups[i].group = std::move(split[i]);
    groups[i].request = request;
    groups[i].request.selected = groups[i].group.files;
    groups[i].stop = std::make_unique<StopSignal>(&run.stop);
  }
  // The groups' work folders, beside WorkFolder.
  const std::string temp = TemporaryFolder();
  for (Group& g : groups) {
    auto made = MakeWorkFolder(temp);
    if (!made) {
      RemoveAllFolders(groups, run);
      svc.modal.Message(MessageKind::Warning, kCannotPerformFileOperation);
      return RunResult::kEndedEarly;
    }
    g.folder = std::move(*made);
  }
  Failures failures(groups);
  for (Group& g : groups) {
    g.modal = std::make_unique<GroupModal>(failures, g.group.number);
    g.session = &parts.MakeSession(g.group, *g.modal, *g.stop);
    g.modal->SetInner(g.session->modal());
  }

  svc.host.ShowProgress(static_cast<int>(score_files.size()));
  std::string no_thread;  // why a group's thread could not be started
  std::atomic<bool> out_of_memory{false};
  {
    std::vector<std::thread> threads;
    threads.reserve(groups.size());
    for (Group& g : groups) {
      try {
        threads.emplace_back([&g, &state, &failures, &run, &run_staged_names, &out_of_memory] {
          try {
            RunGroup(g, state, failures, run.started, run_staged_names);
          } catch (const std::bad_alloc&) {
            // The group ends as a failed one; the run's clean-up stops its SCORLAS and removes its folder.
            g.end = GroupEnd::kFailed;
            out_of_memory = true;
            failures.Claim(g.group.number);
          }
        });
      } catch (const std::system_error& e) {
        // The system gives no more threads (a memory or process limit): the groups started stop.
        failures.Claim(g.group.number);
        no_thread = e.code().message();
        break;
      }
    }
    for (std::thread& t : threads) t.join();
  }
  svc.host.HideProgressBar();
  if (out_of_memory && no_thread.empty()) no_thread = "not enough memory";
  if (!no_thread.empty()) {
    RemoveAllFolders(groups, run);
    svc.modal.Message(MessageKind::Error, "Cannot run " + std::to_string(groups.size()) +
                                              " SCORLAS sessions at once: " + no_thread);
    return run.stop.Requested() ? RunResult::kInterrupted : RunResult::kEndedEarly;
  }

  const int failed = failures.failed();
  if (failed != 0 || run.stop.Requested()) {
    RemoveAllFolders(groups, run);
    if (run.stop.Requested()) return RunResult::kInterrupted;
    const Group& first = groups[static_cast<size_t>(failed - 1)];
    parts.GroupFailed(first.group);
    if (first.end == GroupEnd::kProgramEnds) {
      svc.host.CloseProgram();
      return RunResult::kProgramEnds;
    }
    return RunResult::kEndedEarly;
  }
  if (!Gather(groups, run, parts)) {
    svc.modal.Message(MessageKind::Plain, kWriteFailedMessage);
    RemoveAllFolders(groups, run);
    return RunResult::kEndedEarly;
  }
  for (Group& g : groups) {
    RemoveWorkFolder(g.folder.path, request.job_folder);
    g.folder.lock.Release();
  }
  return FinishConvertedRun(run, svc);
}

RunResult RunBatchInGroups(const RunRequest& request, ProgramState& state, RunServices& services, int jobs,
                           GroupedRunParts& parts) {
  BatchRun run(request, state, services);
  return run.RunInGroups(jobs, parts);
}

}  // namespace tarmek
