/*
 * Answers the start-up questions that need no window. The entry point first asks whether the
 * arguments want a text printed, writes it and ends with the writer's result as exit status;
 * otherwise it asks whether a display is named. An empty optional lets the start go on.
 */
#include "app/program_info.h"

#include "workspace/program_version.h"

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace tarmek {

std::string WindowProgramHelp() {
  return "Usage: tarmek32 [FILE|FOLDER]\n"
         "  or:  tarmek32 --help | --version\n"
         "Opens the Tarmek32 window, which converts SCORE files to EPS with SCORLAS, repairs the\n"
         "EPS files, prints them and reports on their fonts. Given a FOLDER, the window opens on\n"
         "it; given a FILE, on its folder, with an EPS file selected.\n"
         "\n"
         "  -h, --help              show this help and exit\n"
         "  -V, --version           show the version and exit\n"
         "\n"
         "The same work from a shell: tarmek32-cli (see 'tarmek32-cli --help').\n"
         "\n" +
         BugReportLines();
}

std::optional<std::string> WindowProgramInfo(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  if (args[0] == "--help" || args[0] == "-h") return WindowProgramHelp();
  if (args[0] == "--version" || args[0] == "-V") return GnuVersionText("tarmek32");
  return std::nullopt;
}

int WriteProgramInfo(const std::string& text) {
  // Cleared first so that an older error is not reported as the reason; when the failure sets
  // none, EIO stands in.
  errno = 0;
  // The flush brings out errors, such as a full disk, that buffered output could otherwise meet
  // only after the status was chosen.
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
  if (written) return 0;
  std::fprintf(stderr, "tarmek32: write error: %s\n", std::strerror(errno ? errno : EIO));
  return 1;
}

std::optional<std::string> NoDisplayMessage() {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return value && *value;
  };
  if (set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM")) return std::nullopt;
  return std::string(
      "tarmek32: cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n"
      "tarmek32: tarmek32-cli does the same work from a shell without one\n");
}

}  // namespace tarmek
