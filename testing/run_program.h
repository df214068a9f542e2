#pragma once
// The one way the tests and benchmarks start a child process: a program (argv, no shell) or a function
// of the test run in a forked copy of it, either with what `Launch` sets up in the child first (its
// folder, environment, limits, standard streams, user, ignored signals). Plain C++ and POSIX; it
// includes nothing of the project, so that every folder's tests and the benchmarks can use it.
//   Launch                     how the child starts
//   StartChild, StartProgram   a child started, its process id returned for the caller to wait for
//   WaitForChild, ExitCode     its wait status once it has ended, and the exit status in it
//   RunProgram                 a program run to its end, its output into files

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarmek::testing {

// How a child starts. Everything left empty is as this process has it.
struct Launch {
  std::filesystem::path cwd;                             // the folder it starts in
  std::vector<std::pair<std::string, std::string>> env;  // set in the child
  std::vector<std::pair<int, rlim_t>> limits;             // setrlimit in the child (soft and hard), as ulimit
  std::filesystem::path stdout_path;                     // standard output into this file (made or emptied)
  std::filesystem::path stderr_path;                     // standard error likewise
  int stdout_fd = -1;                                    // an open descriptor for it instead (a file named is still made)
  uid_t user = 0;                                        // not 0: run as this user (and group), from root
  std::filesystem::path stdin_path;                      // standard input from this file
  int stdin_fd = -1;                                     // ... or from this open descriptor
  std::vector<int> ignored_signals;                      // started with these ignored, as nohup does SIGHUP
  int stderr_fd = -1;                                    // an open descriptor for standard error instead (likewise)
  std::vector<std::string> unset;                        // unset in the child, before `env` is set
  // The program's whole environment ("NAME=value" each) in place of this process's (for StartProgram).
  std::optional<std::vector<std::string>> environment;
  bool own_group = false;                                // a process group of its own
  mode_t file_mode = 0644;                               // of the output files it makes
};

namespace detail {

// In the child: what `launch` asks, in this order; false when a step failed, with the exit status to
// end with (124 user, 125 limit, 126 folder).
inline bool SetUpChild(const Launch& launch, int& failed_with) {
  for (const std::string& name : launch.unset) ::unsetenv(name.c_str());
  for (const auto& [name, value] : launch.env) ::setenv(name.c_str(), value.c_str(), 1);
  for (const auto& [resource, value] : launch.limits) {
    const rlimit limit{value, value};
    if (::setrlimit(resource, &limit) != 0) return failed_with = 125, false;
  }
  if (!launch.cwd.empty() && ::chdir(launch.cwd.c_str()) != 0) return failed_with = 126, false;
  const int output = O_WRONLY | O_CREAT | O_TRUNC;
  const int in = launch.stdin_fd >= 0 ? launch.stdin_fd
                 : launch.stdin_path.empty() ? -1
                                             : ::open(launch.stdin_path.c_str(), O_RDONLY);
  const int out_file = launch.stdout_path.empty() ? -1 : ::open(launch.stdout_path.c_str(), output, launch.file_mode);
  const int err_file = launch.stderr_path.empty() ? -1 : ::open(launch.stderr_path.c_str(), output, launch.file_mode);
  const int out = launch.stdout_fd >= 0 ? launch.stdout_fd : out_file;
  const int err = launch.stderr_fd >= 0 ? launch.stderr_fd : err_file;
  if (in >= 0) ::dup2(in, 0);
  if (out >= 0) ::dup2(out, 1);
  if (err >= 0) ::dup2(err, 2);
  if (launch.own_group) ::setpgid(0, 0);
  if (launch.user != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(launch.user) != 0 || ::setuid(launch.user) != 0))
    return failed_with = 124, false;
  for (int sig : launch.ignored_signals) ::signal(sig, SIG_IGN);
  return true;
}

}  // namespace detail

// Runs `body` in a forked copy of this process, after `launch`'s steps; the copy ends with what `body`
// returns. The child's process id (-1 when fork failed).
inline pid_t StartChild(const std::function<int()>& body, const Launch& launch = {}) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int failed_with = 0;
    ::_exit(detail::SetUpChild(launch, failed_with) ? body() : failed_with);
  }
  return pid;
}

// Starts `argv` (argv[0] looked up on PATH when it has no slash) after `launch`'s steps; the child ends
// with 127 when it cannot be executed. Its process id (-1 when fork failed).
inline pid_t StartProgram(const std::vector<std::string>& argv, const Launch& launch = {}) {
  // Built before the fork: the child only executes.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  if (launch.environment) {
    for (const std::string& e : *launch.environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  return StartChild(
      [&] {
        if (launch.environment) ::execvpe(args[0], args.data(), envp.data());
        else ::execvp(args[0], args.data());
        return 127;
      },
      launch);
}

// The wait status of `pid`, once it has ended (waits for it; resumed after an interruption); 0 when
// there is no such child.
inline int WaitForChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// The exit status of a wait status; -1 when the program did not exit (a signal ended it).
inline int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Runs `argv` (no shell) with standard input from /dev/null and standard output into `out_file` (or
// /dev/null when empty); standard error into `err_file` likewise. The exit status, or -1.
inline int RunProgram(const std::vector<std::string>& argv, const std::string& out_file = {},
                      const std::string& err_file = {}) {
  Launch launch;
  launch.stdin_path = "/dev/null";
  launch.stdout_path = out_file.empty() ? "/dev/null" : out_file;
  launch.stderr_path = err_file.empty() ? "/dev/null" : err_file;
  const pid_t pid = StartProgram(argv, launch);
  if (pid < 0) return -1;
  return ExitCode(WaitForChild(pid));
}

}  // namespace tarmek::testing
