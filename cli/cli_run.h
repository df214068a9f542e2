#pragma once
// Running tarmek32-cli: the run of the main window's "&Go!" without a window. Messages go to standard
// error one line each, beginning with kMessagePrefix; the closing report (the count message) to
// standard output, or the --report json object in its place; and a progress line to standard error
// while it works when that is a terminal. The console driver runs headless.

#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "cli/cli_groups.h"
#include "cli/cli_report.h"
#include "cli/stream_modal.h"
#include "conversion/run_host.h"
#include "platform/modal.h"

namespace tarmek::cli {

// The main window as the run sees it: no controls to disable, the status bar and progress bar as the
// progress line.
class CliHost : public RunHost {
 public:
  CliHost(ProgressLine& progress, char decimal_separator)
      : progress_(progress), decimal_separator_(decimal_separator) {}
  void SetStatusText(const std::string& text) override {
    progress_.SetText(text);
    if (on_status) on_status(text);
  }
  void ShowProgress(int maximum) override { progress_.ShowCount(maximum); }
  void StepProgress() override { progress_.Step(); }
  void HideProgressBar() override { progress_.Clear(); }
  char DecimalSeparator() override { return decimal_separator_; }
  void FileDelivered(const std::string& work_name, const std::filesystem::path& delivered) override {
    if (on_delivered) on_delivered(work_name, delivered);
  }
  void ScorlasFinishing() override {
    if (on_finishing) on_finishing();
  }
  void ScoreFileStaged(const std::string& name, const std::string& staged_name) override {
    if (on_staged) on_staged(name, staged_name);
  }
  void FilePassedOver(const std::filesystem::path& file) override {
    if (on_passed_over) on_passed_over(file);
  }

  // Called for every file delivered, and for every status text (the "Output" rows of SCORLAS's screen).
  std::function<void(const std::string&, const std::filesystem::path&)> on_delivered;
  std::function<void(const std::string&)> on_status;
  // Called once SCORLAS's screen shows that it has done the job.
  std::function<void()> on_finishing;
  std::function<void(const std::string&, const std::string&)> on_staged;
  // Called for every ".eps" file a repair pass passes over, not being a SCORE EPS file.
  std::function<void(const std::filesystem::path&)> on_passed_over;

 private:
  ProgressLine& progress_;
  char decimal_separator_;
};

// The user's decimal separator ("." or ","), from the numeric locale of the environment.
char RegionalDecimalSeparator();

// Runs the job and gives the exit status. An interruption while it runs (SIGINT, SIGTERM, SIGHUP) is
// seen within moments while the run waits for SCORLAS and before each file it stages, repairs or
// delivers: SCORLAS is ended (SIGKILL when it outlives its grace), the run's work folder removed, each
// of the user's files left either as it was or complete, and the program then ends by that signal
// (a shell reports 130 for SIGINT, 143 for SIGTERM).
// With a timeout, SCORLAS is given that long from its start: when it has not finished by then (its
// screen does not show "Print other"), it is ended, the work folder removed, nothing delivered, and one
// line says so with the lowest non-blank row of its screen; the exit status is 1.
// With --jobs above 1 the conversion runs in groups (conversion/group_run.h): each group's SCORLAS has
// the timeout from its own start; the messages of a group begin with its GroupLabel; the progress line
// counts the files converted of all groups; an interruption ends every group's SCORLAS, removes every
// work folder and then ends the program by its signal.
int RunJob(Job& job, Streams& streams);

// repair and convert over the arguments read (command_table.cpp): the job built, then run; or the line
// that tells why it cannot be, with its exit status.
int RunJobCommand(const Arguments& args, Streams& streams);

// The whole program over the arguments after its name: the command's row read, then run.
int RunCommandLine(const std::vector<std::string>& argv, Streams& streams);

}  // namespace tarmek::cli
