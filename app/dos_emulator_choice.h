#pragma once
// The window's choice of DOS emulator (Options > "DOS emulator..."): a command line kept in a file of its
// own beside the settings file, so that tarmek32.dat keeps its bytes. It goes before TARMEK32_DOS_RUNNER
// and PATH (conversion/dos_runner.h).

#include <filesystem>
#include <string>

namespace tarmek {

// The file beside the settings file: $XDG_CONFIG_HOME/tarmek32/dos-emulator.
std::filesystem::path DosEmulatorChoicePath();

// The command line kept there, its first line with blanks trimmed; empty when there is none (no file, an
// empty one, one that cannot be read).
std::string ReadDosEmulatorChoice();

// Keeps `command_line` there (an empty one removes the file). False when it cannot be written.
bool WriteDosEmulatorChoice(const std::string& command_line);

}  // namespace tarmek
