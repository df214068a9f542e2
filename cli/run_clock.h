#pragma once
// The waits of a command-line run and its interruption: SIGINT, SIGTERM and SIGHUP noted while a run is
// under way, the clock every wait of the run goes through, and SCORLAS's deadline (--timeout).

#include <atomic>
#include <iterator>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <signal.h>

#include "cli/cli_args.h"
#include "cli/stream_modal.h"
#include "conversion/pty_console.h"
#include "platform/clock.h"
#include "platform/stop_signal.h"

namespace tarmek::cli {

// The signal noted since the program started (SIGINT, SIGTERM or SIGHUP), or 0. May be read from any
// thread.
int NotedSignal();

// Ends the program by the noted signal, as it would have ended without the handler. Returns only when
// no signal has been noted.
void RaiseNotedSignal();

// Every wait of the run goes through here. The run waits in short slices, looking at `stop`, so that an
// interruption (Ctrl-C, a script's kill) is seen within moments; it then calls `on_interrupt`.
//
// With a timeout the clock also keeps SCORLAS's deadline: it starts at the first wait at which SCORLAS
// runs, and once it has passed `on_deadline` is asked to end SCORLAS. When it has (true), every later
// wait returns at once, so that the dialogue sees SCORLAS gone without waiting for it.
//
// The clock of a group of a run in groups looks at the group's stop and has `on_stop` in place of
// `on_interrupt`: once the stop is requested (another group has failed, or an interruption has come),
// every wait calls it (it ends SCORLAS) and returns at once, so that the group ends within moments.
class RunClock : public Clock {
 public:
  std::function<void()> on_interrupt;
  std::function<bool()> scorlas_runs;
  std::function<bool()> on_deadline;
  std::function<void()> on_stop;
  // The stop the waits look at: the program's interruption (SignalsNoted), or a group's stop. None:
  // nothing stops the waits.
  const StopSignal* stop = nullptr;

  void SetTimeout(int seconds) { timeout_ms_ = static_cast<std::int64_t>(seconds) * 1000; }
  // SCORLAS has done its job: from now on neither the deadline nor the stall limit fires (either may
  // already have).
  void EndDeadline() {
    timeout_ms_ = 0;
    stall_limit_ms_ = 0;
  }
  bool expired() const { return expired_; }

  // The stall limit: while SCORLAS runs, the waits look at the bottom row of its screen (`bottom_row`);
  // once it has stayed the same for `seconds`, `on_stall` is asked to end SCORLAS, and when it has
  // (true) every later wait returns at once, as after the deadline. 0: no limit.
  std::function<std::string()> bottom_row;
  std::function<bool()> on_stall;
  void SetStallLimit(int seconds) { stall_limit_ms_ = static_cast<std::int64_t>(seconds) * 1000; }
  bool stalled() const { return stalled_; }

  void Sleep(int ms) override;
  std::int64_t NowMs() override { return real_.NowMs(); }

 private:
  // True once the deadline has passed, or the stall limit, and SCORLAS has been ended.
  bool CheckDeadline();
  bool CheckStall();
  bool Stopped() const { return stop && stop->Requested(); }

  RealClock real_;
  std::int64_t timeout_ms_ = 0;
  std::optional<std::int64_t> deadline_;
  bool expired_ = false;
  std::int64_t stall_limit_ms_ = 0;
  std::optional<std::int64_t> stall_since_;  // when the bottom row last changed
  std::string stall_row_;
  bool stalled_ = false;
};

// SIGINT, SIGTERM and SIGHUP are noted while a run is under way: the signal (NotedSignal) and a request
// of `interruption`, which must outlive this object.
class SignalsNoted {
 public:
  explicit SignalsNoted(StopSignal& interruption);
  ~SignalsNoted();

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction old_[std::size(kSignals)];
};

// The timeout's line: how long SCORLAS was given and the lowest non-blank row of its last screen.
std::string TimeoutLine(int seconds, const std::vector<std::string>& screen);
// The stall limit's line: how long SCORLAS's screen stood still and its lowest non-blank row.
std::string StallLine(int seconds, const std::vector<std::string>& screen);
// What follows the stall message: how to stop, and when the run ends by itself (`stall_limit_seconds`,
// 0 for never).
std::string StallHint(int stall_limit_seconds);

// A run's clock with SCORLAS's deadline: once it has passed, SCORLAS is ended (unless its screen shows
// that it has finished), its last screen kept, and `modal` silenced, since the timeout's own line tells.
void KeepDeadline(RunClock& clock, const Job& job, PtyConsole& console, StreamModal& modal,
                  std::vector<std::string>& last_screen);

}  // namespace tarmek::cli
