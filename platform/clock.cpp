/*
 * Sleeps on the calling thread and reads steady_clock, so that setting the system time does not
 * disturb measured intervals.
 */
#include "platform/clock.h"

#include <thread>

namespace tarmek {

void RealClock::Sleep(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::int64_t RealClock::NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace tarmek
