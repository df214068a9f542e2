#include "platform/stop_signal.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace tarmek {

bool StopSignal::WaitFor(int ms) const {
  while (ms > 0 && !Requested()) {
    const int slice = std::min(ms, kLookMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(slice));
    ms -= slice;
  }
  return Requested();
}

}  // namespace tarmek
