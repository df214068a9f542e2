#include "cli/stdin_copy.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "conversion/job_preparation.h"
#include "platform/files.h"

namespace tarmek::cli {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFolderPrefix = "tarmek32-stdin-";
constexpr const char* kCopyName = "stdin.eps";

// The copy and its folder for the signal handler, as plain bytes: it may only unlink and rmdir.
char g_copy[4096];
char g_folder[4096];
std::string g_shown;  // the copy's path, for ShownPath

void Remember(char (&slot)[4096], const std::string& s) {
  const size_t n = s.size() < sizeof slot - 1 ? s.size() : 0;
  std::memcpy(slot, s.data(), n);
  slot[n] = '\0';
}

struct sigaction g_previous[3];
constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void OnStdinCopySignal(int sig) {
  RemoveStdinCopyAtSignal();
  for (int i = 0; i < 3; ++i) {
    if (kSignals[i] != sig) continue;
    // A handler installed before ours (printing's spool clean-up) runs next; else the signal's own end.
    if (g_previous[i].sa_handler != SIG_DFL && g_previous[i].sa_handler != SIG_IGN &&
        !(g_previous[i].sa_flags & SA_SIGINFO)) {
      g_previous[i].sa_handler(sig);
      return;
    }
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Folders a killed program left: this user's, whose lock nobody holds.
void RemoveStale(const fs::path& temp) {
  std::error_code ec;
  for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(kFolderPrefix, 0) != 0 || it->is_symlink(ec) || !it->is_directory(ec)) continue;
    const Fd dir(::open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!dir.ok() || ::fstat(dir.get(), &st) != 0 || st.st_uid != ::geteuid()) continue;
    if (::flock(dir.get(), LOCK_EX | LOCK_NB) != 0) continue;
    std::error_code gone;
    fs::remove_all(it->path(), gone);
  }
}

Status CopyStdin(int out) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(std::string("standard input: ") + std::strerror(errno));
    if (n == 0) return Status();
    if (!WriteAllBytes(out, buffer, static_cast<size_t>(n)))
      return Fail(std::string("standard input: cannot keep a copy: ") + std::strerror(errno));
  }
}

}  // namespace

Result<std::unique_ptr<StdinCopy>> StdinCopy::Make() {
  std::string temp = TemporaryFolder();
  if (temp.empty()) temp = "/tmp";
  RemoveStale(temp);
  std::string pattern = (fs::path(temp) / (std::string(kFolderPrefix) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data()))
    return Fail("standard input: cannot make a folder in " + temp + ": " + std::strerror(errno));
  const int lock = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
    Failure failed = Fail("standard input: " + pattern + ": " + std::strerror(errno));
    if (lock >= 0) ::close(lock);
    ::rmdir(pattern.c_str());
    return failed;
  }
  const fs::path copy = fs::path(pattern) / kCopyName;
  Remember(g_folder, pattern);
  Remember(g_copy, copy.string());
  g_shown = copy.string();
  struct sigaction action {};
  action.sa_handler = OnStdinCopySignal;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &action, &g_previous[i]);
  std::unique_ptr<StdinCopy> result(new StdinCopy(copy, lock));  // from here on its end removes what is made
  const Fd out(::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!out.ok()) return Fail("standard input: cannot keep a copy: " + copy.string() + ": " + std::strerror(errno));
  if (const Status copied = CopyStdin(out.get()); !copied) return Fail(copied.reason());
  return result;
}

StdinCopy::~StdinCopy() {
  if (path_.empty()) return;
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
  std::error_code ec;
  fs::remove_all(path_.parent_path(), ec);  // the copy, and anything made beside it (the PDF of "pdf -")
  g_copy[0] = g_folder[0] = '\0';
  g_shown.clear();
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

void RemoveStdinCopyAtSignal() {
  if (g_copy[0]) ::unlink(g_copy);
  if (g_folder[0]) {
    // The PDF of "pdf -" may stand beside the copy: its name is the copy's with ".pdf".
    char pdf[sizeof g_copy + 4];
    const size_t n = std::strlen(g_copy);
    if (n > 4) {
      std::memcpy(pdf, g_copy, n - 4);
      std::memcpy(pdf + n - 4, ".pdf", 5);
      ::unlink(pdf);
    }
    ::rmdir(g_folder);
  }
}

std::string ShownPath(const fs::path& path) {
  if (!g_shown.empty() && path.string() == g_shown) return kStdinOperand;
  return path.string();
}

}  // namespace tarmek::cli
