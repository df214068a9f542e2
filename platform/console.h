#pragma once
// The console channel to a console program (SCORLAS): start it in a console of its own, type keys into
// that console and read its 80 x 25 screen. The realisation is the console driver PtyConsole
// (conversion/pty_console.h), over a pseudo-terminal session with a terminal screen
// (platform/pty_session.h); the same interface is what the dialogue and the run talk to.
//
// Threads: a console is owned by the thread that runs its dialogue (the user-interface thread in the
// window, the command line's thread, or one group's thread in `convert --jobs`, each group with a
// console of its own), and every call is made on it, with these exceptions: the console window (a
// ConsoleWindowHost's window, platform/console_window.h) calls ReadScreen and TypeKey while it draws and
// takes keys, and ConsoleWindowClosed when the user closes it, on the window's thread (in the window
// program that is the user-interface thread too). PtyConsole's ReadScreen and TypeKey may be called
// from such another thread while a session runs.

#include <filesystem>
#include <string>
#include <vector>

namespace tarmek {

class Console {
 public:
  virtual ~Console() = default;
  // Starts `command_line` (split into arguments without a shell; "quoted arguments" allowed) in the
  // current folder. On failure shows its "uConsoleLib - err N" message and returns false; the caller
  // still calls StopConsoleSession.
  virtual bool StartConsoleSession(const std::string& command_line) = 0;
  // The folder that the sessions started from now on start their program in, in place of the current
  // folder (empty: the current folder again). Lets several sessions of one program run at once, each in
  // a folder of its own, while the program's current folder stays where it is. False for a console
  // that cannot start a program elsewhere.
  virtual bool SetStartFolder(const std::filesystem::path& folder) {
    (void)folder;
    return false;
  }
  // True when the last StartConsoleSession failed because the program is a DOS program and no DOS
  // runner was found (its box, which tells what to install, has been shown). Such a failure ends the
  // run only: once a runner is installed the next run can start it.
  virtual bool LastStartLackedDosRunner() const { return false; }
  // The DOS runner's command line for the sessions that follow (the user's choice); it wins over
  // TARMEK32_DOS_RUNNER and PATH. Empty: the choice is theirs. Nothing for a console without DOS runner.
  virtual void SetDosRunner(std::string command_line) { (void)command_line; }
  // The first lines that the DOS emulator running the program wrote to its own standard error (never to
  // the screen), to be shown beside a failure; none for a program that runs without one.
  virtual std::vector<std::string> DosEmulatorSaid() { return {}; }
  // The program has ended by itself before its job was done: a console whose screen may have missed
  // its last words (a DOS emulator that never drew them) looks for them again and puts them on the
  // screen. Waits through the console's clock.
  virtual void TakeLastLook() {}
  // Ends the child if it still runs, reaps it and releases everything. Safe to call at any time.
  virtual void StopConsoleSession() = 0;
  // Types one character (Enter is a carriage return, 13). True when it was written.
  virtual bool TypeKey(char c) = 0;
  // Types every character of `text`, then a carriage return when `press_enter`. Stops at the first failure.
  virtual bool TypeText(const std::string& text, bool press_enter) = 0;
  // Appends the 25 rows of 80 characters at the top of the screen to `rows`. On failure clears `rows`
  // (also what was in it before) and returns false.
  virtual bool ReadScreen(std::vector<std::string>& rows) = 0;
  // Shows or hides the console window.
  virtual void ShowConsoleWindow(bool visible) = 0;
  // The user has closed the console window: the console ends its program. The session itself (its last
  // screen included) stays until StopConsoleSession. Called on the thread of the console window.
  virtual void ConsoleWindowClosed() {}
  // True when the program of the session has ended (or there is none); false for a console that cannot
  // tell. Looks without reaping, so the program's process id stays reserved until StopConsoleSession.
  virtual bool ProgramEnded() const { return false; }
};

}  // namespace tarmek
