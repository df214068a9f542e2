#pragma once
// The window program's own --help and --version, answered before any window is made (in the GNU form
// both programs share: workspace/program_version.h).

#include <optional>
#include <string>
#include <vector>

namespace tarmek {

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
