#pragma once
// The command line's message boxes and progress: every message one line on standard error beginning
// with kMessagePrefix, the closing report on standard output, and the progress line that stands in for
// the main window's status bar and progress bar while standard error is a terminal.

#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_report.h"
#include "cli/streams.h"
#include "platform/modal.h"

namespace tarmek::cli {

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
  // The first lines the DOS emulator wrote to its own standard error (Console::DosEmulatorSaid), each
  // written after a failure's screen as kDosEmulatorSaid and the line.
  std::function<std::vector<std::string>()> dos_emulator_said;
  RunReport* report = nullptr;      // notes every message and the closing report
  bool show_closing = true;         // write the closing report to standard output
  std::string closing_extra;        // a line to follow it (the output folder), when not empty
  bool show_stall = true;           // write the stall message
  std::string stall_hint;           // a line to follow the stall message, when not empty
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

}  // namespace tarmek::cli
