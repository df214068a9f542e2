// Ghostscript's work as the program does it, beside Ghostscript alone:
//
// - the page window: from "Show page" to the page drawn (the picture and the measure in their two
//   Ghostscript children, the picture decoded and painted) for a page of 75 KB (PageWindowClickToDrawn),
//   against one `gs` drawing the same page to the same size and resolution (GsAloneDrawsThePage);
// - `tarmek32-cli check` over the corpus on every core (CheckCorpus), against a serial shell loop of
//   `gs -sDEVICE=bbox` over the same files (GsBboxSerialLoop) and that loop run with xargs -P on every
//   core (GsBboxXargsAllCores);
// - `tarmek32-cli pdf` over the corpus (PdfCorpus) against a serial `ps2pdf -dEPSCrop` loop
//   (Ps2pdfSerialLoop);
// - `tarmek32-cli thumbnail` of one page (ThumbnailOfOnePage) against gs alone drawing it at that size
//   (GsAloneDrawsTheThumbnail).
//
// The corpus (1,000 files of 75 KB) is made by ../shared/bench/score_eps_corpus.py (TARMEK_CORPUS_SCRIPT)
// under $TARMEK_BENCH_DIR (else $TMPDIR, else /tmp); $TARMEK_BENCH_FILES sets how many files.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/Page.h"
#include "fonts_output/eps_ghostscript.h"
#include "bench/bench_corpus.h"
#include "platform/child_process.h"

namespace {
namespace fs = std::filesystem;

using tarmek::bench::Corpus;
using tarmek::bench::CorpusCommand;

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

void PageWindowClickToDrawn(benchmark::State& state) {
  App();
  const fs::path file = Corpus() / "TEST0001.EPS";
  if (!fs::exists(file)) return state.SkipWithError("no corpus");
  for (auto _ : state) {
    tarmek::TPageForm page;  // nothing kept from the round before
    QEventLoop idle;          // waits as the program's own loop waits, without spinning
    QObject::connect(&page, &tarmek::TPageForm::PageShown, &idle, &QEventLoop::quit);
    page.ShowFile(file);
    if (page.Drawing()) idle.exec();
    if (page.Current().image.isNull()) return state.SkipWithError("the page window drew no page");
    benchmark::DoNotOptimize(page.grab());  // painted
  }
}

void GsAloneDrawsThePage(benchmark::State& state) {
  App();
  const fs::path file = Corpus() / "TEST0001.EPS";
  if (!fs::exists(file)) return state.SkipWithError("no corpus");
  tarmek::TPageForm page;  // the size and resolution the window draws at
  page.ShowFile(file);
  while (page.Drawing()) QApplication::processEvents(QEventLoop::AllEvents, 1);
  const tarmek::PsBox area = page.Current().area;
  const std::vector<std::string> args = {tarmek::GhostscriptProgram(), "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                         "-sDEVICE=ppmraw", "-r" + std::to_string(page.Current().dpi),
                                         "-dDEVICEWIDTHPOINTS=" + std::to_string(area.Width()),
                                         "-dDEVICEHEIGHTPOINTS=" + std::to_string(area.Height()),
                                         "-dFIXEDMEDIA", "-dTextAlphaBits=4", "-sOutputFile=-", "-c",
                                         "<< /Install { " + std::to_string(-area.left) + " " +
                                             std::to_string(-area.bottom) + " translate } >> setpagedevice",
                                         "-f", file.string()};
  for (auto _ : state) {
    const auto ran = tarmek::RunChild(args, {}, {});
    if (!ran.Succeeded() || ran.out.empty()) return state.SkipWithError("gs failed to draw the page");
    benchmark::DoNotOptimize(ran.out.size());
  }
}

void Command(benchmark::State& state, const std::string& script) { CorpusCommand(state, script); }

const std::string kGsBbox = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox";
const std::string kOut = "rm -rf ../pdf-out && mkdir ../pdf-out && ";

void CheckCorpus(benchmark::State& s) { Command(s, "'" TARMEK_CLI "' check . >/dev/null; [ $? -le 1 ]"); }
void GsBboxSerialLoop(benchmark::State& s) {
  Command(s, "for f in *.EPS; do " + kGsBbox + " \"$f\" 2>>../bbox-serial.txt; done");
}
void GsBboxXargsAllCores(benchmark::State& s) {
  Command(s, "ls *.EPS | xargs -P " + std::to_string(std::thread::hardware_concurrency()) + " -n 1 " + kGsBbox +
                 " 2>../bbox-xargs.txt");
}
void PdfCorpus(benchmark::State& s) { Command(s, kOut + "'" TARMEK_CLI "' pdf --allow-substitutes --out ../pdf-out . >/dev/null 2>&1"); }
void Ps2pdfSerialLoop(benchmark::State& s) {
  Command(s, kOut + "for f in *.EPS; do ps2pdf -dEPSCrop \"$f\" \"../pdf-out/${f%.EPS}.pdf\"; done");
}

// `tarmek32-cli thumbnail -s 256` of one page against gs alone drawing it at that size (its box, -r
// for 256 pixels on the longer side, the same device and smoothing).
void ThumbnailOfOnePage(benchmark::State& s) {
  Command(s, "'" TARMEK_CLI "' thumbnail -s 256 TEST0001.EPS ../thumbnail.png");
}
void GsAloneDrawsTheThumbnail(benchmark::State& s) {
  std::string head(4096, '\0');
  if (std::FILE* f = std::fopen((Corpus() / "TEST0001.EPS").c_str(), "rb")) {
    head.resize(std::fread(head.data(), 1, head.size(), f));
    std::fclose(f);
  }
  double l = 0, b = 0, r = 0, t = 0;
  const size_t at = head.find("%%BoundingBox:");
  if (at == std::string::npos || std::sscanf(head.c_str() + at, "%%%%BoundingBox: %lf %lf %lf %lf", &l, &b, &r, &t) != 4)
    return s.SkipWithError("no corpus");
  const double dpi = 256 * 72.0 / std::max(r - l, t - b);
  Command(s, "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -dEPSCrop -r" + std::to_string(dpi) +
                 " -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -sOutputFile=../gs-thumbnail.png TEST0001.EPS");
}

// The work is in child processes: their time is the wall time (CPU time of this process would take
// hundreds of rounds to reach the minimum).
BENCHMARK(PageWindowClickToDrawn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(GsAloneDrawsThePage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(ThumbnailOfOnePage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(GsAloneDrawsTheThumbnail)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(CheckCorpus)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(GsBboxSerialLoop)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(GsBboxXargsAllCores)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(PdfCorpus)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(Ps2pdfSerialLoop)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
