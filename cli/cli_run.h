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
#include "cli/cli_report.h"
#include "conversion/run_host.h"
#include "platform/modal.h"

namespace tarmek::cli {

// Every line the program writes to standard error begins with it.
inline constexpr const char* kMessagePrefix = "tarmek32-cli: ";

// Where the program writes.
struct Streams {
  std::ostream& out;
  std::ostream& err;
  bool err_is_terminal = false;  // show the progress line
};

// The progress line on a terminal: status text and the progress bar's count, rewritten in place.
class ProgressLine {
 public:
  explicit ProgressLine(Streams& streams) : streams_(streams) {}
  void SetText(const std::string& text);
  void ShowCount(int maximum);
  void Step();
  // Removes the line, so that a message can be written on a line of its own.
  void Clear();

 private:
  void Draw();
  Streams& streams_;
  std::string text_;
  int maximum_ = -1;  // no count shown
  int position_ = 0;
  bool shown_ = false;
};

// The main window as the run sees it: no controls to disable, the status bar and progress bar as the
// progress line.
class CliHost : public RunHost {
 public:
  CliHost(ProgressLine& progress, char decimal_separator)
      : progress_(progress), decimal_separator_(decimal_separator) {}
  void EnterBusy() override {}
  void LeaveBusy() override {}
  void SetStatusText(const std::string& text) override {
    progress_.SetText(text);
    if (on_status) on_status(text);
  }
  void RepaintMainWindow() override {}
  void ShowProgress(int maximum) override { progress_.ShowCount(maximum); }
  void StepProgress() override { progress_.Step(); }
  void HideProgressBar() override { progress_.Clear(); }
  void RefreshFileList() override {}
  void CloseProgram() override {}
  char DecimalSeparator() override { return decimal_separator_; }
  // True once SIGINT, SIGTERM or SIGHUP has arrived while RunJob runs.
  bool InterruptRequested() override;
  void FileDelivered(const std::string& work_name, const std::filesystem::path& delivered) override {
    if (on_delivered) on_delivered(work_name, delivered);
  }
  void ScorlasFinishing() override {
    if (on_finishing) on_finishing();
  }
  void ScoreFileStaged(const std::string& name, const std::string& staged_name) override {
    if (on_staged) on_staged(name, staged_name);
  }

  // Called for every file delivered, and for every status text (the "Output" rows of SCORLAS's screen).
  std::function<void(const std::string&, const std::filesystem::path&)> on_delivered;
  std::function<void(const std::string&)> on_status;
  // Called once SCORLAS's screen shows that it has done the job.
  std::function<void()> on_finishing;
  std::function<void(const std::string&, const std::string&)> on_staged;

 private:
  ProgressLine& progress_;
  char decimal_separator_;
};

// The message boxes as lines. The font dialog is answered OK as it is filled (the substitution table)
// or Cancel; the options dialog and questions are answered Cancel / No, since nobody is there to answer.
//
// A message of SCORLAS's failure (the fatal errors, SCORLAS refusing the job or ending early) is
// followed by the non-blank rows of SCORLAS's screen at that moment, "screen: " before each. The
// messages that the screen watch repeats at every poll (the stall, the fatal error (3) while nothing
// answers it) are written once for every new screen: again only when the screen has changed.
class StreamModal : public Modal {
 public:
  StreamModal(Streams& streams, ProgressLine& progress, std::string job_folder, bool accept_font_dialog)
      : streams_(streams), progress_(progress), job_folder_(std::move(job_folder)),
        accept_font_dialog_(accept_font_dialog) {}

  void Message(MessageKind kind, const std::string& text) override;
  bool Confirm(const std::string& text) override;
  ModalResult ShowOptionsDialog() override { return ModalResult::Cancel; }
  ModalResult ShowFontDialog(std::vector<FontSubstituteRow>& rows) override;
  void Beep() override {}

  // SCORLAS's screen now; false when there is none.
  std::function<bool(std::vector<std::string>&)> read_screen;
  RunReport* report = nullptr;      // notes every message and the closing report
  bool show_closing = true;         // write the closing report to standard output
  std::string closing_extra;        // a line to follow it (the output folder), when not empty
  bool show_stall = true;           // write the stall message
  bool silent = false;              // write and count nothing (a run that has timed out)
  // What follows "Cannot perform file operation" (": " and why), or nothing to add.
  std::function<std::string()> explain_file_operation;
  // A run in groups: the group's name, written before each of its messages ("group 2 (A.MUS ... D.MUS): "),
  // and the lock that the modals and hosts of all groups share (the streams, the progress line, the report).
  std::string label;
  std::mutex* lock = nullptr;

  int messages_shown = 0;   // lines written to standard error
  int warnings_shown = 0;   // of which warning boxes
  bool report_shown = false;

 private:
  void WriteLine(const std::string& line);
  Streams& streams_;
  ProgressLine& progress_;
  std::string job_folder_;
  bool accept_font_dialog_;
  std::string repeated_text_;                  // the last message of those that come back at every poll,
  std::vector<std::string> repeated_screen_;  // and SCORLAS's screen when it was written
};

// Why the staging of a run failed with "Cannot perform file operation", as far as can be told afterwards:
// ": " and the reason when the temporary folder cannot take a work folder or a FILE of `files` in
// `job_folder` cannot be read; empty otherwise.
std::string ExplainFileOperation(const std::filesystem::path& job_folder, const std::vector<std::string>& files);

// True for the messages after which SCORLAS's screen is shown.
bool IsScorlasFailure(const std::string& text);

// True for the closing report of a run over `job_folder`: the count, then " file(s) processed in the
// folder " or " MUS-file(s) processed in the directory ", then the folder.
bool IsCountReport(const std::string& text, const std::string& job_folder);

// A message box's text as one line: its lines joined by blanks.
std::string OneLine(const std::string& text);

// The user's decimal separator ("." or ","), from the numeric locale of the environment.
char RegionalDecimalSeparator();

// The name of a group of a run in groups in its messages: "group 2 (SONATA05.MUS ... SONATA08.MUS)", with
// its first and last SCORE file ("group 2 (SONATA05.MUS)" for a group of one), control characters shown as
// ShownName shows them.
std::string GroupLabel(int number, const std::vector<std::string>& files);

// The number of groups for --jobs: `jobs` itself, or for 0 one for every processor.
int ResolveJobs(int jobs);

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

// The whole program over the arguments after its name.
int RunCommandLine(const std::vector<std::string>& argv, Streams& streams);

}  // namespace tarmek::cli
