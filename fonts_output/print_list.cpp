/*
 * Sends the selected EPS files of a folder to a printer, one job after another, and words the
 * questions and status lines shown on the way. PrintEpsList leads: it stops if there is no
 * printer, looks for missing fonts, asks the user, lets them choose a printer, tests it and then
 * prints. Every dialog goes through the modal in PrintServices and progress through the `status`
 * callback. Nothing is sent before all questions are answered.
 */
#include "fonts_output/print_list.h"

#include <map>
#include <optional>

#include "fonts_output/standard_fonts.h"
#include "fonts_output/type1_lookup.h"

namespace tarmek {

std::string PrintingStatus(int number, int total, const std::string& name) {
  return "Printing " + std::to_string(number) + " of " + std::to_string(total) + ": " + name;
}

// With 5 of 5 sent this gives "5 files sent to"; with 3 of 5, "3 of 5 files sent to". Singular or
// plural follows `total`, not `sent`.
std::string SentStatus(int sent, int total, const std::string& printer) {
  const std::string files = total == 1 ? " file" : " files";
  if (sent == total) return std::to_string(sent) + files + " sent to " + printer;
  return std::to_string(sent) + " of " + std::to_string(total) + files + " sent to " + printer;
}

std::string MissingFontsQuestion(const std::vector<MissingFontsOfFile>& missing, int total) {
  const size_t count = missing.size();
  std::string text;
  // The numbers are left out only for a single selected file. One file out of three gives "1 of 3
  // files uses", the verb following the count.
  if (total == 1 && count == 1)
    text = "The file uses fonts that are not installed:";
  else
    text = std::to_string(count) + " of " + std::to_string(total) + (total == 1 ? " file" : " files") +
           (count == 1 ? " uses" : " use") + " fonts that are not installed:";
  // At most kMissingFontFilesNamed files are listed, so that a long selection keeps the dialog
  // short; the line after the loop counts the rest.
  for (size_t i = 0; i < count && i < kMissingFontFilesNamed; ++i) {
    text += "\n" + missing[i].name + ":";
    for (size_t f = 0; f < missing[i].fonts.size(); ++f) text += (f ? ", " : " ") + missing[i].fonts[f];
  }
  if (count > kMissingFontFilesNamed) text += "\nand " + std::to_string(count - kMissingFontFilesNamed) + " more";
  return text + "\nPrint anyway?";
}

std::string ManyFilesQuestion(int total) {
  return std::to_string(total) + " files are selected. Send them all to the printer?";
}

namespace {

// The selected files that name software fonts that are not installed, each font asked for once. A file
// that cannot be read is left to the printing, which says so.
std::vector<MissingFontsOfFile> FilesWithMissingFonts(const std::vector<std::string>& selected,
                                                      const std::filesystem::path& folder, PrintServices& s) {
  std::vector<MissingFontsOfFile> missing;
  std::map<std::string, bool> installed;
  for (const std::string& name : selected) {
    std::vector<std::string> fonts;
    try {
      if (!FindSoftwareFonts(folder / name, fonts)) continue;
    } catch (const FontScanError&) {
      continue;
    }
    MissingFontsOfFile file{name, {}};
    for (const std::string& font : fonts) {
      auto known = installed.find(font);
      // The answer is kept for the whole selection, so a font named by several files is looked up
      // once.
      if (known == installed.end()) known = installed.emplace(font, IsFontInstalled(font, s.fonts, s.modal)).first;
      if (!known->second) file.fonts.push_back(font);
    }
    if (!file.fonts.empty()) missing.push_back(std::move(file));
  }
  return missing;
}

}  // namespace

// Opens the printer only to test it and closes it again before any job. A printer that does not
// take PostScript brings a notice but still counts as usable; only one that cannot be opened gives
// false.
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
  const int total = static_cast<int>(selected.size());
  // At most one question is asked: the one about missing fonts already gives the number of files,
  // so the one about many files comes only when no font is missing.
  if (total > 0) {
    const std::vector<MissingFontsOfFile> missing = FilesWithMissingFonts(selected, folder, s);
    if (!missing.empty()) {
      if (!s.modal.Confirm(MissingFontsQuestion(missing, total))) return 0;
    } else if (total > kPrintConfirmAbove && !s.modal.Confirm(ManyFilesQuestion(total))) {
      return 0;
    }
  }
  // The printer choice is offered even with nothing selected; the next line then returns before
  // any printer is opened.
  const std::optional<std::string> printer = s.modal.ChoosePrinterFor(total);
  if (!printer || selected.empty()) return 0;
  if (!CheckPrinter(*printer, s)) return 0;
  int sent = 0;
  for (int i = 0; i < total; ++i) {
    status(PrintingStatus(i + 1, total, selected[static_cast<size_t>(i)]));
    // A file that fails is skipped without the pause, and the rest are still printed; `sent`
    // counts only the successes.
    if (!PrintEpsFile(folder / selected[static_cast<size_t>(i)], *printer, s)) continue;
    ++sent;
    // The printer gets a moment between jobs; after the last one there is nothing to wait for.
    if (i + 1 < total) clock.Sleep(kPrintPauseMs);
  }
  status(SentStatus(sent, total, *printer));
  return sent;
}

}  // namespace tarmek
