#pragma once
// The command line of tarmek32-cli: reading the arguments over the rows of the commands
// (command_table.h), and turning those of repair and convert (with a settings file when one is named)
// into the run that the main window's "&Go!" would start with the same values.
//
//   tarmek32-cli COMMAND [OPTIONS] OPERAND...
//   tarmek32-cli COMMAND --help | --help | --version

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "workspace/program_state.h"
#include "cli/cli_help.h"
#include "cli/command_table.h"
#include "conversion/run_request.h"
#include "fonts_output/font_substitutions.h"
#include "options/option_model.h"
#include "platform/status.h"

namespace tarmek::cli {

inline constexpr int kExitOk = 0;       // the run ended normally
// The one rule of the exit statuses: a usage error or a refused value 2, a failure (a file, a folder, a
// printer, a conversion, a write to standard output or error) 1, and a run ended by signal N 128 + N,
// the signal ending the program itself.
inline constexpr int kExitFailed = 1;   // the run (or a check before it) ended with a message
inline constexpr int kExitUsage = 2;    // the command line cannot be used, or it gives a refused value

// The two commands that run a job: what the main window's "&Go!" does with the EPS filter, and with the
// SCORE filter.
enum class JobKind { kRepair, kConvert };

// What stands on standard output at the end of a run: the closing text, or one JSON object.
enum class ReportFormat { kText, kJson };

// The longest --timeout, in seconds (a day).
inline constexpr int kMaxTimeoutSeconds = 86400;

// What --stall-limit is without it, in seconds: a SCORLAS whose screen's bottom row has stood still for
// that long is ended (when no --timeout is given).
inline constexpr int kDefaultStallLimitSeconds = 600;

// The most --jobs.
inline constexpr int kMaxJobs = 64;

// The command line as given: nothing checked yet beyond its shape and what each option's reader checks.
struct Arguments {
  const CommandRow* command = nullptr;  // nothing: the program alone (--help, --version)
  bool help = false;     // --help: the command's own help, or without a command the general help
  bool version = false;  // --version
  std::vector<std::string> operands;  // the arguments that are no option, in order

  // repair and convert
  JobKind kind = JobKind::kRepair;
  std::string folder;
  std::vector<std::string> files;  // convert only: the SCORE files of FOLDER to convert

  std::optional<std::string> out;
  std::optional<std::string> scorlas;
  std::optional<std::string> settings;
  std::optional<std::string> dos_runner;  // convert only: the DOS runner's command line
  std::optional<std::string> print_scr;  // convert only: SCORLAS options imported from a PRINT.SCR
  std::optional<std::string> timeout;    // convert only: the text given
  int timeout_seconds = 0;                // ... read: 0 for none
  std::optional<std::string> stall_limit;  // convert only: the text given
  int stall_limit_seconds = kDefaultStallLimitSeconds;  // ... read: 0 for none
  std::optional<std::string> jobs_text;   // the text given to --jobs
  int jobs = 1;                           // ... read; 0: one for every processor. Its meaning is the command's
  std::optional<std::string> report_text;  // the text given to --report
  ReportFormat report = ReportFormat::kText;
  bool quiet = false;    // no progress line, no closing text
  bool verbose = false;  // a line for every file delivered, with its repairs
  bool pdf = false;      // the PDF of every delivered file
  bool allow_substitutes = false;          // --pdf: made with Ghostscript's substitute for a missing font
  std::optional<std::string> standard_text;  // --pdf: the text given to --standard
  bool print = false;                     // convert only: print every delivered file
  std::optional<std::string> printer;     // convert only, with --print: the printer (else the default)

  std::vector<std::pair<std::string, std::string>> substitutes;  // CUT=FULL, in order given
  bool no_substitution = false;

  // check and pdf (besides --jobs, --report, --out, --standard and --allow-substitutes above)
  std::optional<double> tolerance;  // check --tolerance, in points
  std::optional<std::string> book;  // pdf --book OUT.pdf
  std::optional<std::string> page;  // pdf --page box|letter|a4|WxH

  // thumbnail
  std::optional<std::string> size_text;  // -s SIZE, the text given
  int size = 0;                          // ... read

  // The options of the option table given (the last of each): a field's or the paper's text, nothing
  // more for a box or a repair switch turned off, the mode of --header, --footer or --both (the last).
  struct Given {
    std::string text;
    int number = 0;
  };
  std::array<std::optional<Given>, kOptionCount> options;

  bool Gave(OptionId id) const { return options[Index(id)].has_value(); }
  bool AnyScorlasOption() const;
};

// Either the arguments or the reason they cannot be used (a usage error).
struct ParseResult {
  std::optional<Arguments> args;
  std::string error;
};

// Reads the arguments after the program name over the command's row. Options may stand anywhere after
// the command, as "--name VALUE" or "--name=VALUE" (a short name as "-s VALUE" or "-sVALUE"); "--" ends
// the options. "--help" after a command, before any "--", asks for its help before anything else is read.
ParseResult ParseArguments(const std::vector<std::string>& argv);

// The checks of repair and convert once their options are read: the values that the readers kept, then
// FOLDER and the FILEs among the operands: done, or the usage error.
Status FinishRunArguments(Arguments& args, JobKind kind);

// The run the arguments describe, ready for a BatchRun.
struct Job {
  RunRequest request;
  ProgramState state;
  FontSubstitutions substitutions;
  bool accept_font_dialog = true;  // OK (with the substitution table) or, with --no-substitution, Cancel
  std::string dos_runner;          // --dos-runner: wins over TARMEK32_DOS_RUNNER; empty when not given
  JobKind command = JobKind::kRepair;
  int timeout_seconds = 0;  // 0: SCORLAS is given all the time it takes (each SCORLAS of a run in groups)
  // Without a timeout: the seconds a bottom row of SCORLAS's screen may stand still before SCORLAS is
  // ended (each SCORLAS of a run in groups); 0: it may stand still for ever.
  int stall_limit_seconds = kDefaultStallLimitSeconds;
  // convert: the SCORLAS sessions at once, each over a group of the SCORE files (1: one run of SCORLAS,
  // as the window's); 0 is resolved to the number of processors before the run. repair: the worker
  // threads of the repair pass; 0 (the default) for one per processor.
  int jobs = 1;
  ReportFormat report = ReportFormat::kText;
  bool quiet = false;
  bool verbose = false;
  bool pdf = false;                // --pdf: NAME.pdf of every delivered file, beside it
  bool allow_substitutes = false;  // --allow-substitutes: a PDF even where a font is not installed
  std::string standard;            // --standard: pdfa-2b or pdfx-3; empty for a plain PDF
  bool print = false;              // --print: every delivered file is printed
  std::string printer;             // --printer: the printer; empty for the system's default
  bool make_out_folder = false;    // --out names a folder to be made (its parent exists) before the run
  // Lines to show before the run: the values of --print-scr that were skipped, and why.
  std::vector<std::string> notices;
};

// Either the job, or the exit status with the line to show on standard error (without the program's
// name before it): kExitUsage for a command line that cannot be used and for a value the options
// dialog would refuse (the option, the value, why and what the option takes); kExitFailed for a FOLDER that is
// not there or no folder (the path and the system's reason), an --out folder that cannot be made, a
// SCORLAS that cannot be located or is not recognised (the path given and why), a FILE that cannot be
// copied (which and why) or a settings file that cannot be read. Nothing is made on disk here.
struct JobResult {
  std::optional<Job> job;
  int status = kExitOk;
  std::string message;
};

// `regional_separator` is the user's decimal separator, as the options dialog's checks use it.
JobResult BuildJob(const Arguments& args, char regional_separator);

// Makes the --out folder of a job that needs it (the last level only); else the line that tells why it
// cannot be made.
Status MakeOutFolder(const Job& job);

// The --out folder of a command that writes beside no job: an existing folder as it is, a missing one
// made (the last level only, `made` set). The line that tells why instead, when it is neither.
Result<std::filesystem::path> OutFolder(const std::string& text, bool& made);

}  // namespace tarmek::cli
