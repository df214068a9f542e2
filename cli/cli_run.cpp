#include "cli/cli_run.h"
#include "workspace/score_recognition.h"

#include "cli/cli_ghostscript.h"
#include "cli/cli_print_run.h"
#include "cli/exit_status.h"
#include "cli/run_clock.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <system_error>
#include <thread>

#include "conversion/batch_run.h"
#include "conversion/group_run.h"
#include "conversion/job_preparation.h"
#include "conversion/scorlas_dialogue.h"
#include "conversion/pty_console.h"
#include "fonts_output/type1_lookup.h"
#include "platform/clock.h"
#include "platform/cups_spooler.h"
#include "platform/files.h"
#include "platform/fontconfig_fonts.h"
#include "platform/text.h"
#include "repair/repair_pass.h"

namespace tarmek::cli {

char RegionalDecimalSeparator() {
  locale_t locale = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return '.';
  const char* radix = nl_langinfo_l(RADIXCHAR, locale);
  const char separator = radix && radix[0] == ',' ? ',' : '.';
  freelocale(locale);
  return separator;
}

// ---- interruption

namespace {

// The run's host, with each file's repairs noted for the report.
class ReportingHost : public RunHostWrapper {
 public:
  ReportingHost(RunHost& run, RunReport& report) : RunHostWrapper(run), report_(report) {}
  void FileRepaired(const RepairRecord& record) override {
    if (!report_.keep_repairs) return RunHostWrapper::FileRepaired(record);
    // The file that stood under the name was moved aside: its record goes with it.
    if (auto it = report_.repaired.find(record.output_name); it != report_.repaired.end() && !record.moved_aside.empty()) {
      RepairRecord aside = std::move(it->second);
      aside.output_name = record.moved_aside;
      report_.repaired[record.moved_aside] = std::move(aside);
    }
    report_.repaired[record.output_name] = record;
    RunHostWrapper::FileRepaired(record);
  }

 private:
  RunReport& report_;
};

// The installed state of software fonts for the report: the installed Type 1 fonts are listed once.
class InstalledFonts : public Type1FontCatalogue {
 public:
  explicit InstalledFonts(Modal& modal) : modal_(modal) {}
  std::optional<std::vector<InstalledType1Font>> ListType1Fonts() override {
    if (!listed_) {
      listed_ = true;
      fonts_ = FontconfigFonts().ListType1Fonts();
    }
    return fonts_;
  }
  std::optional<bool> Installed(const std::string& font) {
    if (!ListType1Fonts()) return std::nullopt;
    return IsFontInstalled(font, *this, modal_);
  }

 private:
  Modal& modal_;
  bool listed_ = false;
  std::optional<std::vector<InstalledType1Font>> fonts_;
};

// Makes the --out folder once every check before the run has passed (a repair with something to do,
// the printer of --print), so that a run refused before it starts leaves nothing made. The starter's
// own actions, when it has any, go on as they are.
class OutFolderActions : public StarterActions {
 public:
  OutFolderActions(const Job& job, Streams& streams, Modal& modal, StarterActions* inner)
      : job_(job), streams_(streams), modal_(modal), inner_(inner) {}
  bool CheckBeforeRun() override {
    if (inner_ && !inner_->CheckBeforeRun()) return false;
    if (std::optional<std::string> why = MakeOutFolder(job_)) {
      modal_.Message(MessageKind::Error, *why);
      return false;
    }
    if (job_.make_out_folder)
      streams_.err << kMessagePrefix << "made the folder " << job_.state.eps_folder << "\n" << std::flush;
    return true;
  }
  void FileDelivered(const std::filesystem::path& delivered) override {
    if (inner_) inner_->FileDelivered(delivered);
  }
  bool ReportAfterRepair() override { return inner_ && inner_->ReportAfterRepair(); }
  void AfterCountReport() override {
    if (inner_) inner_->AfterCountReport();
  }

 private:
  const Job& job_;
  Streams& streams_;
  Modal& modal_;
  StarterActions* inner_;
};

}  // namespace

// ---- the run

namespace {

// What the end of the run writes beside the messages the run has shown, and notes in the report: the
// timeout's line (`timeout_line`, with SCORLAS's last `screen`), the output folder of a delivery,
// SCORLAS's missing output, or that there was nothing to do.
void TellEnding(RunEnding ending, const Job& job, Streams& streams, RunReport& report, const std::string& timeout_line,
                const std::vector<std::string>& screen) {
  const bool json = job.report == ReportFormat::kJson;
  switch (ending) {
    case RunEnding::kTimedOut:
      streams.err << kMessagePrefix << timeout_line << "\n" << std::flush;
      report.error = timeout_line;
      report.screen = screen;
      report.timed_out = true;
      break;
    case RunEnding::kDelivered: report.output_folder = job.state.eps_folder; break;
    case RunEnding::kEndedWithMessage: break;
    case RunEnding::kNoEpsWritten: {
      const std::string line = "SCORLAS wrote no SCORE EPS file";
      streams.err << kMessagePrefix << line << "\n" << std::flush;
      report.error = line;
      break;
    }
    case RunEnding::kNothingToDo: {
      // Nothing to do: no SCORE file to convert, or no SCORE EPS file to repair.
      const std::string line = std::string(job.command == JobKind::kConvert ? "no SCORE files in "
                                                                            : "no SCORE EPS files in ") +
                               job.request.job_folder.string();
      if (!json && !job.quiet) streams.err << kMessagePrefix << line << "\n" << std::flush;
      report.closing = line;
      break;
    }
  }
}

}  // namespace

namespace {

// One run of a job without a window: its parts made and wired together (the assembly), the run itself,
// and what is told once it has returned (the report). The parts live as long as the run does.
class JobRun {
 public:
  JobRun(Job& job, Streams& given_streams);
  RunResult Run();
  int Report(RunResult result);

 private:
  // Whether SCORLAS's screen stood still too long: of the run, or of the group that failed.
  bool Stalled() const;
  // The facts the ending and the exit status are decided by.
  RunFacts FactsOf(RunResult result) const;
  // The timeout's line, naming the group whose SCORLAS timed out and showing that group's screen.
  std::string TimedOutLine();

  Job& job_;
  Streams streams_;
  const bool json_;
  RunReport report_;
  ProgressLine progress_;
  StreamModal modal_;
  CliHost host_;
  RunClock clock_;
  PtyConsole console_;  // no console window: headless
  StopSignal interruption_;  // requested by SIGINT, SIGTERM and SIGHUP
  SignalsNoted signals_;
  std::vector<std::filesystem::path> delivered_files_;  // for --pdf
  std::vector<std::string> last_screen_;
  RepairFileList repair_files_;
  ReportingHost reporting_;
  RunServices services_;
  // --print: each delivered file printed as it is delivered. The scheduler's waits are bounded by the
  // run's --timeout, else by the spooler's own bound.
  CupsSpooler spooler_;
  FontconfigFonts fonts_;
  PrintServices print_;
  CliPrintActions printing_;
  OutFolderActions starter_;
  std::mutex lock_;
  CliGroups groups_;
  std::optional<BatchRun> batch_;
};

JobRun::JobRun(Job& job, Streams& given_streams)
    : job_(job),
      streams_{given_streams.out, given_streams.err, given_streams.err_is_terminal && !job.quiet},
      json_(job.report == ReportFormat::kJson),
      progress_(streams_),
      modal_(streams_, progress_, job.request.job_folder.string(), job.accept_font_dialog),
      host_(progress_, RegionalDecimalSeparator()),
      console_(modal_, clock_),
      signals_(interruption_),
      reporting_(host_, report_),
      services_{console_, clock_, modal_, reporting_, {&job.substitutions, &repair_files_}},
      spooler_(job.timeout_seconds > 0 ? job.timeout_seconds : kSchedulerTimeoutSeconds),
      print_{spooler_, fonts_, modal_},
      printing_(print_, job.printer),
      starter_(job, streams_, modal_, job.print ? &printing_ : nullptr),
      groups_(job, streams_, progress_, lock_, report_, host_.DecimalSeparator()) {
  report_.command = job.command;
  report_.folder = job.request.job_folder.string();
  report_.keep_files = json_;
  report_.keep_repairs = json_ || job.verbose;
  for (const std::string& notice : job.notices) streams_.err << kMessagePrefix << notice << "\n" << std::flush;
  console_.SetDosRunner(job.dos_runner);
  clock_.stop = &interruption_;

  modal_.report = &report_;
  modal_.show_closing = !json_ && !job.quiet;
  modal_.show_stall = job.timeout_seconds == 0;  // with a timeout, its own line tells of a stall
  modal_.read_screen = [this](std::vector<std::string>& rows) {
    rows.clear();
    return console_.ReadScreen(rows);
  };
  modal_.dos_emulator_said = [this] { return console_.DosEmulatorSaid(); };
  modal_.explain_file_operation = [this] {
    return ExplainFileOperation(job_.request.job_folder, job_.request.selected);
  };
  if (!json_ && !job.quiet && !SameFolder(job.state.eps_folder, job.request.job_folder))
    modal_.closing_extra = "Delivered into the folder " + job.state.eps_folder;

  host_.on_status = [this](const std::string& text) { report_.NoteOutputRow(text); };
  host_.on_finishing = [this] { clock_.EndDeadline(); };
  host_.on_staged = [this](const std::string& name, const std::string& staged_name) {
    report_.NoteStaged(name, staged_name);
  };
  host_.on_passed_over = [this](const std::filesystem::path& file) {
    if (!job_.verbose) return;
    progress_.Clear();
    streams_.err << kMessagePrefix << "passed over " << file.string() << ": " << WhyNotScoreEps(file) << "\n"
                 << std::flush;
  };
  host_.on_delivered = [this](const std::string& work_name, const std::filesystem::path& delivered) {
    if (job_.pdf) delivered_files_.push_back(delivered);
    const DeliveredFile& file = report_.NoteDelivered(work_name, delivered);
    if (job_.verbose) {
      progress_.Clear();
      streams_.err << kMessagePrefix << DeliveredLine(file) << "\n" << std::flush;
    }
  };

  // Timed out: SCORLAS ended at once; the dialogue then finds it gone and ends the run, whose messages
  // give way to the timeout's line.
  KeepDeadline(clock_, job, console_, modal_, last_screen_);
  services_.stop = &interruption_;
  // repair: --jobs gives the pass's worker threads; a conversion's --jobs is its groups, and its pass
  // runs on a worker thread for every processor.
  services_.repair_jobs = job.command == JobKind::kRepair ? static_cast<unsigned>(job.jobs) : 0;
  spooler_.SetTimeoutReport([this](const std::string& text) { modal_.Message(MessageKind::Error, text); });
  services_.starter_actions = &starter_;
  modal_.lock = &lock_;
}

RunResult JobRun::Run() {
  // --jobs: the conversion in groups, one SCORLAS each, at the same time.
  const int jobs = job_.command == JobKind::kConvert ? ResolveJobs(job_.jobs) : 1;
  BatchRun& run = batch_.emplace(job_.request, job_.state, services_);
  // Interrupted inside a wait: SCORLAS ended, WorkFolder removed, then the signal's own ending of the
  // program.
  clock_.on_interrupt = [this] {
    batch_->Abandon();
    progress_.Clear();
    RaiseNotedSignal();
  };
  const RunResult result = jobs > 1 ? run.RunInGroups(jobs, groups_) : run.Run();
  console_.StopConsoleSession();
  progress_.Clear();
  RaiseNotedSignal();  // came after the last wait: the run has cleaned up after itself
  modal_.silent = false;
  return result;
}

bool JobRun::Stalled() const {
  const CliGroupSession* failed_group = groups_.failed();
  return clock_.stalled() || (failed_group && failed_group->stalled());
}

RunFacts JobRun::FactsOf(RunResult result) const {
  RunFacts facts;
  facts.command = job_.command;
  facts.result = result;
  const CliGroupSession* failed_group = groups_.failed();
  facts.timed_out = clock_.expired() || (failed_group && failed_group->expired()) || Stalled();
  facts.messages_shown = modal_.messages_shown + groups_.MessagesShown();
  facts.warnings_shown = modal_.warnings_shown + groups_.WarningsShown();
  facts.print_failures = printing_.Failed();
  facts.pass_outcome = batch_ ? batch_->repair_outcome() : std::nullopt;
  return facts;
}

std::string JobRun::TimedOutLine() {
  const CliGroupSession* failed_group = groups_.failed();
  const std::vector<std::string>& screen = failed_group ? failed_group->last_screen() : last_screen_;
  std::string line =
      Stalled() ? StallLine(job_.stall_limit_seconds, screen) : TimeoutLine(job_.timeout_seconds, screen);
  if (failed_group) {
    line = failed_group->label() + ": " + line;
    last_screen_ = failed_group->last_screen();
  }
  return line;
}

int JobRun::Report(RunResult result) {
  RunFacts facts = FactsOf(result);
  const RunEnding ending = EndingOf(facts);
  const std::string timeout_line = ending == RunEnding::kTimedOut ? TimedOutLine() : std::string();
  TellEnding(ending, job_, streams_, report_, timeout_line, last_screen_);
  if (Stalled()) report_.timed_out = false;  // the stall limit ended it, not --timeout
  // --pdf: the PDF of every delivered file beside it; a PDF that cannot be made is told, and fails the
  // run's status, but takes nothing back of the delivery.
  if (ending == RunEnding::kDelivered && job_.pdf) {
    PdfOptions pdf;
    pdf.allow_substitutes = job_.allow_substitutes;
    if (!job_.standard.empty()) pdf.standard = *PdfStandardNamed(job_.standard);
    pdf.producer = ProducerName();
    if (!MakePdfs(delivered_files_, {}, 0, fonts_, streams_, !json_ && !job_.quiet, pdf)) facts.pdf_failed = true;
    RaiseNotedSignal();  // interrupted among the PDFs: those begun are placed, the rest not made
  }
  const int status = ExitStatus(facts);
  report_.Finish(status, ending == RunEnding::kDelivered);
  if (json_) {
    InstalledFonts installed(modal_);
    WriteReportJson(report_, [&](const std::string& font) { return installed.Installed(font); }, streams_.out);
    streams_.out << "\n" << std::flush;
  }
  return status;
}

}  // namespace

int RunJob(Job& job, Streams& streams) {
  JobRun run(job, streams);
  return run.Report(run.Run());
}

int RunJobCommand(const Arguments& args, Streams& streams) {
  JobResult built = BuildJob(args, RegionalDecimalSeparator());
  if (!built.job) {
    streams.err << kMessagePrefix << built.message << "\n";
    if (built.status == kExitUsage) streams.err << TryHelpLine(args.command->name) << "\n";
    if (args.report == ReportFormat::kJson) {  // a script reading the object learns why nothing ran
      RunReport report;
      report.command = args.kind;
      std::error_code ec;
      const std::filesystem::path folder = std::filesystem::absolute(args.folder, ec);
      report.folder = ec ? args.folder : folder.lexically_normal().string();
      report.error = built.message;
      report.status = built.status;
      streams.out << ReportJson(report, {}) << "\n" << std::flush;
    }
    return built.status;
  }
  return RunJob(*built.job, streams);
}

int RunCommandLine(const std::vector<std::string>& argv, Streams& streams) {
  ParseResult parsed = ParseArguments(argv);
  if (!parsed.args) {
    streams.err << kMessagePrefix << parsed.error << "\n" << TryHelpLine(argv.empty() ? "" : argv[0]) << "\n";
    return kExitUsage;
  }
  Arguments& args = *parsed.args;
  if (args.help) {
    streams.out << (args.command ? CommandHelpText(*args.command) : HelpText());
    return kExitOk;
  }
  if (args.version) {
    streams.out << VersionText();
    return kExitOk;
  }
  return args.command->run(args, streams);
}

}  // namespace tarmek::cli
