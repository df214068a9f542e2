// The main window's file list over a folder of N SCORE files and N EPS files (N = 10,000 and 100,000):
//   BM_StartToCompleteList/N/elsewhere: a fresh process from its start until the window is shown with
//     the complete list of its stored folder (settings kept from an earlier run: a SCORLAS, that folder,
//     the SCORE filter; the start work runs at the window's first activation), started in that folder
//     (elsewhere = 0) or in an empty one (1), beside a fresh process that shows a minimal Qt window and
//     then lists and checks the same folder (bench_file_list's work); the counter `ratio` is the first
//     over the second (medians of pairs).
//   BM_FilterSwitch/N: the filter box switched from SCORE files to EPS files and back in a shown window
//     over a folder holding both, each switch the list made anew, a check of every file and a repaint of
//     the count.
// Run it under the display the figures are for (xvfb-run, or a desktop); with QT_QPA_PLATFORM=offscreen
// no repaint waits for a display.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/Main.h"
#include "settings/settings_codec.h"
#include "bench/bench_support.h"
#include "workspace/file_list.h"
#include "platform/scripted_modal.h"

namespace fs = std::filesystem;
using namespace tarmek;

namespace {

char* g_self = nullptr;

// N SCORE files and N SCORE EPS files, one in ten of each not SCORE's.
// With $TARMEK_BENCH_WINDOW_DIR the folders are made there once and kept (for a profile of one child).
const char* KeptFolders() { return std::getenv("TARMEK_BENCH_WINDOW_DIR"); }

fs::path MakeFolder(int n) {
  const fs::path dir = KeptFolders() ? fs::path(KeptFolders()) / ("bench-window-" + std::to_string(n))
                                     : fs::temp_directory_path() /
                                           ("bench-window-" + std::to_string(::getpid()) + "-" + std::to_string(n));
  if (KeptFolders() && fs::exists(dir / "TEST000000.EPS")) return dir;
  fs::create_directories(dir);
  const std::string trailer("\x00\x00\xA0\x40\x00\x3C\x1C\xC6", 8);
  const std::string body(2048, 'S');
  for (int i = 0; i < n; ++i) {
    char name[32];
    const bool foreign = i % 10 == 9;
    std::snprintf(name, sizeof name, i % 2 ? "piece%06d.PAG" : "piece%06d.mus", i);
    std::ofstream(dir / name, std::ios::binary) << body << (foreign ? std::string(8, 'x') : trailer);
    std::snprintf(name, sizeof name, "TEST%06d.EPS", i);
    std::ofstream(dir / name, std::ios::binary)
        << "%!PS-Adobe-2.0 EPSF-2.0\r\n%%Creator: " << (foreign ? "dvips" : "SCORE") << "\r\n" << body;
  }
  return dir;
}

std::map<int, fs::path>& Folders() {
  static std::map<int, fs::path> folders;
  return folders;
}

const fs::path& Folder(int n) {
  fs::path& dir = Folders()[n];
  if (dir.empty()) dir = MakeFolder(n);
  return dir;
}

// A configuration folder whose settings name `job_folder`, the SCORE filter and a SCORLAS (an empty
// file: the start only recognises its name), as a run of the program leaves them.
fs::path MakeConfig(const fs::path& job_folder, const std::string& tag) {
  const fs::path config = job_folder.parent_path() / (job_folder.filename().string() + "-config-" + tag);
  fs::create_directories(config / "tarmek32");
  fs::permissions(config / "tarmek32", fs::perms::owner_all);
  const fs::path scorlas = config / "SCORLAS.EXE";
  std::ofstream(scorlas, std::ios::binary).flush();
  ProgramState state;
  state.scorlas_path = scorlas.string();
  std::ofstream(config / "tarmek32" / "tarmek32.dat", std::ios::binary)
      << EncodeSettings(state, job_folder.string(), false, OptionValues{}, FontSubstitutions{});
  return config;
}

void Settle(QWidget& w) {
  w.show();
  for (int i = 0; i < 20 && !w.isVisible(); ++i) QApplication::processEvents();
  QApplication::processEvents();
}

// The children: each started afresh, ends when its window is shown with its work done; the folder to
// list is $TARMEK_BENCH_FOLDER.
int MainWindowChild(int argc, char** argv) {
  QApplication app(argc, argv);
  ScriptedModal modal;
  TMainForm form(modal);
  if (!form.Constructed()) return 2;
  form.show();
  form.activateWindow();
  // The start work (the stored settings) comes at the first activation; the list is complete when it
  // is done and the list shows the stored folder.
  const fs::path folder = std::getenv("TARMEK_BENCH_FOLDER");
  auto* list = form.findChild<QListWidget*>("FileListBox1");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!(form.State().startup_done && form.JobFolder() == folder && list->count() > 1)) {
    if (std::chrono::steady_clock::now() > deadline) return 3;
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  QApplication::processEvents();
  return 0;
}

int MinimalChild(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(480, 320);
  Settle(window);
  const fs::path folder = std::getenv("TARMEK_BENCH_FOLDER");
  FileListEntries list;
  list.names = ListFolder(folder, kScoreMask);
  FilterFileList(list, folder, [](const std::string&) {});
  return list.names.empty() ? 1 : 0;
}

// The child's wall time, or nothing when it failed (its exit status said so, or it did not exit).
std::optional<double> RunChild(const char* mode, const fs::path& folder, const fs::path& start_in,
                               const fs::path& config) {
  const testing::Launch launch{
      .cwd = start_in,
      .env = {{"TARMEK_BENCH_CHILD", mode}, {"TARMEK_BENCH_FOLDER", folder.string()}, {"XDG_CONFIG_HOME", config.string()}}};
  const auto start = std::chrono::steady_clock::now();
  const int status = testing::WaitForChild(testing::StartProgram({g_self}, launch));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s child: status %d\n", mode, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return std::nullopt;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

using tarmek::bench::Median;

void BM_StartToCompleteList(benchmark::State& state) {
  const fs::path& folder = Folder(static_cast<int>(state.range(0)));
  const bool elsewhere = state.range(1) != 0;
  const fs::path config = MakeConfig(folder, elsewhere ? "elsewhere" : "here");
  const fs::path start_in = elsewhere ? config / "start" : folder;
  fs::create_directories(start_in);
  std::vector<double> ratios, window, minimal;
  for (auto _ : state) {
    const auto w = RunChild("window", folder, start_in, config);
    const auto m = RunChild("minimal", folder, start_in, config);
    if (!w || !m) {
      state.SkipWithError(w ? "the minimal child failed" : "the window child failed");
      return;
    }
    state.SetIterationTime(*w);
    window.push_back(*w);
    minimal.push_back(*m);
    ratios.push_back(*w / *m);
  }
  state.counters["window_s"] = Median(window);
  state.counters["minimal_and_check_s"] = Median(minimal);
  state.counters["ratio"] = Median(ratios);
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
}
BENCHMARK(BM_StartToCompleteList)
    ->ArgNames({"files", "elsewhere"})
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);

void BM_FilterSwitch(benchmark::State& state) {
  int argc = 1;
  static QApplication* app = new QApplication(argc, &g_self);
  (void)app;
  const fs::path& folder = Folder(static_cast<int>(state.range(0)));
  const fs::path config = folder.parent_path() / (folder.filename().string() + "-config-switch");
  fs::create_directories(config);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ScriptedModal modal;
  TMainForm form(modal);
  form.State().startup_done = true;
  form.SetJobFolder(folder);
  Settle(form);
  QComboBox* filter = form.findChild<QComboBox*>("FilterComboBox1");
  // One round before the timed ones: the first reading of the EPS files may come from the disk.
  for (int i = 0; i < 2; ++i) {
    filter->setCurrentIndex(filter->currentIndex() == 0 ? 1 : 0);
    QApplication::processEvents();
  }
  int entries = 0;
  for (auto _ : state) {
    filter->setCurrentIndex(filter->currentIndex() == 0 ? 1 : 0);
    QApplication::processEvents();
    entries = form.findChild<QListWidget*>("FileListBox1")->count();
  }
  state.counters["entries"] = entries;
}
BENCHMARK(BM_FilterSwitch)->ArgName("files")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  // The children start in the listed folder: the program is started by its full path.
  static const std::string self = fs::canonical("/proc/self/exe").string();
  g_self = const_cast<char*>(self.c_str());
  if (const char* child = std::getenv("TARMEK_BENCH_CHILD")) {
    const std::string mode = child;
    return mode == "window" ? MainWindowChild(argc, argv) : MinimalChild(argc, argv);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  if (KeptFolders()) return 0;
  for (const auto& [n, folder] : Folders()) {
    for (const char* tag : {"-config-here", "-config-elsewhere", "-config-switch"})
      fs::remove_all(folder.parent_path() / (folder.filename().string() + tag), ec);
    fs::remove_all(folder, ec);
  }
  return 0;
}
