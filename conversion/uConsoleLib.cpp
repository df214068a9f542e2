#include "conversion/uConsoleLib.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <system_error>

#include "conversion/dos_runner.h"

#ifdef __linux__
#include <linux/close_range.h>
#include <sys/syscall.h>
#endif

extern char** environ;

namespace tarmek {

namespace {

constexpr char kErrPrefix[] = "uConsoleLib - err ";
constexpr int kTitleChars = 125;                 // what a title read gives, the terminating NUL aside
constexpr auto kStopGrace = std::chrono::milliseconds(500);

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The first `count` characters of a UTF-8 text.
std::string FirstChars(const std::string& text, int count) {
  // Continuation bytes (10xxxxxx) go with their lead byte, so a character is never cut: for "é1"
  // and a count of 1, i ends at 2 and both bytes of "é" are returned.
  size_t i = 0;
  for (int n = 0; i < text.size() && n < count; ++n) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

// The environment of the program: ours, with TERM naming the terminal the screen emulates and LINES and
// COLUMNS its size (a DOS emulator sizes its text screen by them).
std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    if (std::strncmp(*e, "TERM=", 5) != 0 && std::strncmp(*e, "LINES=", 6) != 0 &&
        std::strncmp(*e, "COLUMNS=", 8) != 0)
      env.emplace_back(*e);
  }
  env.emplace_back("TERM=xterm");
  env.emplace_back("LINES=" + std::to_string(kConsoleRows));
  env.emplace_back("COLUMNS=" + std::to_string(kConsoleColumns));
  return env;
}

std::vector<char*> PointerList(std::vector<std::string>& texts) {
  std::vector<char*> list;
  for (auto& t : texts) list.push_back(t.data());
  list.push_back(nullptr);
  return list;
}

// The file to execute for `name`: as given when it holds a slash, else the first executable file of
// that name on PATH (as a console command is looked up), else the name as given (exec then fails).
std::string ResolveProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  std::string found = FindOnPath(name);
  return found.empty() ? name : found;
}

// In the forked child: only async-signal-safe calls from here to exec.
[[noreturn]] void ExecChild(int terminal_fd, int error_fd, const char* folder, const char* program,
                            char* const argv[], char* const envp[]) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);

  bool ok = setsid() >= 0 && ioctl(terminal_fd, TIOCSCTTY, 0) == 0 && dup2(terminal_fd, 0) == 0 &&
            dup2(terminal_fd, 1) == 1 && dup2(terminal_fd, 2) == 2 && (!folder || chdir(folder) == 0);
  if (ok) {
    if (terminal_fd > 2) close(terminal_fd);
#ifdef SYS_close_range
    // Descriptors opened elsewhere in the program without close-on-exec must not reach the program.
    syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
#endif
    execve(program, argv, envp);
  }
  int error = errno;
  ssize_t ignored = write(error_fd, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

}  // namespace

// libvterm does not check its allocations: one that fails crashes it. It allocates through calloc, and
// where calloc fails from a zeroed reserve of the session's own, taken before the screen is made; a
// screen that needed the reserve to come about is given up (err 5), so the reserve is there for what
// the screen allocates while it runs.
struct PtyConsole::ScreenMemory {
  static constexpr size_t kReserve = 512 * 1024;
  char* reserve = static_cast<char*>(std::calloc(1, kReserve));
  size_t used = 0;
  bool reserve_taken = false;
  VTermAllocatorFunctions functions{&Allocate, &Free};

  ~ScreenMemory() { std::free(reserve); }
  static void* Allocate(size_t size, void* data) {
    if (void* p = std::calloc(1, size)) return p;
    auto* m = static_cast<ScreenMemory*>(data);
    size = (size + 15) & ~size_t{15};
    if (!m->reserve || kReserve - m->used < size) return nullptr;
    m->reserve_taken = true;
    return m->reserve + std::exchange(m->used, m->used + size);
  }
  static void Free(void* p, void* data) {
    auto* m = static_cast<ScreenMemory*>(data);
    if (m->reserve && p >= m->reserve && p < m->reserve + kReserve) return;  // the reserve goes whole
    std::free(p);
  }
};

// Quotes group characters and are dropped, with no escape for them; an unclosed quote runs to the
// end. For example, a "b c"d "" gives three arguments: a, b cd and an empty one, since in_arg is
// set by the quote itself.
std::vector<std::string> SplitCommandLine(const std::string& command_line) {
  std::vector<std::string> args;
  std::string current;
  bool in_arg = false;
  bool quoted = false;
  for (char ch : command_line) {
    if (ch == '"') {
      quoted = !quoted;
      in_arg = true;
    } else if (!quoted && (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n')) {
      if (in_arg) args.push_back(std::move(current));
      current.clear();
      in_arg = false;
    } else {
      current += ch;
      in_arg = true;
    }
  }
  if (in_arg) args.push_back(std::move(current));
  return args;
}

PtyConsole::PtyConsole(Modal& modal, Clock& clock, ConsoleWindowHost* host)
    : modal_(modal), clock_(clock), host_(host) {}

PtyConsole::~PtyConsole() { StopConsoleSession(); }

// Returns false so that a failing step can report and leave in one statement.
bool PtyConsole::Fail(const std::string& message) {
  modal_.Message(MessageKind::Plain, message);
  return false;
}

bool PtyConsole::StartConsoleSession(const std::string& command_line) {
  lacked_dos_runner_ = false;
  // The console is allocated while the pseudo-terminal is open: one session at a time.
  if (master_fd_ >= 0 || !OpenTerminal()) return Fail(std::string(kErrPrefix) + "1");
  if (host_ && !host_->CreateConsoleWindow(kConsoleTitleMarker, *this)) return Fail(std::string(kErrPrefix) + "2");
  clock_.Sleep(200);
  if (!FindConsoleWindow()) return Fail(std::string(kErrPrefix) + "3");

  char name[128];
  if (ptsname_r(master_fd_, name, sizeof name) == 0) terminal_fd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal_fd_ < 0) return Fail(std::string(kErrPrefix) + "4");

  if (!OpenScreen()) return Fail(std::string(kErrPrefix) + "5");

  std::vector<std::string> args = SplitCommandLine(command_line);
  std::string started = command_line;
  if (!args.empty() && IsDosExecutable(ResolveProgram(args[0]))) {
    // A DOS program runs through the terminal DOS emulator, with the program's file name last.
    const std::vector<std::string> runner = FindDosRunner(dos_runner_);
    if (runner.empty()) {
      modal_.Message(MessageKind::Error, kNoDosRunnerMessage);
      lacked_dos_runner_ = true;
      return false;
    }
    args = DosRunnerArgs(runner, args, start_folder_);
    started = JoinCommandLine(args);
  }
  if (!StartChild(args)) return Fail(std::string(kErrPrefix) + "6. Scorlas path: " + started);
  return true;
}

bool PtyConsole::OpenTerminal() {
  int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct winsize size {};
  size.ws_row = kConsoleRows;
  size.ws_col = kConsoleColumns;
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

void PtyConsole::OnTerminalReply(const char* bytes, size_t length, void* user) {
  static_cast<PtyConsole*>(user)->reply_.append(bytes, length);  // screen_mutex_ is held
}

bool PtyConsole::OpenScreen() {
  {
    std::lock_guard lock(screen_mutex_);
    screen_memory_ = std::unique_ptr<ScreenMemory>(new (std::nothrow) ScreenMemory);
    if (!screen_memory_ || !screen_memory_->reserve) return false;
    vterm_ = vterm_new_with_allocator(kConsoleRows, kConsoleColumns, &screen_memory_->functions, screen_memory_.get());
    if (!vterm_) return false;
    vterm_set_utf8(vterm_, 1);
    vterm_output_set_callback(vterm_, &PtyConsole::OnTerminalReply, this);
    VTermScreen* screen = vterm_obtain_screen(vterm_);
    if (screen) vterm_screen_reset(screen, 1);
    if (!screen || screen_memory_->reserve_taken) {  // no memory to spare for the session
      vterm_free(vterm_);
      vterm_ = nullptr;
      return false;
    }
  }
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  wake_read_fd_ = wake[0];
  wake_write_fd_ = wake[1];
  stop_reader_ = false;
  try {
    reader_ = std::thread(&PtyConsole::ReaderLoop, this);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

bool PtyConsole::StartChild(const std::vector<std::string>& args) {
  if (args.empty()) return false;
  std::string program = ResolveProgram(args[0]);
  std::vector<std::string> arg_texts = args;
  std::vector<std::string> env_texts = ChildEnvironment();
  std::vector<char*> argv = PointerList(arg_texts);
  std::vector<char*> envp = PointerList(env_texts);

  int error_pipe[2];
  if (pipe2(error_pipe, O_CLOEXEC) != 0) return false;
  pid_t pid = fork();
  const std::string folder = start_folder_.string();
  if (pid == 0)
    ExecChild(terminal_fd_, error_pipe[1], folder.empty() ? nullptr : folder.c_str(), program.c_str(), argv.data(),
              envp.data());
  ::close(error_pipe[1]);
  CloseFd(terminal_fd_);  // the program holds the terminal now
  if (pid < 0) {
    ::close(error_pipe[0]);
    return false;
  }
  child_pid_ = pid;

  int child_error = 0;
  ssize_t n;
  do {
    n = ::read(error_pipe[0], &child_error, sizeof child_error);
  } while (n < 0 && errno == EINTR);
  ::close(error_pipe[0]);
  if (n > 0) {  // exec failed: the child has ended, reap it
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    child_pid_ = 0;
    return false;
  }
  return true;
}

void PtyConsole::ReaderLoop() {
  // Every call in here returns at once (the master side and the wake pipe are non-blocking), and the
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
    pollfd fds[2] = {{master_fd_, static_cast<short>(POLLIN | (output_pending ? POLLOUT : 0)), 0},
                     {wake_read_fd_, POLLIN, 0}};
    int ready = poll(fds, 2, kReaderTickMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) {
      while (::read(wake_read_fd_, buffer, sizeof buffer) > 0) {
      }
      continue;  // looks at stop_reader_ first
    }
    if (fds[0].revents & POLLOUT) {
      std::lock_guard lock(out_mutex_);
      FlushPending();
    }
    if (fds[0].revents & POLLIN) {
      ssize_t n = ::read(master_fd_, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return;  // the program's side is closed: the screen stays as it is
      std::string reply;
      {
        std::lock_guard lock(screen_mutex_);
        vterm_input_write(vterm_, buffer, static_cast<size_t>(n));
        reply.swap(reply_);
      }
      if (!reply.empty()) {
        std::lock_guard lock(out_mutex_);
        if (pending_.size() < kMaxPendingReplies) pending_ += reply;  // else dropped: nobody reads them
        FlushPending();
      }
      if (host_) host_->ScreenChanged();
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      return;
    }
  }
}

void PtyConsole::FlushPending() {
  while (!pending_.empty() && master_fd_ >= 0) {
    const ssize_t n = ::write(master_fd_, pending_.data(), pending_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // EAGAIN: the program has not read yet; the reader writes the rest later
    pending_.erase(0, static_cast<size_t>(n));
  }
}

void PtyConsole::WakeReader() {
  if (wake_write_fd_ < 0) return;
  const char byte = 'x';
  ssize_t ignored = ::write(wake_write_fd_, &byte, 1);  // a full pipe wakes it all the same
  (void)ignored;
}

void PtyConsole::StopConsoleSession() {
  EndChild();
  StopReader();
  CloseFd(terminal_fd_);
  CloseFd(master_fd_);
  CloseFd(wake_read_fd_);
  CloseFd(wake_write_fd_);
  {
    std::lock_guard lock(screen_mutex_);
    if (vterm_) vterm_free(vterm_);
    vterm_ = nullptr;
    screen_memory_.reset();
    reply_.clear();
  }
  {
    std::lock_guard lock(out_mutex_);
    pending_.clear();
  }
  if (host_ && host_->ConsoleWindowExists()) host_->CloseConsoleWindow();
  window_found_ = false;
}

void PtyConsole::SignalChild(int first_signal) {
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

void PtyConsole::ConsoleWindowClosed() { SignalChild(SIGHUP); }

void PtyConsole::EndChild() {
  if (child_pid_ <= 0) return;
  const pid_t pid = child_pid_;
  SignalChild(SIGTERM);
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  child_pid_ = 0;
}

bool PtyConsole::ProgramEnded() const {
  const pid_t pid = child_pid_;
  if (pid <= 0) return true;
  siginfo_t info{};
  // A failed look (no such child) means there is nothing left to end.
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno != EINTR;
  return info.si_pid == pid;
}

void PtyConsole::StopReader() {
  if (!reader_.joinable()) return;
  stop_reader_ = true;
  WakeReader();
  reader_.join();
}

// Without a host there is no window to look for: the search succeeds, yet window_found_ stays
// false.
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

bool PtyConsole::TypeKey(char c) {
  if (master_fd_ < 0) return false;
  std::lock_guard lock(out_mutex_);
  if (pending_.size() >= kMaxPendingInput) return false;
  pending_ += c;
  FlushPending();
  if (!pending_.empty()) WakeReader();  // so that it writes the rest as the program reads
  return true;
}

// Stops at the first key that is refused; the keys before it have already been typed.
bool PtyConsole::TypeText(const std::string& text, bool press_enter) {
  std::string keys = text;
  if (press_enter) keys += '\r';
  for (char c : keys) {
    if (!TypeKey(c)) return false;
  }
  return true;
}

bool PtyConsole::ReadScreen(std::vector<std::string>& rows) {
  std::lock_guard lock(screen_mutex_);
  if (!vterm_) {
    rows.clear();
    return false;
  }
  VTermScreen* screen = vterm_obtain_screen(vterm_);
  for (int r = 0; r < kConsoleRows; ++r) {
    std::string line(kConsoleColumns, ' ');
    for (int c = 0; c < kConsoleColumns; ++c) {
      VTermScreenCell cell{};
      if (!vterm_screen_get_cell(screen, VTermPos{r, c}, &cell)) continue;
      uint32_t ch = cell.chars[0];
      if (ch >= 0x20 && ch < 0x7F) {
        line[c] = static_cast<char>(ch);
      } else if (ch >= 0x80 && ch != static_cast<uint32_t>(-1)) {
        line[c] = '?';
      }
    }
    rows.push_back(std::move(line));
  }
  return true;
}

void PtyConsole::ShowConsoleWindow(bool visible) {
  if (host_ && window_found_) host_->ShowConsoleWindow(visible);
}

namespace {
std::unique_ptr<PtyConsole>& SessionSlot() {
  static std::unique_ptr<PtyConsole> session;
  return session;
}
}  // namespace

// Once a console exists the arguments are ignored, and the one made earlier is returned.
PtyConsole& OpenConsoleSession(Modal& modal, Clock& clock, ConsoleWindowHost* host) {
  auto& slot = SessionSlot();
  if (!slot) slot = std::make_unique<PtyConsole>(modal, clock, host);
  return *slot;
}

PtyConsole* ConsoleSession() { return SessionSlot().get(); }

// Destroys the console, which stops its session; pointers and references obtained earlier are then
// dangling, and ConsoleSession gives null until the next open.
void CloseConsoleSession() { SessionSlot().reset(); }

}  // namespace tarmek
