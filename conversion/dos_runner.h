#pragma once
// Running a DOS program (SCORE's SCORLAS) on this platform. Linux cannot execute a DOS program; a
// terminal DOS emulator (emu2, dosemu2 in terminal mode, ...) runs it inside the console's
// pseudo-terminal, where its screen lands in the console's terminal screen as any program's does.
//
// The runner is a command line: its words, then the DOS program's file name, are the argv of what the
// console starts, in the work folder.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/search_path.h"  // FindOnPath

namespace tarmek {

// The environment variable that names the runner's command line.
inline constexpr char kDosRunnerVariable[] = "TARMEK32_DOS_RUNNER";
// The runner taken when the variable is not set and it is found on PATH.
inline constexpr char kDefaultDosRunner[] = "emu2";

// Shown (as an error box) when a DOS program is to be started and no runner is found.
inline constexpr char kNoDosRunnerMessage[] =
    "SCORLAS is a DOS program: on Linux it runs through a terminal DOS emulator, such as emu2, and none "
    "was found.\n"
    "Install emu2 so that it is found on PATH, or set the environment variable TARMEK32_DOS_RUNNER to "
    "the command that runs a DOS program in a terminal.";

// True when the file begins with the DOS executable signature "MZ" (or "ZM").
bool IsDosExecutable(const std::filesystem::path& file);

// The runner's words, in this order: `given` (a command line; tarmek32-cli's --dos-runner) when it holds
// a word; else the command line in TARMEK32_DOS_RUNNER when it holds a word; else emu2 as found on PATH.
// Command lines are split as the console splits them (blanks separate words, "quotes" group them).
// Empty when none of them gives a runner.
std::vector<std::string> FindDosRunner(const std::string& given);

// The argv that runs `program_args` (the DOS program, then its arguments) through `runner`: the runner's
// words, the program's file name (the program lies in the folder it starts in, the work folder; a program
// elsewhere is given by its path as it stands), then the program's arguments. `start_folder` is the
// folder the runner starts in; empty for the current folder.
std::vector<std::string> DosRunnerArgs(const std::vector<std::string>& runner,
                                       const std::vector<std::string>& program_args,
                                       const std::filesystem::path& start_folder = {});

// A command line that splits back into `args`: a word holding a blank or a tab, or an empty word, in
// quotes.
std::string JoinCommandLine(const std::vector<std::string>& args);

}  // namespace tarmek
