// An edition of 32 SCORE files converted by tarmek32-cli with the SCORLAS stand-in's slow scenario
// (1.5 s per file, as a DOS emulator takes seconds per page), all repairs on, once with one SCORLAS
// (--jobs 1) and once with eight at the same time (--jobs 8), in the same iteration. The counters give
// both wall times and their ratio, speedup = jobs1_s / jobs8_s. Both runs must deliver the same files.

#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/test_kit.h"

namespace tarmek {
namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 32;

// Runs tarmek32-cli with `args`; its wall time in seconds, or a negative value when it did not end
// with status 0.
double TimedCli(const std::vector<std::string>& args) {
  std::vector<std::string> argv{TARMEK_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = testing::StartProgram(argv);
  if (pid < 0) return -1;
  const int status = testing::WaitForChild(pid);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took.count() : -1;
}

void BM_EditionWithJobs(benchmark::State& st) {
  testing::PrivateTemp tmp;
  const fs::path job = tmp.MakeFolder("edition");
  const fs::path scorlas = tmp.MakeFolder("scorlas");
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "PAGE%03d.MUS", i);
    testing::WriteScoreFile(job / name, std::string(100 + 7 * i, 'x'));
  }
  fs::copy_file(TARMEK_SCORLAS_SIM, scorlas / "SCORLAS.EXE");
  testing::WriteText(scorlas / "pref.scr", "prefs");
  testing::ScopedEnv scenario("SCORLAS_SIM_SCENARIO", "slow");
  const fs::path one = tmp.MakeFolder("one");
  const fs::path eight = tmp.MakeFolder("eight");
  auto convert = [&](const char* jobs, const fs::path& out) {
    return TimedCli({"convert", "--quiet", "--jobs", jobs, "--scorlas", (scorlas / "SCORLAS.EXE").string(), "--out",
                     out.string(), job.string()});
  };
  double jobs1 = 0, jobs8 = 0;
  for (auto _ : st) {
    jobs1 = convert("1", one);
    jobs8 = convert("8", eight);
    if (jobs1 < 0 || jobs8 < 0) {
      st.SkipWithError("a run did not deliver");
      break;
    }
  }
  if (testing::FolderContents(one) != testing::FolderContents(eight) ||
      testing::FolderContents(one).size() != kFiles)
    st.SkipWithError("the runs delivered different files");
  st.counters["files"] = kFiles;
  st.counters["jobs1_s"] = jobs1;
  st.counters["jobs8_s"] = jobs8;
  st.counters["speedup"] = jobs8 > 0 ? jobs1 / jobs8 : 0;
}

BENCHMARK(BM_EditionWithJobs)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace tarmek
