#include "cli/cli_args.h"

#include <filesystem>
#include <functional>
#include <system_error>

#include "app/scorlas_location.h"
#include "app/settings_file.h"
#include "conversion/job_preparation.h"
#include "conversion/uConsoleLib.h"
#include "options/print_scr.h"
#include "options/validation.h"
#include "platform/text.h"

#ifndef TARMEK_VERSION
#define TARMEK_VERSION "0"
#endif

namespace tarmek::cli {

namespace fs = std::filesystem;

namespace {

// ---- reading the arguments

struct OptionRule {
  const char* name;
  bool takes_value;
  bool convert_only;
  std::function<void(Arguments&, const std::string&)> apply;
};

const std::vector<OptionRule>& OptionRules() {
  static const std::vector<OptionRule> rules = {
      {"--out", true, false, [](Arguments& a, const std::string& v) { a.out = v; }},
      {"--scorlas", true, true, [](Arguments& a, const std::string& v) { a.scorlas = v; }},
      {"--settings", true, false, [](Arguments& a, const std::string& v) { a.settings = v; }},
      {"--dos-runner", true, true, [](Arguments& a, const std::string& v) { a.dos_runner = v; }},
      {"--print-scr", true, true, [](Arguments& a, const std::string& v) { a.print_scr = v; }},
      {"--print", false, true, [](Arguments& a, const std::string&) { a.print = true; }},
      {"--printer", true, true, [](Arguments& a, const std::string& v) { a.printer = v; }},
      {"--no-bounding-box", false, false, [](Arguments& a, const std::string&) { a.no_bounding_box = true; }},
      {"--no-ledger", false, false, [](Arguments& a, const std::string&) { a.no_ledger = true; }},
      {"--no-naming", false, false, [](Arguments& a, const std::string&) { a.no_naming = true; }},
      {"--no-fonts", false, false, [](Arguments& a, const std::string&) { a.no_fonts = true; }},
      {"--substitute", true, false,
       [](Arguments& a, const std::string& v) {
         auto eq = v.find('=');
         a.substitutes.emplace_back(v.substr(0, eq), eq == std::string::npos ? "" : v.substr(eq + 1));
       }},
      {"--no-substitution", false, false, [](Arguments& a, const std::string&) { a.no_substitution = true; }},
      {"--jobs", true, false, [](Arguments& a, const std::string& v) { a.jobs = v; }},
      {"--size", true, true, [](Arguments& a, const std::string& v) { a.size = v; }},
      {"--paper", true, true, [](Arguments& a, const std::string& v) { a.paper = v; }},
      {"--offsets", true, true, [](Arguments& a, const std::string& v) { a.offsets = v; }},
      {"--freeze", false, true, [](Arguments& a, const std::string&) { a.freeze = true; }},
      {"--resolution", true, true, [](Arguments& a, const std::string& v) { a.resolution = v; }},
      {"--line-width", true, true, [](Arguments& a, const std::string& v) { a.line_width = v; }},
      {"--rotate", false, true, [](Arguments& a, const std::string&) { a.rotate = true; }},
      {"--mirror", false, true, [](Arguments& a, const std::string&) { a.mirror = true; }},
      {"--setstroke", false, true, [](Arguments& a, const std::string&) { a.set_stroke = true; }},
      {"--header", false, true, [](Arguments& a, const std::string&) { a.header_footer = kHfHeader; }},
      {"--footer", false, true, [](Arguments& a, const std::string&) { a.header_footer = kHfFooter; }},
      {"--both", false, true, [](Arguments& a, const std::string&) { a.header_footer = kHfBoth; }},
      {"--from-top", true, true, [](Arguments& a, const std::string& v) { a.from_top = v; }},
      {"--from-bottom", true, true, [](Arguments& a, const std::string& v) { a.from_bottom = v; }},
      {"--project", true, true, [](Arguments& a, const std::string& v) { a.project = v; }},
  };
  return rules;
}

const OptionRule* FindOption(const std::string& name) {
  for (const auto& s : OptionRules())
    if (name == s.name) return &s;
  return nullptr;
}

ParseResult Usage(std::string error) { return {std::nullopt, std::move(error)}; }

// A name of a file inside FOLDER: no folder part, nothing that could reach another folder or break the
// list file's lines.
// ---- building the job

std::optional<int> PaperIndex(const std::string& text) {
  const std::string t = ToLower(text);
  if (t == "ltr") return 0;
  if (t == "leg") return 1;
  if (t == "ldg") return 2;
  if (t == "a4") return 3;
  return std::nullopt;
}

JobResult Fail(int status, std::string message) { return {std::nullopt, status, std::move(message)}; }

// A message that begins a sentence, to follow the program's name: "tarmek32-cli: cannot ...".
std::string LowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// A decimal field's value as the dialog would take it: only the characters its key filter lets in,
// within its character limit, then the leave check (message and tidying). Nothing on success.
std::optional<std::string> CheckDecimal(DecimalField field, const std::string& text, char separator,
                                        std::string& value) {
  constexpr size_t kLimit = 6;
  const LeaveCheck bad = CheckDecimalFieldOnLeave(field, "x", separator);  // the field's "Bad value" text
  if (text.size() > kLimit) return bad.message;
  for (char c : text)
    if (!DecimalKeyPasses(c) || c == kBackspace) return bad.message;
  const LeaveCheck check = CheckDecimalFieldOnLeave(field, text, separator);
  if (!check.message.empty()) return check.message;
  value = check.text;
  return std::nullopt;
}

// A digit field (resolution, line width): digits only, within its limit, leading zeros removed.
std::optional<std::string> CheckDigits(const std::string& text, size_t limit, const char* message,
                                       std::string& value) {
  if (text.size() > limit) return std::string(message);
  for (char c : text)
    if (!DigitKeyPasses(c) || c == kBackspace) return std::string(message);
  value = CheckDigitFieldOnLeave(text).text;
  return std::nullopt;
}

// The settings file, read only: no lock, nothing created or written. An empty file means no settings,
// as at the window's first start; `found` tells whether there were any.
std::optional<JobResult> ReadSettings(const std::string& path, StoredSettings& stored,
                                      FontSubstitutions& fonts, bool& found) {
  std::string data, error;
  const SettingsLoad load = ReadSettingsFile(path, data, error);
  if (load == SettingsLoad::kTooLarge) return Fail(kExitFailed, kMsgCannotRead);
  if (load != SettingsLoad::kLoaded) return Fail(kExitFailed, "tarmek32-cli: " + LowerFirst(error));
  switch (DecodeSettings(data, stored, fonts)) {
    case SettingsDecodeResult::Ok: found = true; break;
    case SettingsDecodeResult::NoSettingsYet: found = false; break;
    case SettingsDecodeResult::DataEndsEarly: return Fail(kExitFailed, kMsgCannotRead);
  }
  return std::nullopt;
}

std::optional<JobResult> ApplyScorlasOptions(const Arguments& a, char separator, OptionValues& o) {
  if (!a.AnyScorlasOption()) return std::nullopt;
  o.defaults = false;
  if (a.size)
    if (auto m = CheckDecimal(DecimalField::kSize, *a.size, separator, o.size)) return Fail(kExitFailed, *m);
  if (a.paper) {
    auto index = PaperIndex(*a.paper);
    if (!index) return Fail(kExitUsage, "--paper takes ltr, leg, ldg or a4");
    o.paper = *index;
  }
  if (a.offsets) {
    const auto comma = a.offsets->find(',');
    const std::string x = a.offsets->substr(0, comma);
    const std::string y = comma == std::string::npos ? "" : a.offsets->substr(comma + 1);
    if (x.empty() && !y.empty()) return Fail(kExitUsage, "--offsets takes X or X,Y");
    if (auto m = CheckDecimal(DecimalField::kOffsets1, x, separator, o.offsets1)) return Fail(kExitFailed, *m);
    // The bottom offset follows the left one: it is empty whenever the left one is.
    o.offsets2.clear();
    if (!o.offsets1.empty())
      if (auto m = CheckDecimal(DecimalField::kOffsets2, y, separator, o.offsets2))
        return Fail(kExitFailed, *m);
  }
  if (a.freeze) o.freeze = true;
  if (a.resolution)
    if (auto m = CheckDigits(*a.resolution, 4, "Bad value in the field RESOLUTION", o.resolution))
      return Fail(kExitFailed, *m);
  if (a.line_width)
    if (auto m = CheckDigits(*a.line_width, 2, "Bad value in the field LINE WIDTH", o.line_width))
      return Fail(kExitFailed, *m);
  if (a.rotate) o.rotate = true;
  if (a.mirror) o.mirror = true;
  if (a.set_stroke) o.set_stroke = true;
  if (a.header_footer) {
    // As the radio buttons' clicks: the field of the side not chosen is emptied.
    o.header_footer = *a.header_footer;
    if (o.header_footer == kHfHeader) o.from_bottom.clear();
    if (o.header_footer == kHfFooter) o.from_top.clear();
  }
  const int hf = o.header_footer;
  if (a.from_top) {
    if (hf != kHfHeader && hf != kHfBoth) return Fail(kExitUsage, "--from-top needs --header or --both");
    if (auto m = CheckDecimal(DecimalField::kFromTop, *a.from_top, separator, o.from_top))
      return Fail(kExitFailed, *m);
  }
  if (a.from_bottom) {
    if (hf != kHfFooter && hf != kHfBoth) return Fail(kExitUsage, "--from-bottom needs --footer or --both");
    if (auto m = CheckDecimal(DecimalField::kFromBottom, *a.from_bottom, separator, o.from_bottom))
      return Fail(kExitFailed, *m);
  }
  if (a.project) {
    if (hf == kHfNone) return Fail(kExitUsage, "--project needs --header, --footer or --both");
    if (a.project->size() > 18) return Fail(kExitFailed, "Bad value in the field PROJECT NAME");
    o.project = *a.project;
  }
  return std::nullopt;
}

// An existing folder, made absolute the way the main window takes its folder.
std::optional<fs::path> ExistingFolder(const std::string& text) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(text), ec);
  if (ec) return std::nullopt;
  p = p.lexically_normal();
  if (p.has_parent_path() && !p.has_filename() && p != p.root_path()) p = p.parent_path();
  if (!fs::is_directory(p, ec)) return std::nullopt;
  return p;
}

}  // namespace

std::optional<unsigned> JobsValue(const std::string& text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  unsigned n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n < 1 || n > kMaxJobs) return std::nullopt;
  return n;
}

bool Arguments::AnyScorlasOption() const {
  return size || paper || offsets || resolution || line_width || from_top || from_bottom || project ||
         freeze || rotate || mirror || set_stroke || header_footer;
}

ParseResult ParseArguments(const std::vector<std::string>& argv) {
  if (argv.empty()) return Usage("no command given");
  Arguments a;
  const std::string& first = argv[0];
  if (first == "--help" || first == "-h") {
    if (argv.size() > 1) return Usage("--help takes nothing more");
    a.command = Command::kHelp;
    return {a, ""};
  }
  if (first == "--version") {
    if (argv.size() > 1) return Usage("--version takes nothing more");
    a.command = Command::kVersion;
    return {a, ""};
  }
  if (first == "repair") a.command = Command::kRepair;
  else if (first == "convert") a.command = Command::kConvert;
  else return Usage("unknown command " + first);

  std::vector<std::string> operands;
  bool options_end = false;
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      a.command = Command::kHelp;
      return {a, ""};
    }
    const auto eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    const OptionRule* rule = FindOption(name);
    if (!rule) return Usage("unknown option " + name);
    if (rule->convert_only && a.command != Command::kConvert)
      return Usage(name + " is an option of convert only");
    std::string value;
    if (rule->takes_value) {
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
      } else if (i + 1 < argv.size()) {
        value = argv[++i];
      } else {
        return Usage(name + " needs a value");
      }
    } else if (eq != std::string::npos) {
      return Usage(name + " takes no value");
    }
    rule->apply(a, value);
  }
  if (a.dos_runner && SplitCommandLine(*a.dos_runner).empty()) return Usage("--dos-runner needs a command");
  for (const auto& [cut, full] : a.substitutes)
    if (cut.empty() || full.empty()) return Usage("--substitute takes CUT=FULL");
  if (a.no_substitution && !a.substitutes.empty())
    return Usage("--substitute and --no-substitution exclude each other");
  if (a.jobs && a.command != Command::kRepair) return Usage("--jobs is an option of repair only");
  if (a.jobs && !JobsValue(*a.jobs)) return Usage("--jobs takes a number from 1 to " + std::to_string(kMaxJobs));
  if (a.printer && !a.print) return Usage("--printer needs --print");
  if (a.printer && a.printer->empty()) return Usage("--printer needs a value");

  if (operands.empty()) return Usage("no FOLDER given");
  a.folder = operands[0];
  if (a.command == Command::kRepair && operands.size() > 1) return Usage("repair takes one FOLDER");
  for (size_t i = 1; i < operands.size(); ++i) {
    if (!IsPlainFileName(operands[i])) return Usage("FILE must be a file name in FOLDER: " + operands[i]);
    a.files.push_back(operands[i]);
  }
  return {a, ""};
}

JobResult BuildJob(const Arguments& a, char separator) {
  Job job;
  OptionValues options;  // the options dialog's first-start values: every repair switch on, defaults on
  if (a.settings) {
    StoredSettings stored;
    bool found = false;
    if (auto failed = ReadSettings(*a.settings, stored, job.substitutions, found)) return *failed;
    if (found) {
      options = OptionsFromStored(stored, options).values;
      job.state.scorlas_path = stored.scorlas_path;
    }
  }
  if (a.print_scr) {  // as the options dialog imports it, over the settings file's options
    const PrintScrRead read = ReadPrintScr(*a.print_scr);
    if (read.status != PrintScrRead::Status::kOk) return Fail(kExitFailed, read.message);
    ApplyPrintScrChanges(read.changes, options);
  }
  if (a.no_bounding_box) options.bounding_box = false;
  if (a.no_ledger) options.ledger_format = false;
  if (a.no_naming) options.naming = false;
  if (a.no_fonts) options.fonts = false;
  if (auto failed = ApplyScorlasOptions(a, separator, options)) return *failed;
  for (const auto& [cut, full] : a.substitutes) job.substitutions.Set(cut, full);
  job.accept_font_dialog = !a.no_substitution;
  if (a.jobs) job.jobs = *JobsValue(*a.jobs);

  auto folder = ExistingFolder(a.folder);
  if (!folder) return Fail(kExitUsage, "FOLDER is not an existing folder: " + a.folder);
  fs::path eps_folder = *folder;
  if (a.out) {
    auto out = ExistingFolder(*a.out);
    if (!out) return Fail(kExitUsage, "--out is not an existing folder: " + *a.out);
    eps_folder = *out;
    job.state.eps_folder_set = true;
  }
  job.state.eps_folder = eps_folder.string();

  if (a.command == Command::kConvert) {
    if (a.scorlas) job.state.scorlas_path = *a.scorlas;
    if (job.state.scorlas_path.empty()) return Fail(kExitUsage, "convert needs --scorlas PATH");
    // The run copies SCORLAS after it has made FOLDER the current folder: the path must not be relative.
    std::error_code ec;
    fs::path scorlas = fs::absolute(job.state.scorlas_path, ec);
    if (!ec) job.state.scorlas_path = scorlas.lexically_normal().string();
    const std::optional<int> version = RecogniseScorlas(job.state.scorlas_path);
    if (!version) return Fail(kExitFailed, kMsgCannotLocateScorlas);
    if (*version == 0) return Fail(kExitFailed, kMsgUnrecognizedScorlas);
    job.state.scorlas_version = *version;
    if (a.dos_runner) job.dos_runner = *a.dos_runner;
    job.print = a.print;
    if (a.printer) job.printer = *a.printer;
  }
  job.state.startup_done = true;

  job.request.starter = RunStarter::kGoButton;
  job.request.job_folder = *folder;
  job.request.mask = a.command == Command::kConvert ? kScoreMask : kEpsMask;
  job.request.selected = a.files;
  job.request.options = options;
  return {std::move(job), kExitOk, ""};
}

std::string UsageLine() {
  return "Usage: tarmek32-cli repair [OPTIONS] FOLDER | tarmek32-cli convert --scorlas PATH [OPTIONS] "
         "FOLDER [FILE...] | tarmek32-cli fonts FILE | tarmek32-cli pfa FILE.pfb | tarmek32-cli print [--printer NAME] "
         "FILE... | tarmek32-cli --help | --version";
}

std::string HelpText() {
  return R"(Usage:
  tarmek32-cli repair  [OPTIONS] FOLDER
  tarmek32-cli convert --scorlas PATH [OPTIONS] FOLDER [FILE...]
  tarmek32-cli fonts FILE
  tarmek32-cli pfa FILE.pfb
  tarmek32-cli print [--printer NAME] FILE...
  tarmek32-cli --help | --version

repair   repairs the SCORE EPS files of FOLDER.
convert  converts the given SCORE files of FOLDER (all SCORE files of FOLDER when none is given)
         with SCORLAS, then repairs the EPS files when a repair switch is on.
fonts    the software fonts a SCORE EPS file uses, one line each, followed by (installed) or
         (NOT installed): the window's "Font usage" report. Exit 1 for "Not a SCORE EPS-file".
pfa      the PFA text of a PFB font on standard output, byte for byte as printing puts it into a
         job. Exit 1 for a PFB that cannot be read whole.
print    sends each FILE as the window's "Print" sends it: raw PostScript, CR LF line ends, the
         installed Type 1 fonts it uses put in. --printer NAME (a CUPS destination) may be left out
         when CUPS has a default destination. Exit 1 when any file failed.

Options:
  --out DIR             folder that receives the EPS files (default FOLDER)
  --no-bounding-box     do not fix the bounding box bug
  --no-ledger           do not fix the ledger format bug
  --no-naming           do not fix the naming bug
  --no-fonts            do not fix the long font name limitation
  --substitute CUT=FULL substitute FULL for the cut font name CUT (repeatable)
  --no-substitution     substitute no font name
  --jobs N              (repair) worker threads that scan and repair the files (default: one
                        for each core)
  --settings FILE       take the repair switches, the SCORLAS options, the SCORLAS path and the
                        font substitutions from a settings file of the program (read only;
                        an empty FILE means no settings); options given here win
  --print               (convert) print every delivered file as it is delivered, as print sends
                        it; the printer is checked before anything is converted; exit 1 when
                        any file failed to print
  --printer NAME        with --print: the CUPS destination (default: CUPS's default destination)
SCORLAS options (convert; with none of them SCORLAS's own defaults are used):
  --scorlas PATH        SCORLAS.EXE or SCORLAS4.EXE
  --dos-runner CMD      the terminal DOS emulator that runs a DOS SCORLAS (its words, then the
                        program's file name, in the work folder). Without it: the command in
                        TARMEK32_DOS_RUNNER, else emu2 when found on PATH. A SCORLAS that is not a
                        DOS program is run directly
  --print-scr FILE      take the SCORLAS options from a SCORE PRINT.SCR file as the options dialog
                        imports it, over the settings file's; the options below win over both
  --size N              --paper ltr|leg|ldg|a4    --offsets X[,Y]    --freeze
  --resolution DPI      --line-width PIXELS       --rotate   --mirror   --setstroke
  --header | --footer | --both    --from-top N    --from-bottom N    --project NAME

Messages go to standard error, the closing report to standard output.
Exit status: 0 the run ended normally, 1 it ended with an error message, 2 usage error.
Interrupted (Ctrl-C, SIGTERM), it stops before its next file, cleans up and ends by that signal.
)";
}

std::string VersionText() { return std::string("tarmek32-cli ") + TARMEK_VERSION; }

}  // namespace tarmek::cli
