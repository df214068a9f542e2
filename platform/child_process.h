#pragma once
// Running a helper program to its end and taking what it writes: argv without a shell, its standard
// input fed from memory, its standard output and error read into memory, a time limit and a memory
// limit, and an end on request from another thread. Used for Ghostscript, whose input may be hostile:
// whatever the child does, the caller's process only waits for it (or ends it).

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/stop_signal.h"

namespace tarmek {

struct ChildLimits {
  int time_limit_ms = 0;        // 0: none. On expiry the child (and its process group) gets SIGKILL
  std::size_t memory_bytes = 0;  // 0: none. The child's address space (RLIMIT_AS)
  // 0: none. The most bytes taken from its standard output and error; past either the child gets
  // SIGKILL, and what came within the limit is kept.
  std::size_t out_bytes = 0;
  std::size_t err_bytes = 0;
};

// Where the child runs. Empty: as the caller.
struct ChildPlace {
  std::filesystem::path folder;       // its current folder
  std::filesystem::path temp_folder;  // its TMPDIR (and TEMP and TMP)
};

struct ChildResult {
  enum class End {
    kExited,      // ended by itself: exit_code
    kSignalled,   // ended by a signal it got (a crash, the CPU limit): signal
    kTimedOut,    // ended by us at the time limit
    kCancelled,   // ended by us on request
    kTooMuchOutput,  // ended by us past an output limit: too_much_err tells which stream
    kNotStarted,  // could not be executed: start_error is the errno
  };
  End end = End::kNotStarted;
  int exit_code = -1;
  int signal = 0;
  int start_error = 0;
  bool too_much_err = false;
  std::string out;
  std::string err;

  bool Succeeded() const { return end == End::kExited && exit_code == 0; }
};

// Runs argv[0] (a path; not looked up on PATH) with `argv` and waits for its end. The child has its own
// process group, the usual reactions to signals, no signal blocked, none of the caller's descriptors
// but its three pipes, no core file, the caller's environment and current folder, and the limits
// given (the time limit is also set as a CPU limit one second longer). It dies with the calling
// thread: SIGKILL when that thread or the program ends first, however it ends. Writing `input` stops without harm when the child stops reading.
// `stop`, when given, is looked at every few milliseconds: once requested, the child is ended.
// Threads: any thread may call it, several at once; `stop` may be requested from any thread. The child
// is started by StartChildProcess (platform/child_start.h).
ChildResult RunChild(const std::vector<std::string>& argv, std::string_view input, const ChildLimits& limits,
                     const StopSignal* stop = nullptr, const ChildPlace& place = {});

}  // namespace tarmek
