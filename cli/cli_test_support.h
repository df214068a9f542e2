#pragma once
// Running the built tarmek32-cli (TARMEK_CLI) in a test as a shell would: no display, the C locale,
// standard input from /dev/null (or what the launch gives), standard output and error into files of a scratch folder.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testing/test_kit.h"

namespace tarmek::testing {

// Where and with what the program is started.
struct CliLaunch {
  std::filesystem::path cwd;                             // empty: the test's own
  std::vector<std::pair<std::string, std::string>> env;  // set in the child
  std::vector<std::pair<int, rlim_t>> limits;             // setrlimit in the child (soft and hard), as ulimit
  std::filesystem::path stdout_path;                     // instead of scratch/stdout.txt, when given
  std::filesystem::path stderr_path;                     // instead of scratch/stderr.txt, when given
  int stdout_fd = -1;                                    // an open descriptor instead of any file, when given
  uid_t user = 0;                                        // not 0: run as this user (and group), from root
  std::filesystem::path stdin_path;                      // standard input from this file instead of /dev/null
  int stdin_fd = -1;                                     // ... or from this open descriptor
  std::vector<int> ignored_signals;                      // started with these ignored, as nohup does SIGHUP
};

// Starts the program with `args`; its output goes to scratch/stdout.txt and scratch/stderr.txt (or where
// `launch` says).
inline pid_t StartCli(const std::vector<std::string>& args, const std::filesystem::path& scratch,
                      const CliLaunch& launch = {}) {
  const std::filesystem::path out = scratch / "stdout.txt";
  const std::filesystem::path err = scratch / "stderr.txt";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("LC_ALL", "C", 1);
    ::setenv("QT_QPA_PLATFORM", "none", 1);
    for (const auto& [name, value] : launch.env) ::setenv(name.c_str(), value.c_str(), 1);
    for (const auto& [resource, value] : launch.limits) {
      const rlimit limit{value, value};
      if (::setrlimit(resource, &limit) != 0) ::_exit(125);
    }
    if (!launch.cwd.empty() && ::chdir(launch.cwd.c_str()) != 0) ::_exit(126);
    const int in_fd = launch.stdin_fd >= 0 ? launch.stdin_fd
                      : ::open(launch.stdin_path.empty() ? "/dev/null" : launch.stdin_path.c_str(), O_RDONLY);
    const std::filesystem::path& out_path = launch.stdout_path.empty() ? out : launch.stdout_path;
    const std::filesystem::path& err_path = launch.stderr_path.empty() ? err : launch.stderr_path;
    const int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in_fd, 0);
    ::dup2(launch.stdout_fd >= 0 ? launch.stdout_fd : out_fd, 1);
    ::dup2(err_fd, 2);
    if (launch.user != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(launch.user) != 0 || ::setuid(launch.user) != 0))
      ::_exit(124);
    for (int sig : launch.ignored_signals) ::signal(sig, SIG_IGN);
    std::vector<char*> argv{const_cast<char*>(TARMEK_CLI)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(TARMEK_CLI, argv.data());
    ::_exit(127);
  }
  return pid;
}

// The wait status of `pid`, once it has ended.
inline int WaitForCli(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// The exit status of a wait status; -1 when the program did not exit (a signal ended it).
inline int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// How a whole run of the program ended.
struct CliOutcome {
  int status = -1;  // the exit status, -1 when a signal ended it
  std::string out;
  std::string err;
};

inline CliOutcome RunCli(const std::vector<std::string>& args, const std::filesystem::path& scratch,
                         const CliLaunch& launch = {}) {
  CliOutcome o;
  o.status = ExitCode(WaitForCli(StartCli(args, scratch, launch)));
  o.out = ReadText(scratch / "stdout.txt");
  o.err = ReadText(scratch / "stderr.txt");
  return o;
}

}  // namespace tarmek::testing
