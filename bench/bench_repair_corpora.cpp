// The repair of six corpora of SCORE EPS files by tarmek32-cli in a fresh process, beside the cost of
// delivering the same bytes: `cp -r` followed by one `sync -f` of the copy, and `cp -r` alone. Each
// round runs the three in turn, each into a folder of its own; the counters give the medians, the ratios
// of the pass to both, and the pass's peak resident memory beside the largest file.
//
//   corpus 0: 1,000 files of 75 KB      corpus 1: 10,000 files of 7.5 KB      corpus 2: one file of 50 MB
//   corpus 3: 200 files of 5 MB (1 GB), where the budget of the pass's workers counts
//   corpus 4: one file of 5 MB           corpus 5: one file of 500 MB
//
// The ratios to `cp -r` + `sync -f` are taken round by round (the two run in turn, so a round's pair
// shares the machine's state): pair_median, with the spread pair_min .. pair_max.
//
// The corpora are made under $TARMEK_BENCH_DIR (else $TMPDIR, else /tmp): put it on the disk the
// figures are meant for, not on a tmpfs. They carry every fault the pass mends (naming, bounding box,
// ledger line, cut font names), CR LF line ends.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {
namespace fs = std::filesystem;

constexpr const char* kLedger = " statusdict /setpage known {statusdict begin  792 1224 1 setpage end} if";
constexpr const char* kCut[] = {"MusicSymbolsForScoreNotatioB", "AdobeGaramondPro-SemiboldIta"};  // 28 each

// One file of about `size` bytes, as SCORLAS writes them: the title names another file, the box's left
// value is the page margin while one point in fifty lies left of it, the ledger line, cut font names.
std::string OneFile(int index, size_t size, std::mt19937& random) {
  char title[64];
  std::snprintf(title, sizeof title, "%%%%Title: PIECE%04d.PAG ", index);
  const std::vector<std::string> head = {
      "%!PS-Adobe-2.0 EPSF-2.0", "%%Creator: SCORE 4.0 SCORLAS", title, "%%BoundingBox: 37 36 558 756",
      "%%DocumentFonts: (atend)", "%%EndComments", kLedger, "/size .0180 def", "/lmar 2100 def",
      "/bmar 2000 def", "/m {moveto} def /l {lineto} def", "size dup scale lmar bmar translate"};
  const std::vector<std::string> tail = {"stroke", "showpage", "%%Trailer", "%%DocumentFonts: Times-Roman",
                                         std::string("%%+ ") + kCut[index % 2], "%%+ TimesNewRomanPS-BoldItalicMT",
                                         "%%EOF"};
  std::string out;
  out.reserve(size + 512);
  size_t fixed = 0;
  for (const auto& s : head) out += s + "\r\n";
  for (const auto& s : tail) fixed += s.size() + 2;
  std::uniform_int_distribution<int> left(-900, -1), x(0, 29000), y(0, 40000);
  for (int i = 0; out.size() + fixed < size; ++i) {
    const int px = i % 50 == 7 ? left(random) : x(random);
    out += std::to_string(px) + " " + std::to_string(y(random)) + (i % 8 == 0 ? " m\r\n" : " l\r\n");
  }
  for (const auto& s : tail) out += s + "\r\n";
  return out;
}

struct Corpus {
  fs::path folder;
  size_t bytes = 0;
  size_t largest = 0;
};

using tarmek::bench::BenchRoot;
using tarmek::bench::Median;

Corpus MakeCorpus(const fs::path& folder, int count, size_t size, unsigned seed) {
  fs::create_directories(folder);
  std::mt19937 random(seed);
  Corpus c{folder};
  for (int k = 1; k <= count; ++k) {
    const std::string data = OneFile(k, size, random);
    char name[32];
    std::snprintf(name, sizeof name, "TEST%04d.EPS", k);
    std::ofstream(folder / name, std::ios::binary) << data;
    c.bytes += data.size();
    c.largest = std::max(c.largest, data.size());
  }
  return c;
}

// Runs argv to its end; its wall seconds, and its peak resident memory in `max_rss_kb`.
double Run(const std::vector<std::string>& args, long* max_rss_kb = nullptr) {
  const tarmek::bench::ChildRun ran = tarmek::bench::RunTimed(args);
  if (!ran.Exited()) std::fprintf(stderr, "%s failed\n", args[0].c_str());
  if (max_rss_kb) *max_rss_kb = std::max(*max_rss_kb, ran.max_rss_kb);
  return ran.seconds;
}

void BM_RepairCorpus(benchmark::State& state) {
  struct Shape {
    const char* name;
    int count;
    size_t size;
    unsigned seed;
  };
  static const Shape kShapes[] = {{"1000x75KB", 1000, 75000, 1}, {"10000x7.5KB", 10000, 7500, 2},
                                {"1x50MB", 1, 50'000'000, 3}, {"200x5MB", 200, 5'000'000, 4},
                                {"1x5MB", 1, 5'000'000, 5}, {"1x500MB", 1, 500'000'000, 6}};
  const Shape& shape = kShapes[state.range(0)];
  const fs::path root = BenchRoot() / ("tarmek-bench-corpus-" + std::to_string(::getpid()));
  const Corpus corpus = MakeCorpus(root / shape.name, shape.count, shape.size, shape.seed);
  const fs::path temp = root / "tmp";
  fs::create_directories(temp);
  ::setenv("TMPDIR", temp.c_str(), 1);  // the pass's work folder on the same disk
  const std::string sync_root = root.string();
  std::vector<double> pass, cp_sync, cp, pairs;
  long max_rss_kb = 0;
  int round = 0;
  for (auto _ : state) {
    const fs::path out = root / ("out" + std::to_string(round++));
    const fs::path a = out / "pass", b = out / "copy-synced", c = out / "copy";
    fs::create_directories(a);
    Run({"sync", "-f", sync_root});  // what earlier rounds left unwritten is not this round's cost
    const double t = Run({TARMEK_CLI, "repair", "--no-substitution", "--out", a.string(), corpus.folder.string()},
                         &max_rss_kb);
    pass.push_back(t);
    state.SetIterationTime(t);
    cp_sync.push_back(Run({"cp", "-r", corpus.folder.string(), b.string()}) + Run({"sync", "-f", b.string()}));
    pairs.push_back(t / cp_sync.back());
    cp.push_back(Run({"cp", "-r", corpus.folder.string(), c.string()}));
    fs::remove_all(out);
  }
  state.SetLabel(shape.name);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.bytes));
  state.counters["pass_s"] = Median(pass);
  state.counters["cp_sync_s"] = Median(cp_sync);
  state.counters["cp_s"] = Median(cp);
  state.counters["pass_per_cp_sync"] = Median(pass) / Median(cp_sync);
  state.counters["pass_per_cp"] = Median(pass) / Median(cp);
  state.counters["pair_median"] = Median(pairs);
  state.counters["pair_min"] = *std::min_element(pairs.begin(), pairs.end());
  state.counters["pair_max"] = *std::max_element(pairs.begin(), pairs.end());
  state.counters["peak_RSS_MB"] = max_rss_kb * 1024.0 / 1e6;
  state.counters["largest_file_MB"] = corpus.largest / 1e6;
  state.counters["peak_per_largest"] = max_rss_kb * 1024.0 / static_cast<double>(corpus.largest);
  fs::remove_all(root);
}

BENCHMARK(BM_RepairCorpus)->DenseRange(0, 5)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The peak resident memory of one repair run over many small files (7.5 KB each), with the text report
// (argument 1: 0) or the JSON report (1), against the limit set for the run: 100 MiB for 100,000 files,
// 600 MiB for 1,000,000. The corpus and the output go under $TARMEK_BENCH_RUN_DIR, else /dev/shm (a
// tmpfs: what is measured is the run's memory, not the disk), else the usual bench folder. The run of
// a million files needs about 16 GB there and is made only when TARMEK_BENCH_MILLION is set.
fs::path RunMemoryRoot() {
  if (const char* dir = std::getenv("TARMEK_BENCH_RUN_DIR"); dir && *dir) return dir;
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec)) return "/dev/shm";
  return BenchRoot();
}

void BM_RunMemory(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool json = state.range(1) != 0;
  const fs::path root = RunMemoryRoot() / ("tarmek-bench-run-" + std::to_string(::getpid()));
  const Corpus corpus = MakeCorpus(root / "corpus", count, 7500, 4);
  long max_rss_kb = 0;
  for (auto _ : state) {
    const fs::path out = root / "out";
    fs::create_directories(out);
    std::vector<std::string> args = {TARMEK_CLI, "repair", "--quiet", "--out", out.string(), corpus.folder.string()};
    if (json) args.insert(args.begin() + 2, {"--report", "json"});
    const tarmek::bench::ChildRun ran = tarmek::bench::RunTimed(args);
    if (!ran.Exited()) {
      state.SkipWithError("tarmek32-cli repair failed");
      break;
    }
    max_rss_kb = std::max(max_rss_kb, ran.max_rss_kb);
    state.SetIterationTime(ran.seconds);
    fs::remove_all(out);
  }
  const double limit_mib = count >= 1'000'000 ? 600 : 100.0 * count / 100'000;
  state.SetLabel(std::to_string(count) + " files, " + (json ? "JSON" : "text") + " report");
  state.counters["peak_RSS_MiB"] = max_rss_kb / 1024.0;
  state.counters["limit_MiB"] = limit_mib;
  state.counters["peak_per_limit"] = max_rss_kb / 1024.0 / limit_mib;
  state.counters["bytes_per_file"] = max_rss_kb * 1024.0 / count;
  fs::remove_all(root);
}

void RunMemoryArgs(benchmark::internal::Benchmark* b) {
  b->Args({100'000, 0})->Args({100'000, 1});
  if (std::getenv("TARMEK_BENCH_MILLION")) b->Args({1'000'000, 0});
}

BENCHMARK(BM_RunMemory)->Apply(RunMemoryArgs)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
