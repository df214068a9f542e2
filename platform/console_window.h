#pragma once
// The window that shows a console session's screen to the user. The console driver (conversion/
// pty_console.h) owns the session and tells the host about it; the window program realises the host with
// a Qt window (conversion/ConsoleWindow). A driver made without a host runs headless: there is no
// window to find, show or close.
//
// Threads: every call but ScreenChanged is made on the thread that starts the console's sessions, which
// for a host with windows is the user-interface thread; ScreenChanged comes on the console's reader thread.

#include <string>
#include <vector>

namespace tarmek {

class Console;

class ConsoleWindowHost {
 public:
  virtual ~ConsoleWindowHost() = default;

  // Creates the console window, hidden, with `title` as its title. The window draws the screen of
  // `console` (through ReadScreen) and sends the keys typed into it to `console` (through TypeKey).
  // A window made earlier is replaced. False when the window cannot be made or titled.
  // Called on the thread that starts the session.
  virtual bool CreateConsoleWindow(const std::string& title, Console& console) = 0;

  // The titles of the program's top-level windows, hidden ones included, in the order the platform
  // lists them. Called on the thread that starts the session.
  virtual std::vector<std::string> TopLevelWindowTitles() = 0;

  // Whether the console window made by CreateConsoleWindow still exists.
  virtual bool ConsoleWindowExists() = 0;

  // Shows or hides the console window; nothing when there is none.
  virtual void ShowConsoleWindow(bool visible) = 0;

  // Closes and destroys the console window; nothing when there is none.
  virtual void CloseConsoleWindow() = 0;

  // The screen has changed. Called on the console's reader thread, never after the session has been
  // stopped: the host must only hand the news to its own thread (it must not touch widgets here).
  virtual void ScreenChanged() = 0;
};

}  // namespace tarmek
