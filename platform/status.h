#pragma once
// What an operation that can fail tells its caller: a Status when it gives nothing back (done, or the
// reason it failed), a Result<T> when it gives a value (the value, or the reason). The reason is the
// text a message shows: the callers put it into their messages as it stands. A failure may have an
// empty reason (the caller's message then says it all); ok() is what tells the two apart, never the
// reason's being empty.
//
//   Result<std::string> r = ReadWholeFile(file);
//   if (!r) return Fail(r.reason());
//   Use(*r);
//
// Outcomes that callers branch on (how a run ended, what a delivery decided) are enums of their own,
// not this.
//
// Threads: plain values; one is used as any value is.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace tarmek {

// A failure with its reason, as the operation returns it: `return Fail("Cannot read " + name);`.
struct Failure {
  std::string reason;
};
inline Failure Fail(std::string reason = {}) { return Failure{std::move(reason)}; }

// Done, or failed with a reason.
class [[nodiscard]] Status {
 public:
  // Done.
  Status() = default;
  Status(Failure failure) : failed_(true), reason_(std::move(failure.reason)) {}  // NOLINT: implicit

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  // Why it failed; empty when done.
  const std::string& reason() const { return reason_; }

 private:
  bool failed_ = false;
  std::string reason_;
};

// A value, or the reason there is none.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : held_(std::in_place_index<0>, std::move(value)) {}             // NOLINT: implicit
  Result(Failure failure) : held_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT: implicit

  bool ok() const { return held_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The value; only when ok().
  T& value() & {
    assert(ok());
    return std::get<0>(held_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(held_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(held_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  // The value, or `other` when failed.
  template <class U>
  T value_or(U&& other) const& {
    return ok() ? std::get<0>(held_) : static_cast<T>(std::forward<U>(other));
  }

  // Why it failed; empty when ok().
  const std::string& reason() const {
    static const std::string none;
    return ok() ? none : std::get<1>(held_).reason;
  }
  // Done or failed, without the value: for passing the failure on.
  Status status() const {
    if (ok()) return Status();
    return Fail(std::get<1>(held_).reason);
  }

 private:
  std::variant<T, Failure> held_;
};

}  // namespace tarmek
