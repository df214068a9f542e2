/*
 * Runs a child program to its end, feeding its standard input and collecting both output streams
 * within limits on time, memory and output size. One poll loop on the calling thread serves all
 * three pipes, so neither side can block the other with a full pipe. A time-out, a stop request or
 * too much output kills the child's process group, after which the loop goes on until both output
 * streams are closed. Only then is the child waited for and its end turned into the result.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

#include "platform/child_start.h"
#include "platform/files.h"

namespace tarmek {

namespace {

constexpr int kPollMs = 10;  // how often `stop` is looked at

// There is no destructor: whoever opens a pipe closes both ends with CloseFd. -1 stands for an end
// that is not open.
struct Pipe {
  int read = -1;
  int write = -1;
  bool Open() {
    int fds[2];
    // Close-on-exec is set in the same call, so a child started by another thread cannot inherit
    // an end and hold the stream open.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
};

// Setting -1 makes a second close harmless and takes the pipe out of the poll loop.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Writes to a pipe whose reader may have gone: SIGPIPE is held back on this thread and taken away
// again, so that the write fails with EPIPE instead of ending the program.
ssize_t WriteNoSigpipe(int fd, const char* data, size_t size) {
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  ssize_t n = ::write(fd, data, size);
  if (n < 0 && errno == EPIPE) {
    const timespec zero{0, 0};
    // The blocked SIGPIPE is pending on this thread and must be consumed before the old mask
    // returns, or it would be delivered then. The zero timeout keeps this from waiting when none
    // is pending.
    while (::sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
    errno = EPIPE;
  }
  // RunChild decides by errno whether to retry or close, so it must survive the restoring of the
  // mask.
  const int saved = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return n;
}

// The caller's environment with the temporary folder's variables set to `temp`.
std::vector<std::string> EnvironmentWithTemp(const std::filesystem::path& temp) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    // Old entries are dropped so that each name occurs once. The "=" in the comparison keeps
    // variables whose names merely begin alike.
    if (entry.starts_with("TMPDIR=") || entry.starts_with("TEMP=") || entry.starts_with("TMP=")) continue;
    env.emplace_back(entry);
  }
  for (const char* name : {"TMPDIR=", "TEMP=", "TMP="}) env.push_back(name + temp.string());
  return env;
}

}  // namespace

ChildResult RunChild(const std::vector<std::string>& args, std::string_view input, const ChildLimits& limits,
                     const StopSignal* stop, const ChildPlace& place) {
  ChildResult result;
  if (args.empty()) {
    result.start_error = ENOENT;
    return result;
  }
  Pipe in, out, err;
  if (!in.Open() || !out.Open() || !err.Open()) {
    // Taken before the closing below, which could change errno. Pipes that were not opened hold -1
    // and are skipped.
    result.start_error = errno;
    for (Pipe* p : {&in, &out, &err}) {
      CloseFd(p->read);
      CloseFd(p->write);
    }
    return result;
  }
  ChildStart child;
  child.argv = args;
  // The kills below go to -pid, the whole group, and so reach the child's own children that stayed
  // in it.
  child.group = ChildStart::Group::kOwnGroup;
  child.stdin_fd = in.read;
  child.stdout_fd = out.write;
  child.stderr_fd = err.write;
  child.no_core_file = true;
  child.die_with_parent = true;
  child.folder = place.folder;
  if (!place.temp_folder.empty()) child.environment = EnvironmentWithTemp(place.temp_folder);
  child.address_space_bytes = limits.memory_bytes;
  // Whole seconds above the time limit: 1500 ms gives 2 and 2000 ms gives 3, so for a child with
  // one thread the clock check below normally comes first.
  if (limits.time_limit_ms > 0) child.cpu_seconds = static_cast<unsigned>(limits.time_limit_ms / 1000 + 1);
  const StartedChild started = StartChildProcess(child);
  // The parent must give up the child's ends: with its own copy of a write end open, reading would
  // never reach the end of the stream.
  CloseFd(in.read);
  CloseFd(out.write);
  CloseFd(err.write);
  if (!started.Started()) {
    for (int* fd : {&in.write, &out.read, &err.read}) CloseFd(*fd);
    result.start_error = started.error;
    return result;
  }
  const pid_t pid = started.pid;

  // Readable once the child has ended; without pidfds (an old kernel) the wait falls back on short naps.
  const Fd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  ::fcntl(in.write, F_SETFL, O_NONBLOCK);
  // Without input the child must see the end of its standard input at once.
  if (input.empty()) CloseFd(in.write);
  size_t written = 0;
  // A steady clock, so setting the system time does not change the limit.
  const auto start = std::chrono::steady_clock::now();
  ChildResult::End ended_by_us = ChildResult::End::kExited;
  // The first reason for a kill stands; later limits do not replace it.
  bool killed = false;
  char buffer[65536];
  int status = 0;
  bool reaped = false;
  for (;;) {
    if (out.read < 0 && err.read < 0) {  // both streams closed: wait for the end, still within the limits
      // A child may close its streams and run on, so this must not block, or time limit and stop
      // request would go unnoticed.
      const pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid || (r < 0 && errno != EINTR)) {
        reaped = r == pid;
        break;
      }
    }
    pollfd fds[4];
    int n = 0;
    // -1 marks a pipe that is not polled in this round.
    int out_i = -1, err_i = -1, in_i = -1;
    // The child's end wakes the poll (its pidfd becomes readable) once its streams are closed.
    if (out.read < 0 && err.read < 0 && exited.get() >= 0) fds[n++] = {exited.get(), POLLIN, 0};
    if (out.read >= 0) { fds[n] = {out.read, POLLIN, 0}; out_i = n++; }
    if (err.read >= 0) { fds[n] = {err.read, POLLIN, 0}; err_i = n++; }
    if (in.write >= 0) { fds[n] = {in.write, POLLOUT, 0}; in_i = n++; }
    // Short waits are needed to look at `stop`, or at the child's end when there is no pidfd;
    // otherwise 200 ms will do.
    int wait_ms = stop || (out.read < 0 && err.read < 0 && exited.get() < 0) ? kPollMs : 200;
    if (limits.time_limit_ms > 0 && !killed) {
      const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      const long left = limits.time_limit_ms - used;
      if (left <= 0) {
        ::kill(-pid, SIGKILL);
        killed = true;
        ended_by_us = ChildResult::End::kTimedOut;
        CloseFd(in.write);
        // Back to the loop to collect what the streams still hold; `killed` keeps this branch from
        // being taken again.
        continue;
      }
      // With 35 ms left, a wait of 200 ms is shortened to 35, so the limit is not overrun by a
      // whole wait.
      if (left < wait_ms) wait_ms = static_cast<int>(left);
    }
    if (stop && !killed && stop->Requested()) {
      ::kill(-pid, SIGKILL);
      killed = true;
      ended_by_us = ChildResult::End::kCancelled;
      CloseFd(in.write);
      continue;
    }
    if (::poll(fds, static_cast<nfds_t>(n), wait_ms) < 0 && errno != EINTR) {
      ::kill(-pid, SIGKILL);
      killed = true;
      break;
    }
    // Past its limit a stream keeps what came within it, and the child is ended.
    auto drain = [&](int index, int& fd, std::string& into, std::size_t most, bool is_err) {
      // A closed writer may report POLLHUP without POLLIN; the read then returns 0 and the stream
      // is closed.
      if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR))) return;
      const ssize_t r = ::read(fd, buffer, sizeof buffer);
      if (r > 0) {
        size_t n = static_cast<size_t>(r);
        // A limit of 0 means none. With a limit of 100, 90 bytes held and 20 read, 10 are kept;
        // exactly 100 is still allowed.
        if (most > 0 && into.size() + n > most) {
          n = most - into.size();
          if (!killed) {
            ::kill(-pid, SIGKILL);
            killed = true;
            ended_by_us = ChildResult::End::kTooMuchOutput;
            result.too_much_err = is_err;
            CloseFd(in.write);
          }
          CloseFd(fd);
        }
        into.append(buffer, n);
      } else if (r == 0 || errno != EINTR) {
        CloseFd(fd);
      }
    };
    drain(out_i, out.read, result.out, limits.out_bytes, false);
    drain(err_i, err.read, result.err, limits.err_bytes, true);
    if (in_i >= 0 && (fds[in_i].revents & (POLLOUT | POLLERR | POLLHUP))) {
      // The write end does not block, so a full pipe takes only a part and `written` marks where
      // the next round goes on.
      const ssize_t w = WriteNoSigpipe(in.write, input.data() + written, input.size() - written);
      if (w > 0) written += static_cast<size_t>(w);
      else if (w < 0 && errno != EAGAIN && errno != EINTR) CloseFd(in.write);  // the child stopped reading
      // Closing tells the child that its input is complete.
      if (written == input.size()) CloseFd(in.write);
    }
  }
  CloseFd(in.write);
  CloseFd(out.read);
  CloseFd(err.read);
  // Collects a child the loop left unreaped, so that no zombie remains; an interrupted wait is
  // repeated.
  while (!reaped && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Checked before the status, which would show our own SIGKILL as an ordinary signal and hide the
  // reason.
  if (killed) {
    result.end = ended_by_us;
  } else if (WIFEXITED(status)) {
    result.end = ChildResult::End::kExited;
    result.exit_code = WEXITSTATUS(status);
  } else {
    result.end = ChildResult::End::kSignalled;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return result;
}

}  // namespace tarmek
