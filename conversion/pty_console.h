#pragma once
// PtyConsole, the console driver: runs one console program (SCORLAS) in a console of its own, types keys
// into that console and reads its screen. The console is a pseudo-terminal session
// (platform/pty_session.h) with an 80 x 25 terminal screen; this driver adds what the program's console
// is: its messages, its window (found by its title), the DOS runner for a DOS program, and the
// program-wide session.
//
// With a ConsoleWindowHost the session has a console window of ours whose title holds
// kConsoleTitleMarker. Without one (core tests, a headless program) the driver runs with no window:
// FindConsoleWindow succeeds at once and ShowConsoleWindow does nothing.
//
// Every call except the screen reads of the console window is made from one thread (the user-interface
// thread, or the thread of one group of a run in groups); ReadScreen and TypeKey may also be called from
// the console window while a session runs. Several drivers may run sessions at the same time, each on a
// thread of its own.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/console_window.h"
#include "platform/modal.h"
#include "platform/pty_session.h"  // kMaxPendingInput, kMaxPendingReplies

namespace tarmek {

// The console window's title, by which FindConsoleWindow knows it: no other window of the program
// carries it.
inline constexpr char kConsoleTitleMarker[] = "Tarmek32 - SCORLAS console";

inline constexpr int kConsoleRows = 25;
inline constexpr int kConsoleColumns = 80;
// The longest second look at a DOS program through dosemu2's dumb mode.
inline constexpr int kLastLookMs = 8000;
// The longest wait for dosemu2 to start the DOS program (it boots a DOS first, and what is typed before
// it takes the terminal is lost).
inline constexpr int kDosemuStartMs = 30000;

class PtyConsole : public Console {
 public:
  // `host` may be null (no console window). Modal, clock and host must outlive the driver.
  PtyConsole(Modal& modal, Clock& clock, ConsoleWindowHost* host = nullptr);
  ~PtyConsole() override;  // stops the session
  PtyConsole(const PtyConsole&) = delete;
  PtyConsole& operator=(const PtyConsole&) = delete;

  // Failures, each shown as a plain box before returning false:
  //   "uConsoleLib - err 1"  a session exists already, or no pseudo-terminal can be allocated
  //   "uConsoleLib - err 2"  the console window cannot be made with its title
  //   "uConsoleLib - err 3"  no top-level window carries kConsoleTitleMarker
  //   "uConsoleLib - err 4"  the terminal side of the pseudo-terminal cannot be opened
  //   "uConsoleLib - err 5"  the screen cannot be set up (terminal screen, reader thread)
  //   "uConsoleLib - err 6. Scorlas path: " + command line   the program cannot be started
  // A DOS program (conversion/dos_runner.h) is started through the DOS runner: the runner's words, then
  // the program's file name. With no runner found the error box kNoDosRunnerMessage is shown in place of
  // err 6; a runner that cannot be started gives err 6 with the runner's command line.
  // A failed start keeps what it had made until StopConsoleSession.
  bool StartConsoleSession(const std::string& command_line) override;
  // Ends the program if it still runs (SIGTERM to its process group, SIGKILL after a short grace),
  // reaps it, stops the reader thread, closes every descriptor, frees the screen and closes the console
  // window. Safe twice, after a failed start and with no session.
  void StopConsoleSession() override;
  // True when a top-level window's title (up to 125 characters) contains kConsoleTitleMarker; true at
  // once without a host.
  bool FindConsoleWindow();
  // Sends the character's byte to the terminal; Enter is a carriage return (13). Never waits: what the
  // program has not read yet is kept (up to kMaxPendingInput bytes) and written by the reader thread as
  // the program reads. False without a session, or when that much is still unread.
  bool TypeKey(char c) override;
  bool TypeText(const std::string& text, bool press_enter) override;
  // Appends rows 0 to 24, 80 characters each; a cell where nothing was written is a blank, a character
  // outside ASCII is '?'. Without a screen (no session) clears `rows` and returns false.
  bool ReadScreen(std::vector<std::string>& rows) override;
  void ShowConsoleWindow(bool visible) override;
  // Ends the program with its process group: SIGHUP, as for a terminal that goes away, then SIGKILL
  // after a short grace. The program is not reaped, so ProgramEnded tells the watch that it has gone.
  void ConsoleWindowClosed() override;
  bool LastStartLackedDosRunner() const override { return lacked_dos_runner_; }
  // The first lines the DOS runner of the session wrote to its standard error (a pipe of its own, apart
  // from the console's screen); none for a program started directly.
  std::vector<std::string> DosEmulatorSaid() override;
  // Through dosemu2, whose terminal mode never draws the screen of a program that ends before its next
  // refresh: the program is run once more in dosemu2's dumb mode, in the same folder, with no input,
  // for at most kLastLookMs, and the last lines it printed are put on the screen. Nothing for any
  // other runner, or once the program was ended by us (the window closed, the session stopped).
  void TakeLastLook() override;
  // The program is started in `folder` (it changes there after the fork, before exec; a folder it
  // cannot change to fails the start as err 6). A DOS program is then named to its runner by its file
  // name when it lies in that folder.
  bool SetStartFolder(const std::filesystem::path& folder) override {
    start_folder_ = folder;
    return true;
  }

  // The DOS runner's command line for the sessions that follow; it wins over TARMEK32_DOS_RUNNER. An
  // empty one (the default) leaves the choice to the variable and PATH.
  void SetDosRunner(std::string command_line) override { dos_runner_ = std::move(command_line); }

  // The process id of the program of the session; 0 when there is none.
  pid_t ChildProcessId() const { return session_.ProgramId(); }
  // True when the program of the session has ended (or there is none). Looks without reaping, so the
  // program's pid and process group stay reserved until StopConsoleSession reaps it.
  bool ProgramEnded() const override { return session_.ProgramEnded(); }

 private:
  bool Fail(const std::string& message);
  void WaitForDosemuProgram(const std::string& program);
  static void OnScreenChanged(void* user);

  Modal& modal_;
  Clock& clock_;
  ConsoleWindowHost* host_;

  std::string dos_runner_;
  std::filesystem::path start_folder_;  // empty: the current folder
  bool lacked_dos_runner_ = false;
  bool through_dos_runner_ = false;
  bool hung_up_ = false;
  std::vector<std::string> runner_args_;         // the runner's argv of the session
  std::vector<std::string> runner_environment_;  // and its environment changes
  bool window_found_ = false;
  PtyCallbacks callbacks_;
  PtySession session_;
};

// The program-wide session: the one console the program drives. OpenConsoleSession makes it with the
// program's seams on first call and returns it (later calls return the same one); ConsoleSession gives
// it, or null before it was opened; CloseConsoleSession stops and destroys it (the window program calls
// it before its windows go away).
PtyConsole& OpenConsoleSession(Modal& modal, Clock& clock, ConsoleWindowHost* host);
PtyConsole* ConsoleSession();
void CloseConsoleSession();

}  // namespace tarmek
