// How long the main window's file list takes to read and filter a folder of 10,000 SCORE files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "workspace/file_list.h"

namespace fs = std::filesystem;
using namespace tarmek;

namespace {

// A folder of SCORE files, made once and removed at exit. One file in ten of each kind is not SCORE's.
class ScoreFolder {
 public:
  // The process id keeps parallel runs apart, and the suffix keeps the two folders of one run
  // apart, since both exist until exit.
  ScoreFolder(int count, bool eps) {
    dir_ = fs::temp_directory_path() / ("bench-file-list-" + std::to_string(::getpid()) + (eps ? "-eps" : "-mus"));
    fs::create_directories(dir_);
    // The length must be given: the first byte is zero, so a plain C string would end up empty.
    const std::string trailer("\x00\x00\xA0\x40\x00\x3C\x1C\xC6", 8);
    const std::string body(2048, 'S');
    for (int i = 0; i < count; ++i) {
      char name[32];
      // Numbers 9, 19, 29 and so on, so 1,000 of 10,000 files. These are odd, so in the folder
      // without EPS files they all end in .PAG.
      bool foreign = i % 10 == 9;
      if (eps) {
        std::snprintf(name, sizeof name, "TEST%04d.EPS", i);
        std::ofstream(dir_ / name, std::ios::binary)
            << "%!PS-Adobe-2.0 EPSF-2.0\r\n%%Creator: " << (foreign ? "dvips" : "SCORE") << "\r\n" << body;
      } else {
        std::snprintf(name, sizeof name, i % 2 ? "piece%05d.PAG" : "piece%05d.mus", i);
        std::ofstream(dir_ / name, std::ios::binary) << body << (foreign ? std::string(8, 'x') : trailer);
      }
    }
  }
  ~ScoreFolder() { fs::remove_all(dir_); }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

// Listing and filtering are both timed. The list is built anew each round, because its size after
// the filter call is what gets reported.
void Filter(benchmark::State& state, const fs::path& dir, std::string_view mask) {
  size_t kept = 0;
  for (auto _ : state) {
    FileListEntries list;
    list.names = ListFolder(dir, mask);
    list.selected.assign(list.names.size(), false);
    FileListFilterResult r = FilterFileList(list, dir, [](const std::string& s) { benchmark::DoNotOptimize(s); });
    kept = list.names.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["files_kept"] = static_cast<double>(kept);
  // This must equal the count both folders are built with, or the items per second come out wrong.
  state.SetItemsProcessed(state.iterations() * 10000);
}

void BM_FilterScoreFolder10k(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count; the files are written only once.
  static ScoreFolder folder(10000, false);
  Filter(state, folder.dir(), kScoreMask);
}
BENCHMARK(BM_FilterScoreFolder10k)->Unit(benchmark::kMillisecond);

void BM_FilterEpsFolder10k(benchmark::State& state) {
  static ScoreFolder folder(10000, true);
  Filter(state, folder.dir(), kEpsMask);
}
BENCHMARK(BM_FilterEpsFolder10k)->Unit(benchmark::kMillisecond);

}  // namespace
