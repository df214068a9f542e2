// A later start of the real program hands its file or folder to the running window over the local
// socket beside the settings file, and ends: two processes, the first being the main window of this
// test (offscreen), the second the built tarmek32.

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/InstanceChannel.h"
#include "app/Main.h"
#include "app/Program.h"
#include "settings/settings_file.h"
#include "testing/QtTestApp.h"
#include "testing/test_kit.h"

namespace tarmek {
namespace {

namespace fs = std::filesystem;

// Starts the built program with `args` in the folder `cwd`, and runs this process's event loop (which
// serves the socket) until it ends; its exit status, or -1 when it was still running after 20 s.
int StartAgain(const std::vector<std::string>& args, const fs::path& cwd) {
  std::vector<std::string> argv{std::string(TARMEK_BINARY_DIR) + "/tarmek32"};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = testing::StartProgram(argv, {.cwd = cwd, .env = {{"QT_QPA_PLATFORM", "offscreen"}}});
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 20000) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

TEST(LaterStart, HandsItsFileOrFolderToTheRunningWindow) {
  if (!fs::exists(std::string(TARMEK_BINARY_DIR) + "/tarmek32")) GTEST_SKIP() << "needs the built tarmek32";
  const testing::TempFolder tmp("tarmek-later-start");
  const fs::path scorlas = tmp.root / "SCORLAS.EXE";
  std::ofstream(scorlas) << "MZ";
  const fs::path eps = tmp.MakeFolder("edition eps");
  fs::copy_file(fs::path(TARMEK_TESTDATA_DIR) / "fonts" / "SONATA.EPS", eps / "SONATA.EPS");
  fs::copy_file(fs::path(TARMEK_TESTDATA_DIR) / "fonts" / "SONATA.EPS", eps / "TRIO.EPS");
  const fs::path score = fs::path(TARMEK_TESTDATA_DIR) / "cli" / "score";
  ProgramState stored;
  stored.scorlas_path = scorlas.string();
  fs::create_directories(SettingsPath().parent_path());
  std::ofstream(SettingsPath(), std::ios::binary) << EncodeSettings(stored, tmp.root.string(), false, OptionValues{}, {});

  Program program;
  ASSERT_TRUE(program.Started());
  TMainForm* main = program.MainForm();
  main->show();
  main->FormActivate();
  ASSERT_TRUE(main->State().startup_done);
  ASSERT_TRUE(fs::exists(InstanceSocketPath()));

  struct Case {
    const char* name;
    std::vector<std::string> args;
    fs::path cwd;
    fs::path folder;      // the window's folder afterwards
    int filter;           // 0 SCORE, 1 EPS
    const char* current;  // the file selected, or nullptr
  };
  const std::vector<Case> cases = {
      // Relative to the later start's own folder, not the running program's.
      {"an EPS file by a relative path", {"edition eps/TRIO.EPS"}, tmp.root, eps, 1, "TRIO.EPS"},
      // A folder keeps the filter, as at a first start.
      {"a folder", {score.string()}, eps, score, 1, nullptr},
      {"nothing: the window only comes to the front", {}, eps, score, 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StartAgain(c.args, c.cwd), 0) << "the later start ends at once, without a box";
    QElapsedTimer timer;
    timer.start();
    while (main->JobFolder() != c.folder && timer.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    QApplication::processEvents();
    EXPECT_EQ(main->JobFolder(), c.folder);
    EXPECT_EQ(main->FilterComboBox1->currentIndex(), c.filter);
    if (c.current) {
      ASSERT_NE(main->FileListBox1->currentItem(), nullptr);
      EXPECT_EQ(main->FileListBox1->currentItem()->text().toStdString(), c.current);
      EXPECT_EQ(main->FileListBox1->selectedItems().size(), 1);
    }
    EXPECT_TRUE(main->isVisible());
  }
}

// A start that finds nobody on the socket (none listens, or the file there is left from a program
// that ended) is not taken: it goes on to the settings lock.
TEST(LaterStart, NobodyListeningIsNotAHandOver) {
  const testing::TempFolder tmp("tarmek-later-start");
  const fs::path socket = tmp.root / "tarmek32.socket";
  EXPECT_FALSE(HandOverToRunningProgram(fs::path("/tmp"), socket, 1000));
  {
    InstanceServer server;
    ASSERT_TRUE(server.Listen([](const std::optional<fs::path>&) {}, socket));
  }
  std::ofstream(socket) << "";  // a plain file where the socket was
  EXPECT_FALSE(HandOverToRunningProgram(std::nullopt, socket, 1000));
  // The next program to hold the lock listens there again.
  InstanceServer server;
  EXPECT_TRUE(server.Listen([](const std::optional<fs::path>&) {}, socket));
}

}  // namespace
}  // namespace tarmek
