// The main window's file list over a folder of 10,000 SCORE files and one of 10,000 EPS files:
//   BM_StartToCompleteList: a fresh process from its start until the window is shown with the complete
//     list, beside a fresh process that shows a minimal Qt window and then lists and checks the same
//     folder (bench_file_list's work); the counter `ratio` is the first over the second (medians).
//   BM_FilterSwitch: the filter box switched from SCORE files to EPS files and back in a shown window
//     over a folder holding both, each switch a re-read, a check of every file and a repaint of the count.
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
#include <optional>
#include <string>
#include <vector>

#include "app/Main.h"
#include "bench/bench_support.h"
#include "workspace/file_list.h"
#include "platform/scripted_modal.h"

namespace fs = std::filesystem;
using namespace tarmek;

namespace {

char* g_self = nullptr;

// 10,000 SCORE files and 10,000 SCORE EPS files, one in ten of each not SCORE's.
fs::path MakeFolder() {
  const fs::path dir = fs::temp_directory_path() / ("bench-window-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string trailer("\x00\x00\xA0\x40\x00\x3C\x1C\xC6", 8);
  const std::string body(2048, 'S');
  for (int i = 0; i < 10000; ++i) {
    char name[32];
    const bool foreign = i % 10 == 9;
    std::snprintf(name, sizeof name, i % 2 ? "piece%05d.PAG" : "piece%05d.mus", i);
    std::ofstream(dir / name, std::ios::binary) << body << (foreign ? std::string(8, 'x') : trailer);
    std::snprintf(name, sizeof name, "TEST%05d.EPS", i);
    std::ofstream(dir / name, std::ios::binary)
        << "%!PS-Adobe-2.0 EPSF-2.0\r\n%%Creator: " << (foreign ? "dvips" : "SCORE") << "\r\n" << body;
  }
  return dir;
}

const fs::path& Folder() {
  static const fs::path dir = MakeFolder();
  return dir;
}

void Settle(QWidget& w) {
  w.show();
  for (int i = 0; i < 20 && !w.isVisible(); ++i) QApplication::processEvents();
  QApplication::processEvents();
}

// The children: each started afresh, in the folder, ends when its window is shown with its work done.
int MainWindowChild(int argc, char** argv) {
  QApplication app(argc, argv);
  ScriptedModal modal;
  TMainForm form(modal);  // lists and checks the current folder, with the SCORE filter
  form.State().startup_done = true;
  Settle(form);
  return form.findChild<QListWidget*>("FileListBox1")->count() > 0 ? 0 : 1;
}

int MinimalChild(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(480, 320);
  Settle(window);
  FileListEntries list;
  list.names = ListFolder(fs::current_path(), kScoreMask);
  FilterFileList(list, fs::current_path(), [](const std::string&) {});
  return list.names.empty() ? 1 : 0;
}

// The child's wall time, or nothing when it failed (its exit status said so, or it did not exit).
std::optional<double> RunChild(const char* mode, const fs::path& config) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("TARMEK_BENCH_CHILD", mode, 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    if (::chdir(Folder().c_str()) != 0) ::_exit(126);
    ::execl(g_self, g_self, nullptr);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

using tarmek::bench::Median;

void BM_StartToCompleteList(benchmark::State& state) {
  const fs::path config = Folder().parent_path() / (Folder().filename().string() + "-config");
  fs::create_directories(config);
  std::vector<double> window, minimal;
  for (auto _ : state) {
    const auto w = RunChild("window", config);
    const auto m = RunChild("minimal", config);
    if (!w || !m) {
      state.SkipWithError(w ? "the minimal child failed" : "the window child failed");
      return;
    }
    state.SetIterationTime(*w);
    window.push_back(*w);
    minimal.push_back(*m);
  }
  state.counters["window_s"] = Median(window);
  state.counters["minimal_and_check_s"] = Median(minimal);
  state.counters["ratio"] = Median(window) / Median(minimal);
}
BENCHMARK(BM_StartToCompleteList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

void BM_FilterSwitch(benchmark::State& state) {
  int argc = 1;
  static QApplication* app = new QApplication(argc, &g_self);
  (void)app;
  const fs::path config = Folder().parent_path() / (Folder().filename().string() + "-config-switch");
  fs::create_directories(config);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ScriptedModal modal;
  TMainForm form(modal);
  form.State().startup_done = true;
  form.SetJobFolder(Folder());
  Settle(form);
  QComboBox* filter = form.findChild<QComboBox*>("FilterComboBox1");
  int entries = 0;
  for (auto _ : state) {
    filter->setCurrentIndex(filter->currentIndex() == 0 ? 1 : 0);
    QApplication::processEvents();
    entries = form.findChild<QListWidget*>("FileListBox1")->count();
  }
  state.counters["entries"] = entries;
}
BENCHMARK(BM_FilterSwitch)->Unit(benchmark::kMillisecond)->Iterations(10);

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
  fs::remove_all(Folder(), ec);
  return 0;
}
