// Whole commands of tarmek32-cli beside their peers, each a fresh process, the two in turn A B A B ...;
// the counters give the medians of both, the median of the pairs' ratios with the smallest and the
// largest, and the command's peak resident memory:
//   BM_Version:  tarmek32-cli --version                     beside  fc-list --version
//   BM_Pfa35:    tarmek32-cli pfa, once per font of the 35 URW fonts  beside  t1ascii, once per font
//   BM_Fonts:    tarmek32-cli fonts on a SCORE EPS of 50 MB  beside  grep -c %%+ over it
//   BM_Print:    tarmek32-cli print of that file with four installed fonts put in  beside  lp -o raw of
//                the same file, both to a private CUPS scheduler (as root) whose backend reads each job
// Figures of 2027-01-03 (15 cores, shared, load about 15): BM_Print ratio 1.055 (0.89..1.30, 15 pairs;
// target at most 1.1; it was 1.31 with the spool copy written in line and a byte-by-byte line-end
// check), BM_Fonts ratio 0.71 (0.48..0.80, 20 pairs; target at most 1.3).
// The EPS file is made under $TARMEK_BENCH_DIR (else $TMPDIR, else /tmp).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "testing/cups_test_support.h"

namespace {
namespace fs = std::filesystem;

using tarmek::bench::BenchRoot;
using tarmek::bench::Median;

struct Ran {
  double seconds = 0;
  long max_rss_kb = 0;
  bool ok = false;
};

// Runs each argv in turn, standard output to /dev/null; wall seconds of all, the largest peak.
Ran Run(const std::vector<std::vector<std::string>>& commands) {
  Ran ran{0, 0, true};
  const auto start = std::chrono::steady_clock::now();
  for (const auto& args : commands) {
    const tarmek::bench::ChildRun child = tarmek::bench::RunTimed(args);
    ran.max_rss_kb = std::max(ran.max_rss_kb, child.max_rss_kb);
    // grep -c exits 1 when it counts nothing: only a failure to run counts here.
    if (!child.Exited(1)) ran.ok = false;
  }
  ran.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ran;
}

void Pair(benchmark::State& state, const std::vector<std::vector<std::string>>& a,
          const std::vector<std::vector<std::string>>& b) {
  std::vector<double> ta, tb, ratios;
  long peak = 0;
  Run(a), Run(b);  // warm-up: the page cache, the dynamic loader's
  for (auto _ : state) {
    const Ran ra = Run(a), rb = Run(b);
    if (!ra.ok || !rb.ok) return state.SkipWithError("a command failed");
    state.SetIterationTime(ra.seconds);
    ta.push_back(ra.seconds);
    tb.push_back(rb.seconds);
    ratios.push_back(ra.seconds / rb.seconds);
    peak = std::max(peak, ra.max_rss_kb);
  }
  if (ratios.empty()) return;
  state.counters["cli_s"] = Median(ta);
  state.counters["peer_s"] = Median(tb);
  // The median of the pairs' ratios (each pair ran at about the same moment) and their spread.
  state.counters["ratio"] = Median(ratios);
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["cli_peak_MB"] = peak * 1024.0 / 1e6;
}

void BM_Version(benchmark::State& state) {
  Pair(state, {{TARMEK_CLI, "--version"}}, {{"fc-list", "--version"}});
}
BENCHMARK(BM_Version)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Pfa35(benchmark::State& state) {
  std::vector<std::vector<std::string>> cli, peer;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/usr/share/fonts/X11/Type1", ec)) {
    if (e.path().extension() != ".pfb") continue;
    cli.push_back({TARMEK_CLI, "pfa", e.path().string()});
    peer.push_back({"t1ascii", e.path().string()});
  }
  if (cli.size() != 35) return state.SkipWithError("fonts-urw-base35 and t1utils are needed");
  Pair(state, cli, peer);
}
BENCHMARK(BM_Pfa35)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// A SCORE EPS file of about 50 MB whose trailer names four URW fonts that fontconfig knows as Type 1.
struct Scratch {
  fs::path folder = BenchRoot() / ("tarmek-bench-commands-" + std::to_string(::getpid()));
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

const fs::path& BigEps() {
  static Scratch scratch;
  static const fs::path file = [] {
    const fs::path& folder = scratch.folder;
    fs::create_directories(folder);
    const fs::path eps = folder / "FOUR.EPS";
    std::ofstream out(eps, std::ios::binary);
    out << "%!PS-Adobe-2.0 EPSF-2.0\r\n%%Creator: SCORE 4.0 SCORLAS\r\n%%Title: FOUR.PAG \r\n"
           "%%BoundingBox: 37 36 558 756\r\n%%DocumentFonts: (atend)\r\n%%EndComments\r\n/size .0180 def\r\n";
    for (size_t written = 0, i = 0; written < 50'000'000; ++i) {
      const std::string line = std::to_string((i * 7919) % 29000) + " " + std::to_string((i * 104729) % 40000) +
                               (i % 8 == 0 ? " m\r\n" : " l\r\n");
      out << line;
      written += line.size();
    }
    out << "stroke\r\nshowpage\r\n%%Trailer\r\n%%DocumentFonts: Times-Roman\r\n%%+ NimbusSans-Bold\r\n"
           "%%+ NimbusRoman-Regular\r\n%%+ P052-Roman\r\n%%+ URWBookman-Light\r\n%%EOF\r\n";
    out.close();
    // On the disk before the first run: its write-back would otherwise fall into the runs measured.
    if (const int fd = ::open(eps.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
    return eps;
  }();
  return file;
}

void BM_Fonts(benchmark::State& state) {
  Pair(state, {{TARMEK_CLI, "fonts", BigEps().string()}}, {{"grep", "-c", "%%+", BigEps().string()}});
}
BENCHMARK(BM_Fonts)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Print(benchmark::State& state) {
  ::signal(SIGPIPE, SIG_IGN);
  tarmek::testing::PrivateCups cups;
  if (!cups.Start()) return state.SkipWithError(cups.Problem().c_str());
  Pair(state, {{TARMEK_CLI, "print", "--printer", "capture", BigEps().string()}},
       {{"lp", "-o", "raw", "-d", "capture", BigEps().string()}});
  // The capture backend keeps every job; they go with the scheduler's folder.
}
BENCHMARK(BM_Print)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
