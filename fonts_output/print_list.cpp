#include "fonts_output/print_list.h"

#include <optional>

namespace tarmek {

std::string PrintingStatus(int number, int total, const std::string& name) {
  return "Printing " + std::to_string(number) + " of " + std::to_string(total) + ": " + name;
}

std::string SentStatus(int sent, int total, const std::string& printer) {
  const std::string files = total == 1 ? " file" : " files";
  if (sent == total) return std::to_string(sent) + files + " sent to " + printer;
  return std::to_string(sent) + " of " + std::to_string(total) + files + " sent to " + printer;
}

bool CheckPrinter(const std::string& printer, PrintServices& s) {
  if (printer.empty() || !s.spooler.OpenPrinter(printer)) {
    s.modal.Message(MessageKind::Error, printer.empty() ? kMsgCannotOpenPrinter : PrinterMessage(kMsgCannotOpenPrinter, printer));
    return false;
  }
  const bool postscript = s.spooler.TakesPostScript();
  s.spooler.ClosePrinter();
  if (!postscript) s.modal.Message(MessageKind::Plain, NotPostScriptNotice(printer));
  return true;
}

int PrintEpsList(const std::vector<PrintListEntry>& entries, const std::filesystem::path& folder, PrintServices& s,
                 Clock& clock, const std::function<void(const std::string&)>& status) {
  if (s.spooler.Printers().empty()) {
    s.modal.Message(MessageKind::Warning, kMsgCannotFindPrinter);
    return 0;
  }
  std::vector<std::string> selected;
  for (const PrintListEntry& e : entries)
    if (e.selected) selected.push_back(e.name);
  const std::optional<std::string> printer = s.modal.ChoosePrinter();
  if (!printer || selected.empty()) return 0;
  if (!CheckPrinter(*printer, s)) return 0;
  const int total = static_cast<int>(selected.size());
  int sent = 0;
  for (int i = 0; i < total; ++i) {
    status(PrintingStatus(i + 1, total, selected[static_cast<size_t>(i)]));
    if (!PrintEpsFile(folder / selected[static_cast<size_t>(i)], *printer, s)) continue;
    ++sent;
    // The printer gets a moment between jobs; after the last one there is nothing to wait for.
    if (i + 1 < total) clock.Sleep(kPrintPauseMs);
  }
  status(SentStatus(sent, total, *printer));
  return sent;
}

}  // namespace tarmek
