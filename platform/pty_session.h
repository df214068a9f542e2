#pragma once
// One program in a pseudo-terminal of its own: a reader thread feeds everything the program writes into
// a terminal screen (platform/terminal_screen.h) and writes the keys typed, and the terminal's answers,
// to the program's input as it reads. The program is started through platform/child_start.h in a session
// of its own with the terminal as its controlling terminal.
//
// A session is opened in steps, so that its owner can do its own work between them and tell which step
// failed: OpenTerminal, OpenProgramSide, OpenScreen, StartProgram; Stop ends it (after any step).
//
// Threads: the owner makes every call from one thread of its own (the user-interface thread, or the
// thread of one group of a run in groups), except that TypeKey, ReadScreen and HangUp may also be called
// from another thread (the console window's) while the session runs. Several sessions may run at the
// same time, each owned by a thread of its own. The screen_changed callback comes on the reader thread.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/terminal_screen.h"

namespace tarmek {

// The most typed input kept for a program that does not read it; a key beyond it is refused.
inline constexpr size_t kMaxPendingInput = 64 * 1024;
// The terminal's answers to queries (cursor position and the like) are kept only while less than this
// is pending: a program that floods queries and reads nothing gets no more answers.
inline constexpr size_t kMaxPendingReplies = 4 * 1024;
// What is kept of a program's standard error when it goes apart from the terminal.
inline constexpr size_t kMaxErrorOutput = 4 * 1024;

// What a session tells its owner, as libvterm's callback tables do. Each may be null.
struct PtyCallbacks {
  // The screen has changed. Called on the reader thread, never after Stop has returned: hand the news
  // to the owner's thread, do not act on it here.
  void (*screen_changed)(void* user) = nullptr;
};

class PtySession {
 public:
  // `callbacks` (may be null) and `user` must outlive the session.
  PtySession(int rows, int columns, const PtyCallbacks* callbacks = nullptr, void* user = nullptr);
  ~PtySession();  // Stop
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // The console's side of a new pseudo-terminal, sized to the screen. False when one is open already
  // (one session at a time) or none can be had.
  bool OpenTerminal();
  // True from OpenTerminal until Stop.
  bool TerminalOpen() const { return master_fd_ >= 0; }
  // The program's side of the pseudo-terminal. False when it cannot be opened.
  bool OpenProgramSide();
  // The terminal screen and the reader thread. False when either cannot be had.
  bool OpenScreen();
  // Starts `args` (args[0] found as ProgramToExecute finds it) in `folder` (empty: the current
  // folder), with the environment of the caller but TERM, LINES and COLUMNS, which name the terminal
  // and its size. False when it cannot be started (the folder is gone, exec failed, ...).
  // With `errors_apart` the program's standard error is a pipe of its own in place of the terminal: what
  // it writes there never reaches the screen, and its first kMaxErrorOutput bytes are kept for
  // ErrorOutput. `environment_changes` ("NAME=value") replace or add variables of the environment.
  bool StartProgram(const std::vector<std::string>& args, const std::filesystem::path& folder,
                    bool errors_apart = false, const std::vector<std::string>& environment_changes = {});
  // What the program has written to its standard error so far (started with `errors_apart`), at most
  // kMaxErrorOutput bytes; the rest is read and dropped, so that the program never waits on it.
  std::string ErrorOutput();

  // Ends the program if it still runs (SIGTERM to its process group, SIGKILL after a short grace),
  // reaps it, stops the reader thread, closes every descriptor and frees the screen. Safe twice and
  // after any failed step.
  void Stop();
  // Ends the program with its process group: SIGHUP, as for a terminal that goes away, then SIGKILL
  // after a short grace. Not reaped: ProgramEnded says that it has gone.
  void HangUp();

  // Sends the byte to the program. Never waits: what the program has not read yet is kept (up to
  // kMaxPendingInput bytes) and written by the reader thread as the program reads. False without a
  // terminal, or when that much is still unread.
  bool TypeKey(char c);
  // TerminalScreen::Read of the session's screen.
  bool ReadScreen(std::vector<std::string>& rows) const { return screen_.Read(rows); }
  // Puts `rows` on the screen in place of what it shows, top down from its first row (once the program
  // has ended: what it left unsaid, found by other means).
  void ShowRows(const std::vector<std::string>& rows);
  // TerminalScreen::Title of the session's screen.
  std::string Title() const { return screen_.Title(); }

  // The process id of the program; 0 when there is none.
  pid_t ProgramId() const { return child_pid_; }
  // True when the program has ended (or there is none). Looks without reaping, so the program's pid and
  // process group stay reserved until Stop reaps it.
  bool ProgramEnded() const;

 private:
  // Sends `first_signal` to the program and its process group, then SIGKILL when it has not ended
  // within the grace; does not reap.
  void SignalProgram(int first_signal);
  void EndProgram();
  void StopReader();
  void ReaderLoop();
  // Writes what the pending input allows without waiting. out_mutex_ is held.
  void FlushPending();
  void WakeReader();
  // Reads what the error pipe holds without waiting; closes it at its end.
  void DrainErrors();

  const int rows_;
  const int columns_;
  const PtyCallbacks* callbacks_;
  void* user_;

  int master_fd_ = -1;      // the console's side of the pseudo-terminal: keys in, output out
  int program_fd_ = -1;     // the program's side, until the program has it
  int wake_read_fd_ = -1;   // wakes the reader thread when the session stops
  int wake_write_fd_ = -1;
  pid_t child_pid_ = 0;
  std::thread reader_;
  std::atomic<bool> stop_reader_{false};
  TerminalScreen screen_;

  // The terminal's input that the program has not taken yet: keys typed and the terminal's answers, in
  // the order they came. The console's side is non-blocking, so neither the typing thread nor the reader
  // thread ever waits for a program that does not read.
  std::mutex out_mutex_;
  std::string pending_;

  // The program's standard error, when it goes apart from the terminal.
  std::mutex error_mutex_;
  int error_fd_ = -1;
  std::string errors_;
};

}  // namespace tarmek
