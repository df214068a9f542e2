#pragma once
// Direct PostScript printing: an EPS file sent unchanged as raw data to a PostScript printer, with the
// installed Type 1 fonts it uses put into the job, and the "Print" item's loop over the selected files.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/modal.h"
#include "platform/spooler.h"
#include "platform/type1_fonts.h"

namespace tarmek {

inline constexpr const char* kMsgCannotFindPrinter = "Cannot find printer";
inline constexpr const char* kMsgCannotOpenPrinter = "Cannot open printer";
inline constexpr const char* kMsgCannotOpenFileForPrinting = "Cannot open file for printing";
inline constexpr const char* kMsgCannotDoStartPage = "Cannot do StartPage";
inline constexpr const char* kMsgErr0 = "Err 0";
inline constexpr const char* kMsgErr1 = "Err 1";
inline constexpr const char* kMsgErr2 = "Err 2";
inline constexpr const char* kMsgErr3 = "Err 3";

// The spool file is sent in chunks of this size.
inline constexpr size_t kTransferBufferSize = 65536;
// The pause after every entry of the file list in the "Print" item's loop.
inline constexpr int kPrintPauseMs = 500;

struct PrintServices {
  Spooler& spooler;
  Type1FontCatalogue& fonts;
  Modal& modal;
};

// An EPS file as the job takes it.
struct EpsJob {
  std::vector<std::string> lines;
  size_t insertion_point = 0;   // index of the last "%%DocumentFonts: (atend)" line + 2; 0 without one
  bool embedded_fonts = false;  // a line contains "FontDirectory"
  std::string font_text;        // the PFA texts of the installed software fonts, in the scan's order
};

// The lines of `eps_text` with the insertion point and the embedded-fonts flag recorded.
EpsJob ReadEpsJob(std::string eps_text);

// The PFA texts of the job's installed software fonts, joined in the order of the software font list;
// empty when the file carries its fonts already. A font that is not installed, whose entry names no PFB
// file, or whose PFB cannot be read whole is left out without a message.
std::string FontTextFor(const EpsJob& job, Type1FontCatalogue& fonts, Modal& modal);

// The bytes of the job: the lines each followed by CR LF, the font text (and CR LF) before the line at
// the insertion point when there is font text and an insertion point, and a final byte 4.
bool WriteSpoolFile(const EpsJob& job, const std::filesystem::path& spool_file);

// Prints `file_name` on `printer_name`: steps, messages and cleanup as the spooler's printing has them.
// The spool file "~" + the file's name is written into a private folder made in the temporary folder
// ($TMPDIR, else /tmp), and that folder is removed with it after the job; the job is titled with the
// spool file's name. An EPS file that cannot be read starts no job: the printer is closed and
// "Cannot open file for printing" shown. True when the whole job went to the printer.
bool PrintEpsFile(const std::filesystem::path& file_name, const std::string& printer_name, PrintServices& s);

// One entry of the file list.
struct PrintListEntry {
  std::string name;  // without folder
  bool selected = false;
};

// The "Print" item: "Cannot find printer" when the system has none; the print dialog; then, when any
// entry is selected, every entry in order, each selected one printed from `folder`, a pause of 500 ms
// after each entry, selected or not. Gives the number of files printed whole.
int PrintSelectedEpsFiles(const std::vector<PrintListEntry>& entries, const std::filesystem::path& folder,
                          PrintServices& s, Clock& clock);

}  // namespace tarmek
