#pragma once
// What both programs say about themselves in the GNU form: the version with its copyright and licence
// lines, and the lines that end a help (where to report bugs, the home page). And the window program's
// own --help and --version, answered before any window is made.

#include <optional>
#include <string>
#include <vector>

namespace tarmek {

// "PROGRAM (Tarmek32) VERSION", the copyright line and the licence lines, each ending in LF.
std::string GnuVersionText(const std::string& program);
// "Report bugs to: ..." and "Tarmek32 home page: <...>", each ending in LF.
std::string BugReportLines();

// The help of the window program `tarmek32`.
std::string WindowProgramHelp();

// The answer to the window program's first argument when it asks for the help (--help, -h) or the
// version (--version, -V): the text for standard output, whatever follows. Nothing for any other.
std::optional<std::string> WindowProgramInfo(const std::vector<std::string>& args);

// Writes `text` on standard output; 0, or 1 after "tarmek32: write error: REASON" on standard error
// when it cannot be written.
int WriteProgramInfo(const std::string& text);

// Why the window cannot open, when it plainly cannot: no display named (DISPLAY and WAYLAND_DISPLAY unset
// or empty) and no Qt platform chosen (QT_QPA_PLATFORM). Nothing otherwise.
std::optional<std::string> NoDisplayMessage();

}  // namespace tarmek
