#pragma once
// What the benchmarks that time whole commands share: the folder they make their files under, one
// command run in a fresh process and timed, and the median of a series of figures.

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/run_program.h"

namespace tarmek::bench {

// $TARMEK_BENCH_DIR, else $TMPDIR, else /tmp.
inline std::filesystem::path BenchRoot() {
  for (const char* name : {"TARMEK_BENCH_DIR", "TMPDIR"})
    if (const char* v = std::getenv(name); v && *v) return v;
  return "/tmp";
}

// One command's run to its end.
struct ChildRun {
  double seconds = 0;   // wall time from the fork to the end of the wait
  long max_rss_kb = 0;  // the child's peak resident memory (ru_maxrss)
  int status = 0;       // its wait status

  // It ran and ended with an exit status of at most `highest`.
  bool Exited(int highest = 0) const { return WIFEXITED(status) && WEXITSTATUS(status) <= highest; }
};

// Runs `args` (argv[0] looked up on PATH, or with `envp` taken as the program's path and run in that
// environment) with standard output to /dev/null, and waits for it (wait4, for its peak memory). Started
// as every child of a test is (testing/run_program.h): fork, not vfork, as a child made with vfork would
// carry this process's own peak into its ru_maxrss.
inline ChildRun RunTimed(const std::vector<std::string>& args, char* const* envp = nullptr) {
  testing::Launch launch;
  launch.stdout_path = "/dev/null";
  if (envp) {
    launch.environment.emplace();
    for (char* const* e = envp; *e; ++e) launch.environment->push_back(*e);
  }
  ChildRun ran;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = testing::StartProgram(args, launch);
  struct rusage usage {};
  ::wait4(pid, &ran.status, 0, &usage);
  ran.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ran.max_rss_kb = usage.ru_maxrss;
  return ran;
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace tarmek::bench
