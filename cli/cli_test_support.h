#pragma once
// Running the built tarmek32-cli (TARMEK_CLI) in a test as a shell would: no display, the C locale,
// standard input from /dev/null (or what the launch gives), standard output and error into files of a scratch folder.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/test_kit.h"

namespace tarmek::testing {

// Where and with what the program is started: as for any child of a test (testing/run_program.h).
using CliLaunch = Launch;

// Starts the program with `args`; its output goes to scratch/stdout.txt and scratch/stderr.txt (or where
// `launch` says), its input comes from /dev/null unless `launch` names another.
inline pid_t StartCli(const std::vector<std::string>& args, const std::filesystem::path& scratch,
                      const CliLaunch& launch = {}) {
  Launch cli = launch;
  cli.unset.insert(cli.unset.begin(), {"DISPLAY", "WAYLAND_DISPLAY"});
  cli.env.insert(cli.env.begin(), {{"LC_ALL", "C"}, {"QT_QPA_PLATFORM", "none"}});
  if (cli.stdin_fd < 0 && cli.stdin_path.empty()) cli.stdin_path = "/dev/null";
  if (cli.stdout_path.empty()) cli.stdout_path = scratch / "stdout.txt";
  if (cli.stderr_path.empty()) cli.stderr_path = scratch / "stderr.txt";
  cli.file_mode = 0600;
  std::vector<std::string> argv{TARMEK_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  return StartProgram(argv, cli);
}

// The wait status of `pid`, once it has ended.
inline int WaitForCli(pid_t pid) { return WaitForChild(pid); }

// How a whole run of the program ended.
struct CliOutcome {
  int status = -1;  // the exit status, -1 when a signal ended it
  std::string out;
  std::string err;
};

inline CliOutcome RunCli(const std::vector<std::string>& args, const std::filesystem::path& scratch,
                         const CliLaunch& launch = {}) {
  CliOutcome o;
  o.status = ExitCode(WaitForCli(StartCli(args, scratch, launch)));
  o.out = ReadText(scratch / "stdout.txt");
  o.err = ReadText(scratch / "stderr.txt");
  return o;
}

}  // namespace tarmek::testing
