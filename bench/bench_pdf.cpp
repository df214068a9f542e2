// The PDF commands side by side with what they save a user:
//
// - `tarmek32-cli pdf --book` over the corpus (BookOfTheCorpus) against `tarmek32-cli pdf` of the same
//   files on every core followed by `qpdf --empty --pages ... -- out.pdf` (PdfsThenQpdfMerge);
// - the PDFs of the corpus with each page measured in the same Ghostscript run (PdfsWithTheMeasure)
//   against the same PDFs without the measure (PdfsWithoutTheMeasure), on every core.
//
// The corpus (1,000 files of 75 KB) is made by ../shared/bench/score_eps_corpus.py (TARMEK_CORPUS_SCRIPT)
// under $TARMEK_BENCH_DIR (else $TMPDIR, else /tmp); $TARMEK_BENCH_FILES sets how many files. Its files
// name fonts no machine has installed: every command runs with the substitutes allowed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fonts_output/pdf_document.h"
#include "bench/bench_corpus.h"
#include "platform/child_process.h"
#include "platform/fontconfig_fonts.h"
#include "platform/worker_pool.h"
#include "workspace/file_list.h"

namespace {
namespace fs = std::filesystem;

using tarmek::bench::Corpus;
using tarmek::bench::CorpusCommand;

void Command(benchmark::State& state, const std::string& script) { CorpusCommand(state, script); }

const std::string kCli = "'" TARMEK_CLI "'";
const std::string kOut = "rm -rf ../pdf-book-out && mkdir ../pdf-book-out && ";

void BookOfTheCorpus(benchmark::State& s) {
  Command(s, kOut + kCli + " pdf --allow-substitutes --book ../pdf-book-out/book.pdf . >/dev/null 2>&1");
}
void PdfsThenQpdfMerge(benchmark::State& s) {
  Command(s, kOut + kCli + " pdf --allow-substitutes --out ../pdf-book-out . >/dev/null 2>&1 && "
                           "qpdf --empty --pages ../pdf-book-out/*.pdf -- ../pdf-book-out/merged.pdf");
}

// The PDFs of the corpus as `pdf` makes them, on every core, with or without the measure.
void Pdfs(benchmark::State& state, bool measure) {
  if (!fs::exists(Corpus() / "TEST0001.EPS")) return state.SkipWithError("no corpus");
  std::vector<fs::path> files;
  for (const std::string& name : tarmek::ListFolder(Corpus(), tarmek::kEpsMask)) files.push_back(Corpus() / name);
  const fs::path out = Corpus().parent_path() / "pdf-measure-out";
  fs::create_directories(out);
  tarmek::FontconfigFonts system_fonts;
  tarmek::ListedOnceFonts fonts(system_fonts);
  tarmek::SilentModal modal;
  tarmek::PdfOptions options;
  options.allow_substitutes = true;
  options.measure = measure;
  const tarmek::ChildLimits limits = tarmek::DefaultGhostscriptLimits();
  for (auto _ : state) {
    bool all = true;
    tarmek::RunInOrder(
        files.size(), 0,
        [&](size_t i) { all = tarmek::MakeEpsPdf(files[i], out, fonts, modal, limits, options).ok && all; },
        [](size_t) {});
    if (!all) return state.SkipWithError("a PDF was not made");
    state.PauseTiming();
    fs::remove_all(out);
    fs::create_directories(out);
    state.ResumeTiming();
  }
}
void PdfsWithTheMeasure(benchmark::State& s) { Pdfs(s, true); }
void PdfsWithoutTheMeasure(benchmark::State& s) { Pdfs(s, false); }

// The work is in child processes: their time is the wall time.
BENCHMARK(BookOfTheCorpus)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
BENCHMARK(PdfsThenQpdfMerge)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
BENCHMARK(PdfsWithTheMeasure)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
BENCHMARK(PdfsWithoutTheMeasure)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

}  // namespace
