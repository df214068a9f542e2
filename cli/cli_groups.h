#pragma once
// The groups of tarmek32-cli convert --jobs N (conversion/group_run.h) on the command line: each group's
// clock, console, messages and main window, and what the run's report learns of them.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "cli/cli_report.h"
#include "cli/run_clock.h"
#include "cli/stream_modal.h"
#include "conversion/group_run.h"
#include "conversion/pty_console.h"
#include "platform/text.h"

namespace tarmek::cli {

// The name of a group of a run in groups in its messages: "group 2 (SONATA05.MUS ... SONATA08.MUS)", with
// its first and last SCORE file ("group 2 (SONATA05.MUS)" for a group of one), control characters shown as
// ShownName shows them.
std::string GroupLabel(int number, const std::vector<std::string>& files);

// The number of groups for --jobs: `jobs` itself, or for 0 one for every processor.
int ResolveJobs(int jobs);

// The main window of one group of a run in groups: the status text and each file converted go to the
// one progress line of the run, under the run's lock; the group's own count is not shown.
class GroupHost : public RunHost {
 public:
  GroupHost(std::mutex& lock, ProgressLine& progress, char separator, RunClock& clock)
      : lock_(lock), progress_(progress), separator_(separator), clock_(clock) {}
  void SetStatusText(const std::string& text) override {
    std::lock_guard guard(lock_);
    progress_.SetText(text);
    notes.NoteOutputRow(text);
  }
  // ShowProgress is left as RunHost has it (nothing): the run shows the count of the files of all groups.
  void StepProgress() override {
    std::lock_guard guard(lock_);
    progress_.Step();
  }
  char DecimalSeparator() override { return separator_; }
  void ScorlasFinishing() override { clock_.EndDeadline(); }
  void ScoreFileStaged(const std::string& name, const std::string& staged_name) override {
    notes.NoteStaged(name, staged_name);
  }

  RunReport notes;  // the group's "Output" rows: the SCORE file of each of SCORLAS's names in its folder

 private:
  std::mutex& lock_;
  ProgressLine& progress_;
  char separator_;
  RunClock& clock_;  // the group's
};

// One group of a run in groups: its clock (with the timeout from its own SCORLAS's start), its console,
// its messages beginning with its label.
class CliGroupSession : public GroupSession {
 public:
  CliGroupSession(const ScoreGroup& group, Modal& run_modal, const StopSignal& stop, const Job& job,
                  Streams& streams, ProgressLine& progress, std::mutex& lock, RunReport& report, char separator)
      : label_(GroupLabel(group.number, group.files)),
        files_(group.files),
        modal_(streams, progress, job.request.job_folder.string(), job.accept_font_dialog),
        host_(lock, progress, separator, clock_),
        console_(run_modal, clock_) {
    console_.SetDosRunner(job.dos_runner);
    clock_.stop = &stop;
    modal_.report = &report;
    modal_.show_closing = false;
    modal_.show_stall = job.timeout_seconds == 0;
    modal_.label = label_;
    modal_.lock = &lock;
    modal_.read_screen = [this](std::vector<std::string>& rows) {
      rows.clear();
      return console_.ReadScreen(rows);
    };
    modal_.dos_emulator_said = [this] { return console_.DosEmulatorSaid(); };
    modal_.explain_file_operation = [this, &job] { return ExplainFileOperation(job.request.job_folder, files_); };
    KeepDeadline(clock_, job, console_, modal_, last_screen_);
    // Stopped, or interrupted: SCORLAS ended, nothing more said; the run removes the work folders.
    clock_.on_stop = [this] {
      if (console_.ChildProcessId() != 0) console_.StopConsoleSession();
      modal_.silent = true;
    };
  }

  Console& console() override { return console_; }
  Clock& clock() override { return clock_; }
  Modal& modal() override { return modal_; }
  RunHost& host() override { return host_; }

  const std::string& label() const { return label_; }
  bool expired() const { return clock_.expired(); }
  bool stalled() const { return clock_.stalled(); }
  const std::vector<std::string>& last_screen() const { return last_screen_; }
  const StreamModal& stream_modal() const { return modal_; }
  const RunReport& notes() const { return host_.notes; }

 private:
  std::string label_;
  std::vector<std::string> files_;
  RunClock clock_;
  StreamModal modal_;
  GroupHost host_;
  PtyConsole console_;  // no console window: headless
  std::vector<std::string> last_screen_;
};

// The groups of a run in groups, and what the report learns of them.
class CliGroups : public GroupedRunParts {
 public:
  CliGroups(const Job& job, Streams& streams, ProgressLine& progress, std::mutex& lock, RunReport& report,
            char separator)
      : job_(job), streams_(streams), progress_(progress), lock_(lock), report_(report), separator_(separator) {}

  GroupSession& MakeSession(const ScoreGroup& group, Modal& run_modal, const StopSignal& stop) override {
    sessions_.push_back(std::make_unique<CliGroupSession>(group, run_modal, stop, job_, streams_, progress_,
                                                          lock_, report_, separator_));
    return *sessions_.back();
  }
  void FileGathered(const ScoreGroup& group, const std::string& scorlas_name,
                    const std::string& gathered_name) override {
    const RunReport& notes = Session(group).notes();
    if (auto it = notes.score_sources.find(ToLower(scorlas_name)); it != notes.score_sources.end())
      report_.score_sources[ToLower(gathered_name)] = it->second;
    report_.gathered[gathered_name] = {group.number, scorlas_name};
  }
  void GroupFailed(const ScoreGroup& group) override { failed_ = &Session(group); }

  // The group whose failure stopped the others; none when no group failed.
  const CliGroupSession* failed() const { return failed_; }
  int MessagesShown() const {
    int n = 0;
    for (const auto& s : sessions_) n += s->stream_modal().messages_shown;
    return n;
  }
  int WarningsShown() const {
    int n = 0;
    for (const auto& s : sessions_) n += s->stream_modal().warnings_shown;
    return n;
  }

 private:
  CliGroupSession& Session(const ScoreGroup& group) { return *sessions_.at(static_cast<size_t>(group.number - 1)); }

  const Job& job_;
  Streams& streams_;
  ProgressLine& progress_;
  std::mutex& lock_;
  RunReport& report_;
  char separator_;
  std::vector<std::unique_ptr<CliGroupSession>> sessions_;  // in group order
  const CliGroupSession* failed_ = nullptr;
};

}  // namespace tarmek::cli
