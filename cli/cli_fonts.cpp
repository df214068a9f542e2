#include "cli/cli_fonts.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "workspace/score_recognition.h"
#include "cli/cli_args.h"
#include "cli/stdin_copy.h"
#include "cli/stream_modal.h"
#include "fonts_output/eps_printing.h"
#include "fonts_output/font_usage.h"
#include "fonts_output/standard_fonts.h"
#include "fonts_output/type1_lookup.h"
#include "platform/cups_spooler.h"
#include "platform/files.h"
#include "platform/fontconfig_fonts.h"

namespace tarmek::cli {

namespace fs = std::filesystem;

namespace {

// The message boxes as lines on standard error.
class LineModal : public Modal {
 public:
  // Keeps only a reference, so the Streams must outlive the modal.
  explicit LineModal(Streams& streams) : streams_(streams) {}
  void Message(MessageKind, const std::string& text) override {
    streams_.err << kMessagePrefix << OneLine(text) << "\n" << std::flush;
  }
  // Nothing is read from the user: the question is printed with its answer, and the caller takes
  // the declined path.
  bool Confirm(const std::string& text) override {
    streams_.err << kMessagePrefix << OneLine(text) << " No\n" << std::flush;
    return false;
  }
  // Cancel is the answer to both dialogs, and the font rows stay as the caller filled them.
  ModalResult ShowOptionsDialog() override { return ModalResult::Cancel; }
  ModalResult ShowFontDialog(std::vector<FontSubstituteRow>&) override { return ModalResult::Cancel; }
  void Beep() override {}

 private:
  Streams& streams_;
};

// The messages of one file of several: each begins with the file, as given.
class FileModal : public LineModal {
 public:
  FileModal(Streams& streams, std::string file) : LineModal(streams), file_(std::move(file)) {}
  // The name is joined on before OneLine runs, so a line break inside a file name cannot split the
  // message either.
  void Message(MessageKind kind, const std::string& text) override { LineModal::Message(kind, file_ + ": " + text); }
  bool Confirm(const std::string& text) override { return LineModal::Confirm(file_ + ": " + text); }

 private:
  std::string file_;
};

// Ctrl-C, SIGTERM or SIGHUP while a file is sent: its spool copy goes, then the signal ends the program.
extern "C" void OnPrintSignal(int sig) {
  RemoveSpoolFileAtSignal();
  RemoveStdinCopyAtSignal();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

int UsageError(Streams& streams, const std::string& error, const std::string& command) {
  streams.err << kMessagePrefix << error << "\n" << TryHelpLine(command) << "\n";
  return kExitUsage;
}

// The normalising works on the text alone, so the file need not exist: from /data, "x/../A.EPS"
// gives /data/A.EPS. If the current folder cannot be found, the name stays as given.
fs::path FullPath(const std::string& file) {
  std::error_code ec;
  fs::path p = fs::absolute(file, ec);
  return ec ? fs::path(file) : p.lexically_normal();
}

}  // namespace

int RunFonts(const Arguments& args, Streams& streams) {
  const std::vector<std::string>& operands = args.operands;
  std::string error;
  std::unique_ptr<StdinCopy> input;
  if (operands.front() == kStdinOperand) {
    input = StdinCopy::Make(error);
    if (!input) {
      streams.err << kMessagePrefix << error << "\n";
      return kExitFailed;
    }
  }
  const fs::path file = input ? input->path() : FullPath(operands.front());
  LineModal modal(streams);
  FontconfigFonts fonts;
  FontUsage usage;
  try {
    std::error_code ec;
    if (!fs::exists(file, ec)) throw FontScanError("Cannot open " + file.string() + ": no such file");
    // A FIFO or a device is refused before anything reads it (the recognition would too).
    const Result<int> opened = OpenRegularFile(file);
    if (!opened) throw FontScanError(opened.reason());
    ::close(*opened);  // only the check was wanted
    usage = BuildFontUsage(file, IsScoreEpsFile(file), fonts, modal);
  } catch (const FontScanError& e) {
    streams.err << kMessagePrefix << e.what() << "\n";
    return kExitFailed;
  }
  if (usage.kind == FontUsage::kNotScoreEps) {
    streams.err << kMessagePrefix << usage.text << "\n";
    return kExitFailed;
  }
  // The box's lines end in CR; here every line ends in LF.
  std::string text = usage.text;
  if (input)  // the report names the file as given
    for (size_t at = text.find(file.string()); at != std::string::npos; at = text.find(file.string(), at + 1))
      text.replace(at, file.string().size(), kStdinOperand);
  for (char& c : text)
    if (c == '\r') c = '\n';
  if (text.empty() || text.back() != '\n') text += '\n';
  streams.out << text;
  return kExitOk;
}

int RunPfa(const Arguments& args, Streams& streams) {
  const std::vector<std::string>& operands = args.operands;
  std::string error;
  const Result<std::string> pfa = PfbToPfa(operands.front());
  if (!pfa) {
    streams.err << kMessagePrefix << pfa.reason() << "\n";
    return kExitFailed;
  }
  streams.out << *pfa << std::flush;
  return kExitOk;
}

int RunPrint(const Arguments& args, Streams& streams) {
  std::optional<std::string> printer = args.printer;
  const std::vector<std::string>& files = args.operands;
  std::string error;
  LineModal modal(streams);
  if (const Status cups = CupsLibraryAvailable(); !cups) {
    modal.Message(MessageKind::Error, cups.reason());
    return kExitFailed;
  }
  CupsSpooler spooler;
  spooler.SetTimeoutReport([&modal](const std::string& text) { modal.Message(MessageKind::Error, text); });
  if (!printer) {
    printer = spooler.DefaultPrinter();
    if (printer->empty()) {
      if (spooler.Printers().empty()) {
        modal.Message(MessageKind::Warning, kMsgCannotFindPrinter);
        return kExitFailed;
      }
      return UsageError(streams, "no default printer: give --printer NAME", "print");
    }
  }
  FontconfigFonts fonts;
  std::unique_ptr<StdinCopy> input;
  if (std::count(files.begin(), files.end(), kStdinOperand) > 0) {
    input = StdinCopy::Make(error);
    if (!input) {
      modal.Message(MessageKind::Error, error);
      return kExitFailed;
    }
  }
  // A printer that does not take PostScript is said once, before its jobs.
  if (spooler.OpenPrinter(*printer)) {
    const bool postscript = spooler.TakesPostScript();
    spooler.ClosePrinter();
    if (!postscript) modal.Message(MessageKind::Plain, NotPostScriptNotice(*printer));
  }
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, OnPrintSignal);
  int status = kExitOk;
  for (const std::string& given : files) {
    // Every message of the file's printing begins with the file.
    FileModal file_modal(streams, given);
    const std::string file = input && given == kStdinOperand ? input->path().string() : given;
    // A FIFO or a device is left out before anything waits on it.
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      file_modal.Message(MessageKind::Error, std::string(kMsgCannotOpenFileForPrinting) + ": not a regular file");
      status = kExitFailed;
      continue;
    }
    PrintServices services{spooler, fonts, file_modal};
    if (!PrintEpsFile(file, *printer, services)) status = kExitFailed;
  }
  return status;
}

}  // namespace tarmek::cli
