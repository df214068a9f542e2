#pragma once
// Waiting goes through a Clock, so that the fixed pauses and polls of a run can be scripted in tests.
// The window program's clock keeps the windows painted while it waits (widgets/QtClock); RealClock simply
// sleeps; tests use a FakeClock that advances at once and records every pause.
//
// Threads: a Clock is called by the thread that runs the run, dialogue or list that holds it; each group
// of `convert --jobs` has a clock of its own, called on the group's thread. The repair workers never
// wait on a Clock. RealClock may be called from any thread, several at once; FakeClock from one thread
// at a time; widgets/QtClock's Sleep only on the user-interface thread.

#include <chrono>
#include <cstdint>
#include <vector>

namespace tarmek {

class Clock {
 public:
  virtual ~Clock() = default;
  // Waits `ms` milliseconds (0 returns at once).
  virtual void Sleep(int ms) = 0;
  // Milliseconds on a monotonic scale; only differences mean anything.
  virtual std::int64_t NowMs() = 0;
};

class RealClock : public Clock {
 public:
  void Sleep(int ms) override;
  std::int64_t NowMs() override;
};

// For tests: Sleep returns at once, advances the time and records the pause.
class FakeClock : public Clock {
 public:
  std::vector<int> sleeps;
  std::int64_t now = 0;
  void Sleep(int ms) override {
    sleeps.push_back(ms);
    now += ms;
  }
  std::int64_t NowMs() override { return now; }
};

}  // namespace tarmek
