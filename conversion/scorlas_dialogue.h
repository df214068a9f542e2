#pragma once
// The SCORLAS dialogue: start SCORLAS in the work folder, hand it the list file "i", type the answers to
// its menus, and watch its screen until it says the job is done, answering or giving up on errors.
//
// Threads: the dialogue runs on the thread of its run (the user-interface thread, the command line's, or
// one group's in a run in groups) and makes every call of its console, clock, modal and host there.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conversion/run_host.h"
#include "options/option_values.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/stop_signal.h"
#include "platform/modal.h"

namespace tarmek {

// One TypeText of the keystroke script and the pause after it.
struct ScriptStep {
  std::string text;
  bool enter = true;
  int pause_ms = 0;
  bool operator==(const ScriptStep&) const = default;
};

// The keystroke script for the option values, from the first Enter to the closing "g".
std::vector<ScriptStep> KeystrokeScript(const OptionValues& options);

// The list file's lines: each name followed by " 1", cut at 255 characters.
std::vector<std::string> ListFileLines(const std::vector<std::string>& score_files);
// Writes the list file "i" into `work_folder`, replacing one of that name. False on any failure.
bool WriteListFile(const std::filesystem::path& work_folder,
                   const std::vector<std::string>& score_files);

// The messages of the dialogue.
inline constexpr const char* kCannotRunScorlas = "Problem: cannot run SCORLAS.";
inline constexpr const char* kScorlasReportsError = "Scorlas reports an error: ";
inline constexpr const char* kListFileError = "External error (11).";
inline constexpr const char* kFatalNotFound = "Fatal SCORLAS error (1). Terminating...";
inline constexpr const char* kFatalCannot = "Fatal SCORLAS error (2). Terminating...";
inline constexpr const char* kFatalErrorPress = "Fatal SCORLAS error (3). Terminating...";
inline constexpr const char* kScorlasTimeout =
    "SCORLAS timeout excedeed.\nTry to fix the problem manually.";
// The timeout box's second button, beside OK: it ends SCORLAS and the run.
inline constexpr const char* kStopScorlasButton = "&Stop SCORLAS";

// The fixed pauses, in milliseconds.
inline constexpr int kStartWaitMs = 500;
inline constexpr int kPollMs = 500;

enum class DialogueEnd {
  kFinished,     // the EPS files are in the work folder; the console session is still open, hidden
  kRunEnded,     // a fatal error on the screen, or SCORLAS refused the job ("Cannot" at its start):
                 // session stopped, work folder removed, busy state left
  kProgramEnds,  // SCORLAS could not run, or the list file could not be written: cleaned up; the
                 // program is to end
};

// A keystroke script step that would type a control character (some value escaped every check).
inline constexpr const char* kScriptControlCharacter =
    "A SCORLAS option holds a control character; SCORLAS was not started";

// Before SCORLAS starts: the message that refuses the job because a value to be typed holds a control
// character (the field's "Bad value" message, else kScriptControlCharacter); empty when nothing does.
// The Enters of the script are its own, never a value's.
std::string RefuseControlCharacters(const OptionValues& options);

inline constexpr const char* kScorlasEnded = "SCORLAS ended before the job was done. Terminating...";

// A failure message of the watch (kFatalNotFound, kFatalCannot, kFatalErrorPress, kScorlasEnded) with
// the rows of SCORLAS's screen that explain it: the rows holding the text that raised it ("not found",
// "Cannot", "Error" and "Press"), or for kScorlasEnded the last rows SCORLAS wrote (at most five).
// Any other message, or a screen without such rows, is given back as it is.
std::string WithExplainingRows(const std::string& message, const std::vector<std::string>& screen);

enum class WatchEnd {
  kFinished,
  kFatal,
  kStopped,  // the run's stop was requested: SCORLAS ended as closing its console window ends it
};

// Whether SCORLAS has ended; for a console that cannot tell, always false.
using ProgramEndedProbe = std::function<bool()>;
// The probe for `console`'s session (Console::ProgramEnded).
ProgramEndedProbe ProgramEndedProbeFor(Console& console);

// Whether an "Output" row of SCORLAS's screen names the SCORE file `name`: the name stands in the row
// as a word of its own (blanks or the row's ends around it), letter case ignored, each character of
// the name beyond ASCII shown as "?" (ShownAs).
bool OutputRowNames(const std::string& row, const std::string& name);

// How many characters of `shown` (text of SCORLAS's screen, where each character beyond ASCII reads as
// "?") show `name` from its start, letter case ignored; std::string::npos when they do not. A combining
// accent (U+0300 to U+036F) of the name shares the cell of the letter before it.
size_t ShownPrefix(std::string_view shown, std::string_view name);
// Whether all of `shown` is `name`, as ShownPrefix reads it.
bool ShownAs(std::string_view shown, std::string_view name);

// The screen watch is a classifier (LookAtPollScreen, AsksAboutUnit, JudgePoll: screen text and what
// earlier polls saw in, what to do out; no console, clock or box) and WatchScorlasScreen, which only
// waits, reads, types and shows what the classifier says.

// What one poll adds to the watch's reckoning of time. The reckoning runs ahead of the clock: a poll
// pauses kPollMs.
inline constexpr int kPollReckonedMs = 600;
// The reckoned time beyond which a bottom row that stands still from one poll to the next is a stall:
// first passed at the 34th poll.
inline constexpr int kStallReckonedMs = 20000;

// What earlier polls of one watch have seen.
struct WatchState {
  std::vector<bool> named;      // per SCORE file: an "Output" row has named it (grown to the files' count)
  bool error_seen = false;      // a screen that shows "Error" had a row with "Error"
  bool press_seen = false;      // a screen that shows "Error" had a row with "Press"
  int reckoned_ms = 0;          // kPollReckonedMs per poll; back to 0 when a reported stall ends
  bool stall_reported = false;  // the timeout box has been shown for the bottom row that stands still
  std::string last_row;         // the bottom row of the last screen that had rows
  int ended_polls = 0;          // polls in a row that found SCORLAS ended
  bool operator==(const WatchState&) const = default;
};

enum class WatchAction {
  kPollAgain,      // nothing to answer: the poll goes on (or the next one comes)
  kFatalNotFound,  // "not found": console shown, kFatalNotFound, Enter twice; the watch ends
  kFatalCannot,    // "Cannot": the same with kFatalCannot
  kAnswerError,    // "Error" and "Press" seen: Enter, a pause, console shown, kFatalErrorPress, and the
                   // screen read again for AsksAboutUnit
  kOfferStop,      // a stall: console shown, the timeout box offering kStopScorlasButton
  kProgramEnded,   // SCORLAS has ended without finishing: console shown, kScorlasEnded; the watch ends
};

// Whether "Print other" is on the screen: SCORLAS has done the job.
bool ShowsPrintOther(const std::vector<std::string>& screen);

// What the screen of one poll says, read right after the poll's pause.
struct ScreenLook {
  bool print_other = false;
  // Each row with "Output", top down (for the status bar), with how many SCORE files it is the first
  // row to name (steps of the progress bar).
  std::vector<std::pair<std::string, int>> output_rows;
  WatchAction action = WatchAction::kPollAgain;  // kPollAgain, kFatalNotFound, kFatalCannot, kAnswerError
  bool operator==(const ScreenLook&) const = default;
};
// The first part of a poll: progress, the fatal texts ("not found" before "Cannot") and the error
// flags, which stay set, so that every later poll answers the error again.
ScreenLook LookAtPollScreen(const std::vector<std::string>& screen, const std::vector<std::string>& score_files,
                            WatchState& state);
// Whether the screen read after the error box asks about the "UNIT": it is answered "y" and the watch
// ends; otherwise the poll goes on with that screen.
bool AsksAboutUnit(const std::vector<std::string>& screen);
// The second part of a poll, on the screen read last: kOfferStop, kProgramEnded or kPollAgain.
// `program_ended`: SCORLAS has ended while its screen does not show "Print other". An ended SCORLAS is
// not stalled; it ends the watch at the second poll in a row that finds it so. A screen that could not
// be read (no rows) makes no stall test and keeps the last row.
WatchAction JudgePoll(const std::vector<std::string>& screen, bool program_ended, WatchState& state);

// The screen watch after the closing "g", up to and including the two closing Enters. On a fatal error
// it has shown its message and typed its answers; the caller stops the session and cleans up.
// With `score_files`, the main window's progress bar counts the files that "Output" rows have named,
// out of all of them: shown at the start of the watch, stepped once per file named; the caller hides it.
// A SCORLAS that has ended (found so by `program_ended` at two polls in a row) without "Print other" on
// its screen can never finish the job: the console is shown with its last screen, kScorlasEnded is
// shown and the watch ends as on a fatal error.
//
// With `stop`, each poll first looks whether the stop has been requested (the user's Stop, the console
// window closed, the timeout box's "Stop SCORLAS", which requests it): SCORLAS is then ended as closing
// its console window ends it and the watch ends with kStopped, showing nothing; the user's own stop has
// its own words. Without it, "Stop SCORLAS" ends SCORLAS the same way and shows kScorlasEnded.
WatchEnd WatchScorlasScreen(Console& console, Clock& clock, Modal& modal, RunHost& host,
                            const ProgramEndedProbe& program_ended = {},
                            const std::vector<std::string>& score_files = {}, StopSignal* stop = nullptr);

struct DialogueJob {
  std::filesystem::path job_folder;
  std::filesystem::path work_folder;
  std::filesystem::path staged_program;  // full path
  std::vector<std::string> score_files;  // as staged: the names SCORLAS is given
  OptionValues options;
  // The run's stop, looked at between the keystroke steps and at each poll (WatchScorlasScreen); once
  // requested, the dialogue ends SCORLAS and the session and ends with kRunEnded, showing nothing.
  StopSignal* stop = nullptr;
};

// The whole dialogue: start with its checks, list file, keystroke script, screen watch. Every end but
// kFinished has done the clean-up its path asks for (StopConsoleSession, the work folder's removal,
// leaving the busy state); kProgramEnds leaves closing the program to the caller.
DialogueEnd RunScorlasDialogue(const DialogueJob& job, Console& console, Clock& clock, Modal& modal,
                               RunHost& host);

// The command line that starts `program` with no arguments, quoted when it holds a blank. Empty when the
// path cannot be given safely on a command line (a double quote or a control character in it).
std::string ProgramCommandLine(const std::filesystem::path& program);

}  // namespace tarmek
