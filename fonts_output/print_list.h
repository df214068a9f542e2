#pragma once
// The EPS menu's "Print" over the file list: the printer chosen and checked once, then each selected
// file sent with PrintEpsFile, with its progress and a closing line for the status bar.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fonts_output/eps_printing.h"
#include "platform/clock.h"

namespace tarmek {

// "Printing 3 of 12: sonata.eps".
std::string PrintingStatus(int number, int total, const std::string& name);
// "12 files sent to laser", "1 file sent to laser"; when some failed, "2 of 3 files sent to laser".
std::string SentStatus(int sent, int total, const std::string& printer);

// Above this many files the "Print" item asks once whether all of them are to be sent.
inline constexpr int kPrintConfirmAbove = 20;
// At most this many files are named in the question about fonts that are not installed.
inline constexpr size_t kMissingFontFilesNamed = 10;

// A file to be printed and the software fonts it names that are not installed.
struct MissingFontsOfFile {
  std::string name;
  std::vector<std::string> fonts;
};

// "2 of 12 files use fonts that are not installed:", a line "NAME: FONT, FONT" for each (the first
// kMissingFontFilesNamed, then "and 3 more"), and "Print anyway?".
std::string MissingFontsQuestion(const std::vector<MissingFontsOfFile>& missing, int total);
// "2000 files are selected. Send them all to the printer?"
std::string ManyFilesQuestion(int total);

// The printer `printer` can be opened (its name is not empty and the spooler finds it): true, after
// NotPostScriptNotice (a plain box) for a printer that does not take PostScript; else "Cannot open
// printer NAME" (error box) and false. Nothing is sent.
bool CheckPrinter(const std::string& printer, PrintServices& s);

// "Cannot find printer" when the system has none; when files are selected, one question before anything
// is sent: the files that name software fonts that are not installed (MissingFontsQuestion), else for
// more than kPrintConfirmAbove files ManyFilesQuestion; No ends it quietly. Then the printer choice, told
// how many files will be sent (Cancel ends it quietly); the printer's check; then the selected entries of `entries`, in order, each printed from `folder`, the
// status told before each file (PrintingStatus) and at the end (SentStatus); a pause of kPrintPauseMs
// after each file sent, before the next one. Unselected entries cost nothing. Gives the number of files
// sent whole.
int PrintEpsList(const std::vector<PrintListEntry>& entries, const std::filesystem::path& folder, PrintServices& s,
                 Clock& clock, const std::function<void(const std::string&)>& status);

}  // namespace tarmek
