/*
 * Sleeps toward a steady-clock deadline in slices of at most kLookMs, checking for the request
 * between them: 120 ms becomes about 50, 50 and 20.
 */
#include "platform/stop_signal.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace tarmek {

bool StopSignal::WaitFor(int ms) const {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
  for (Clock::time_point now = Clock::now(); now < end && !Requested(); now = Clock::now())
    std::this_thread::sleep_for(std::min<Clock::duration>(end - now, std::chrono::milliseconds(kLookMs)));
  return Requested();
}

}  // namespace tarmek
