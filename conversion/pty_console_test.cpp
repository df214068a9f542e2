#include "conversion/pty_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "testing/test_kit.h"
#include "platform/scripted_modal.h"

namespace tarmek {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::string>;

// Pads a text to the full screen width, so that comparing a whole row also proves that nothing
// else stands on it. The text may have at most 80 bytes: the subtraction is unsigned, and a longer
// one would wrap to a huge count.
std::string Row(const std::string& text) { return text + std::string(kConsoleColumns - text.size(), ' '); }

std::string Joined(const Rows& rows) {
  std::string all;
  // The line break after each row keeps a search from matching across two rows, so a text that the
  // terminal wraps is not found by it.
  for (const auto& r : rows) all += r + "\n";
  return all;
}

// Reads the screen until `done` holds or 10 s have passed; returns the last screen read.
Rows WaitForScreen(PtyConsole& console, const std::function<bool(const Rows&)>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  Rows rows;
  do {
    // ReadScreen appends, so without this the first rows would stay those of the first poll and a
    // later change would never be seen at its index.
    rows.clear();
    console.ReadScreen(rows);
    if (done(rows)) return rows;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  // Running out of time is no failure here; the caller's own checks on the returned rows have to
  // notice it.
  return rows;
}

Rows WaitForText(PtyConsole& console, const std::string& text) {
  return WaitForScreen(console, [&](const Rows& rows) { return Joined(rows).find(text) != std::string::npos; });
}

using testing::Children;
using testing::OpenDescriptors;
using testing::Processes;

// Whether a process of the group still runs (a zombie, waiting for whoever adopted it, does not).
bool ProcessGroupRunning(pid_t pgid) {
  for (const auto& p : Processes()) {
    // The process list gives the group as text, hence the conversion of the number before
    // comparing.
    if (p.pgrp == std::to_string(pgid) && p.state != 'Z') return true;
  }
  return false;
}

class ConsoleTest : public ::testing::Test {
 protected:
  // The console keeps references to the modal and the clock, so it is declared after them: members
  // are destroyed in reverse order, and its destructor still stops the session while both exist.
  ScriptedModal modal;
  FakeClock clock;
  PtyConsole console{modal, clock};
};

TEST_F(ConsoleTest, ScreenHoldsOutputAtItsRowAndColumnAppendedToTheList) {
  ASSERT_TRUE(console.StartConsoleSession(
      "/bin/sh -c \"printf 'top\\033[5;10Hmid\\033[25;75Hend\\303\\251'; sleep 100\""));
  // The only sleep is the fixed one before the window search; a program started directly does not
  // go through the polling wait for dosemu2.
  EXPECT_EQ(clock.sleeps, std::vector<int>{200});
  Rows rows = WaitForText(console, "end");
  ASSERT_EQ(rows.size(), 25u);
  for (const auto& r : rows) EXPECT_EQ(r.size(), 80u);
  EXPECT_EQ(rows[0], Row("top"));
  // Cursor positions in the escape sequence count from 1 and the rows from 0: "5;10" is rows[4]
  // after 9 blanks, and "25;75" is rows[24] after 74.
  EXPECT_EQ(rows[4], Row("         mid"));
  EXPECT_EQ(rows[24], Row(std::string(74, ' ') + "end?"));  // a character beyond ASCII reads as '?'
  for (int r : {1, 2, 3, 5, 23}) EXPECT_EQ(rows[r], Row("")) << r;

  Rows list{"kept"};
  ASSERT_TRUE(console.ReadScreen(list));
  // The one entry already in the list plus 25 screen rows.
  ASSERT_EQ(list.size(), 26u);
  EXPECT_EQ(list[0], "kept");
  EXPECT_EQ(list[1], Row("top"));
  console.StopConsoleSession();
  EXPECT_TRUE(modal.messages.empty());
}

TEST_F(ConsoleTest, ClearedScreenShowsOnlyWhatFollows) {
  ASSERT_TRUE(console.StartConsoleSession("/bin/sh -c \"printf 'old text\\033[2J\\033[3;1Hnew'; sleep 100\""));
  Rows rows = WaitForText(console, "new");
  EXPECT_EQ(Joined(rows).find("old"), std::string::npos);
  EXPECT_EQ(rows[0], Row(""));
  EXPECT_EQ(rows[2], Row("new"));
}

TEST_F(ConsoleTest, TypedTextReachesTheProgram) {
  ASSERT_TRUE(console.StartConsoleSession("cat"));
  // No text and no Enter means no key to send, which counts as success and leaves the first screen
  // row free for the next line.
  EXPECT_TRUE(console.TypeText("", false));
  ASSERT_TRUE(console.TypeText("hello 1 .", true));
  // The terminal echoes the line as typed; cat writes it back once Enter (CR) ends it.
  Rows rows = WaitForScreen(console, [](const Rows& r) { return r[1] == Row("hello 1 ."); });
  EXPECT_EQ(rows[0], Row("hello 1 ."));
  EXPECT_EQ(rows[1], Row("hello 1 ."));
  ASSERT_TRUE(console.TypeKey('x'));
  // The line goes to cat only with this carriage return. Its echo then takes rows[2] and cat's
  // copy rows[3], below the two rows of the first line.
  ASSERT_TRUE(console.TypeKey(13));
  rows = WaitForScreen(console, [](const Rows& r) { return r[3] == Row("x"); });
  EXPECT_EQ(rows[2], Row("x"));
}

TEST_F(ConsoleTest, ProgramRunsInTheCurrentFolderWithTheConsoleAsItsTerminal) {
  const testing::TempFolder tmp("console-cwd");
  const fs::path folder = tmp.root;
  fs::path before = fs::current_path();
  fs::current_path(folder);
  // If the start let this descriptor through to the program, the listing of /proc/self/fd would
  // show one number more.
  int stray = open("/dev/null", O_RDONLY);  // opened elsewhere in the program, without close-on-exec
  bool started = console.StartConsoleSession(
      "/bin/sh -c \"pwd; echo on-tty >/dev/tty; ls /proc/self/fd | tr '\\n' ' '; echo; echo end; sleep 100\"");
  // Restored before the ASSERT below, which leaves the test at once on failure and would otherwise
  // strand the following tests in the temporary folder. The program took its folder when it was
  // started, so the change back does not affect it.
  fs::current_path(before);
  close(stray);
  ASSERT_TRUE(started);
  Rows rows = WaitForText(console, "end");
  EXPECT_EQ(rows[0], Row(folder.string()));
  EXPECT_EQ(rows[1], Row("on-tty"));
  EXPECT_EQ(rows[2], Row("0 1 2 3 "));  // the terminal only (3 is ls's own listing)
  console.StopConsoleSession();
}

// With a start folder the program runs there, whatever the current folder; a start folder that is gone
// fails the start as a program that cannot be started.
TEST_F(ConsoleTest, ProgramRunsInTheStartFolderWhenOneIsSet) {
  testing::PrivateTemp tmp;
  const fs::path start = tmp.MakeFolder("start here");
  ASSERT_TRUE(console.SetStartFolder(start));
  ASSERT_TRUE(console.StartConsoleSession("/bin/sh -c \"pwd; echo end; sleep 100\""));
  Rows rows = WaitForText(console, "end");
  EXPECT_EQ(rows[0], Row(start.string()));
  console.StopConsoleSession();

  // Setting the folder checks nothing and succeeds even for a missing one; the error comes only
  // with the start.
  ASSERT_TRUE(console.SetStartFolder(tmp.root / "gone"));
  EXPECT_FALSE(console.StartConsoleSession("/bin/sh -c pwd"));
  EXPECT_EQ(modal.Texts().back(), "uConsoleLib - err 6. Scorlas path: /bin/sh -c pwd");
  console.StopConsoleSession();
}

TEST_F(ConsoleTest, ProgramThatEndsByItselfLeavesItsScreenUntilStopped) {
  ASSERT_TRUE(console.StartConsoleSession("/bin/sh -c \"printf 'Print other files (Y/N)?'\""));
  pid_t pid = console.ChildProcessId();
  Rows rows = WaitForText(console, "Print other");
  EXPECT_EQ(rows[0], Row("Print other files (Y/N)?"));
  // Once the program has gone, the screen can still be read and typing does not hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  siginfo_t info{};
  // WNOWAIT looks at the ended program without reaping it, so the driver can still reap it in its
  // stop. WNOHANG returns 0 with no pid while it runs, which is why the zeroed si_pid is compared
  // too.
  while (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != pid &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  rows.clear();
  EXPECT_TRUE(console.ReadScreen(rows));
  EXPECT_EQ(rows[0], Row("Print other files (Y/N)?"));
  console.TypeText("", true);
  console.StopConsoleSession();
  EXPECT_EQ(Children(), 0);
}

TEST_F(ConsoleTest, StopEndsAProgramThatIgnoresThePoliteSignal) {
  ASSERT_TRUE(console.StartConsoleSession("/bin/sh -c \"trap '' TERM; echo ready; sleep 100; echo late\""));
  // The word is printed after the trap is set, so waiting for it makes sure that SIGTERM is
  // already ignored. The sleep inherits that, and only SIGKILL ends the two.
  WaitForText(console, "ready");
  // Kept before the stop, after which the driver reports 0. The program leads its own process
  // group, so its pid is also the group's number.
  pid_t group = console.ChildProcessId();
  ASSERT_GT(group, 0);
  console.StopConsoleSession();
  EXPECT_EQ(console.ChildProcessId(), 0);
  // The sleep in the program's group went too. It is not our child, so it may take a moment after
  // the kill before the system has it down as dead.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (ProcessGroupRunning(group) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(ProcessGroupRunning(group));
  EXPECT_EQ(Children(), 0);
}

TEST_F(ConsoleTest, StopIsSafeWithoutASessionTwiceAndAfterAFailedStart) {
  int fds = OpenDescriptors();
  console.StopConsoleSession();
  ASSERT_TRUE(console.StartConsoleSession("cat"));
  console.StopConsoleSession();
  console.StopConsoleSession();
  EXPECT_FALSE(console.StartConsoleSession("/nonexistent/scorlas.exe"));
  console.StopConsoleSession();
  console.StopConsoleSession();
  EXPECT_EQ(OpenDescriptors(), fds);
  EXPECT_EQ(Children(), 0);

  Rows rows{"old"};
  EXPECT_FALSE(console.ReadScreen(rows));
  EXPECT_TRUE(rows.empty());
  EXPECT_FALSE(console.TypeKey('a'));
  // Enter alone is still one key and fails without a session, while the empty text without Enter
  // below sends nothing and succeeds.
  EXPECT_FALSE(console.TypeText("", true));
  EXPECT_TRUE(console.TypeText("", false));
}

TEST_F(ConsoleTest, StartWhileASessionExistsFailsWithErr1) {
  ASSERT_TRUE(console.StartConsoleSession("/bin/sh -c \"echo first; sleep 100\""));
  // The refusal comes before anything of the running session is touched, as the open terminal is
  // the first thing the start checks.
  EXPECT_FALSE(console.StartConsoleSession("/bin/sh -c \"echo second\""));
  EXPECT_EQ(modal.messages, (std::vector<ScriptedModal::Shown>{{MessageKind::Plain, "uConsoleLib - err 1"}}));
  Rows rows = WaitForText(console, "first");
  EXPECT_EQ(rows[0], Row("first"));  // the first session goes on
  console.StopConsoleSession();
  EXPECT_TRUE(console.StartConsoleSession("cat"));
}

TEST_F(ConsoleTest, ProgramThatCannotBeStartedFailsWithErr6) {
  fs::path plain_file = fs::path(TARMEK_BINARY_DIR) / "console-not-executable.txt";
  std::ofstream(plain_file) << "not a program\n";
  fs::permissions(plain_file, fs::perms::owner_read | fs::perms::owner_write);
  // Four ways to fail at the same step: a missing path, an empty command line, a file without
  // execute permission and a name that PATH does not hold.
  for (const std::string& line : {std::string("/nonexistent/SCORLAS.EXE"), std::string(""),
                                 plain_file.string(), std::string("no-such-program-here")}) {
    modal.messages.clear();
    EXPECT_FALSE(console.StartConsoleSession(line)) << line;
    EXPECT_EQ(modal.messages,
              (std::vector<ScriptedModal::Shown>{{MessageKind::Plain, "uConsoleLib - err 6. Scorlas path: " + line}}));
    // The failed start leaves its terminal open; without this stop the next round would give err 1
    // instead of err 6.
    console.StopConsoleSession();
  }
  EXPECT_EQ(Children(), 0);
}

TEST_F(ConsoleTest, QuotedArgumentsReachTheProgramWhole) {
  // printf repeats its format for each argument, so three pairs of brackets prove three arguments,
  // the quoted empty one among them.
  ASSERT_TRUE(console.StartConsoleSession("printf \"[%s]\" \"two words\" \"\" plain"));
  Rows rows = WaitForText(console, "[plain]");
  EXPECT_EQ(rows[0], Row("[two words][][plain]"));
}

TEST_F(ConsoleTest, HundredSessionsLeaveNoDescriptorOrChild) {
  int fds = OpenDescriptors();
  int children = Children();
  for (int i = 0; i < 100; ++i) {
    // Alternately a program that ends by itself and one that the stop must end.
    ASSERT_TRUE(console.StartConsoleSession(i % 2 ? "cat" : "/bin/sh -c \"echo x\"")) << i;
    // Rounds 0, 10, 20 and so on wait for output; the others stop at once, perhaps before the
    // program has written anything.
    if (i % 10 == 0) WaitForText(console, i % 2 ? "" : "x");
    console.StopConsoleSession();
  }
  EXPECT_EQ(OpenDescriptors(), fds);
  EXPECT_EQ(Children(), children);
  EXPECT_TRUE(modal.messages.empty());
}

TEST(ProgramWideSession, OpenedOnceAndClosed) {
  ScriptedModal modal;
  FakeClock clock;
  EXPECT_EQ(ConsoleSession(), nullptr);
  PtyConsole& session = OpenConsoleSession(modal, clock, nullptr);
  EXPECT_EQ(&OpenConsoleSession(modal, clock, nullptr), &session);
  EXPECT_EQ(ConsoleSession(), &session);
  ASSERT_TRUE(session.StartConsoleSession("cat"));
  // Has to happen before the test returns: the session outlives this scope and refers to the local
  // modal and clock.
  CloseConsoleSession();  // stops the running session
  EXPECT_EQ(ConsoleSession(), nullptr);
  EXPECT_EQ(Children(), 0);
}

// The stand-in for SCORLAS, driven through the whole dialogue as a run types it.
TEST(ConsoleWithStandIn, WholeDialogueWritesRenderableEpsFiles) {
  if (!fs::exists(TARMEK_SCORLAS_SIM)) GTEST_SKIP() << "SCORLAS stand-in not built: " << TARMEK_SCORLAS_SIM;
  if (std::system("command -v gs >/dev/null 2>&1") != 0) GTEST_SKIP() << "Ghostscript not installed";
  const testing::TempFolder tmp("console-sim");
  const fs::path work = tmp.root;
  fs::copy_file(TARMEK_SCORLAS_SIM, work / "scorlas.exe");
  std::ofstream(work / "SONATA.PAG", std::ios::binary) << std::string(1001, 'S');
  std::ofstream(work / "ETUDE.MUS", std::ios::binary) << std::string(1234, 'E');
  std::ofstream(work / "i", std::ios::binary) << "SONATA.PAG 1\r\nETUDE.MUS 1\r\n";

  ScriptedModal modal;
  RealClock clock;
  PtyConsole console(modal, clock);
  bool started = false;
  {
    // The stand-in's scenario and key log reach it through its environment at the start.
    const testing::ScopedEnv scenario("SCORLAS_SIM_SCENARIO", "normal");
    const testing::ScopedEnv key_log("SCORLAS_SIM_LOG", (work / "keys.log").c_str());
    fs::path before = fs::current_path();
    fs::current_path(work);
    started = console.StartConsoleSession((work / "scorlas.exe").string());
    fs::current_path(before);
  }
  ASSERT_TRUE(started) << ::testing::PrintToString(modal.Texts());

  // As the dialogue does, look at the first screen before typing: the stand-in sets its terminal mode first.
  ASSERT_NE(Joined(WaitForText(console, "Hit ENTER")).find("Hit ENTER"), std::string::npos);
  // Each entry is the text typed before Enter and the pause after it in milliseconds; an empty
  // text is Enter alone.
  const std::pair<std::string, int> script[] = {{"", 50}, {"m", 50}, {"r", 50}, {"i", 1000},
                                                {"", 100}, {"1 .", 50}, {"g", 0}};
  for (const auto& [text, pause] : script) {
    ASSERT_TRUE(console.TypeText(text, true));
    clock.Sleep(pause);
  }
  Rows rows = WaitForText(console, "Print other");
  ASSERT_NE(Joined(rows).find("Print other"), std::string::npos) << Joined(rows);
  EXPECT_NE(Joined(rows).find("Output"), std::string::npos);
  console.TypeText("", true);
  // Gives the program time to act on the Enter; the stop that follows the second pause would end
  // it if it still ran.
  clock.Sleep(500);
  console.TypeText("", true);
  clock.Sleep(500);
  console.StopConsoleSession();

  for (const char* name : {"TEST0001.EPS", "TEST0002.EPS"}) {
    fs::path eps = work / name;
    ASSERT_TRUE(fs::exists(eps)) << name;
    // The bbox device interprets the whole page without writing an image, and gs exits with an
    // error status when the PostScript fails.
    std::string command = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=bbox '" + eps.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << name;
  }
  // The seven script entries, each closed by a carriage return, then the two closing Enters: "g"
  // is therefore followed by three returns.
  EXPECT_EQ(testing::ReadText(work / "keys.log"), "\rm\rr\ri\r\r1 .\rg\r\r\r");
  EXPECT_TRUE(modal.messages.empty());
}

}  // namespace
}  // namespace tarmek
