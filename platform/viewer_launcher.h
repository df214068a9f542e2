#pragma once
// Starting the outside PostScript viewer on one file. The program hands the file over and expects
// nothing back: the viewer runs on its own, beyond the program's life.
//
// Threads: the program starts the viewer on the user-interface thread; PosixViewerLauncher keeps no
// state and may be called from any thread, several at once.

#include <string>

namespace tarmek {

class ViewerLauncher {
 public:
  virtual ~ViewerLauncher() = default;
  // Starts `program` with the argument vector [program, file]: no shell, so `file` reaches it as one
  // argument whatever blanks, quotes or leading "-" it holds. The viewer runs detached: in a session of
  // its own, its standard streams on /dev/null, none of the caller's other descriptors open in it, and
  // not a child of the caller (no zombie is left when it ends). The current folder and the environment
  // are the caller's. True when `program` was executed; false when it could not be (missing, not
  // executable, no process to be had). Reports nothing itself.
  virtual bool StartViewer(const std::string& program, const std::string& file) = 0;
};

// The POSIX realisation: a detached child (platform/child_start.h), started by a child of its own
// session that ends at once; an exec failure reaches the caller through a close-on-exec pipe.
class PosixViewerLauncher : public ViewerLauncher {
 public:
  bool StartViewer(const std::string& program, const std::string& file) override;
};

}  // namespace tarmek
