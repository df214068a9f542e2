#include "cli/cli_args.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>

#include "workspace/scorlas_location.h"
#include "settings/settings_file.h"
#include "conversion/job_preparation.h"
#include "conversion/command_line.h"
#include "fonts_output/pdf_document.h"
#include "options/print_scr.h"
#include "options/validation.h"
#include "platform/text.h"

namespace tarmek::cli {

namespace fs = std::filesystem;

namespace {

// ---- reading the arguments

ParseResult Usage(std::string error) { return {std::nullopt, std::move(error)}; }

// The option that `arg` (an argument that begins with "-") names among the command's, with its value
// when the argument carries it ("--name=VALUE", "-sVALUE"); `name` gets the name as written.
const OptionRow* OptionOf(const CommandRow& command, const std::string& arg, std::string& name,
                          std::optional<std::string>& attached) {
  const size_t eq = arg.find('=');
  name = arg.substr(0, eq);
  if (const OptionRow* o = command.FindOption(name)) {
    if (eq != std::string::npos) attached = arg.substr(eq + 1);
    return o;
  }
  // A short name, alone or with its value joined to it ("-s256", not "-s-1").
  for (const std::vector<OptionRow>* rows : {&command.options, &command.own_options})
    for (const OptionRow& o : *rows) {
      if (!o.short_name || arg.compare(0, 2, o.short_name) != 0) continue;
      if (arg.size() == 2) {
        name = arg;
        return &o;
      }
      if (arg[2] != '-') {
        name = o.short_name;
        attached = arg.substr(2);
        return &o;
      }
    }
  return nullptr;
}

// ---- building the job

std::optional<int> PaperIndex(const std::string& text) {
  const std::string t = ToLower(text);
  for (int index = 0; index <= 3; ++index)
    if (t == ToLower(PaperText(index))) return index;
  return std::nullopt;
}

JobResult Fail(int status, std::string message) { return {std::nullopt, status, std::move(message)}; }

// A message that begins a sentence, to follow the program's name: "tarmek32-cli: cannot ...".
std::string LowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// A refused value: the option and the value, why, and what the option takes.
std::string Refusal(const char* option, const std::string& value, const char* why, const std::string& takes) {
  return std::string(option) + " " + VisibleText(value) + ": " + why + "; " + option + " takes " + takes;
}

// A decimal option's value by its field's rules (OptionInfo): only the characters the decimal key filter
// lets in, within the field's character limit, then its leave check (range and tidying); else the
// refusal.
Status CheckDecimal(const OptionInfo& option, const std::string& text, char separator, std::string& value) {
  const size_t limit = static_cast<size_t>(option.max_chars);
  const std::string takes = std::string("a number from ") + option.range + " of at most " + std::to_string(limit) +
                            " characters";
  if (text.size() > limit) return tarmek::Fail(Refusal(option.command_line, text, "too long", takes));
  for (char c : text)
    if (!DecimalKeyPasses(c) || c == kBackspace)
      return tarmek::Fail(Refusal(option.command_line, text, "not a number", takes));
  const LeaveCheck check = CheckDecimalFieldOnLeave(option.decimal, text, separator);
  if (!check.message.empty()) {
    const LeaveCheck bad = CheckDecimalFieldOnLeave(option.decimal, "x", separator);  // the "Bad value" text
    return tarmek::Fail(Refusal(option.command_line, text,
                                check.message == bad.message ? "not a number" : "out of range", takes));
  }
  value = check.text;
  return Status();
}

// A digit option (resolution, line width): digits only, within the field's limit, leading zeros removed.
Status CheckDigits(const OptionInfo& option, const std::string& text, std::string& value) {
  const size_t limit = static_cast<size_t>(option.max_chars);
  const char* name = option.command_line;
  const std::string takes = "up to " + std::to_string(limit) + " digits (0 to " + std::string(limit, '9') + ")";
  if (text.size() > limit) return tarmek::Fail(Refusal(name, text, "too long", takes));
  for (char c : text)
    if (!DigitKeyPasses(c) || c == kBackspace) return tarmek::Fail(Refusal(name, text, "not digits only", takes));
  value = CheckDigitFieldOnLeave(text).text;
  return Status();
}

// Any other text (the project name): within the field's limit, no control character.
Status CheckFree(const OptionInfo& option, const std::string& text) {
  const std::string limit = std::to_string(option.max_chars);
  if (text.size() > static_cast<size_t>(option.max_chars))
    return tarmek::Fail(Refusal(option.command_line, text, "too long", "up to " + limit + " characters"));
  if (HoldsControlCharacter(text))
    return tarmek::Fail(Refusal(option.command_line, text, "holds a control character",
                                "up to " + limit + " characters, none of them a control character"));
  return Status();
}

// Why an option cannot be given while the option set has it not live (OptionSet::Enabled): the second
// offset without a first one, the distances and the project name without the header/footer choices
// that use them.
std::string NotLive(OptionId id, const Arguments& a) {
  switch (id) {
    case OptionId::kOffsets2:
      return a.Gave(OptionId::kOffsets1) ? "--y-offset needs an --x-offset above 0" : "--y-offset needs --x-offset";
    case OptionId::kFromTop: return "--from-top needs --header or --both";
    case OptionId::kFromBottom: return "--from-bottom needs --footer or --both";
    case OptionId::kProject: return "--project needs --header, --footer or --both";
    default: return std::string(Option(id).command_line) + " cannot be given";
  }
}

// The settings file, read only: no lock, nothing created or written. An empty file means no settings,
// as at the window's first start; `found` tells whether there were any.
std::optional<JobResult> ReadSettings(const std::string& path, StoredSettings& stored,
                                      FontSubstitutions& fonts, bool& found) {
  std::string data, error;
  const SettingsLoad load = ReadSettingsFile(path, data, error);
  if (load != SettingsLoad::kLoaded) return Fail(kExitFailed, LowerFirst(error));
  switch (DecodeSettings(data, stored, fonts)) {
    case SettingsDecodeResult::Ok: found = true; break;
    case SettingsDecodeResult::NoSettingsYet: found = false; break;
    case SettingsDecodeResult::DataEndsEarly:
      return Fail(kExitFailed, "cannot read the settings file " + path + ": " + kSettingsDataEndsEarly);
  }
  return std::nullopt;
}

// The SCORLAS options given, set one by one in the option set (whose reactions run) in the table's apply
// order, each first checked by its field's rules. An option that the set has not live is refused.
std::optional<JobResult> ApplyScorlasOptions(const Arguments& a, char separator, OptionSet& set) {
  if (!a.AnyScorlasOption()) return std::nullopt;
  set.Set(OptionId::kDefaults, false);
  for (OptionId id : ApplyOrder()) {
    const std::optional<Arguments::Given>& given = a.options[Index(id)];
    if (!given) continue;
    const OptionInfo& o = Option(id);
    switch (o.kind) {
      case OptionKind::kFlag: set.Set(id, true); break;
      case OptionKind::kMode: set.Set(id, given->number); break;
      case OptionKind::kPaper: {
        const std::optional<int> index = PaperIndex(given->text);
        if (!index) return Fail(kExitUsage, "--paper takes ltr, leg, ldg or a4");
        set.Set(id, *index);
        break;
      }
      case OptionKind::kText: {
        // The bottom offset is refused only when it is above 0 (an offset of 0 is none); the others
        // before their value is looked at.
        if (id != OptionId::kOffsets2 && !set.Enabled(id)) return Fail(kExitUsage, NotLive(id, a));
        std::string value = given->text;
        Status checked;
        if (o.rule == TextRule::kDecimal) checked = CheckDecimal(o, given->text, separator, value);
        if (o.rule == TextRule::kDigits) checked = CheckDigits(o, given->text, value);
        if (o.rule == TextRule::kFree) checked = CheckFree(o, given->text);
        if (!checked) return Fail(kExitUsage, checked.reason());
        if (!value.empty() && !set.Enabled(id)) return Fail(kExitUsage, NotLive(id, a));
        set.Set(id, value);
        break;
      }
    }
  }
  return std::nullopt;
}

// Why SCORLAS cannot be located at `path` (RecogniseScorlas gave nothing).
std::string WhyNotLocated(const std::string& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return "no such file";
  if (!FileExists(path)) return fs::is_directory(path, ec) ? "a folder, not a file" : "not a file";
  return "not a SCORLAS file name (SCORLAS.EXE or SCORLAS4.EXE)";
}

// Whether a FILE of FOLDER can be copied for SCORLAS, as the staging copies it; why not when it cannot.
Status CheckCopyable(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return tarmek::Fail("no such file in FOLDER");
    return tarmek::Fail(LowerFirst(std::strerror(errno)));
  }
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const bool folder = S_ISDIR(st.st_mode);
  ::close(fd);
  if (!regular) return tarmek::Fail(folder ? "a folder, not a file" : "not a file");
  return Status();
}

// The folder's path, made absolute the way the main window takes its folder.
std::optional<fs::path> FolderPath(const std::string& text) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(text), ec);
  if (ec) return std::nullopt;
  p = p.lexically_normal();
  if (p.has_parent_path() && !p.has_filename() && p != p.root_path()) p = p.parent_path();
  return p;
}

// An existing folder, made absolute; else the system's reason.
Result<fs::path> ExistingFolder(const std::string& text) {
  std::optional<fs::path> p = FolderPath(text);
  struct stat st {};
  if (!p || text.empty()) return tarmek::Fail(std::strerror(ENOENT));
  if (::stat(p->c_str(), &st) != 0) return tarmek::Fail(std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return tarmek::Fail(std::strerror(ENOTDIR));
  return *p;
}

// A folder that is not there but can be made in one step: its parent is an existing folder. Else why
// not: `no_folder` (why it is no existing folder) when something stands there or it cannot be looked
// at, else why its parent will not do.
Result<fs::path> FolderToMake(const std::string& text, const std::string& no_folder) {
  std::optional<fs::path> p = FolderPath(text);
  struct stat st {};
  if (!p || text.empty() || ::lstat(p->c_str(), &st) == 0 || errno != ENOENT) return tarmek::Fail(no_folder);
  if (const Result<fs::path> parent = ExistingFolder(p->parent_path().string()); !parent)
    return tarmek::Fail("cannot make the folder: its parent " + p->parent_path().string() + ": " + parent.reason());
  return *p;
}

}  // namespace

bool Arguments::AnyScorlasOption() const {
  for (const OptionInfo& o : OptionTable())
    if (o.scorlas && Gave(o.id)) return true;
  return false;
}

ParseResult ParseArguments(const std::vector<std::string>& argv) {
  if (argv.empty()) return Usage("no command given");
  Arguments a;
  const std::string& first = argv[0];
  if (first == "--help" || first == "-h") {
    if (argv.size() > 1) return Usage("--help takes nothing more");
    a.help = true;
    return {a, ""};
  }
  if (first == "--version" || first == "-V") {
    if (argv.size() > 1) return Usage("--version takes nothing more");
    a.version = true;
    return {a, ""};
  }
  const CommandRow* command = FindCommand(first);
  if (!command) return Usage("unknown command " + first);
  a.command = command;
  if (AsksForHelp(argv, 1)) {  // before anything else is read, so that a wrong option still shows it
    a.help = true;
    return {a, ""};
  }

  std::optional<std::string> unknown;  // the first option the command does not take, when told last
  bool options_end = false;
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      a.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    std::string name;
    std::optional<std::string> value;
    const OptionRow* option = OptionOf(*command, arg, name, value);
    if (!option) {
      std::string error = command->unknown ? command->unknown(name) : "unknown option " + name;
      if (!command->unknown_after_options) return Usage(std::move(error));
      if (!unknown) unknown = std::move(error);
      continue;
    }
    if (!option->TakesValue()) {
      if (value) return Usage(name + " takes no value");
    } else if (!value) {
      if (i + 1 >= argv.size()) return Usage(name + " needs a value");
      value = argv[++i];
    }
    if (option->TakesValue() && value->empty() && !option->takes_empty) return Usage(name + " needs a value");
    if (const Status read = option->read(a, value.value_or("")); !read) return Usage(read.reason());
  }
  if (unknown) return Usage(std::move(*unknown));
  if (command->finish)
    if (const Status finished = command->finish(a); !finished) return Usage(finished.reason());
  return {a, ""};
}

Status FinishRunArguments(Arguments& a, JobKind kind) {
  a.kind = kind;
  if (a.dos_runner && SplitCommandLine(*a.dos_runner).empty()) return tarmek::Fail("--dos-runner needs a command");
  for (const auto& [cut, full] : a.substitutes)
    if (cut.empty() || full.empty()) return tarmek::Fail("--substitute takes CUT=FULL");
  if (a.no_substitution && !a.substitutes.empty())
    return tarmek::Fail("--substitute and --no-substitution exclude each other");
  if (a.timeout) {
    const std::string& t = *a.timeout;
    const bool digits = !t.empty() && t.size() <= 5 &&
                        std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    a.timeout_seconds = digits ? std::stoi(t) : 0;
    if (a.timeout_seconds < 1 || a.timeout_seconds > kMaxTimeoutSeconds)
      return tarmek::Fail("--timeout takes a whole number of seconds from 1 to " + std::to_string(kMaxTimeoutSeconds) +
                          ", not " + t);
  }
  if (a.stall_limit) {
    const std::string& t = *a.stall_limit;
    const bool digits = !t.empty() && t.size() <= 5 &&
                        std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    a.stall_limit_seconds = digits ? std::stoi(t) : -1;
    if (a.stall_limit_seconds < 0 || a.stall_limit_seconds > kMaxTimeoutSeconds)
      return tarmek::Fail("--stall-limit takes a whole number of seconds from 0 (wait for ever) to " +
                          std::to_string(kMaxTimeoutSeconds) + ", not " + t);
  }
  if (a.jobs_text) {
    const std::string& t = *a.jobs_text;
    const bool digits = !t.empty() && t.size() <= 3 &&
                        std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    a.jobs = digits ? std::stoi(t) : -1;
    if (a.jobs < 0 || a.jobs > kMaxJobs)
      return tarmek::Fail("--jobs takes a whole number from 0 (one for every processor) to " +
                          std::to_string(kMaxJobs) + ", not " + t);
  }
  if (!a.pdf && (a.standard_text || a.allow_substitutes))
    return tarmek::Fail(std::string(a.standard_text ? "--standard" : "--allow-substitutes") + " goes with --pdf");
  if (a.standard_text && !PdfStandardNamed(*a.standard_text))
    return tarmek::Fail("--standard takes pdfa-2b or pdfx-3, not " + *a.standard_text);
  if (a.report_text) {
    if (*a.report_text == "json") a.report = ReportFormat::kJson;
    else if (*a.report_text == "text") a.report = ReportFormat::kText;
    else return tarmek::Fail("--report takes json or text, not " + *a.report_text);
  }
  if (a.quiet && a.verbose) return tarmek::Fail("--quiet and --verbose exclude each other");
  if (a.printer && !a.print) return tarmek::Fail("--printer needs --print");

  const std::vector<std::string>& operands = a.operands;
  if (operands.empty()) return tarmek::Fail("no FOLDER given");
  a.folder = operands[0];
  if (kind == JobKind::kRepair && operands.size() > 1) return tarmek::Fail("repair takes one FOLDER");
  for (size_t i = 1; i < operands.size(); ++i) {
    if (!IsPlainFileName(operands[i])) return tarmek::Fail("FILE must be a file name in FOLDER: " + operands[i]);
    a.files.push_back(operands[i]);
  }
  return Status();
}

JobResult BuildJob(const Arguments& a, char separator) {
  Job job;
  OptionValues options;  // the options dialog's first-start values: every repair switch on, defaults on
  if (a.settings) {
    StoredSettings stored;
    bool found = false;
    if (auto failed = ReadSettings(*a.settings, stored, job.substitutions, found)) return *failed;
    if (found) {
      const StoredOptions taken = OptionsFromStored(stored, options);
      if (!taken.refused.empty())
        return Fail(kExitFailed, "the settings file " + *a.settings + ": " + taken.refused.front() +
                                     ": it holds a control character");
      options = taken.values;
      job.state.scorlas_path = stored.scorlas_path;
    }
  }
  if (a.print_scr) {  // its changes with their reactions, over the settings file's options
    const PrintScrRead read = ReadPrintScr(*a.print_scr);
    if (read.status != PrintScrRead::Status::kOk) return Fail(kExitFailed, read.message);
    ApplyPrintScrChanges(read.changes, options);
    job.notices = read.skipped;
  }
  OptionSet set(options);
  for (const OptionInfo& o : OptionTable())  // the repair switches turned off
    if (!o.scorlas && a.Gave(o.id)) set.Set(o.id, false);
  // SCORLAS names the files of every group by its own scheme: only the naming repair keeps them apart.
  if (a.kind == JobKind::kConvert && a.jobs != 1 && !set.values().naming)
    return Fail(kExitUsage, "--jobs " + *a.jobs_text +
                                " needs the naming repair: SCORLAS names the EPS files of each group by its own "
                                "scheme, so two groups can make the same name; " +
                                (a.Gave(OptionId::kNaming) || !a.settings
                                     ? std::string("leave out --no-naming")
                                     : "the settings file " + *a.settings + " turns it off"));
  if (auto failed = ApplyScorlasOptions(a, separator, set)) return *failed;
  options = set.values();
  for (const auto& [cut, full] : a.substitutes) job.substitutions.Set(cut, full);
  job.accept_font_dialog = !a.no_substitution;

  const Result<fs::path> folder = ExistingFolder(a.folder);
  if (!folder) return Fail(kExitFailed, a.folder + ": " + folder.reason());
  fs::path eps_folder = *folder;
  if (a.out) {
    Result<fs::path> out = ExistingFolder(*a.out);
    if (!out) {
      // A folder not there is made, its last level only.
      const std::string no_folder = out.reason();
      out = FolderToMake(*a.out, no_folder);
      if (!out) return Fail(kExitFailed, "--out " + *a.out + ": " + out.reason());
      job.make_out_folder = true;
    }
    eps_folder = *out;
    job.state.eps_folder_set = true;
  }
  job.state.eps_folder = eps_folder.string();

  if (a.kind == JobKind::kConvert) {
    if (a.scorlas) job.state.scorlas_path = *a.scorlas;
    if (job.state.scorlas_path.empty()) return Fail(kExitUsage, "convert needs --scorlas PATH");
    // The path as given, and where it was given.
    const std::string given = job.state.scorlas_path + (a.scorlas ? "" : " (from " + *a.settings + ")");
    // The run copies SCORLAS after it has made FOLDER the current folder: the path must not be relative.
    std::error_code ec;
    fs::path scorlas = fs::absolute(job.state.scorlas_path, ec);
    if (!ec) job.state.scorlas_path = scorlas.lexically_normal().string();
    const std::optional<int> version = RecogniseScorlas(job.state.scorlas_path);
    if (!version)
      return Fail(kExitFailed, std::string(kMsgCannotLocateScorlas) + ": " + given + ": " +
                                   WhyNotLocated(job.state.scorlas_path));
    if (*version == 0)
      return Fail(kExitFailed, std::string(kMsgUnrecognizedScorlas) + ": " + given +
                                   ": the name is neither SCORLAS.EXE nor SCORLAS4.EXE");
    job.state.scorlas_version = *version;
    if (a.dos_runner) job.dos_runner = *a.dos_runner;
    for (const std::string& name : a.files)
      if (const Status copyable = CheckCopyable(*folder / name); !copyable)
        return Fail(kExitFailed, std::string(kCannotPerformFileOperation) + ": " + (*folder / name).string() +
                                     ": " + copyable.reason());
    job.print = a.print;
    if (a.printer) job.printer = *a.printer;
  }
  job.command = a.kind;
  job.timeout_seconds = a.timeout_seconds;
  job.stall_limit_seconds = a.stall_limit_seconds;
  // Without --jobs a conversion runs one SCORLAS, as the window's run, and the repair pass runs on a
  // worker thread for every core.
  job.jobs = a.jobs_text || a.kind == JobKind::kConvert ? a.jobs : 0;
  job.report = a.report;
  job.quiet = a.quiet;
  job.verbose = a.verbose;
  job.pdf = a.pdf;
  job.allow_substitutes = a.allow_substitutes;
  if (a.standard_text) job.standard = *a.standard_text;
  job.state.startup_done = true;

  job.request.starter = RunStarter::kGoButton;
  job.request.job_folder = *folder;
  job.request.mask = a.kind == JobKind::kConvert ? kScoreMask : kEpsMask;
  job.request.selected = a.files;
  job.request.options = options;
  return {std::move(job), kExitOk, ""};
}

Status MakeOutFolder(const Job& job) {
  if (!job.make_out_folder) return Status();
  if (::mkdir(job.state.eps_folder.c_str(), 0777) == 0 || errno == EEXIST) return Status();
  return tarmek::Fail("--out " + job.state.eps_folder + ": cannot make the folder: " + std::strerror(errno));
}

Result<fs::path> OutFolder(const std::string& text, bool& made) {
  made = false;
  Result<fs::path> out = ExistingFolder(text);
  if (out) return out;
  Result<fs::path> to_make = FolderToMake(text, out.reason());
  if (!to_make) return tarmek::Fail("--out " + text + ": " + to_make.reason());
  if (::mkdir(to_make->c_str(), 0777) != 0 && errno != EEXIST)
    return tarmek::Fail("--out " + text + ": cannot make the folder: " + std::strerror(errno));
  made = true;
  return to_make;
}

}  // namespace tarmek::cli
