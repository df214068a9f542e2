#include "platform/child_start.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/close_range.h>

#include <cerrno>

namespace tarmek {

namespace {

// Everything the child needs, built before the fork: no allocation happens in the child.
struct Prepared {
  std::vector<std::vector<char>> storage;
  std::vector<char*> argv;
  std::vector<char*> envp;  // empty: the caller's environment
  std::string program;
  std::string folder;
  pid_t parent = ::getpid();

  explicit Prepared(const ChildStart& start) {
    auto add = [this](const std::string& text) {
      storage.emplace_back(text.begin(), text.end());
      storage.back().push_back('\0');
      return storage.back().data();
    };
    storage.reserve(start.argv.size() + (start.environment ? start.environment->size() : 0));
    for (const std::string& a : start.argv) argv.push_back(add(a));
    argv.push_back(nullptr);
    if (start.environment) {
      for (const std::string& e : *start.environment) envp.push_back(add(e));
      envp.push_back(nullptr);
    }
    program = start.program.empty() ? start.argv[0] : start.program;
    folder = start.folder.string();
  }
};

void Reap(pid_t pid) {
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

[[noreturn]] void Report(int report_fd, int error) {
  [[maybe_unused]] ssize_t n = ::write(report_fd, &error, sizeof error);
  ::_exit(127);
}

void SetLimit(int resource, rlim_t soft, rlim_t hard) {
  const rlimit limit{soft, hard};
  ::setrlimit(resource, &limit);  // a limit the system refuses stays as it was
}

// In the forked child, up to exec: async-signal-safe calls only.
[[noreturn]] void ExecInChild(const ChildStart& start, const Prepared& p, ChildStart::Group group, int report_fd) {
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &deflt, nullptr);  // SIGKILL and SIGSTOP refuse
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  if (start.die_with_parent && group != ChildStart::Group::kDetached) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) Report(report_fd, errno);
    if (::getppid() != p.parent) ::_exit(127);  // the caller ended before the request was in place
  }
  if (group == ChildStart::Group::kOwnGroup && ::setpgid(0, 0) != 0) Report(report_fd, errno);
  if (group == ChildStart::Group::kOwnSession && ::setsid() < 0) Report(report_fd, errno);

  int streams[3] = {start.stdin_fd, start.stdout_fd, start.stderr_fd};
  if (start.controlling_terminal >= 0) {
    if (::ioctl(start.controlling_terminal, TIOCSCTTY, 0) != 0) Report(report_fd, errno);
    for (int i = 0; i < 3; ++i)
      if (i < 2 || streams[i] < 0) streams[i] = start.controlling_terminal;
  }
  int null_fd = -1;
  for (int fd : streams) {
    if (fd < 0 && null_fd < 0) null_fd = ::open("/dev/null", O_RDWR);
  }
  for (int i = 0; i < 3; ++i) {
    // Without /dev/null (it cannot be opened) a stream stays the caller's.
    const int from = streams[i] >= 0 ? streams[i] : null_fd;
    if (from >= 0 && ::dup2(from, i) != i) Report(report_fd, errno);
  }
  if (null_fd > 2) ::close(null_fd);

  if (start.no_core_file) SetLimit(RLIMIT_CORE, 0, 0);
  if (start.address_space_bytes > 0) SetLimit(RLIMIT_AS, start.address_space_bytes, start.address_space_bytes);
  if (start.cpu_seconds > 0) SetLimit(RLIMIT_CPU, start.cpu_seconds, rlim_t{start.cpu_seconds} + 1);

  if (!p.folder.empty() && ::chdir(p.folder.c_str()) != 0) Report(report_fd, errno);
  // Descriptors opened elsewhere in the program without close-on-exec must not reach the child; the
  // report pipe closes at exec too, which tells the caller that exec succeeded.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  if (p.envp.empty()) {
    ::execv(p.program.c_str(), p.argv.data());
  } else {
    ::execve(p.program.c_str(), p.argv.data(), p.envp.data());
  }
  Report(report_fd, errno);
}

}  // namespace

StartedChild StartChildProcess(const ChildStart& start) {
  StartedChild started;
  if (start.argv.empty()) {
    started.error = ENOENT;
    return started;
  }
  const Prepared prepared(start);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    started.error = errno;
    return started;
  }
  const bool detached = start.group == ChildStart::Group::kDetached;
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!detached) ExecInChild(start, prepared, start.group, report[1]);
    // The child in between: a session of its own, from which the child proper is started and left to
    // the system (init or the nearest subreaper reaps it). Not a session leader, the child proper can
    // never acquire a controlling terminal.
    ::setsid();
    const pid_t child = ::fork();
    if (child < 0) Report(report[1], errno);
    if (child == 0) ExecInChild(start, prepared, ChildStart::Group::kDetached, report[1]);
    ::_exit(0);
  }
  const int fork_error = errno;
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    started.error = fork_error;
    return started;
  }
  // As the child does: so that the group exists before the caller may signal it.
  if (start.group == ChildStart::Group::kOwnGroup) ::setpgid(pid, pid);
  if (detached) Reap(pid);

  // Nothing comes down the pipe when exec succeeded: it closes at exec.
  int error = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got > 0) {
    if (!detached) Reap(pid);
    started.error = error != 0 ? error : ECHILD;
    return started;
  }
  if (!detached) started.pid = pid;
  return started;
}

}  // namespace tarmek
