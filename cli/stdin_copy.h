#pragma once
// "-" as an operand: standard input, read into a private file where the command needs a file it can
// seek in (the end of an EPS for its fonts, two passes for a print job, Ghostscript's -dEPSCrop).
//
// The copy lives in a folder `tarmek32-stdin-XXXXXX` of the temporary folder (mode 0700, the file 0600),
// locked while the program runs. It goes when the StdinCopy ends, and on SIGINT, SIGTERM and SIGHUP
// before the signal ends the program; a folder left by a program killed outright (its lock free) is
// removed by the next copy.

#include <filesystem>
#include <memory>
#include <string>

#include "platform/status.h"

namespace tarmek::cli {

inline constexpr const char* kStdinOperand = "-";

class StdinCopy {
 public:
  // Reads standard input to its end into the private file. The reason instead, the line to show
  // ("standard input: ..."), when it cannot be read or written.
  static Result<std::unique_ptr<StdinCopy>> Make();
  StdinCopy(const StdinCopy&) = delete;
  StdinCopy& operator=(const StdinCopy&) = delete;
  ~StdinCopy();

  // The copy, named `stdin.eps` (an EPS file's name, for the names made from it).
  const std::filesystem::path& path() const { return path_; }
  // The folder that holds it, private to this run.
  std::filesystem::path folder() const { return path_.parent_path(); }

 private:
  StdinCopy(std::filesystem::path path, int lock_fd) : path_(std::move(path)), lock_fd_(lock_fd) {}
  std::filesystem::path path_;
  int lock_fd_ = -1;
};

// Removes the copy and its folder with calls a signal handler may make (for a handler that then ends
// the program). Nothing when there is no copy.
void RemoveStdinCopyAtSignal();

// `path` as the user gave it: "-" for the copy of standard input, else the path itself.
std::string ShownPath(const std::filesystem::path& path);

}  // namespace tarmek::cli
