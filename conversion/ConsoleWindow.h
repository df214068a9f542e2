#pragma once
// The console window: a top-level window of ours that draws a console session's 80 x 25 screen in a
// fixed-pitch font and sends the keys typed into it to the program in the console. QtConsoleWindowHost
// makes it for the console driver (conversion/pty_console.h) and passes the driver's news of screen changes,
// which come on the driver's reader thread, to the window's thread as queued calls.
//
// Threads: the window and the host live on the user-interface thread, which in the window program is
// also the thread that runs the dialogue with SCORLAS (it waits in QtClock's event loop). The window's
// hooks run there: the repaint (paintEvent) reads the screen with Console::ReadScreen, the key hook
// (keyPressEvent) types with Console::TypeKey, the close hook (closeEvent) calls
// Console::ConsoleWindowClosed. ScreenChanged is the one call that comes on another thread, the
// console's reader thread: it only posts one repaint at a time to the window and touches no widget.

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/console_window.h"

namespace tarmek {

class ConsoleWindow : public QWidget {
  Q_OBJECT

 public:
  ConsoleWindow(const QString& title, Console& console);

  // The rows drawn at the last paint (what the user sees).
  const std::vector<std::string>& ShownRows() const { return shown_rows_; }
  // Whether the user has closed the window (which ended the program in the console).
  bool ClosedByUser() const { return closed_by_user_; }
  // Called when the user closes the window, after the console has been told.
  std::function<void()> on_closed_by_user;
  // Whether the window has been placed on the screen (done at its first showing).
  bool Placed() const { return placed_; }
  void SetPlaced() { placed_ = true; }

 protected:
  // Closing the window ends the program in the console (Console::ConsoleWindowClosed).
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;  // Tab is a key for the program, not a focus move

 private:
  Console& console_;
  QFont font_;
  std::vector<std::string> shown_rows_;
  bool closed_by_user_ = false;
  bool placed_ = false;
};

class QtConsoleWindowHost : public ConsoleWindowHost {
 public:
  ~QtConsoleWindowHost() override;

  bool CreateConsoleWindow(const std::string& title, Console& console) override;
  std::vector<std::string> TopLevelWindowTitles() override;
  bool ConsoleWindowExists() override;
  void ShowConsoleWindow(bool visible) override;
  void CloseConsoleWindow() override;
  void ScreenChanged() override;

  // The window, or null when there is none.
  ConsoleWindow* Window() const { return window_; }
  // The window that the console window is placed beside when it is first shown (the main window);
  // without one the platform places it.
  void PlaceBeside(QWidget* neighbour) { neighbour_ = neighbour; }
  // Called when the user closes the console window (after the console has ended its program): the
  // main window's run takes it as the user's stop.
  void OnClosedByUser(std::function<void()> closed) { on_closed_by_user_ = std::move(closed); }

 private:
  void Place();

  std::function<void()> on_closed_by_user_;

  QPointer<QWidget> neighbour_;
  QPointer<ConsoleWindow> window_;
  ConsoleWindow* posting_target_ = nullptr;  // what the reader thread may post to: set while a session runs
  std::atomic<bool> repaint_pending_{false};
};

}  // namespace tarmek
