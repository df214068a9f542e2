#pragma once
// Test doubles for the clock and the message boxes' log: one ordered log of what a run does, a clock that
// records its pauses in it without waiting, and the scripted modal's messages added to it.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/scripted_modal.h"

namespace tarmek::testing {

// One ordered log of everything the run does to the window, the clock and (through on_message) the
// message boxes.
struct EventLog {
  std::vector<std::string> events;
  void Add(std::string e) { events.push_back(std::move(e)); }
  int Count(const std::string& e) const {
    int n = 0;
    for (const auto& x : events) n += x == e;
    return n;
  }
};

class LoggingClock : public Clock {
 public:
  explicit LoggingClock(EventLog& log) : log_(log) {}
  std::vector<int> sleeps;
  std::int64_t now = 0;
  void Sleep(int ms) override {
    sleeps.push_back(ms);
    now += ms;
    log_.Add("sleep:" + std::to_string(ms));
  }
  std::int64_t NowMs() override { return now; }

 private:
  EventLog& log_;
};

inline void LogMessages(ScriptedModal& modal, EventLog& log) {
  modal.on_message = [&log](const ScriptedModal::Shown& m) { log.Add("msg:" + m.text); };
}

}  // namespace tarmek::testing
