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

// The run's repair host, with each file's repairs noted for the report.
class ReportingRepairHost : public RepairHostWrapper {
 public:
  ReportingRepairHost(RepairHost& run, RunReport& report) : RepairHostWrapper(run), report_(report) {}
  void FileRepaired(const RepairRecord& record) override {
    if (!report_.keep_repairs) return RepairHostWrapper::FileRepaired(record);
    // The file that stood under the name was moved aside: its record goes with it.
    if (auto it = report_.repaired.find(record.output_name); it != report_.repaired.end() && !record.moved_aside.empty()) {
      RepairRecord aside = std::move(it->second);
      aside.output_name = record.moved_aside;
      report_.repaired[record.moved_aside] = std::move(aside);
    }
    report_.repaired[record.output_name] = record;
    RepairHostWrapper::FileRepaired(record);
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

int RunJob(Job& job, Streams& given_streams) {
  Streams streams{given_streams.out, given_streams.err, given_streams.err_is_terminal && !job.quiet};
  const bool json = job.report == ReportFormat::kJson;
  const std::string job_folder = job.request.job_folder.string();
  RunReport report;
  report.command = job.command;
  report.folder = job_folder;
  report.keep_files = json;
  report.keep_repairs = json || job.verbose;

  ProgressLine progress(streams);
  for (const std::string& notice : job.notices) streams.err << kMessagePrefix << notice << "\n" << std::flush;
  StreamModal modal(streams, progress, job_folder, job.accept_font_dialog);
  CliHost host(progress, RegionalDecimalSeparator());
  RunClock clock;
  PtyConsole console(modal, clock);  // no console window: headless
  console.SetDosRunner(job.dos_runner);
  StopSignal interruption;  // requested by SIGINT, SIGTERM and SIGHUP
  SignalsNoted signals(interruption);
  clock.stop = &interruption;

  modal.report = &report;
  modal.show_closing = !json && !job.quiet;
  modal.show_stall = job.timeout_seconds == 0;  // with a timeout, its own line tells of a stall
  modal.read_screen = [&](std::vector<std::string>& rows) {
    rows.clear();
    return console.ReadScreen(rows);
  };
  modal.dos_emulator_said = [&] { return console.DosEmulatorSaid(); };
  modal.explain_file_operation = [&] { return ExplainFileOperation(job.request.job_folder, job.request.selected); };
  if (!json && !job.quiet && !SameFolder(job.state.eps_folder, job.request.job_folder))
    modal.closing_extra = "Delivered into the folder " + job.state.eps_folder;

  host.on_status = [&](const std::string& text) { report.NoteOutputRow(text); };
  host.on_finishing = [&] { clock.EndDeadline(); };
  host.on_staged = [&](const std::string& name, const std::string& staged_name) {
    report.NoteStaged(name, staged_name);
  };
  std::vector<std::filesystem::path> delivered_files;  // for --pdf
  host.on_passed_over = [&](const std::filesystem::path& file) {
    if (!job.verbose) return;
    progress.Clear();
    streams.err << kMessagePrefix << "passed over " << file.string() << ": " << WhyNotScoreEps(file) << "\n"
                << std::flush;
  };
  host.on_delivered = [&](const std::string& work_name, const std::filesystem::path& delivered) {
    if (job.pdf) delivered_files.push_back(delivered);
    const DeliveredFile& file = report.NoteDelivered(work_name, delivered);
    if (job.verbose) {
      progress.Clear();
      streams.err << kMessagePrefix << DeliveredLine(file) << "\n" << std::flush;
    }
  };

  // Timed out: SCORLAS ended at once; the dialogue then finds it gone and ends the run, whose messages
  // give way to the timeout's line.
  std::vector<std::string> last_screen;
  KeepDeadline(clock, job, console, modal, last_screen);
  RepairFileList repair_files;
  RunServices services{console, clock, modal, host, {}};
  services.stop = &interruption;
  std::optional<RepairOutcome> pass_outcome;
  services.repair_pass = [&](const RepairPassArgs& args, RepairHost& repair_host) {
    // repair: --jobs gives the pass's worker threads; a conversion's --jobs is its groups, and its pass
    // runs on a worker thread for every processor.
    RepairPassArgs with_jobs = args;
    with_jobs.jobs = job.command == JobKind::kRepair ? static_cast<unsigned>(job.jobs) : 0;
    ReportingRepairHost reporting(repair_host, report);
    RepairOutcome outcome = RunRepairPass(with_jobs, reporting, modal, job.substitutions, repair_files);
    pass_outcome = outcome;
    return RepairPassResult{outcome, static_cast<int>(repair_files.size())};
  };
  // --print: each delivered file printed as it is delivered.
  // The scheduler's waits are bounded by the run's --timeout, else by the spooler's own bound.
  CupsSpooler spooler(job.timeout_seconds > 0 ? job.timeout_seconds : kSchedulerTimeoutSeconds);
  spooler.SetTimeoutReport([&modal](const std::string& text) { modal.Message(MessageKind::Error, text); });
  FontconfigFonts fonts;
  PrintServices print{spooler, fonts, modal};
  CliPrintActions printing(print, job.printer);
  OutFolderActions starter(job, streams, modal, job.print ? &printing : nullptr);
  services.starter_actions = &starter;
  // --jobs: the conversion in groups, one SCORLAS each, at the same time.
  const int jobs = job.command == JobKind::kConvert ? ResolveJobs(job.jobs) : 1;
  std::mutex lock;
  CliGroups groups(job, streams, progress, lock, report, host.DecimalSeparator());
  modal.lock = &lock;
  BatchRun run(job.request, job.state, services);
  // Interrupted inside a wait: SCORLAS ended, WorkFolder removed, then the signal's own ending of the
  // program.
  clock.on_interrupt = [&] {
    run.Abandon();
    progress.Clear();
    RaiseNotedSignal();
  };
  const RunResult result = jobs > 1 ? run.RunInGroups(jobs, groups) : run.Run();
  console.StopConsoleSession();
  progress.Clear();
  RaiseNotedSignal();  // came after the last wait: the run has cleaned up after itself
  modal.silent = false;

  RunFacts facts;
  facts.command = job.command;
  facts.result = result;
  const CliGroupSession* failed_group = groups.failed();
  const bool stalled = clock.stalled() || (failed_group && failed_group->stalled());
  facts.timed_out = clock.expired() || (failed_group && failed_group->expired()) || stalled;
  facts.messages_shown = modal.messages_shown + groups.MessagesShown();
  facts.warnings_shown = modal.warnings_shown + groups.WarningsShown();
  facts.print_failures = printing.Failed();
  facts.pass_outcome = pass_outcome;
  const RunEnding ending = EndingOf(facts);
  std::string timeout_line;
  if (ending == RunEnding::kTimedOut) {
    // The timeout's line names the group whose SCORLAS timed out, and shows that group's screen.
    const std::vector<std::string>& screen = failed_group ? failed_group->last_screen() : last_screen;
    timeout_line = stalled ? StallLine(job.stall_limit_seconds, screen) : TimeoutLine(job.timeout_seconds, screen);
    if (failed_group) {
      timeout_line = failed_group->label() + ": " + timeout_line;
      last_screen = failed_group->last_screen();
    }
  }
  TellEnding(ending, job, streams, report, timeout_line, last_screen);
  if (stalled) report.timed_out = false;  // the stall limit ended it, not --timeout
  // --pdf: the PDF of every delivered file beside it; a PDF that cannot be made is told, and fails the
  // run's status, but takes nothing back of the delivery.
  if (ending == RunEnding::kDelivered && job.pdf) {
    PdfOptions pdf;
    pdf.allow_substitutes = job.allow_substitutes;
    if (!job.standard.empty()) pdf.standard = *PdfStandardNamed(job.standard);
    pdf.producer = ProducerName();
    if (!MakePdfs(delivered_files, {}, 0, fonts, streams, !json && !job.quiet, pdf)) facts.pdf_failed = true;
    RaiseNotedSignal();  // interrupted among the PDFs: those begun are placed, the rest not made
  }
  const int status = ExitStatus(facts);
  report.Finish(status, ending == RunEnding::kDelivered);
  if (json) {
    InstalledFonts installed(modal);
    WriteReportJson(report, [&](const std::string& font) { return installed.Installed(font); }, streams.out);
    streams.out << "\n" << std::flush;
  }
  return status;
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
