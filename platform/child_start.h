#pragma once
// Starting a child process: the one way the program starts another program (SCORLAS in its console,
// the viewer, Ghostscript). One rule for every child, between fork and exec:
// - every signal at its default reaction, none blocked (an ignored signal, such as the program's
//   SIGPIPE and SIGXFSZ, would otherwise stay ignored in the child);
// - its standard streams as given, else /dev/null; every other descriptor of the program closed at
//   exec, whether or not it was opened close-on-exec;
// - its process group or session as asked, its limits and its folder as given;
// - argv passed as it stands, without a shell.
// A failure of any step before exec, exec's own included, reaches the caller as the errno of the step,
// through a close-on-exec pipe: the call returns only once the child has executed its program or failed.
//
// Threads: any thread may call StartChildProcess, several at once. Only async-signal-safe calls are
// made between fork and exec, and everything the child needs is built before the fork.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarmek {

struct ChildStart {
  // The argument vector, argv[0] included. Never empty.
  std::vector<std::string> argv;
  // The file to execute; empty: argv[0]. Never looked up on PATH.
  std::string program;
  // The child's environment, one "NAME=value" each; none: the caller's.
  std::optional<std::vector<std::string>> environment;
  // The folder the child starts in; empty: the caller's current folder.
  std::filesystem::path folder;

  enum class Group {
    kOwnGroup,    // a process group of its own, so that it and what it starts can be signalled as one
    kOwnSession,  // a session of its own (and so a process group of its own)
    kDetached,    // a session of its own and not the caller's child: started by a child that ends at
                  // once, so that the system reaps it, and with no terminal it could ever acquire
  };
  Group group = Group::kOwnGroup;

  // With kOwnSession: the terminal that becomes the child's controlling terminal and its standard input,
  // output and error (the streams below are not used then, but for a stderr_fd given: standard error
  // goes there in place of the terminal).
  int controlling_terminal = -1;
  // The child's standard input, output and error; -1: /dev/null.
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;

  // Limits of the child; 0: the caller's. Set as far as the system allows (a limit above the caller's
  // own hard limit stays at that limit) and never a reason for the start to fail.
  bool no_core_file = false;
  std::size_t address_space_bytes = 0;  // RLIMIT_AS
  unsigned cpu_seconds = 0;             // RLIMIT_CPU: SIGXCPU after it, SIGKILL a second later
  // SIGKILL to the child when the thread that started it ends (with the program, however it ends):
  // for a child the caller waits for on the thread that started it.
  bool die_with_parent = false;
};

struct StartedChild {
  // The child's process id, for the caller to signal and reap; 0 for a detached child (or none).
  pid_t pid = 0;
  // 0 when the program was executed; else the errno of the step that failed (fork, a step in the
  // child, exec). A child that failed has been reaped.
  int error = 0;
  bool Started() const { return error == 0; }
};

StartedChild StartChildProcess(const ChildStart& start);

}  // namespace tarmek
