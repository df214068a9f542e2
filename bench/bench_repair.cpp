// Throughput of the EPS repair pass over a corpus of stand-in-like EPS files (1,000 files, about
// 100 MB), all four switches on and the font dialog accepted, beside a plain copy of the same corpus;
// and the peak memory of the pass against the size of the largest file, both inside this process and
// in a fresh tarmek32-cli process (its ru_maxrss), for a drawing file and for a file of empty lines.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "repair/repair_pass.h"

namespace tarmek {
namespace {
namespace fs = std::filesystem;

// Accepts the font dialog with a substitute for every cut name.
class AcceptingModal : public Modal {
 public:
  void Message(MessageKind, const std::string& text) override { std::fprintf(stderr, "message: %s\n", text.c_str()); }
  bool Confirm(const std::string&) override { return true; }
  ModalResult ShowOptionsDialog() override { return ModalResult::Ok; }
  ModalResult ShowFontDialog(std::vector<FontSubstituteRow>& rows) override {
    for (auto& r : rows) r.substitute = r.font + "Full";
    return ModalResult::Ok;
  }
  void Beep() override {}
};

// One file in the stand-in's layout with about `bytes` of drawing.
void WriteStandInFile(const fs::path& file, int index, size_t bytes) {
  std::ofstream out(file, std::ios::binary);
  out << "%!PS-Adobe-2.0 EPSF-2.0\r\n%%Creator: SCORE 3.11 SCORLAS\r\n%%Title: PIECE" << index << ".PAG \r\n"
      << "%%BoundingBox: 37 36 558 756\r\n%%DocumentFonts: (atend)\r\n%%EndComments\r\n"
      << "% scorlas options: size 1 paper ltr\r\n"
      << " statusdict /setpage known {statusdict begin  792 1224 1 setpage end} if\r\n"
      << "/size .0180 def\r\n/lmar 2100 def\r\n/bmar 2000 def\r\n/m {moveto} def /l {lineto} def\r\n"
      << "size dup scale lmar bmar translate\r\n";
  size_t written = 0;
  for (int i = 0; written < bytes; ++i) {
    std::string line = std::to_string((i * 37 + index) % 30000 - 50 * (index % 40)) + " " +
                       std::to_string(36000 - (i % 16000)) + (i % 8 == 0 ? " m\r\n" : " l\r\n");
    out << line;
    written += line.size();
  }
  out << "stroke\r\nshowpage\r\n%%Trailer\r\n%%DocumentFonts: Times-Roman\r\n%%+ TimesNewRomanPS-BoldItalicMT\r\n"
      << (index % 3 == 0 ? "%%+ AdobeGaramondPro-SemiboldIta\r\n" : "%%+ MinionPro-SemiboldItalicCapt\r\n")
      << "%%EOF\r\n";
}

struct Corpus {
  fs::path root, source;
  uint64_t bytes = 0;
  uint64_t largest = 0;
  Corpus() {
    char tmpl[] = "/tmp/bench_repair_XXXXXX";
    root = mkdtemp(tmpl);
    source = root / "corpus";
    fs::create_directories(source);
    for (int i = 0; i < 1000; ++i) {
      // 10 KB to 190 KB, 100 KB on average.
      const size_t size = 10'000 + static_cast<size_t>((i * 7919) % 19) * 10'000;
      char name[32];
      std::snprintf(name, sizeof name, "TEST%04d.EPS", i + 1);
      WriteStandInFile(source / name, i, size);
      const uint64_t n = fs::file_size(source / name);
      bytes += n;
      largest = std::max(largest, n);
    }
  }
  ~Corpus() { fs::remove_all(root); }
};

Corpus& TheCorpus() {
  static Corpus c;
  return c;
}

// Peak resident memory since the last ResetPeakMemory, in bytes (Linux VmHWM).
void ResetPeakMemory() {
  std::ofstream("/proc/self/clear_refs") << "5";
}
double StatusBytes(const std::string& wanted) {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == wanted) {
      double kb = 0;
      in >> kb;
      return kb * 1024;
    }
    in.ignore(1 << 12, '\n');
  }
  return 0;
}
double PeakMemoryBytes() { return StatusBytes("VmHWM:"); }

void RunPassOnce(benchmark::State& state, const fs::path& source, const fs::path& work) {
  state.PauseTiming();
  fs::remove_all(work);
  fs::create_directories(work);
  RepairProgress quiet;
  AcceptingModal modal;
  FontSubstitutions subs;
  RepairFileList files;
  state.ResumeTiming();
  RepairPassArgs args{source, work};
  args.switches = RepairSwitches::All();
  RepairOutcome r = RunRepairPass(args, quiet, modal, subs, files);
  if (r != RepairOutcome::kRepaired) state.SkipWithError("the pass did not repair the corpus");
}

void BM_RepairPass(benchmark::State& state) {
  Corpus& c = TheCorpus();
  const fs::path work = c.root / "~L1";
  ResetPeakMemory();
  for (auto _ : state) RunPassOnce(state, c.source, work);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
  state.counters["corpus_MB"] = c.bytes / 1e6;
  state.counters["largest_file_MB"] = c.largest / 1e6;
  state.counters["peak_RSS_MB"] = PeakMemoryBytes() / 1e6;
}

void BM_PlainCopy(benchmark::State& state) {
  Corpus& c = TheCorpus();
  const fs::path dest = c.root / "copy";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dest);
    fs::create_directories(dest);
    state.ResumeTiming();
    for (const auto& e : fs::directory_iterator(c.source)) fs::copy_file(e.path(), dest / e.path().filename());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
}

// A SCORE EPS file of about `bytes` of empty lines (LF only): the most lines a file of that size can have.
void WriteEmptyLinesFile(const fs::path& file, size_t bytes) {
  std::ofstream out(file, std::ios::binary);
  const std::string head = "%!PS-Adobe-2.0 EPSF-2.0\n%%Creator: SCORE 3.11 SCORLAS\n%%Title: EMPTY.PAG \n";
  out << head;
  const std::string block(1 << 20, '\n');
  for (size_t written = head.size(); written < bytes; written += block.size())
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - written)));
}

// The pass over one file of state.range(0) MB that `write` makes, in this process: its speed, and how its
// peak memory grows with the file.
void RunPassOverOneFile(benchmark::State& state, const std::function<void(const fs::path&, size_t)>& write) {
  char tmpl[] = "/tmp/bench_repair_one_XXXXXX";
  const fs::path root = mkdtemp(tmpl);
  const fs::path source = root / "job";
  fs::create_directories(source);
  write(source / "TEST0001.EPS", static_cast<size_t>(state.range(0)) * 1'000'000);
  const double file_bytes = static_cast<double>(fs::file_size(source / "TEST0001.EPS"));
  const double before = StatusBytes("VmRSS:");
  ResetPeakMemory();
  for (auto _ : state) RunPassOnce(state, source, root / "~L1");
  const double peak = PeakMemoryBytes();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_bytes));
  state.counters["file_MB"] = file_bytes / 1e6;
  state.counters["peak_RSS_MB"] = peak / 1e6;
  // Memory the pass held at its peak beyond what the process held before, per byte of the file.
  state.counters["peak_growth_per_file_byte"] = (peak - std::min(before, peak)) / file_bytes;
  fs::remove_all(root);
}

// One file of the stand-in's drawing.
void BM_RepairPassOneLargeFile(benchmark::State& state) {
  RunPassOverOneFile(state, [](const fs::path& file, size_t bytes) { WriteStandInFile(file, 1, bytes); });
}

// One file of empty lines.
void BM_RepairPassEmptyLines(benchmark::State& state) { RunPassOverOneFile(state, WriteEmptyLinesFile); }

// The whole repair of a folder holding one file of the given size in MB, all switches on, by
// tarmek32-cli in a fresh process: its peak resident memory (ru_maxrss) against the file's size.
// Range 1: 0 for a drawing file, 1 for a file of empty lines.
void BM_CliRepairPeakMemory(benchmark::State& state) {
  char tmpl[] = "/tmp/bench_repair_cli_XXXXXX";
  const fs::path root = mkdtemp(tmpl);
  const fs::path job = root / "job", out = root / "out", temp = root / "tmp";
  for (const auto& p : {job, out, temp}) fs::create_directories(p);
  const size_t bytes = static_cast<size_t>(state.range(0)) * 1'000'000;
  if (state.range(1) == 0) WriteStandInFile(job / "TEST0001.EPS", 1, bytes);
  else WriteEmptyLinesFile(job / "TEST0001.EPS", bytes);
  const double file_bytes = static_cast<double>(fs::file_size(job / "TEST0001.EPS"));
  const std::string tmpdir = "TMPDIR=" + temp.string();
  const std::vector<std::string> args = {TARMEK_CLI, "repair", "--out", out.string(), job.string()};
  std::vector<char*> envp = {const_cast<char*>(tmpdir.c_str()), const_cast<char*>("LC_ALL=C"), nullptr};
  long max_kb = 0;
  for (auto _ : state) {
    const bench::ChildRun ran = bench::RunTimed(args, envp.data());
    if (!ran.Exited()) state.SkipWithError("tarmek32-cli failed");
    max_kb = std::max(max_kb, ran.max_rss_kb);
  }
  // What the child held from this process when it was made, for comparison.
  state.counters["bench_RSS_at_start_MB"] = StatusBytes("VmRSS:") / 1e6;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_bytes));
  state.counters["file_MB"] = file_bytes / 1e6;
  state.counters["peak_RSS_MB"] = max_kb * 1024.0 / 1e6;
  state.counters["peak_per_file_byte"] = max_kb * 1024.0 / file_bytes;
  fs::remove_all(root);
}

// First, while this process is still small: a child starts with a share of its parent's pages.
BENCHMARK(BM_CliRepairPeakMemory)->Args({20, 0})->Args({20, 1})->Args({80, 0})->Args({80, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_RepairPass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RepairPassOneLargeFile)->Arg(20)->Arg(80)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RepairPassEmptyLines)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tarmek
