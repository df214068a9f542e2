#include "cli/run_clock.h"

#include <algorithm>
#include <iterator>

#include "conversion/scorlas_dialogue.h"
#include "platform/text.h"

namespace tarmek::cli {

namespace {

// Read by the threads of a run in groups too: an atomic that a signal handler may set.
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The stop that a signal requests; set while SignalsNoted is in force.
std::atomic<StopSignal*> g_interruption{nullptr};
static_assert(std::atomic<StopSignal*>::is_always_lock_free);

extern "C" void OnSignal(int sig) {
  g_signal = sig;
  if (StopSignal* stop = g_interruption.load()) stop->Request();
}

}  // namespace

int NotedSignal() { return g_signal; }

void RaiseNotedSignal() {
  const int sig = g_signal;
  if (sig == 0) return;
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

SignalsNoted::SignalsNoted(StopSignal& interruption) {
  g_interruption = &interruption;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  // Reads, writes and copies in progress go on (none of them fails with EINTR half way); the run looks
  // at the signal before its next file, and the waits for SCORLAS are short slices.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], &action, &old_[i]);
    // A signal the program was started with ignored (nohup's SIGHUP, SIGINT of a shell's background job)
    // stays ignored: the run goes on, as the one who started it asked.
    if (old_[i].sa_handler == SIG_IGN) sigaction(kSignals[i], &old_[i], nullptr);
  }
}

SignalsNoted::~SignalsNoted() {
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &old_[i], nullptr);
  g_interruption = nullptr;
}

void RunClock::Sleep(int ms) {
  while (ms > 0 && !Stopped() && !CheckDeadline()) {
    const int slice = std::min(ms, 50);
    if (stop)
      stop->WaitFor(slice);
    else
      real_.Sleep(slice);
    ms -= slice;
  }
  if (on_stop && Stopped()) {
    on_stop();
    return;
  }
  if (on_interrupt && Stopped()) {
    // Called once, and taken out first: the call may wait again (SCORLAS's grace) and never returns.
    const std::function<void()> interrupted = std::move(on_interrupt);
    on_interrupt = nullptr;
    interrupted();
  }
}

bool RunClock::CheckDeadline() {
  if (CheckStall()) return true;
  if (expired_ || timeout_ms_ <= 0) return expired_;
  const std::int64_t now = real_.NowMs();
  if (!deadline_) {
    if (!scorlas_runs || !scorlas_runs()) return false;
    deadline_ = now + timeout_ms_;
  }
  if (now < *deadline_) return false;
  timeout_ms_ = 0;
  expired_ = on_deadline && on_deadline();
  return expired_;
}

bool RunClock::CheckStall() {
  if (stalled_ || stall_limit_ms_ <= 0 || !bottom_row) return stalled_;
  if (!scorlas_runs || !scorlas_runs()) return false;
  const std::int64_t now = real_.NowMs();
  std::string row = bottom_row();
  if (!stall_since_ || row != stall_row_) {
    stall_since_ = now;
    stall_row_ = std::move(row);
    return false;
  }
  if (now - *stall_since_ < stall_limit_ms_) return false;
  stall_limit_ms_ = 0;
  stalled_ = on_stall && on_stall();
  return stalled_;
}

namespace {
std::string Seconds(int seconds) { return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds"); }
}  // namespace

std::string StallLine(int seconds, const std::vector<std::string>& screen) {
  std::string line = "stalled: SCORLAS's screen had stood still for " + Seconds(seconds) +
                     " (--stall-limit) and SCORLAS was ended; nothing was delivered; ";
  if (screen.empty()) return line + "its screen was blank";
  return line + "its screen showed last: " + Trim(screen.back());
}

std::string StallHint(int stall_limit_seconds) {
  std::string hint = "SCORLAS's screen stands still: press Ctrl-C to stop the run";
  if (stall_limit_seconds > 0)
    hint += ", or it ends by itself once the screen has stood still for " + Seconds(stall_limit_seconds) +
            " (--stall-limit)";
  return hint;
}

// The timeout's line: how long SCORLAS was given and the lowest non-blank row of its last screen.
std::string TimeoutLine(int seconds, const std::vector<std::string>& screen) {
  std::string line = "timed out: SCORLAS had not finished within " + std::to_string(seconds) +
                     (seconds == 1 ? " second" : " seconds") + " and was ended; nothing was delivered; ";
  if (screen.empty()) return line + "its screen was blank";
  return line + "its screen showed last: " + Trim(screen.back());
}

// A run's clock with SCORLAS's deadline: once it has passed, SCORLAS is ended (unless its screen shows
// that it has finished), its last screen kept, and `modal` silenced, since the timeout's own line tells.
void KeepDeadline(RunClock& clock, const Job& job, PtyConsole& console, StreamModal& modal,
                  std::vector<std::string>& last_screen) {
  clock.SetTimeout(job.timeout_seconds);
  clock.scorlas_runs = [&console] { return console.ChildProcessId() != 0 && !console.ProgramEnded(); };
  // Without a timeout, a screen that stands still ends the run after the stall limit.
  const int stall_limit = job.timeout_seconds == 0 ? job.stall_limit_seconds : 0;
  clock.SetStallLimit(stall_limit);
  modal.stall_hint = StallHint(stall_limit);
  clock.bottom_row = [&console] {
    std::vector<std::string> rows;
    console.ReadScreen(rows);
    return rows.empty() ? std::string() : rows.back();
  };
  clock.on_deadline = [&console, &modal, &last_screen] {
    std::vector<std::string> rows;
    console.ReadScreen(rows);
    for (const std::string& row : rows)
      if (row.find("Print other") != std::string::npos) return false;  // it has finished
    last_screen = NonBlankRows(rows);
    console.StopConsoleSession();
    modal.silent = true;
    return true;
  };
  clock.on_stall = clock.on_deadline;
}

}  // namespace tarmek::cli
