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

#include "platform/clock.h"
#include "platform/search_path.h"  // FindOnPath
#include "platform/status.h"

namespace tarmek {

// The environment variable that names the runner's command line.
inline constexpr char kDosRunnerVariable[] = "TARMEK32_DOS_RUNNER";
// The runners taken when the variable is not set, in this order, as they are found on PATH: emu2 (real
// mode only, and light), then dosemu2 in its terminal mode (DPMI, EMS and XMS besides).
inline constexpr char kDefaultDosRunner[] = "emu2";
inline constexpr char kDosemuRunner[] = "dosemu";
inline constexpr char kDosemuTerminalMode[] = "-t";

// Shown (as an error box) when a DOS program is to be started and no runner is found.
inline constexpr char kNoDosRunnerMessage[] =
    "SCORLAS is a DOS program: on Linux it runs through a terminal DOS emulator, such as emu2 or dosemu2, "
    "and none was found.\n"
    "Install emu2 (or dosemu2, for a SCORLAS that needs DPMI, EMS or XMS) so that it is found on PATH, or "
    "set the environment variable TARMEK32_DOS_RUNNER to the command that runs a DOS program in a terminal.";

// Begins the first lines of the runner's own standard error, shown when a run fails.
inline constexpr char kDosEmulatorSaid[] = "The DOS emulator said: ";
// How many of its lines are shown, and how long each may be.
inline constexpr size_t kDosEmulatorLines = 4;
inline constexpr size_t kDosEmulatorLineChars = 200;

// True when the file begins with the DOS executable signature "MZ" (or "ZM").
bool IsDosExecutable(const std::filesystem::path& file);

// The runner's words, in this order: `given` (a command line; tarmek32-cli's --dos-runner, the window's
// "DOS emulator..." choice) when it holds a word; else the command line in TARMEK32_DOS_RUNNER when it
// holds a word; else emu2 as found on PATH; else dosemu as found on PATH, with kDosemuTerminalMode.
// Command lines are split as the console splits them (SplitCommandLine of conversion/command_line.h:
// blanks separate words, "quotes" group them).
// Empty when none of them gives a runner.
std::vector<std::string> FindDosRunner(const std::string& given);

// The runner as the window names it: its program's file name, then its other words ("emu2",
// "dosemu -t").
std::string DosRunnerShown(const std::vector<std::string>& runner);

// What the SCORLAS line of the main window adds after SCORLAS's path: " (through emu2)" with the runner
// FindDosRunner(`chosen`) gives, " (no DOS emulator found)" without one; nothing when `scorlas_path` is
// not a DOS program.
std::string DosRunnerNote(const std::string& scorlas_path, const std::string& chosen);

// Whether `command_line` can serve as the DOS emulator: failed with the reason when its program is not
// found (a name is looked for on PATH) or cannot be executed. Done when it can, and for an empty command
// line (no choice).
Status CheckDosRunner(const std::string& command_line);

// The question of the options dialog's "DOS emulator...".
inline constexpr char kDosEmulatorTitle[] = "DOS emulator";
inline constexpr char kDosEmulatorQuestion[] =
    "The DOS emulator that runs SCORLAS: a program and its words, such as emu2 or dosemu -t.\n"
    "Leave it empty to use TARMEK32_DOS_RUNNER, else emu2 or dosemu found on PATH.";

// True when the runner's program is dosemu2's (its file name dosemu, dosemu.bin or dosemu2.bin).
bool IsDosemuRunner(const std::vector<std::string>& runner);

// The folder that dosemu2 started as a runner takes as its home: `$XDG_CACHE_HOME/tarmek32/dosemu`
// (default ~/.cache/tarmek32/dosemu), made with mode 0700 when missing, holding the configuration of
// ours (.dosemu/dosemurc: a fixed keyboard layout, so that dosemu2 asks nothing) and the folder "run"
// for its debugger pipes. The user's own ~/.dosemu is never read or written. Empty when it cannot be
// made.
std::filesystem::path PrepareDosemuHome();

// The environment changes ("NAME=value") a runner is started with: for dosemu2 HOME and XDG_RUNTIME_DIR
// in PrepareDosemuHome's folder; none for any other runner (or when that folder cannot be made).
std::vector<std::string> DosRunnerEnvironment(const std::vector<std::string>& runner);

// The dosemu2 argv `args` (its words, then the program and its arguments) with its terminal mode made
// dumb: "-t" (or "-tX...") becomes "-td", else "-td" comes after the program's file; "-ks" (keys from
// standard input) is added.
std::vector<std::string> DosemuDumbArgs(const std::vector<std::string>& args);

// Runs `args` (a dosemu2 argv, made dumb by DosemuDumbArgs) in `folder` with the environment changes
// given, its input at its end at once and its output read, for at most `limit_ms` (waiting through
// `clock`), then ends it. Gives the last `rows` non-blank lines it printed (control characters and NUL
// bytes dropped).
std::vector<std::string> DumbModeLastRows(const std::vector<std::string>& args,
                                          const std::vector<std::string>& environment_changes,
                                          const std::filesystem::path& folder, Clock& clock, int limit_ms,
                                          int rows);

// The first lines of what the runner wrote to its standard error: control characters dropped, blanks
// trimmed, empty lines left out, at most kDosEmulatorLines lines of kDosEmulatorLineChars characters.
std::vector<std::string> DosEmulatorLines(const std::string& error_output);

// `message` followed by what the DOS emulator said: a blank line, then kDosEmulatorSaid and the first
// line, each further line on a line of its own, indented. `message` as it is when it said nothing.
std::string WithDosEmulatorSaid(const std::string& message, const std::vector<std::string>& lines);

// The argv that runs `program_args` (the DOS program, then its arguments) through `runner`: the runner's
// words, the program's file name (the program lies in the folder it starts in, the work folder; a program
// elsewhere is given by its path as it stands), then the program's arguments. `start_folder` is the
// folder the runner starts in; empty for the current folder.
std::vector<std::string> DosRunnerArgs(const std::vector<std::string>& runner,
                                       const std::vector<std::string>& program_args,
                                       const std::filesystem::path& start_folder = {});

}  // namespace tarmek
