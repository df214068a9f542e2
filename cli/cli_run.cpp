#include "cli/cli_run.h"

#include "cli/cli_fonts.h"
#include "cli/cli_print_run.h"

#include <langinfo.h>
#include <locale.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iterator>
#include <system_error>

#include "conversion/batch_run.h"
#include "conversion/job_preparation.h"
#include "conversion/uConsoleLib.h"
#include "platform/clock.h"
#include "platform/cups_spooler.h"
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

void StreamModal::Message(MessageKind kind, const std::string& text) {
  progress_.Clear();
  if (IsCountReport(text, job_folder_)) {
    streams_.out << text << "\n" << std::flush;
    report_shown = true;
    return;
  }
  streams_.err << OneLine(text) << "\n" << std::flush;
  ++messages_shown;
  if (kind == MessageKind::Warning) ++warnings_shown;
}

bool StreamModal::Confirm(const std::string& text) {
  progress_.Clear();
  streams_.err << OneLine(text) << " No\n" << std::flush;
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

volatile std::sig_atomic_t g_signal = 0;

extern "C" void OnSignal(int sig) { g_signal = sig; }

// Every wait of the run goes through here. The run waits in short slices so that an interruption
// (Ctrl-C, a script's kill) is seen within moments; it then calls `on_interrupt`.
class InterruptibleClock : public Clock {
 public:
  std::function<void()> on_interrupt;
  void Sleep(int ms) override {
    while (ms > 0 && g_signal == 0) {
      const int slice = std::min(ms, 50);
      real_.Sleep(slice);
      ms -= slice;
    }
    if (g_signal != 0 && on_interrupt) on_interrupt();
  }
  std::int64_t NowMs() override { return real_.NowMs(); }

 private:
  RealClock real_;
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

int RunJob(Job& job, Streams& streams) {
  ProgressLine progress(streams);
  StreamModal modal(streams, progress, job.request.job_folder.string(), job.accept_font_dialog);
  CliHost host(progress, RegionalDecimalSeparator());
  InterruptibleClock clock;
  PtyConsole console(modal, clock);  // no console window: headless
  console.SetDosRunner(job.dos_runner);
  SignalsNoted signals;
  // Interrupted: SCORLAS ended, WorkFolder removed, then the signal's own ending of the program.
  clock.on_interrupt = [&] {
    clock.on_interrupt = nullptr;
    console.StopConsoleSession();
    RemoveCurrentWorkFolder(job.request.job_folder);
    progress.Clear();
    const int sig = g_signal;
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  };
  RepairFileList repair_files;
  RunServices services{console, clock, modal, host, {}};
  services.repair_pass = [&](const RepairPassArgs& args, RepairHost& repair_host) {
    RepairPassArgs with_jobs = args;
    with_jobs.jobs = job.jobs;
    RepairOutcome outcome = RunRepairPass(with_jobs, repair_host, modal, job.substitutions, repair_files);
    return RepairPassResult{outcome, static_cast<int>(repair_files.size())};
  };
  // --print: each delivered file printed as it is delivered.
  CupsSpooler spooler;
  FontconfigFonts fonts;
  PrintServices print{spooler, fonts, modal};
  CliPrintActions printing(print, job.printer);
  if (job.print) services.starter_actions = &printing;
  const RunResult result = RunBatch(job.request, job.state, services);
  console.StopConsoleSession();
  progress.Clear();
  if (g_signal != 0) {  // came after the last wait: the run has cleaned up after itself
    const int sig = g_signal;
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  }
  if (result == RunResult::kDelivered)  // delivered, but a warning was shown or a file could not be printed
    return modal.warnings_shown > 0 || printing.Failed() > 0 ? kExitFailed : kExitOk;
  // Ended before the delivery: with a message it failed; without one there was nothing to do.
  return modal.messages_shown > 0 ? kExitFailed : kExitOk;
}

int RunCommandLine(const std::vector<std::string>& argv, Streams& streams) {
  if (std::optional<int> status = RunFontCommand(argv, streams)) return *status;
  ParseResult parsed = ParseArguments(argv);
  if (!parsed.args) {
    streams.err << "tarmek32-cli: " << parsed.error << "\n" << UsageLine() << "\n";
    return kExitUsage;
  }
  if (parsed.args->command == Command::kHelp) {
    streams.out << HelpText();
    return kExitOk;
  }
  if (parsed.args->command == Command::kVersion) {
    streams.out << VersionText() << "\n";
    return kExitOk;
  }
  JobResult built = BuildJob(*parsed.args, RegionalDecimalSeparator());
  if (!built.job) {
    if (built.status == kExitUsage) {
      streams.err << "tarmek32-cli: " << built.message << "\n" << UsageLine() << "\n";
    } else {
      streams.err << built.message << "\n";
    }
    return built.status;
  }
  return RunJob(*built.job, streams);
}

}  // namespace tarmek::cli
