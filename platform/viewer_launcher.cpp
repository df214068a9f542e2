#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/child_exec.h"
#include "platform/viewer.h"

namespace tarmek {

namespace {

// Everything below runs between fork and exec of a multi-threaded program: async-signal-safe calls only.
[[noreturn]] void ExecViewer(char* const argv[], int report_fd) {
  const int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    for (int fd = 0; fd < 3; ++fd) ::dup2(null_fd, fd);
    if (null_fd > 2) ::close(null_fd);
  }
  // Every other descriptor of the program closes at exec; the report pipe too, which tells the caller
  // that exec succeeded.
  PrepareChildForExec();
  ::execv(argv[0], argv);
  const int err = errno;
  [[maybe_unused]] ssize_t n = ::write(report_fd, &err, sizeof err);
  ::_exit(127);
}

}  // namespace

bool PosixViewerLauncher::StartViewer(const std::string& program, const std::string& file) {
  if (program.empty()) return false;
  // Built before the fork: no allocation happens in the children.
  std::vector<char> program_arg(program.begin(), program.end());
  program_arg.push_back('\0');
  std::vector<char> file_arg(file.begin(), file.end());
  file_arg.push_back('\0');
  char* const argv[] = {program_arg.data(), file_arg.data(), nullptr};

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  const pid_t middle = ::fork();
  if (middle < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (middle == 0) {
    ::close(report[0]);
    ::setsid();  // the viewer's own session: no terminal, no signals of the program's process group
    const pid_t viewer = ::fork();
    if (viewer < 0) {
      const int err = errno;
      [[maybe_unused]] ssize_t n = ::write(report[1], &err, sizeof err);
      ::_exit(127);
    }
    if (viewer == 0) ExecViewer(argv, report[1]);
    ::_exit(0);  // the viewer is handed to init (or the nearest subreaper), which reaps it
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  // Nothing comes down the pipe when exec succeeded: it closes at exec.
  int err = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  return got == 0;
}

}  // namespace tarmek
