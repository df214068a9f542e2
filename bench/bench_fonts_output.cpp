// PFB to PFA over the 35 URW fonts of fonts-urw-base35 beside t1ascii (t1utils) on the same fonts, and
// the print job's build (reading the lines, the fonts, the spool file) for a 10 MB EPS beside cp of it.
// The t1ascii and cp figures include starting the process, once per font or file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fonts_output/eps_printing.h"
#include "fonts_output/standard_fonts.h"
#include "fonts_output/type1_lookup.h"
#include "platform/files.h"
#include "platform/fontconfig_fonts.h"

// Times four benchmarks in two pairs, where one side of each pair calls the tarmek functions in
// this process and the other starts a peer program through Spawn. The font pair reads the same
// list from UrwFonts, and the print pair builds the same generated file with BigEps, so both sides
// of a pair handle equal input. Throughput is always figured from input bytes, which makes the two
// rates of a pair comparable. A missing font, program or file ends a benchmark with SkipWithError
// rather than a figure.
extern char** environ;

namespace tarmek {
namespace {
namespace fs = std::filesystem;

std::vector<fs::path> UrwFonts() {
  std::vector<fs::path> fonts;
  std::error_code ec;
  // With the error_code overload a missing folder gives an empty range instead of an exception, so
  // the callers see an empty list and skip.
  for (const auto& e : fs::directory_iterator("/usr/share/fonts/X11/Type1", ec))
    if (e.path().extension() == ".pfb") fonts.push_back(e.path());
  return fonts;
}

int64_t TotalSize(const std::vector<fs::path>& files) {
  int64_t n = 0;
  for (const auto& f : files) n += static_cast<int64_t>(fs::file_size(f));
  return n;
}

// Runs argv with standard output to /dev/null; false when it could not run or failed.
bool Spawn(std::vector<std::string> argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  // The pointers lead into the strings of argv, which is taken by value and left unchanged until
  // the child has started.
  for (auto& a : argv) args.push_back(a.data());
  // posix_spawnp finds the end of the arguments by this null pointer.
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself; after a failure there is no child to wait for.
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has no exit status, so WIFEXITED is tested first and such a death
  // counts as a failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Answers each question with no or Cancel, so a measured round never waits for a person; messages
// still reach standard error.
class Quiet : public Modal {
 public:
  void Message(MessageKind, const std::string& text) override { std::fprintf(stderr, "message: %s\n", text.c_str()); }
  bool Confirm(const std::string&) override { return false; }
  ModalResult ShowOptionsDialog() override { return ModalResult::Cancel; }
  ModalResult ShowFontDialog(std::vector<FontSubstituteRow>&) override { return ModalResult::Cancel; }
  void Beep() override {}
};

void BM_PfbToPfa(benchmark::State& state) {
  const auto fonts = UrwFonts();
  if (fonts.empty()) return state.SkipWithError("fonts-urw-base35 is needed");
  for (auto _ : state) {
    for (const auto& f : fonts) {
      const Result<std::string> pfa = PfbToPfa(f);
      if (!pfa) return state.SkipWithError(pfa.reason().c_str());
      // Keeps the compiler from dropping a conversion whose result nothing else reads.
      benchmark::DoNotOptimize(pfa->data());
    }
  }
  state.SetBytesProcessed(state.iterations() * TotalSize(fonts));
  state.counters["fonts"] = static_cast<double>(fonts.size());
}
BENCHMARK(BM_PfbToPfa)->Unit(benchmark::kMillisecond);

void BM_T1ascii(benchmark::State& state) {
  const auto fonts = UrwFonts();
  if (fonts.empty()) return state.SkipWithError("fonts-urw-base35 is needed");
  for (auto _ : state)
    for (const auto& f : fonts)
      if (!Spawn({"t1ascii", f.string()})) return state.SkipWithError("t1ascii (t1utils) is needed");
  state.SetBytesProcessed(state.iterations() * TotalSize(fonts));
}
// The work happens in child processes, whose CPU time is not this process's, so wall time is what
// counts.
BENCHMARK(BM_T1ascii)->Unit(benchmark::kMillisecond)->UseRealTime();

// A SCORE-like EPS of about 10 MB whose trailer names Times-Roman and NimbusSans-Bold, a URW font that
// the system's fontconfig knows as Type 1, so its PFA goes into the job.
struct BigEps {
  fs::path folder, eps, spool;
  BigEps() {
    char tmpl[] = "/tmp/bench-print-XXXXXX";
    folder = ::mkdtemp(tmpl);
    eps = folder / "BIG.EPS";
    spool = folder / "~BIG.EPS";
    std::ofstream out(eps, std::ios::binary);
    out << "%!PS-Adobe-2.0 EPSF-2.0\n%%Creator: SCORE 4.01\n%%Title: BIG.PAG \n%%BoundingBox: 36 36 576 756\n"
        << "%%DocumentFonts: (atend)\n%%EndComments\n/size .0180 def\n";
    // The shift binds before the comparison: lines are added until they hold at least 10,485,760
    // bytes. Every eighth line, from the first, is a move: i = 0 gives "0 36000 m" and i = 9 gives
    // "333 35991 l".
    for (size_t written = 0, i = 0; written < 10u << 20; ++i) {
      const std::string line = std::to_string((i * 37) % 30000) + " " + std::to_string(36000 - i % 16000) +
                               (i % 8 == 0 ? " m\n" : " l\n");
      out << line;
      written += line.size();
    }
    // Supplies the font list that the header put off with (atend).
    out << "showpage\n%%Trailer\n%%DocumentFonts: Times-Roman\n%%+ NimbusSans-Bold\n%%EOF\n";
  }
  ~BigEps() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor; the spool
    // file goes with the folder.
    fs::remove_all(folder, ec);
  }
};

void BM_PrintJobBuild10MB(benchmark::State& state) {
  BigEps big;
  FontconfigFonts fonts;
  Quiet modal;
  size_t job_size = 0;
  for (auto _ : state) {
    const Result<int> opened = OpenRegularFile(big.eps);
    if (!opened) return state.SkipWithError(opened.reason().c_str());
    const Fd in(*opened);
    const auto size = static_cast<int64_t>(fs::file_size(big.eps));
    // A new scanner each round, since it gathers its result across the Feed calls.
    EpsJobScanner scanner;
    std::string buf(1 << 20, '\0');
    // Moves on by what was really read, so short reads are fine, and a read of nothing ends the
    // benchmark instead of looping forever.
    for (int64_t at = 0; at < size;) {
      const ssize_t got = ReadBytesAt(in.get(), buf.data(), buf.size(), at);
      if (got <= 0) return state.SkipWithError("cannot read the EPS file");
      scanner.Feed(std::string_view(buf.data(), static_cast<size_t>(got)));
      at += got;
    }
    std::vector<std::string> names;
    FindSoftwareFontsInFile(in.get(), size, big.eps, names);
    const std::string font_text = FontTextFor(names, fonts, modal);
    if (font_text.empty()) return state.SkipWithError("NimbusSans-Bold is not installed as a PFB");
    // O_TRUNC empties the spool file of the round before, so job_size is that of one job.
    const Fd out(::open(big.spool.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!out.ok() || !WriteEpsJob(in.get(), size, scanner.Result(), font_text, out.get()))
      return state.SkipWithError("cannot write the spool file");
    job_size = fs::file_size(big.spool);
  }
  // Counts the EPS bytes, not the larger job with its font, to match the figure for cp.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(big.eps)));
  state.counters["job_MB"] = static_cast<double>(job_size) / (1 << 20);
}
BENCHMARK(BM_PrintJobBuild10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Cp10MB(benchmark::State& state) {
  BigEps big;
  for (auto _ : state)
    if (!Spawn({"cp", big.eps.string(), big.spool.string()})) return state.SkipWithError("cp failed");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(big.eps)));
}
BENCHMARK(BM_Cp10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tarmek
