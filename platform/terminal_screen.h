#pragma once
// A terminal screen: the state of a text terminal (xterm-like, UTF-8) of a fixed size that a program's
// output is fed into, read back as rows of characters. The realisation is libvterm.
//
// Threads: every call may be made from any thread; the calls are serialised inside (the console's
// reader thread feeds while the user-interface thread, or a group's thread, reads).

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct VTerm;

namespace tarmek {

class TerminalScreen {
 public:
  TerminalScreen(int rows, int columns);
  ~TerminalScreen();
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  // Makes a blank screen, replacing one made before. False when memory is short: libvterm does not
  // check its allocations, so the screen keeps a reserve of its own that a failing allocation is served
  // from, and a screen that needed the reserve to come about is given up, so that the reserve is there
  // for what the screen allocates while it runs.
  bool Open();
  // Frees the screen; nothing without one.
  void Close();

  // Feeds the program's output in. Gives back the terminal's answers to what the program asked in it
  // (cursor position and the like), to be sent back as the program's input. Nothing without a screen.
  std::string Feed(const char* bytes, std::size_t length);

  // Appends every row, top down, each `columns` characters: a cell where nothing was written is a blank,
  // a character outside ASCII is '?'. Without a screen clears `rows` and returns false.
  bool Read(std::vector<std::string>& rows) const;
  // The window title the program set last (OSC 0 or 2), at most 256 bytes; empty when it set none.
  std::string Title() const;

 private:
  struct Memory;
  static void OnReply(const char* bytes, std::size_t length, void* user);
  struct Callbacks;  // libvterm's screen callbacks, which note the title
  void CloseLocked();

  const int rows_;
  const int columns_;
  mutable std::mutex mutex_;  // guards everything below
  std::unique_ptr<Memory> memory_;  // what vterm_ allocates from; outlives it
  VTerm* vterm_ = nullptr;
  std::string reply_;
  std::string title_;
};

}  // namespace tarmek
