/*
 * Starts a program on one file as a detached child and reports only whether it started; an empty
 * program name is refused beforehand.
 */
#include "platform/viewer_launcher.h"

#include "platform/child_start.h"

namespace tarmek {

bool PosixViewerLauncher::StartViewer(const std::string& program, const std::string& file) {
  if (program.empty()) return false;
  ChildStart start;
  start.argv = {program, file};
  start.group = ChildStart::Group::kDetached;  // standard streams on /dev/null
  return StartChildProcess(start).Started();
}

}  // namespace tarmek
