// A second copy of the real program that cannot reach the first one (its socket is gone) is refused by
// the settings lock with a message box and ends before any window of its own shows; the first copy and
// its settings file are left alone. (A second copy that reaches the first hands its file over instead:
// app/InstanceChannel_test.cpp.)
//
// The first copy runs on Qt's offscreen platform. The second runs in a private X server (Xvfb), so its
// box can be found and answered with xdotool; without those tools the test is skipped.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "settings/settings_file.h"
#include "testing/test_kit.h"

namespace tarmek {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool OnPath(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// True when process `pid` holds a flock on `file`, read from /proc/locks without touching the lock.
bool LockedBy(pid_t pid, const fs::path& file) {
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return false;
  std::ifstream locks("/proc/locks");
  std::string line;
  const std::string inode = ":" + std::to_string(st.st_ino);
  while (std::getline(locks, line)) {
    std::istringstream in(line);
    std::string n, kind, mode, access, owner, device;
    in >> n >> kind >> mode >> access >> owner >> device;
    if (kind == "FLOCK" && owner == std::to_string(pid) && device.size() > inode.size() &&
        device.compare(device.size() - inode.size(), inode.size(), inode) == 0)
      return true;
  }
  return false;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  return testing::StartProgram(argv, {.env = {env.begin(), env.end()}});
}

// Exit status of `pid` if it ends within `timeout`, else -1.
int WaitFor(pid_t pid, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::this_thread::sleep_for(50ms);
  }
  return -1;
}

// The children a test started, ended on every way out of it (a failed assertion's too): one left running
// would outlive the test and keep the test runner waiting on the output it holds open. Only a child
// that has not been waited for yet is ended.
struct EndedAtExit {
  std::vector<pid_t> children;
  ~EndedAtExit() {
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      if (*it <= 0 || ::waitpid(*it, nullptr, WNOHANG) != 0) continue;
      ::kill(*it, SIGKILL);
      ::waitpid(*it, nullptr, 0);
    }
  }
};

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The visible windows of `pid` on `display`, polled until there is one or `timeout` passes.
std::vector<std::string> WindowsOf(pid_t pid, const std::string& display, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Named windows only: the search also reports the root window for a pid.
    std::string ids = Shell("DISPLAY=" + display + " xdotool search --onlyvisible --pid " + std::to_string(pid) +
                            " --name '.+' 2>/dev/null");
    std::vector<std::string> out;
    size_t start = 0;
    while (start < ids.size()) {
      size_t nl = ids.find('\n', start);
      if (nl == std::string::npos) nl = ids.size();
      if (nl > start) out.push_back(ids.substr(start, nl - start));
      start = nl + 1;
    }
    if (!out.empty() || std::chrono::steady_clock::now() >= end) return out;
    std::this_thread::sleep_for(100ms);
  }
}

TEST(SingleInstance, SecondCopyIsRefusedBeforeAnyWindow) {
  const std::string program = std::string(TARMEK_BINARY_DIR) + "/tarmek32";
  if (!fs::exists(program) || !OnPath("Xvfb") || !OnPath("xdotool"))
    GTEST_SKIP() << "needs the built tarmek32, Xvfb and xdotool";

  const testing::TempFolder tmp("tarmek-instance");
  const fs::path dir = tmp.root;
  const fs::path config = dir / "config";
  const fs::path settings = config / "tarmek32" / "tarmek32.dat";
  const fs::path scorlas = dir / "SCORLAS.EXE";
  fs::create_directories(settings.parent_path());
  std::ofstream(scorlas) << "MZ";

  const std::string display = ":" + std::to_string(70 + ::getpid() % 100);
  EndedAtExit started;
  pid_t xvfb = Spawn({"/usr/bin/Xvfb", display, "-nolisten", "tcp", "-screen", "0", "1024x768x24"}, {});
  started.children.push_back(xvfb);
  const fs::path socket = "/tmp/.X11-unix/X" + display.substr(1);
  for (int i = 0; i < 100 && !fs::exists(socket); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(socket)) << "Xvfb did not start";

  // With stored settings the first copy goes straight to its main window; without any, its own lock
  // step creates the file empty and it waits at the SCORLAS question. Both refuse a second copy.
  ProgramState state;
  state.scorlas_path = scorlas.string();
  const std::string stored = EncodeSettings(state, dir.string(), false, OptionValues{}, {});
  for (bool with_settings : {true, false}) {
    SCOPED_TRACE(with_settings ? "stored settings" : "no settings file yet");
    fs::remove(settings);
    if (with_settings) std::ofstream(settings, std::ios::binary) << stored;
    const std::map<std::string, std::string> common{{"XDG_CONFIG_HOME", config.string()}};
    auto env = common;
    env["QT_QPA_PLATFORM"] = "offscreen";
    pid_t first = Spawn({program}, env);
    started.children.push_back(first);
    // Construction done and the lock taken (a loaded machine may take a while to start Qt).
    for (int i = 0; i < 400 && !LockedBy(first, settings); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(LockedBy(first, settings)) << "the first copy never took the lock";
    // The first copy cannot be reached: its socket is removed (as a cleaner of old files may do).
    const fs::path socket = settings.parent_path() / "tarmek32.socket";
    for (int i = 0; i < 400 && !fs::exists(socket); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(socket)) << "the first copy does not listen for later starts";
    fs::remove(socket);
    ASSERT_EQ(WaitFor(first, 0ms), -1) << "the first copy ended";
    const std::string before = testing::ReadText(settings);

    env = common;
    env["QT_QPA_PLATFORM"] = "xcb";
    env["DISPLAY"] = display;
    pid_t second = Spawn({program}, env);
    started.children.push_back(second);
    std::vector<std::string> windows = WindowsOf(second, display, 10s);
    ASSERT_EQ(windows.size(), 1u) << "the second copy shows only its message box";
    EXPECT_EQ(Shell("DISPLAY=" + display + " xdotool getwindowname " + windows[0]), "Tarmek32");
    const std::string geometry = Shell("DISPLAY=" + display + " xdotool getwindowgeometry " + windows[0]);
    EXPECT_NE(geometry.find("Geometry"), std::string::npos);
    EXPECT_EQ(geometry.find("478x360"), std::string::npos) << "not the main window: " << geometry;
    EXPECT_EQ(WaitFor(second, 0ms), -1) << "the box waits for its OK";
    // Answer the box; on a loaded machine the focus may come late, so the key is sent again until the
    // box has taken it.
    int status = -1;
    for (int i = 0; i < 10 && status == -1; ++i) {
      Shell("DISPLAY=" + display + " xdotool windowfocus " + windows[0]);
      std::this_thread::sleep_for(300ms);
      Shell("DISPLAY=" + display + " xdotool key Return");
      status = WaitFor(second, 1s);
    }
    EXPECT_EQ(status, 1) << "the second copy ends after the box";
    if (WaitFor(second, 0ms) == -1) ::kill(second, SIGKILL);

    EXPECT_EQ(WaitFor(first, 0ms), -1) << "the first copy keeps running";
    EXPECT_EQ(testing::ReadText(settings), before);
    ::kill(first, SIGKILL);
    WaitFor(first, 5s);
  }
  ::kill(xvfb, SIGTERM);
  WaitFor(xvfb, 5s);
}

}  // namespace
}  // namespace tarmek
