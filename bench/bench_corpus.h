#pragma once
// The corpus the Ghostscript and PDF benchmarks share: 1,000 SCORE EPS files of 75 KB ($TARMEK_BENCH_FILES
// sets how many) made once by ../shared/bench/score_eps_corpus.py (TARMEK_CORPUS_SCRIPT, a compile
// definition of each benchmark that includes this) under bench::BenchRoot(), and a shell command run in it.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_support.h"
#include "platform/child_process.h"

namespace tarmek::bench {

inline int CorpusFiles() {
  const char* v = std::getenv("TARMEK_BENCH_FILES");
  return v && *v ? std::atoi(v) : 1000;
}

inline bool Shell(const std::string& script) { return RunChild({"/bin/sh", "-c", script}, {}, {}).Succeeded(); }

// The corpus folder, made once.
inline const std::filesystem::path& Corpus() {
  static const std::filesystem::path folder = [] {
    const std::filesystem::path f = BenchRoot() / ("tarmek32-gs-corpus-" + std::to_string(CorpusFiles()));
    if (!std::filesystem::exists(f / "TEST0001.EPS"))
      Shell("python3 '" TARMEK_CORPUS_SCRIPT "' '" + f.string() + "' " + std::to_string(CorpusFiles()) +
            " 75000 1 >/dev/null");
    return f;
  }();
  return folder;
}

// Runs `script` in the corpus folder once per round; a failure ends the benchmark with an error.
inline void CorpusCommand(benchmark::State& state, const std::string& script) {
  if (!std::filesystem::exists(Corpus() / "TEST0001.EPS")) return state.SkipWithError("no corpus");
  const std::string scripted = "cd '" + Corpus().string() + "' && " + script;
  for (auto _ : state)
    if (!Shell(scripted)) return state.SkipWithError(("failed: " + script).c_str());
}

}  // namespace tarmek::bench
