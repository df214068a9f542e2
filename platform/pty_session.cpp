#include "platform/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "platform/child_start.h"
#include "platform/search_path.h"

extern char** environ;

namespace tarmek {

namespace {

constexpr auto kStopGrace = std::chrono::milliseconds(500);

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The environment of the program: ours, with TERM naming the terminal the screen emulates and LINES and
// COLUMNS its size (a DOS emulator sizes its text screen by them).
// `changes` ("NAME=value") go in place of the variables they name.
std::vector<std::string> ProgramEnvironment(int rows, int columns, const std::vector<std::string>& changes) {
  std::vector<std::string> set = changes;
  set.push_back("TERM=xterm");
  set.push_back("LINES=" + std::to_string(rows));
  set.push_back("COLUMNS=" + std::to_string(columns));
  auto named = [&](const char* e) {
    for (const std::string& s : set) {
      const size_t name = s.find('=') + 1;
      if (std::strncmp(e, s.c_str(), name) == 0) return true;
    }
    return false;
  };
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e)
    if (!named(*e)) env.emplace_back(*e);
  env.insert(env.end(), set.begin(), set.end());
  return env;
}

}  // namespace

PtySession::PtySession(int rows, int columns, const PtyCallbacks* callbacks, void* user)
    : rows_(rows), columns_(columns), callbacks_(callbacks), user_(user), screen_(rows, columns) {}

PtySession::~PtySession() { Stop(); }

bool PtySession::OpenTerminal() {
  if (master_fd_ >= 0) return false;
  int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(columns_);
  // Non-blocking: a program that does not read its input must never hold up the typing or the reader.
  const int flags = fcntl(fd, F_GETFL);
  if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ioctl(fd, TIOCSWINSZ, &size) != 0 || flags < 0 ||
      fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    ::close(fd);
    return false;
  }
  master_fd_ = fd;
  return true;
}

bool PtySession::OpenProgramSide() {
  char name[128];
  if (master_fd_ >= 0 && ptsname_r(master_fd_, name, sizeof name) == 0)
    program_fd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  return program_fd_ >= 0;
}

bool PtySession::OpenScreen() {
  if (!screen_.Open()) return false;
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  wake_read_fd_ = wake[0];
  wake_write_fd_ = wake[1];
  stop_reader_ = false;
  try {
    reader_ = std::thread(&PtySession::ReaderLoop, this);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

bool PtySession::StartProgram(const std::vector<std::string>& args, const std::filesystem::path& folder,
                              bool errors_apart, const std::vector<std::string>& environment_changes) {
  if (args.empty() || program_fd_ < 0) return false;
  int error_pipe[2] = {-1, -1};
  if (errors_apart && pipe2(error_pipe, O_CLOEXEC) != 0) return false;
  if (error_pipe[0] >= 0) {
    fcntl(error_pipe[0], F_SETFL, fcntl(error_pipe[0], F_GETFL) | O_NONBLOCK);
    std::lock_guard lock(error_mutex_);
    errors_.clear();
    error_fd_ = error_pipe[0];
  }
  ChildStart start;
  start.argv = args;
  start.program = ProgramToExecute(args[0]);
  start.environment = ProgramEnvironment(rows_, columns_, environment_changes);
  start.folder = folder;
  start.group = ChildStart::Group::kOwnSession;
  start.controlling_terminal = program_fd_;
  start.stderr_fd = error_pipe[1];
  const StartedChild started = StartChildProcess(start);
  CloseFd(program_fd_);  // the program holds the terminal now
  CloseFd(error_pipe[1]);
  WakeReader();          // so that the reader looks at the error pipe too
  child_pid_ = started.pid;
  return started.Started();
}

void PtySession::ReaderLoop() {
  // Every call in here returns at once (the console's side and the wake pipe are non-blocking), and the
  // loop looks at stop_reader_ at least every kReaderTickMs, so stopping the reader takes moments.
  constexpr int kReaderTickMs = 100;
  char buffer[4096];
  for (;;) {
    if (stop_reader_) return;
    bool output_pending;
    {
      std::lock_guard lock(out_mutex_);
      output_pending = !pending_.empty();
    }
    int error_fd;
    {
      std::lock_guard lock(error_mutex_);
      error_fd = error_fd_;
    }
    pollfd fds[3] = {{master_fd_, static_cast<short>(POLLIN | (output_pending ? POLLOUT : 0)), 0},
                     {wake_read_fd_, POLLIN, 0},
                     {error_fd, POLLIN, 0}};
    int ready = poll(fds, error_fd >= 0 ? 3 : 2, kReaderTickMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) {
      while (::read(wake_read_fd_, buffer, sizeof buffer) > 0) {
      }
      continue;  // looks at stop_reader_ first
    }
    if (error_fd >= 0 && fds[2].revents != 0) DrainErrors();
    if (fds[0].revents & POLLOUT) {
      std::lock_guard lock(out_mutex_);
      FlushPending();
    }
    if (fds[0].revents & POLLIN) {
      ssize_t n = ::read(master_fd_, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return;  // the program's side is closed: the screen stays as it is
      const std::string reply = screen_.Feed(buffer, static_cast<size_t>(n));
      if (!reply.empty()) {
        std::lock_guard lock(out_mutex_);
        if (pending_.size() < kMaxPendingReplies) pending_ += reply;  // else dropped: nobody reads them
        FlushPending();
      }
      if (callbacks_ && callbacks_->screen_changed) callbacks_->screen_changed(user_);
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      return;
    }
  }
}

void PtySession::FlushPending() {
  while (!pending_.empty() && master_fd_ >= 0) {
    const ssize_t n = ::write(master_fd_, pending_.data(), pending_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // EAGAIN: the program has not read yet; the reader writes the rest later
    pending_.erase(0, static_cast<size_t>(n));
  }
}

void PtySession::ShowRows(const std::vector<std::string>& rows) {
  std::string text = "\x1b[H\x1b[2J";
  for (size_t i = 0; i < rows.size() && static_cast<int>(i) < rows_; ++i) {
    if (i > 0) text += "\r\n";
    text += rows[i].substr(0, static_cast<size_t>(columns_));
  }
  screen_.Feed(text.data(), text.size());
  if (callbacks_ && callbacks_->screen_changed) callbacks_->screen_changed(user_);
}

void PtySession::DrainErrors() {
  std::lock_guard lock(error_mutex_);
  char buffer[4096];
  while (error_fd_ >= 0) {
    const ssize_t n = ::read(error_fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    if (n <= 0) {
      CloseFd(error_fd_);
      return;
    }
    const size_t room = kMaxErrorOutput - std::min(kMaxErrorOutput, errors_.size());
    errors_.append(buffer, std::min(room, static_cast<size_t>(n)));
  }
}

std::string PtySession::ErrorOutput() {
  DrainErrors();
  std::lock_guard lock(error_mutex_);
  return errors_;
}

void PtySession::WakeReader() {
  if (wake_write_fd_ < 0) return;
  const char byte = 'x';
  ssize_t ignored = ::write(wake_write_fd_, &byte, 1);  // a full pipe wakes it all the same
  (void)ignored;
}

void PtySession::Stop() {
  EndProgram();
  StopReader();
  CloseFd(program_fd_);
  CloseFd(master_fd_);
  CloseFd(wake_read_fd_);
  CloseFd(wake_write_fd_);
  {
    std::lock_guard lock(error_mutex_);
    CloseFd(error_fd_);
  }
  screen_.Close();
  std::lock_guard lock(out_mutex_);
  pending_.clear();
}

void PtySession::SignalProgram(int first_signal) {
  const pid_t pid = child_pid_;
  // ProgramEnded does not reap, so the pid (and the process group named by it) stays reserved while
  // signals are sent.
  if (pid <= 0 || ProgramEnded()) return;
  kill(-pid, first_signal);
  kill(pid, first_signal);
  const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
  while (!ProgramEnded() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!ProgramEnded()) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
  }
}

void PtySession::HangUp() { SignalProgram(SIGHUP); }

void PtySession::EndProgram() {
  if (child_pid_ <= 0) return;
  const pid_t pid = child_pid_;
  SignalProgram(SIGTERM);
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  child_pid_ = 0;
}

bool PtySession::ProgramEnded() const {
  const pid_t pid = child_pid_;
  if (pid <= 0) return true;
  siginfo_t info{};
  // A failed look (no such child) means there is nothing left to end.
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno != EINTR;
  return info.si_pid == pid;
}

void PtySession::StopReader() {
  if (!reader_.joinable()) return;
  stop_reader_ = true;
  WakeReader();
  reader_.join();
}

bool PtySession::TypeKey(char c) {
  if (master_fd_ < 0) return false;
  std::lock_guard lock(out_mutex_);
  if (pending_.size() >= kMaxPendingInput) return false;
  pending_ += c;
  FlushPending();
  if (!pending_.empty()) WakeReader();  // so that it writes the rest as the program reads
  return true;
}

}  // namespace tarmek
