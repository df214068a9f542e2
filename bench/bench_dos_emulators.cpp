// Whole conversions through real DOS emulators with the DOS stand-in for SCORLAS (tools/dos-scorlas):
// one SCORE file, and 64 with --jobs 8, through emu2 and through dosemu2 (dosemu -t), side by side. Wall
// time per conversion, CPU time and the peak memory of the largest process among the command's (the
// emulator). An emulator not found on PATH skips its figures (neither is a Debian package:
// ../shared/dos-emulators builds both).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/search_path.h"

namespace {

namespace fs = std::filesystem;

const fs::path kConverter = fs::path(TARMEK_CLI).parent_path().parent_path() / "tools" / "dos-scorlas" /
                            "dos-scorlas-text.exe";

fs::path Folder(const std::string& name) { return tarmek::bench::BenchRoot() / ("tarmek-bench-dos-" + name); }

// SCORLAS.EXE beside its pref.scr, and a job of `files` SCORE files.
fs::path MakeJob(int files) {
  const fs::path root = Folder(std::to_string(files));
  fs::remove_all(root);
  fs::create_directories(root / "scorlas");
  fs::create_directories(root / "job");
  fs::copy_file(kConverter, root / "scorlas" / "SCORLAS.EXE");
  std::ofstream(root / "scorlas" / "pref.scr") << "1";
  const unsigned char trailer[8] = {0x00, 0x00, 0xA0, 0x40, 0x00, 0x3C, 0x1C, 0xC6};
  for (int i = 1; i <= files; ++i) {
    std::ofstream out(root / "job" / ("P" + std::to_string(100 + i) + ".MUS"), std::ios::binary);
    out << "piece " << i;
    out.write(reinterpret_cast<const char*>(trailer), 8);
  }
  return root;
}

void Convert(benchmark::State& state, const char* program, const char* runner, int files, int jobs) {
  if (!fs::exists(kConverter)) return state.SkipWithError("the DOS stand-in is not built (nasm)");
  if (tarmek::FindOnPath(program).empty()) return state.SkipWithError((std::string(program) + " not on PATH").c_str());
  const fs::path root = MakeJob(files);
  std::vector<double> cpu;
  long peak_kb = 0;
  for (auto _ : state) {
    fs::remove_all(root / "out");
    fs::create_directories(root / "out");
    struct rusage before {}, after {};
    ::getrusage(RUSAGE_CHILDREN, &before);
    const tarmek::bench::ChildRun run = tarmek::bench::RunTimed(
        {TARMEK_CLI, "convert", "--quiet", "--dos-runner", runner, "--jobs", std::to_string(jobs), "--scorlas",
         (root / "scorlas" / "SCORLAS.EXE").string(), "--out", (root / "out").string(), (root / "job").string()});
    ::getrusage(RUSAGE_CHILDREN, &after);
    if (!run.Exited()) return state.SkipWithError("the conversion failed");
    state.SetIterationTime(run.seconds);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    cpu.push_back(seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                  seconds(before.ru_stime));
    peak_kb = std::max(peak_kb, run.max_rss_kb);  // the largest process among the command's
  }
  state.counters["cpu_s"] = tarmek::bench::Median(cpu);
  state.counters["peak_MiB"] = static_cast<double>(peak_kb) / 1024.0;
  fs::remove_all(root);
}

void BM_OneFileThroughEmu2(benchmark::State& s) { Convert(s, "emu2", "emu2", 1, 1); }
void BM_OneFileThroughDosemu2(benchmark::State& s) { Convert(s, "dosemu", "dosemu -t", 1, 1); }
void BM_64FilesInEightGroupsThroughEmu2(benchmark::State& s) { Convert(s, "emu2", "emu2", 64, 8); }
void BM_64FilesInEightGroupsThroughDosemu2(benchmark::State& s) { Convert(s, "dosemu", "dosemu -t", 64, 8); }

BENCHMARK(BM_OneFileThroughEmu2)->UseManualTime()->Iterations(5)->Unit(benchmark::kSecond);
BENCHMARK(BM_OneFileThroughDosemu2)->UseManualTime()->Iterations(5)->Unit(benchmark::kSecond);
BENCHMARK(BM_64FilesInEightGroupsThroughEmu2)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);
BENCHMARK(BM_64FilesInEightGroupsThroughDosemu2)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace
