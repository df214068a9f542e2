/*
 * Drives real child programs through a PtyConsole whose screen appears in a ConsoleWindow made by
 * QtConsoleWindowHost, and checks both ends of that path. Output travels from the program to the
 * console's screen, then by a queued repaint to the window, so the tests pump the event loop
 * before reading ShownRows. Keys and the close go the other way, as Qt events that the window
 * turns into console calls. Sessions are stopped through the console, which also removes the
 * window.
 */
#include "conversion/ConsoleWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <chrono>
#include <functional>
#include <thread>

#include "testing/QtTestApp.h"
#include "conversion/pty_console.h"
#include "platform/scripted_modal.h"

namespace tarmek {
namespace {

using Rows = std::vector<std::string>;

// The text must lie within one row; a match broken across two rows is not found.
bool HasText(const Rows& rows, const std::string& text) {
  for (const auto& r : rows) {
    if (r.find(text) != std::string::npos) return true;
  }
  return false;
}

// Runs the event loop until `done` holds or 10 s have passed.
bool ProcessEventsUntil(const std::function<bool()>& done) {
  // Real time rather than the fixture's FakeClock, since the child program and the reader thread
  // run in real time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// sendEvent delivers at once and needs no focus, and it leaves the event to its owner, so one on
// the stack will do. The window takes Return, Enter and Backspace by `key`; for other keys it
// types `text`.
void Press(QWidget* w, Qt::Key key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
}

int WindowsWithMarker() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) n += w->windowTitle().contains(kConsoleTitleMarker);
  return n;
}

class ConsoleWindowTest : public ::testing::Test {
 protected:
  ScriptedModal modal;
  FakeClock clock;
  QtConsoleWindowHost host;
  // Declared last, so it is destroyed first, while the modal, clock and host it was given still
  // exist.
  PtyConsole console{modal, clock, &host};
};

TEST_F(ConsoleWindowTest, HiddenUntilShownThenDrawsTheScreen) {
  ASSERT_TRUE(console.StartConsoleSession("/bin/sh -c \"printf '\\033[3;5HSCORLAS 3.11 for SCORE'; sleep 100\""));
  ConsoleWindow* window = host.Window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->windowTitle().contains(kConsoleTitleMarker));
  EXPECT_EQ(WindowsWithMarker(), 1);
  QApplication::processEvents();
  EXPECT_FALSE(window->isVisible());

  console.ShowConsoleWindow(true);
  EXPECT_TRUE(window->isVisible());
  ASSERT_TRUE(ProcessEventsUntil([&] { return HasText(window->ShownRows(), "SCORLAS 3.11"); }));
  ASSERT_EQ(window->ShownRows().size(), 25u);
  // The escape sequence counts from 1: row 3, column 5 is index 2 here with four blanks before the
  // text, 4 + 22 = 26 characters.
  EXPECT_EQ(window->ShownRows()[2].substr(0, 26), "    SCORLAS 3.11 for SCORE");

  console.ShowConsoleWindow(false);
  EXPECT_FALSE(window->isVisible());
  console.StopConsoleSession();
  EXPECT_EQ(host.Window(), nullptr);
  EXPECT_EQ(WindowsWithMarker(), 0);
  EXPECT_TRUE(modal.messages.empty());
}

TEST_F(ConsoleWindowTest, KeysTypedIntoTheWindowReachTheProgram) {
  // cat -v writes control characters visibly, so Backspace shows as ^H.
  ASSERT_TRUE(console.StartConsoleSession("cat -v"));
  console.ShowConsoleWindow(true);
  ConsoleWindow* window = host.Window();
  Press(window, Qt::Key_A, "a");
  Press(window, Qt::Key_B, "B");
  Press(window, Qt::Key_Backspace, "\b");
  Press(window, Qt::Key_1, "1");
  Press(window, Qt::Key_Return, "\r");
  Rows rows;
  auto cat_answered = [&] {
    rows.clear();
    console.ReadScreen(rows);
    return rows[1].starts_with("aB^H1");
  };
  ASSERT_TRUE(ProcessEventsUntil(cat_answered)) << rows[0] << "|" << rows[1];
  // ShownRows changes only when the window paints, so it can lag behind ReadScreen and needs its
  // own wait.
  ASSERT_TRUE(ProcessEventsUntil([&] { return HasText(window->ShownRows(), "aB^H1"); }));
}

// Closing the console window ends the program in it (a program that ignores the hang-up is killed
// after the grace); the screen stays readable until the session is stopped, and the window is not shown
// again.
TEST_F(ConsoleWindowTest, ClosingTheWindowEndsTheProgramInIt) {
  // The second command's ignored signals are inherited by its sleep, so neither process ends on
  // HUP or TERM.
  for (const char* command : {"/bin/sh -c \"printf 'still here'; sleep 100\"",
                              "/bin/sh -c \"trap '' HUP TERM; printf 'still here'; sleep 100\""}) {
    ASSERT_TRUE(console.StartConsoleSession(command));
    console.ShowConsoleWindow(true);
    ConsoleWindow* window = host.Window();
    ASSERT_TRUE(ProcessEventsUntil([&] { return HasText(window->ShownRows(), "still here"); }));
    EXPECT_FALSE(console.ProgramEnded());
    // Closing only hides the widget, so `window` stays valid until StopConsoleSession.
    window->close();
    EXPECT_TRUE(ProcessEventsUntil([&] { return console.ProgramEnded(); })) << command;
    Rows rows;
    EXPECT_TRUE(console.ReadScreen(rows));
    EXPECT_TRUE(HasText(rows, "still here"));
    console.ShowConsoleWindow(true);
    EXPECT_FALSE(window->isVisible());
    console.StopConsoleSession();
    EXPECT_EQ(console.ChildProcessId(), 0);
  }
}

TEST_F(ConsoleWindowTest, FindLooksForTheMarkerInTheFirst125CharactersOfEveryTitle) {
  ASSERT_TRUE(console.StartConsoleSession("cat"));
  EXPECT_TRUE(console.FindConsoleWindow());
  host.Window()->setWindowTitle("Tarmek32");
  EXPECT_FALSE(console.FindConsoleWindow());
  host.Window()->setWindowTitle(QString(120, 'x') + kConsoleTitleMarker);  // beyond the 125 characters read
  EXPECT_FALSE(console.FindConsoleWindow());
  // Never shown, yet found, because topLevelWidgets lists hidden widgets too; the console's own
  // title still fails to match.
  QWidget other;
  other.setWindowTitle(QStringLiteral("other ") + kConsoleTitleMarker);
  EXPECT_TRUE(console.FindConsoleWindow());
  console.StopConsoleSession();
}

}  // namespace
}  // namespace tarmek
