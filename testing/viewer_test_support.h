#pragma once
// A stand-in for the outside viewer in tests: a shell script (named gv unless told otherwise) that
// writes its argument vector, one argument a line, to a record file, and its process id to a second
// file; while a hold file exists it stays running, so that a test can look at the viewer process.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/test_kit.h"

namespace tarmek::testing {

struct StandInViewer {
  std::filesystem::path program;  // the script
  std::filesystem::path record;   // its argv, one argument a line, written whole
  std::filesystem::path pid_file; // its process id
  std::filesystem::path hold;     // while this exists the viewer keeps running

  // The recorded argv once it is there (nothing when `timeout` passed first).
  std::optional<std::vector<std::string>> WaitForArgs(
      std::chrono::seconds timeout = std::chrono::seconds(30)) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!std::filesystem::exists(record)) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(record);
    std::vector<std::string> args;
    for (std::string line; std::getline(in, line);) args.push_back(line);
    return args;
  }
  // The viewer's process id (0 when it has not written it).
  pid_t Pid() const {
    std::ifstream in(pid_file);
    long pid = 0;
    in >> pid;
    return static_cast<pid_t>(pid);
  }
  // Lets a held viewer end, and waits until it has (gone, or a zombie of whoever reaps it).
  bool Release(std::chrono::seconds timeout = std::chrono::seconds(30)) const {
    const pid_t pid = Pid();
    std::error_code ec;
    std::filesystem::remove(hold, ec);
    if (pid <= 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const std::optional<ProcessStat> stat = ProcessStatOf(pid);
      if (!stat || stat->state == 'Z') return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

// Writes the stand-in into `folder` (created when missing).
inline StandInViewer WriteStandInViewer(const std::filesystem::path& folder, const std::string& name = "gv") {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  StandInViewer v{folder / name, folder / (name + ".args"), folder / (name + ".pid"), folder / (name + ".hold")};
  auto quoted = [](const fs::path& p) {
    std::string q = "'";
    for (char c : p.string()) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  };
  std::ofstream script(v.program);
  script << "#!/bin/sh\n"
         << "rec=" << quoted(v.record) << "\n"
         << "{ printf '%s\\n' \"$0\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$rec.part\"\n"
         << "echo $$ > " << quoted(v.pid_file) << "\n"
         << "mv \"$rec.part\" \"$rec\"\n"
         << "while [ -e " << quoted(v.hold) << " ]; do sleep 0.05; done\n";
  script.close();
  fs::permissions(v.program, fs::perms(0755));
  return v;
}

}  // namespace tarmek::testing
