#include "cli/cli_run.h"

#include "cli/cli_fonts.h"
#include "cli/cli_ghostscript.h"
#include "cli/cli_print_run.h"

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
#include "conversion/uConsoleLib.h"
#include "fonts_output/type1_lookup.h"
#include "platform/clock.h"
#include "platform/cups_spooler.h"
#include "platform/files.h"
#include "platform/fontconfig_fonts.h"
#include "platform/text.h"
#include "repair/repair_pass.h"

namespace tarmek::cli {

// ---- progress line

void ProgressLine::SetText(const std::string& text) {
  text_ = Trim(text);
  Draw();
}

void ProgressLine::ShowCount(int maximum) {
  maximum_ = maximum;
  position_ = 0;
  Draw();
}

void ProgressLine::Step() {
  if (maximum_ >= 0 && position_ < maximum_) ++position_;
  Draw();
}

void ProgressLine::Clear() {
  if (!streams_.err_is_terminal) return;
  if (shown_) streams_.err << "\r\x1b[K" << std::flush;
  shown_ = false;
  maximum_ = -1;
}

void ProgressLine::Draw() {
  if (!streams_.err_is_terminal) return;
  std::string line = text_;
  if (maximum_ >= 0) line += (line.empty() ? "" : " ") + std::to_string(position_) + "/" + std::to_string(maximum_);
  streams_.err << "\r\x1b[K" << line << std::flush;
  shown_ = true;
}

// ---- messages

namespace {

std::string LowerFirstLetter(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

}  // namespace

std::string OneLine(const std::string& text) {
  std::string line;
  for (const std::string& part : SplitLines(text)) {
    if (!line.empty()) line += ' ';
    line += part;
  }
  return line;
}

bool IsCountReport(const std::string& text, const std::string& job_folder) {
  size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  if (digits == 0) return false;
  const std::string rest = text.substr(digits);
  for (const char* middle : {" file processed in the folder ", " files processed in the folder ",
                             " MUS-file processed in the directory ", " MUS-files processed in the directory "})
    if (rest == middle + job_folder) return true;
  return false;
}

std::string ExplainFileOperation(const std::filesystem::path& job_folder, const std::vector<std::string>& files) {
  const std::string temp = TemporaryFolder();
  if (temp.empty()) return ": no temporary folder (TMPDIR is blank)";
  if (::access(temp.c_str(), W_OK | X_OK) != 0)
    return ": cannot make a work folder in " + temp + ": " + LowerFirstLetter(std::strerror(errno));
  for (const std::string& name : files) {
    const std::filesystem::path file = job_folder / name;
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return ": " + file.string() + ": " + LowerFirstLetter(std::strerror(errno));
    ::close(fd);
  }
  return "";
}

bool IsScorlasFailure(const std::string& text) {
  for (const char* message : {kFatalNotFound, kFatalCannot, kFatalErrorPress, kScorlasEnded})
    if (text == message) return true;
  return text.rfind(kScorlasReportsError, 0) == 0;
}

void StreamModal::WriteLine(const std::string& line) {
  streams_.err << kMessagePrefix << line << "\n" << std::flush;
}

void StreamModal::Message(MessageKind kind, const std::string& text) {
  if (silent) return;
  std::unique_lock<std::mutex> guard;
  if (lock) guard = std::unique_lock(*lock);
  progress_.Clear();
  if (IsCountReport(text, job_folder_)) {
    if (show_closing) {
      streams_.out << text << "\n";
      if (!closing_extra.empty()) streams_.out << closing_extra << "\n";
      streams_.out << std::flush;
    }
    if (report) report->closing = text;
    report_shown = true;
    return;
  }
  // The watch's messages that come back at every poll while SCORLAS's screen stays as it is: the stall,
  // and the fatal error (3) while no "UNIT" row answers it.
  if (text == kScorlasTimeout && !show_stall) return;
  if (text == kScorlasTimeout || text == kFatalErrorPress) {
    std::vector<std::string> screen;
    if (read_screen) read_screen(screen);
    if (text == repeated_text_ && screen == repeated_screen_) return;
    repeated_text_ = text;
    repeated_screen_ = std::move(screen);
  }
  std::string line = (label.empty() ? "" : label + ": ") + OneLine(text);
  // A failed delivery's reason, on the second line in the window, follows its text after a colon.
  const std::string failed_write = std::string(kWriteFailedMessage) + "\n";
  if (text.rfind(failed_write, 0) == 0)
    line = (label.empty() ? "" : label + ": ") + kWriteFailedMessage + ": " + OneLine(text.substr(failed_write.size()));
  if (text == kCannotPerformFileOperation && explain_file_operation) line += explain_file_operation();
  WriteLine(line);
  if (report) report->NoteMessage(line);
  ++messages_shown;
  if (kind == MessageKind::Warning) ++warnings_shown;
  if (IsScorlasFailure(text) && read_screen) {
    std::vector<std::string> screen;
    read_screen(screen);
    if (report) report->screen.clear();  // the screen of the last failure
    for (const std::string& row : NonBlankRows(screen)) {
      WriteLine("screen: " + row);
      if (report) report->screen.push_back(row);
    }
  }
}

bool StreamModal::Confirm(const std::string& text) {
  if (silent) return false;
  std::unique_lock<std::mutex> guard;
  if (lock) guard = std::unique_lock(*lock);
  progress_.Clear();
  const std::string line = (label.empty() ? "" : label + ": ") + OneLine(text) + " No";
  WriteLine(line);
  if (report) report->NoteMessage(line);
  ++messages_shown;
  return false;
}

ModalResult StreamModal::ShowFontDialog(std::vector<FontSubstituteRow>&) {
  return accept_font_dialog_ ? ModalResult::Ok : ModalResult::Cancel;
}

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

// Read by the threads of a run in groups too: an atomic that a signal handler may set.
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnSignal(int sig) { g_signal = sig; }

// Every wait of the run goes through here. The run waits in short slices so that an interruption
// (Ctrl-C, a script's kill) is seen within moments; it then calls `on_interrupt`.
//
// With a timeout the clock also keeps SCORLAS's deadline: it starts at the first wait at which SCORLAS
// runs, and once it has passed `on_deadline` is asked to end SCORLAS. When it has (true), every later
// wait returns at once, so that the dialogue sees SCORLAS gone without waiting for it.
//
// The clock of a group of a run in groups has `on_stop` in place of `on_interrupt`: once `stop` is set
// (another group has failed) or an interruption has come, every wait calls it (it ends SCORLAS) and
// returns at once, so that the group ends within moments.
class RunClock : public Clock {
 public:
  std::function<void()> on_interrupt;
  std::function<bool()> scorlas_runs;
  std::function<bool()> on_deadline;
  std::function<void()> on_stop;
  std::atomic<bool> stop{false};

  void SetTimeout(int seconds) { timeout_ms_ = static_cast<std::int64_t>(seconds) * 1000; }
  // SCORLAS has done its job: from now on the deadline never fires (it may already have).
  void EndDeadline() { timeout_ms_ = 0; }
  bool expired() const { return expired_; }

  void Sleep(int ms) override {
    while (ms > 0 && g_signal == 0 && !stop && !CheckDeadline()) {
      const int slice = std::min(ms, 50);
      real_.Sleep(slice);
      ms -= slice;
    }
    if (on_stop && (stop || g_signal != 0)) {
      on_stop();
      return;
    }
    if (g_signal != 0 && on_interrupt) {
      // Called once, and taken out first: the call may wait again (SCORLAS's grace) and never returns.
      const std::function<void()> interrupted = std::move(on_interrupt);
      on_interrupt = nullptr;
      interrupted();
    }
  }
  std::int64_t NowMs() override { return real_.NowMs(); }

 private:
  // True once the deadline has passed and SCORLAS has been ended.
  bool CheckDeadline() {
    if (expired_ || timeout_ms_ <= 0) return expired_;
    const std::int64_t now = real_.NowMs();
    if (!deadline_) {
      if (!scorlas_runs || !scorlas_runs()) return false;
      deadline_ = now + timeout_ms_;
    }
    if (now < *deadline_) return false;
    timeout_ms_ = 0;
    expired_ = on_deadline && on_deadline();
    return expired_;
  }

  RealClock real_;
  std::int64_t timeout_ms_ = 0;
  std::optional<std::int64_t> deadline_;
  bool expired_ = false;
};

// The run's repair host, with each file's repairs noted for the report.
class ReportingRepairHost : public RepairHost {
 public:
  ReportingRepairHost(RepairHost& run, RunReport& report) : run_(run), report_(report) {}
  RepairSwitches Switches() override { return run_.Switches(); }
  char DecimalSeparator() override { return run_.DecimalSeparator(); }
  void RepaintMainWindow() override { run_.RepaintMainWindow(); }
  void SetStatusText(const std::string& text) override { run_.SetStatusText(text); }
  void ShowProgress(int maximum) override { run_.ShowProgress(maximum); }
  void StepProgress() override { run_.StepProgress(); }
  void StopConsoleSession() override { run_.StopConsoleSession(); }
  void RemoveWorkFolder() override { run_.RemoveWorkFolder(); }
  void LeaveBusyState() override { run_.LeaveBusyState(); }
  bool StopRequested() override { return run_.StopRequested(); }
  void FileRepaired(const RepairRecord& record) override {
    // The file that stood under the name was moved aside: its record goes with it.
    if (auto it = report_.repaired.find(record.output_name); it != report_.repaired.end() && !record.moved_aside.empty()) {
      RepairRecord aside = std::move(it->second);
      aside.output_name = record.moved_aside;
      report_.repaired[record.moved_aside] = std::move(aside);
    }
    report_.repaired[record.output_name] = record;
    run_.FileRepaired(record);
  }

 private:
  RepairHost& run_;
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

// The run's waits are all made while WorkFolder is the current folder (the SCORLAS dialogue): removes
// it when the current folder is a work folder of the temporary folder.
void RemoveCurrentWorkFolder(const std::filesystem::path& job_folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path current = fs::current_path(ec);
  if (ec) return;
  const std::string temp = TemporaryFolder();
  if (temp.empty() || current.filename().string().rfind("~L", 0) != 0) return;
  if (!fs::equivalent(current.parent_path(), temp, ec) || ec) return;
  RemoveWorkFolder(current, job_folder);
}

// SIGINT, SIGTERM and SIGHUP are noted for the clock while a run is under way.
class SignalsNoted {
 public:
  SignalsNoted() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    // Reads, writes and copies in progress go on (none of them fails with EINTR half way); the run looks
    // at the signal before its next file, and the waits for SCORLAS are short slices.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &old_[i]);
  }
  ~SignalsNoted() {
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &old_[i], nullptr);
  }

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction old_[std::size(kSignals)];
};

}  // namespace

bool CliHost::InterruptRequested() { return g_signal != 0; }

// ---- the run

namespace {

// The timeout's line: how long SCORLAS was given and the lowest non-blank row of its last screen.
std::string TimeoutLine(int seconds, const std::vector<std::string>& screen) {
  std::string line = "timed out: SCORLAS had not finished within " + std::to_string(seconds) +
                     (seconds == 1 ? " second" : " seconds") + " and was ended; nothing was delivered; ";
  if (screen.empty()) return line + "its screen was blank";
  return line + "its screen showed last: " + Trim(screen.back());
}

// A run's clock with SCORLAS's deadline: once it has passed, SCORLAS is ended (unless its screen shows
// that it has finished), its last screen kept, and `modal` silenced, since the timeout's own line tells.
void KeepDeadline(RunClock& clock, const Job& job, PtyConsole& console, StreamModal& modal,
                  std::vector<std::string>& last_screen) {
  clock.SetTimeout(job.timeout_seconds);
  clock.scorlas_runs = [&console] { return console.ChildProcessId() != 0 && !console.ProgramEnded(); };
  clock.on_deadline = [&console, &modal, &last_screen] {
    std::vector<std::string> rows;
    console.ReadScreen(rows);
    for (const std::string& row : rows)
      if (row.find("Print other") != std::string::npos) return false;  // it has finished
    last_screen = NonBlankRows(rows);
    console.StopConsoleSession();
    modal.silent = true;
    return true;
  };
}

// The main window of one group of a run in groups: the status text and each file converted go to the
// one progress line of the run, under the run's lock; the group's own count is not shown.
class GroupHost : public RunHost {
 public:
  GroupHost(std::mutex& lock, ProgressLine& progress, char separator, RunClock& clock)
      : lock_(lock), progress_(progress), separator_(separator), clock_(clock) {}
  void EnterBusy() override {}
  void LeaveBusy() override {}
  void SetStatusText(const std::string& text) override {
    std::lock_guard guard(lock_);
    progress_.SetText(text);
    notes.NoteOutputRow(text);
  }
  void RepaintMainWindow() override {}
  void ShowProgress(int) override {}  // the run shows the count of the files of all groups
  void StepProgress() override {
    std::lock_guard guard(lock_);
    progress_.Step();
  }
  void HideProgressBar() override {}
  void RefreshFileList() override {}
  void CloseProgram() override {}
  char DecimalSeparator() override { return separator_; }
  bool InterruptRequested() override { return g_signal != 0 || clock_.stop; }
  void ScorlasFinishing() override { clock_.EndDeadline(); }
  void ScoreFileStaged(const std::string& name, const std::string& staged_name) override {
    notes.NoteStaged(name, staged_name);
  }

  RunReport notes;  // the group's "Output" rows: the SCORE file of each of SCORLAS's names in its folder

 private:
  std::mutex& lock_;
  ProgressLine& progress_;
  char separator_;
  RunClock& clock_;  // the group's
};

// One group of a run in groups: its clock (with the timeout from its own SCORLAS's start), its console,
// its messages beginning with its label.
class CliGroupSession : public GroupSession {
 public:
  CliGroupSession(const ScoreGroup& group, Modal& run_modal, const Job& job, Streams& streams,
                  ProgressLine& progress, std::mutex& lock, RunReport& report, char separator)
      : label_(GroupLabel(group.number, group.files)),
        files_(group.files),
        modal_(streams, progress, job.request.job_folder.string(), job.accept_font_dialog),
        host_(lock, progress, separator, clock_),
        console_(run_modal, clock_) {
    console_.SetDosRunner(job.dos_runner);
    modal_.report = &report;
    modal_.show_closing = false;
    modal_.show_stall = job.timeout_seconds == 0;
    modal_.label = label_;
    modal_.lock = &lock;
    modal_.read_screen = [this](std::vector<std::string>& rows) {
      rows.clear();
      return console_.ReadScreen(rows);
    };
    modal_.explain_file_operation = [this, &job] { return ExplainFileOperation(job.request.job_folder, files_); };
    KeepDeadline(clock_, job, console_, modal_, last_screen_);
    // Stopped, or interrupted: SCORLAS ended, nothing more said; the run removes the work folders.
    clock_.on_stop = [this] {
      if (console_.ChildProcessId() != 0) console_.StopConsoleSession();
      modal_.silent = true;
    };
  }

  Console& console() override { return console_; }
  Clock& clock() override { return clock_; }
  Modal& modal() override { return modal_; }
  RunHost& host() override { return host_; }
  void Stop() override { clock_.stop = true; }

  const std::string& label() const { return label_; }
  bool expired() const { return clock_.expired(); }
  const std::vector<std::string>& last_screen() const { return last_screen_; }
  const StreamModal& stream_modal() const { return modal_; }
  const RunReport& notes() const { return host_.notes; }

 private:
  std::string label_;
  std::vector<std::string> files_;
  RunClock clock_;
  StreamModal modal_;
  GroupHost host_;
  PtyConsole console_;  // no console window: headless
  std::vector<std::string> last_screen_;
};

// The groups of a run in groups, and what the report learns of them.
class CliGroups : public GroupedRunParts {
 public:
  CliGroups(const Job& job, Streams& streams, ProgressLine& progress, std::mutex& lock, RunReport& report,
            char separator)
      : job_(job), streams_(streams), progress_(progress), lock_(lock), report_(report), separator_(separator) {}

  GroupSession& MakeSession(const ScoreGroup& group, Modal& run_modal) override {
    sessions_.push_back(std::make_unique<CliGroupSession>(group, run_modal, job_, streams_, progress_, lock_,
                                                          report_, separator_));
    return *sessions_.back();
  }
  void FileGathered(const ScoreGroup& group, const std::string& scorlas_name,
                    const std::string& gathered_name) override {
    const RunReport& notes = Session(group).notes();
    if (auto it = notes.score_sources.find(ToLower(scorlas_name)); it != notes.score_sources.end())
      report_.score_sources[ToLower(gathered_name)] = it->second;
    report_.gathered[gathered_name] = {group.number, scorlas_name};
  }
  void GroupFailed(const ScoreGroup& group) override { failed_ = &Session(group); }

  // The group whose failure stopped the others; none when no group failed.
  const CliGroupSession* failed() const { return failed_; }
  int MessagesShown() const {
    int n = 0;
    for (const auto& s : sessions_) n += s->stream_modal().messages_shown;
    return n;
  }
  int WarningsShown() const {
    int n = 0;
    for (const auto& s : sessions_) n += s->stream_modal().warnings_shown;
    return n;
  }

 private:
  CliGroupSession& Session(const ScoreGroup& group) { return *sessions_.at(static_cast<size_t>(group.number - 1)); }

  const Job& job_;
  Streams& streams_;
  ProgressLine& progress_;
  std::mutex& lock_;
  RunReport& report_;
  char separator_;
  std::vector<std::unique_ptr<CliGroupSession>> sessions_;  // in group order
  const CliGroupSession* failed_ = nullptr;
};

}  // namespace

std::string GroupLabel(int number, const std::vector<std::string>& files) {
  std::string label = "group " + std::to_string(number);
  if (files.empty()) return label;
  label += " (" + ShownName(files.front());
  if (files.size() > 1) label += " ... " + ShownName(files.back());
  return label + ")";
}

int ResolveJobs(int jobs) {
  if (jobs != 0) return jobs;
  const unsigned processors = std::thread::hardware_concurrency();
  return processors == 0 ? 1 : static_cast<int>(std::min<unsigned>(processors, kMaxJobs));
}

int RunJob(Job& job, Streams& given_streams) {
  Streams streams{given_streams.out, given_streams.err, given_streams.err_is_terminal && !job.quiet};
  const bool json = job.report == ReportFormat::kJson;
  const std::string job_folder = job.request.job_folder.string();
  RunReport report;
  report.command = job.command;
  report.folder = job_folder;

  ProgressLine progress(streams);
  for (const std::string& notice : job.notices) streams.err << kMessagePrefix << notice << "\n" << std::flush;
  StreamModal modal(streams, progress, job_folder, job.accept_font_dialog);
  CliHost host(progress, RegionalDecimalSeparator());
  RunClock clock;
  PtyConsole console(modal, clock);  // no console window: headless
  console.SetDosRunner(job.dos_runner);
  SignalsNoted signals;

  modal.report = &report;
  modal.show_closing = !json && !job.quiet;
  modal.show_stall = job.timeout_seconds == 0;  // with a timeout, its own line tells of a stall
  modal.read_screen = [&](std::vector<std::string>& rows) {
    rows.clear();
    return console.ReadScreen(rows);
  };
  modal.explain_file_operation = [&] { return ExplainFileOperation(job.request.job_folder, job.request.selected); };
  if (!json && !job.quiet && !SameFolder(job.state.eps_folder, job.request.job_folder))
    modal.closing_extra = "Delivered into the folder " + job.state.eps_folder;

  host.on_status = [&](const std::string& text) { report.NoteOutputRow(text); };
  host.on_finishing = [&] { clock.EndDeadline(); };
  host.on_staged = [&](const std::string& name, const std::string& staged_name) {
    report.NoteStaged(name, staged_name);
  };
  std::vector<std::filesystem::path> delivered_files;  // for --pdf
  host.on_delivered = [&](const std::string& work_name, const std::filesystem::path& delivered) {
    delivered_files.push_back(delivered);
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
  // Interrupted: SCORLAS ended, WorkFolder removed, then the signal's own ending of the program.
  clock.on_interrupt = [&] {
    console.StopConsoleSession();
    RemoveCurrentWorkFolder(job.request.job_folder);
    progress.Clear();
    const int sig = g_signal;
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  };
  RepairFileList repair_files;
  RunServices services{console, clock, modal, host, {}};
  std::optional<RepairOutcome> pass_outcome;
  services.repair_pass = [&](const RepairPassArgs& args, RepairHost& repair_host) {
    // repair: --jobs gives the pass's worker threads; a conversion's --jobs is its groups, and its pass
    // runs on a worker thread for every processor.
    RepairPassArgs with_jobs = args;
    with_jobs.jobs = job.command == Command::kRepair ? static_cast<unsigned>(job.jobs) : 0;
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
  if (job.print) services.starter_actions = &printing;
  // --jobs: the conversion in groups, one SCORLAS each, at the same time.
  const int jobs = job.command == Command::kConvert ? ResolveJobs(job.jobs) : 1;
  std::mutex lock;
  CliGroups groups(job, streams, progress, lock, report, host.DecimalSeparator());
  modal.lock = &lock;
  const RunResult result = jobs > 1 ? RunBatchInGroups(job.request, job.state, services, jobs, groups)
                                    : RunBatch(job.request, job.state, services);
  console.StopConsoleSession();
  progress.Clear();
  if (g_signal != 0) {  // came after the last wait: the run has cleaned up after itself
    const int sig = g_signal;
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  }
  modal.silent = false;

  int status = kExitOk;
  bool delivered = result == RunResult::kDelivered;
  const CliGroupSession* failed_group = groups.failed();
  const int messages_shown = modal.messages_shown + groups.MessagesShown();
  const int warnings_shown = modal.warnings_shown + groups.WarningsShown();
  if (clock.expired() || (failed_group && failed_group->expired())) {
    std::string line = TimeoutLine(job.timeout_seconds, failed_group ? failed_group->last_screen() : last_screen);
    if (failed_group) {
      line = failed_group->label() + ": " + line;
      last_screen = failed_group->last_screen();
    }
    streams.err << kMessagePrefix << line << "\n" << std::flush;
    report.error = line;
    report.screen = last_screen;
    report.timed_out = true;
    status = kExitFailed;
    delivered = false;
  } else if (delivered) {
    // Delivered, but a warning was shown or a file could not be printed.
    status = warnings_shown > 0 || printing.Failed() > 0 ? kExitFailed : kExitOk;
    report.output_folder = job.state.eps_folder;
    // --pdf: the PDF of every delivered file beside it; a PDF that cannot be made is told, and fails
    // the run's status, but takes nothing back of the delivery.
    if (job.pdf && !MakePdfs(delivered_files, {}, 0, fonts, streams, !json && !job.quiet)) status = kExitFailed;
  } else if (messages_shown > 0) {
    status = kExitFailed;  // ended before the delivery with a message
  } else if (job.command == Command::kConvert && pass_outcome == RepairOutcome::kNothingFound) {
    // SCORLAS ended its job without an EPS file: the window ends such a run without a word.
    const std::string line = "SCORLAS wrote no SCORE EPS file";
    streams.err << kMessagePrefix << line << "\n" << std::flush;
    report.error = line;
    status = kExitFailed;
  } else {
    // Nothing to do: no SCORE file to convert, or no SCORE EPS file to repair.
    const std::string line = std::string(job.command == Command::kConvert ? "no SCORE files in "
                                                                          : "no SCORE EPS files in ") +
                             job_folder;
    if (!json && !job.quiet) streams.err << kMessagePrefix << line << "\n" << std::flush;
    report.closing = line;
  }
  report.Finish(status, delivered);
  if (json) {
    InstalledFonts installed(modal);
    streams.out << ReportJson(report, [&](const std::string& font) { return installed.Installed(font); }) << "\n"
                << std::flush;
  }
  return status;
}

int RunCommandLine(const std::vector<std::string>& argv, Streams& streams) {
  const std::string command = argv.empty() ? "" : argv[0];
  if (std::optional<int> status = RunFontCommand(argv, streams)) return *status;
  if (std::optional<int> status = RunGhostscriptCommand(argv, streams)) return *status;
  ParseResult parsed = ParseArguments(argv);
  if (!parsed.args) {
    streams.err << kMessagePrefix << parsed.error << "\n" << TryHelpLine(command) << "\n";
    return kExitUsage;
  }
  if (parsed.args->command == Command::kHelp) {
    const CommandDoc* doc = FindCommandDoc(parsed.args->help_of);
    streams.out << (doc ? CommandHelpText(*doc) : HelpText());
    return kExitOk;
  }
  if (parsed.args->command == Command::kVersion) {
    streams.out << VersionText();
    return kExitOk;
  }
  const Arguments& args = *parsed.args;
  JobResult built = BuildJob(args, RegionalDecimalSeparator());
  if (built.job) {
    if (std::optional<std::string> why = MakeOutFolder(*built.job)) {
      built = {std::nullopt, kExitFailed, *why};
    } else if (built.job->make_out_folder) {
      streams.err << kMessagePrefix << "made the folder " << built.job->state.eps_folder << "\n" << std::flush;
    }
  }
  if (!built.job) {
    streams.err << kMessagePrefix << built.message << "\n";
    if (built.status == kExitUsage) streams.err << TryHelpLine(command) << "\n";
    if (args.report == ReportFormat::kJson) {  // a script reading the object learns why nothing ran
      RunReport report;
      report.command = args.command;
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

}  // namespace tarmek::cli
