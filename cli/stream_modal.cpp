/*
 * Turns the message boxes and progress bar of a run into text: messages and the progress line go
 * to standard error, the closing count to standard output. A message first clears the progress
 * line, so that it starts on a clean row, and then goes one of two ways. A text recognised as the
 * count report ends there; anything else is joined into one line, given its label and any
 * explanation, written and noted in the report. After a failure of SCORLAS its screen rows and the
 * DOS emulator's own lines follow.
 */
#include "cli/stream_modal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "conversion/batch_run.h"
#include "conversion/dos_runner.h"
#include "conversion/job_preparation.h"
#include "conversion/scorlas_dialogue.h"
#include "platform/text.h"
#include "repair/repair_pass.h"

namespace tarmek::cli {

// ---- progress line

void ProgressLine::SetText(const std::string& text) {
  text_ = Trim(text);
  Draw();
}

void ProgressLine::ShowCount(int maximum) {
  maximum_ = maximum;
  position_ = 0;
  Draw();
}

void ProgressLine::Step() {
  if (maximum_ >= 0 && position_ < maximum_) ++position_;
  Draw();
}

void ProgressLine::Clear() {
  if (!streams_.err_is_terminal) return;
  if (shown_) streams_.err << "\r\x1b[K" << std::flush;
  shown_ = false;
  // The text is kept but the count is dropped: the next draw shows the text alone until ShowCount
  // is called again.
  maximum_ = -1;
}

void ProgressLine::Draw() {
  if (!streams_.err_is_terminal) return;
  std::string line = text_;
  if (maximum_ >= 0) line += (line.empty() ? "" : " ") + std::to_string(position_) + "/" + std::to_string(maximum_);
  // Carriage return and erase-to-end-of-line come first, so a shorter line leaves no tail of a
  // longer one. With text "Repair", position 3 and maximum 12 the row reads "Repair 3/12".
  streams_.err << "\r\x1b[K" << line << std::flush;
  shown_ = true;
}

// ---- messages

namespace {

std::string LowerFirstLetter(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

}  // namespace

std::string OneLine(const std::string& text) {
  std::string line;
  for (const std::string& part : SplitLines(text)) {
    if (!line.empty()) line += ' ';
    line += part;
  }
  return line;
}

bool IsCountReport(const std::string& full_text, const std::string& job_folder) {
  const std::string text = WithoutUpToDate(full_text);
  size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  if (digits == 0) return false;
  const std::string rest = text.substr(digits);
  // The rest must match exactly, folder included: for job folder /a, "4 files processed in the
  // folder /a" passes, while the same text with /b is an ordinary message.
  for (const char* middle : {" file processed in the folder ", " files processed in the folder ",
                             " MUS-file processed in the directory ", " MUS-files processed in the directory "})
    if (rest == middle + job_folder) return true;
  return false;
}

std::string ExplainFileOperation(const std::filesystem::path& job_folder, const std::vector<std::string>& files) {
  const std::string temp = TemporaryFolder();
  if (temp.empty()) return ": no temporary folder (TMPDIR is blank)";
  // Making an entry in a folder takes both write and search permission.
  if (::access(temp.c_str(), W_OK | X_OK) != 0)
    return ": cannot make a work folder in " + temp + ": " + LowerFirstLetter(std::strerror(errno));
  for (const std::string& name : files) {
    const std::filesystem::path file = job_folder / name;
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return ": " + file.string() + ": " + LowerFirstLetter(std::strerror(errno));
    ::close(fd);
  }
  return "";
}

bool IsScorlasFailure(const std::string& text) {
  for (const char* message : {kFatalNotFound, kFatalCannot, kFatalErrorPress, kScorlasEnded})
    if (text == message) return true;
  return text.rfind(kScorlasReportsError, 0) == 0;
}

void StreamModal::WriteLine(const std::string& line) {
  streams_.err << kMessagePrefix << line << "\n" << std::flush;
}

void StreamModal::Message(MessageKind kind, const std::string& text) {
  if (silent) return;
  std::unique_lock<std::mutex> guard;
  // Held until the return, so the callbacks called below must not take this mutex again: it is not
  // recursive.
  if (lock) guard = std::unique_lock(*lock);
  progress_.Clear();
  if (IsCountReport(text, job_folder_)) {
    if (show_closing) {
      streams_.out << text << "\n";
      if (!closing_extra.empty()) streams_.out << closing_extra << "\n";
      streams_.out << std::flush;
    }
    if (report) report->closing = text;
    report_shown = true;
    return;
  }
  // The watch's messages that come back at every poll while SCORLAS's screen stays as it is: the stall,
  // and the fatal error (3) while no "UNIT" row answers it.
  if (text == kScorlasTimeout && !show_stall) return;
  if (text == kScorlasTimeout || text == kFatalErrorPress) {
    std::vector<std::string> screen;
    if (read_screen) read_screen(screen);
    // Only the latest pair of text and screen is remembered. Without `read_screen` both screens
    // are empty, so a repeat of the same text is dropped.
    if (text == repeated_text_ && screen == repeated_screen_) return;
    repeated_text_ = text;
    repeated_screen_ = std::move(screen);
  }
  std::string line = (label.empty() ? "" : label + ": ") + OneLine(text);
  // A failed delivery's or staging's reason, on the second line in the window, follows its text after a
  // colon.
  for (const char* failure : {kWriteFailedMessage, kCannotPerformFileOperation}) {
    const std::string first_line = std::string(failure) + "\n";
    if (text.rfind(first_line, 0) == 0)
      line = (label.empty() ? "" : label + ": ") + failure + ": " + OneLine(text.substr(first_line.size()));
  }
  // Only the bare text is explained; one that brought its reason on a second line was handled
  // above.
  if (text == kCannotPerformFileOperation && explain_file_operation) line += explain_file_operation();
  WriteLine(line);
  if (text == kScorlasTimeout && !stall_hint.empty()) WriteLine((label.empty() ? "" : label + ": ") + stall_hint);
  if (report) report->NoteMessage(line);
  // Counts one per message, however many hint, screen or emulator lines go with it.
  ++messages_shown;
  if (kind == MessageKind::Warning) ++warnings_shown;
  if (IsScorlasFailure(text) && read_screen) {
    std::vector<std::string> screen;
    read_screen(screen);
    if (report) report->screen.clear();  // the screen of the last failure
    for (const std::string& row : NonBlankRows(screen)) {
      WriteLine("screen: " + row);
      if (report) report->screen.push_back(row);
    }
  }
  // When SCORLAS could not be run, no screen rows are written, but the emulator's lines still are.
  if ((IsScorlasFailure(text) || text == kCannotRunScorlas) && dos_emulator_said) {
    for (const std::string& said : dos_emulator_said()) {
      const std::string said_line = (label.empty() ? "" : label + ": ") + kDosEmulatorSaid + said;
      WriteLine(said_line);
      if (report) report->NoteMessage(said_line);
    }
  }
}

bool StreamModal::Confirm(const std::string& text) {
  if (silent) return false;
  std::unique_lock<std::mutex> guard;
  if (lock) guard = std::unique_lock(*lock);
  progress_.Clear();
  // The answer given is written after the question.
  const std::string line = (label.empty() ? "" : label + ": ") + OneLine(text) + " No";
  WriteLine(line);
  if (report) report->NoteMessage(line);
  ++messages_shown;
  return false;
}

ModalResult StreamModal::ShowFontDialog(std::vector<FontSubstituteRow>&) {
  return accept_font_dialog_ ? ModalResult::Ok : ModalResult::Cancel;
}
}  // namespace tarmek::cli
