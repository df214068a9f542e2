// A whole conversion run of 1, 10 and 100 SCORE files with the SCORLAS stand-in (no delay per file),
// through the real console driver, in real time, without repair. The counter fixed_pauses_ms is the sum
// of the waits the dialogue must take whatever SCORLAS does: 500 after the start, 1300 in the keystroke
// script, at least one poll of 500, and 1000 in the finish; the driver adds its own 200 at the start.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "conversion/batch_run.h"
#include "conversion/run_test_support.h"
#include "conversion/scorlas_dialogue.h"
#include "conversion/pty_console.h"

namespace tarmek {
namespace {

namespace fs = std::filesystem;

int ScriptPauses() {
  int sum = 0;
  for (const auto& step : KeystrokeScript(OptionValues{})) sum += step.pause_ms;
  return sum;
}

void BM_ConversionRun(benchmark::State& st) {
  const int files = static_cast<int>(st.range(0));
  testing::PrivateTemp tmp;
  fs::path job = tmp.MakeFolder("job");
  fs::path score = tmp.MakeFolder("score");
  fs::path eps = tmp.MakeFolder("eps");
  RunRequest request;
  request.job_folder = job;
  request.options = testing::WithoutRepairs();
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "PIECE%03d.MUS", i);
    testing::WriteScoreFile(job / name, std::string(100 + i, 'x'));
  }
  fs::copy_file(TARMEK_SCORLAS_SIM, score / "SCORLAS.EXE");
  testing::WriteText(score / "pref.scr", "prefs");
  ProgramState state;
  state.scorlas_path = (score / "SCORLAS.EXE").string();
  state.scorlas_version = 3;
  state.eps_folder = eps.string();
  ::setenv("SCORLAS_SIM_SCENARIO", "many", 1);

  testing::EventLog log;
  testing::RecordingHost host(log);
  ScriptedModal modal;
  RealClock clock;
  PtyConsole console(modal, clock);
  RunServices services{console, clock, modal, host, {}};
  for (auto _ : st) {
    modal.messages.clear();
    if (BatchRun(request, state, services).Run() != RunResult::kDelivered || modal.messages.size() != 1) {
      st.SkipWithError("the run did not deliver");
      break;
    }
  }
  ::unsetenv("SCORLAS_SIM_SCENARIO");
  st.counters["files"] = files;
  st.counters["fixed_pauses_ms"] = kStartWaitMs + ScriptPauses() + kPollMs + 1000;
}

BENCHMARK(BM_ConversionRun)->Arg(1)->Arg(10)->Arg(100)->Iterations(3)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tarmek
