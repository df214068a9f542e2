#include "conversion/pty_console.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>

#include "conversion/command_line.h"
#include "conversion/dos_runner.h"
#include "platform/search_path.h"

namespace tarmek {

namespace {

constexpr char kErrPrefix[] = "uConsoleLib - err ";
constexpr int kTitleChars = 125;  // what a title read gives, the terminating NUL aside

// The first `count` characters of a UTF-8 text.
std::string FirstChars(const std::string& text, int count) {
  size_t i = 0;
  for (int n = 0; i < text.size() && n < count; ++n) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

}  // namespace

PtyConsole::PtyConsole(Modal& modal, Clock& clock, ConsoleWindowHost* host)
    : modal_(modal),
      clock_(clock),
      host_(host),
      callbacks_{&PtyConsole::OnScreenChanged},
      session_(kConsoleRows, kConsoleColumns, &callbacks_, this) {}

PtyConsole::~PtyConsole() { StopConsoleSession(); }

void PtyConsole::OnScreenChanged(void* user) {
  auto* console = static_cast<PtyConsole*>(user);
  if (console->host_) console->host_->ScreenChanged();
}

bool PtyConsole::Fail(const std::string& message) {
  modal_.Message(MessageKind::Plain, message);
  return false;
}

bool PtyConsole::StartConsoleSession(const std::string& command_line) {
  lacked_dos_runner_ = false;
  through_dos_runner_ = false;
  hung_up_ = false;
  runner_args_.clear();
  // The console is allocated while the pseudo-terminal is open: one session at a time.
  if (session_.TerminalOpen() || !session_.OpenTerminal()) return Fail(std::string(kErrPrefix) + "1");
  if (host_ && !host_->CreateConsoleWindow(kConsoleTitleMarker, *this)) return Fail(std::string(kErrPrefix) + "2");
  clock_.Sleep(200);
  if (!FindConsoleWindow()) return Fail(std::string(kErrPrefix) + "3");
  if (!session_.OpenProgramSide()) return Fail(std::string(kErrPrefix) + "4");
  if (!session_.OpenScreen()) return Fail(std::string(kErrPrefix) + "5");

  std::vector<std::string> args = SplitCommandLine(command_line);
  std::string started = command_line;
  std::vector<std::string> environment;
  if (!args.empty() && IsDosExecutable(ProgramToExecute(args[0]))) {
    // A DOS program runs through the terminal DOS emulator, with the program's file name last.
    const std::vector<std::string> runner = FindDosRunner(dos_runner_);
    if (runner.empty()) {
      modal_.Message(MessageKind::Error, kNoDosRunnerMessage);
      lacked_dos_runner_ = true;
      return false;
    }
    args = DosRunnerArgs(runner, args, start_folder_);
    started = JoinCommandLine(args);
    environment = DosRunnerEnvironment(runner);
    // The emulator's own messages go apart from SCORLAS's screen.
    through_dos_runner_ = true;
    runner_args_ = args;
    runner_environment_ = environment;
  }
  if (!session_.StartProgram(args, start_folder_, through_dos_runner_, environment))
    return Fail(std::string(kErrPrefix) + "6. Scorlas path: " + started);
  // Its terminal mode names the program in the title; its dumb mode (-td...) draws no title.
  const bool dumb = std::any_of(runner_args_.begin(), runner_args_.end(),
                                [](const std::string& a) { return a.rfind("-td", 0) == 0; });
  if (through_dos_runner_ && IsDosemuRunner(runner_args_) && !dumb) WaitForDosemuProgram(args.back());
  return true;
}

// dosemu2 boots a DOS before it runs the program, and takes the terminal's input afresh on the way (keys
// typed before are lost): the dialogue's first keys must wait until the program runs, which dosemu2
// tells by naming it in the terminal's title ("SCORLAS - dosemu2").
void PtyConsole::WaitForDosemuProgram(const std::string& program) {
  std::string stem = std::filesystem::path(program).stem().string();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (int waited = 0; waited < kDosemuStartMs && !session_.ProgramEnded(); waited += 50) {
    std::string title = session_.Title();
    for (char& c : title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!stem.empty() && title.find(stem) != std::string::npos) return;
    clock_.Sleep(50);
  }
}

std::vector<std::string> PtyConsole::DosEmulatorSaid() {
  if (!through_dos_runner_) return {};
  return DosEmulatorLines(session_.ErrorOutput());
}

void PtyConsole::StopConsoleSession() {
  session_.Stop();
  if (host_ && host_->ConsoleWindowExists()) host_->CloseConsoleWindow();
  window_found_ = false;
}

void PtyConsole::ConsoleWindowClosed() {
  hung_up_ = true;
  session_.HangUp();
}

void PtyConsole::TakeLastLook() {
  if (!through_dos_runner_ || hung_up_ || !session_.TerminalOpen() || !session_.ProgramEnded()) return;
  if (!IsDosemuRunner(runner_args_)) return;
  const std::vector<std::string> rows =
      DumbModeLastRows(runner_args_, runner_environment_, start_folder_, clock_, kLastLookMs, kConsoleRows - 1);
  if (!rows.empty()) session_.ShowRows(rows);
}

bool PtyConsole::FindConsoleWindow() {
  window_found_ = false;
  if (!host_) return true;
  for (const std::string& title : host_->TopLevelWindowTitles()) {
    std::string read = FirstChars(title, kTitleChars);
    if (!read.empty() && read.find(kConsoleTitleMarker) != std::string::npos) {
      window_found_ = true;
      break;
    }
  }
  return window_found_;
}

bool PtyConsole::TypeKey(char c) { return session_.TypeKey(c); }

bool PtyConsole::TypeText(const std::string& text, bool press_enter) {
  std::string keys = text;
  if (press_enter) keys += '\r';
  for (char c : keys) {
    if (!TypeKey(c)) return false;
  }
  return true;
}

bool PtyConsole::ReadScreen(std::vector<std::string>& rows) { return session_.ReadScreen(rows); }

void PtyConsole::ShowConsoleWindow(bool visible) {
  if (host_ && window_found_) host_->ShowConsoleWindow(visible);
}

namespace {
std::unique_ptr<PtyConsole>& SessionSlot() {
  static std::unique_ptr<PtyConsole> session;
  return session;
}
}  // namespace

PtyConsole& OpenConsoleSession(Modal& modal, Clock& clock, ConsoleWindowHost* host) {
  auto& slot = SessionSlot();
  if (!slot) slot = std::make_unique<PtyConsole>(modal, clock, host);
  return *slot;
}

PtyConsole* ConsoleSession() { return SessionSlot().get(); }

void CloseConsoleSession() { SessionSlot().reset(); }

}  // namespace tarmek
