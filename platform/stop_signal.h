#pragma once
// The request that a run stop: asked for from any thread, or from a signal handler, and looked at by the
// run before each file it stages, repairs or delivers and by every wait it makes.
//
// A signal may hang below another one (a group of a run below the run, the run below the program's
// interruption): it counts as requested once it or any signal above it has been.

#include <atomic>

namespace tarmek {

class StopSignal {
 public:
  // `parent`, when given, must outlive this signal.
  explicit StopSignal(const StopSignal* parent = nullptr) : parent_(parent) {}
  virtual ~StopSignal() = default;
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // Asks for the stop; it cannot be taken back. Any thread; also safe in a signal handler (one atomic
  // store, nothing else).
  void Request() { requested_.store(true); }
  // True once this signal or one above it has been requested. Any thread.
  virtual bool Requested() const { return requested_.load() || (parent_ && parent_->Requested()); }
  // Waits `ms` milliseconds, or less: it looks every kLookMs whether the stop has been requested, and
  // returns once it has. True when it has been. Any thread.
  bool WaitFor(int ms) const;

  static constexpr int kLookMs = 50;

 private:
  static_assert(std::atomic<bool>::is_always_lock_free);
  std::atomic<bool> requested_{false};
  const StopSignal* parent_;
};

}  // namespace tarmek
