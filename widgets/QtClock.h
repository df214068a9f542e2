#pragma once
// The window program's clock: while it waits, the event loop keeps running so that the windows stay
// painted (the busy state keeps the main window from taking input) and a shown console window takes keys.
// Sleep runs a nested event loop, so it is called on the user-interface thread only; NowMs on any.

#include "platform/clock.h"

namespace tarmek {

class QtClock : public Clock {
 public:
  void Sleep(int ms) override;
  std::int64_t NowMs() override;
};

}  // namespace tarmek
