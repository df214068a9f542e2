// The helper program's child: what goes in and comes out, how it ends, and the limits that end it.

#include "platform/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

namespace tarmek {
namespace {

ChildResult Shell(const std::string& script, std::string_view input = {}, ChildLimits limits = {},
                  const StopSignal* stop = nullptr) {
  return RunChild({"/bin/sh", "-c", script}, input, limits, stop);
}

TEST(ChildProcess, InputOutputAndExitStatus) {
  const ChildResult r = Shell("tr a-z A-Z; echo oops >&2; exit 3", "hello\n");
  EXPECT_EQ(r.end, ChildResult::End::kExited);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "HELLO\n");
  EXPECT_EQ(r.err, "oops\n");
  EXPECT_FALSE(r.Succeeded());
}

TEST(ChildProcess, LargeInputToAChildThatStopsReadingDoesNotEndTheCaller) {
  // 8 MB, far beyond a pipe's room: the child reads one line and leaves; SIGPIPE must not reach us.
  const ChildResult r = Shell("head -c 10 >/dev/null; echo done", std::string(8 << 20, 'x'));
  EXPECT_TRUE(r.Succeeded());
  EXPECT_EQ(r.out, "done\n");
}

TEST(ChildProcess, TimeLimitEndsTheChildAndWhatItStarted) {
  const auto start = std::chrono::steady_clock::now();
  const ChildResult r = Shell("sleep 30 & sleep 30", {}, ChildLimits{300, 0});
  EXPECT_EQ(r.end, ChildResult::End::kTimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(ChildProcess, CancelFromAnotherThread) {
  StopSignal stop;
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.Request();
  });
  const ChildResult r = Shell("while :; do :; done", {}, ChildLimits{}, &stop);
  later.join();
  EXPECT_EQ(r.end, ChildResult::End::kCancelled);
}

TEST(ChildProcess, MemoryLimitHoldsInTheChild) {
  // 64 MB of address space: far too little to hold 256 MB.
  const ChildResult r = RunChild({"/usr/bin/python3", "-c", "x = bytearray(256 << 20)"}, {}, ChildLimits{0, 64u << 20});
  EXPECT_FALSE(r.Succeeded());
}

TEST(ChildProcess, NoShellAndExecFailureTold) {
  // One argument, blanks and all, reaches the program as it is.
  const ChildResult args = RunChild({"/bin/echo", "a  b; rm -rf /"}, {}, {});
  EXPECT_EQ(args.out, "a  b; rm -rf /\n");
  const ChildResult missing = RunChild({"/nonexistent/gs"}, {}, {});
  EXPECT_EQ(missing.end, ChildResult::End::kNotStarted);
  EXPECT_EQ(missing.start_error, ENOENT);
}

// Past an output limit the child is ended and what came within the limit is kept; the temporary
// folder and the current folder are the ones given.
TEST(ChildProcess, OutputLimitsAndPlace) {
  struct Case {
    const char* script;
    ChildLimits limits;
    ChildResult::End end;
    bool too_much_err;
    size_t out, err;
  } cases[] = {
      {"yes", ChildLimits{0, 0, 1000, 0}, ChildResult::End::kTooMuchOutput, false, 1000, 0},
      {"yes >&2", ChildLimits{0, 0, 0, 70000}, ChildResult::End::kTooMuchOutput, true, 0, 70000},
      {"echo out; echo err >&2", ChildLimits{0, 0, 4, 4}, ChildResult::End::kExited, false, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const ChildResult r = Shell(c.script, {}, c.limits);
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(r.too_much_err, c.too_much_err);
    EXPECT_EQ(r.out.size(), c.out);
    EXPECT_EQ(r.err.size(), c.err);
  }
  const ChildResult placed =
      RunChild({"/bin/sh", "-c", "pwd; echo $TMPDIR $TEMP $TMP"}, {}, {}, nullptr, ChildPlace{"/usr", "/var/tmp"});
  EXPECT_EQ(placed.out, "/usr\n/var/tmp /var/tmp /var/tmp\n");
}

}  // namespace
}  // namespace tarmek
