#pragma once
// Direct PostScript printing: an EPS file sent unchanged as raw data to a PostScript printer, with the
// installed Type 1 fonts it uses put into the job, and the "Print" item's loop over the selected files.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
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

// A printing message that names the printer: "Cannot open printer laser", "Err 2 on printer laser".
std::string PrinterMessage(const char* message, const std::string& printer);
// Said once before the jobs of a printer that does not take PostScript (Spooler::TakesPostScript):
// "laser is not a PostScript printer: CUPS converts the job".
std::string NotPostScriptNotice(const std::string& printer);

// The spool file is sent in chunks of this size.
inline constexpr size_t kTransferBufferSize = 65536;
// The pause after every entry of the file list in the "Print" item's loop.
inline constexpr int kPrintPauseMs = 500;

// What printing works with. Printing runs on one thread (the user-interface thread, or the command
// line's main thread, also while a run delivers), which makes every call of the three but one: the
// installed fonts a file needs are first listed on a helper thread while the printer is opened
// (Type1FontCatalogue may be asked from any thread), and that thread has ended before the job goes on.
struct PrintServices {
  Spooler& spooler;
  Type1FontCatalogue& fonts;
  Modal& modal;
};

// What the job needs to know of an EPS file before it is written, found in one pass over its bytes.
struct EpsJobScan {
  // Where the font text goes: the start of the line after the one that follows the last line containing
  // "%%DocumentFonts: (atend)" (the end of the file when the file ends before it); -1 without such a line.
  int64_t insertion_offset = -1;
  bool embedded_fonts = false;  // a line contains "FontDirectory"
};

// Finds the insertion point and the embedded-fonts flag in a file's bytes given block by block, in order.
class EpsJobScanner {
 public:
  void Feed(std::string_view block);
  EpsJobScan Result() const;

 private:
  EpsJobScan scan_;
  int64_t fed_ = 0;         // bytes fed so far
  int line_ends_left_ = 0;  // line ends still to pass after the last comment before the insertion point
  std::string tail_;        // the last bytes fed, for a text cut between two blocks
};

// The scan of whole text (tests, fuzzing).
EpsJobScan ScanEpsJob(std::string_view text);

// The job's bytes from the first `size` bytes of the file open on `in_fd`, written to `out_fd` in blocks:
// every line followed by CR LF (a line ends at LF or CR LF; a last line without an end gets one), the
// font text and CR LF before the insertion point when there is font text and an insertion point, and a
// final byte 4. False when a read or a write fails.
bool WriteEpsJob(int in_fd, int64_t size, const EpsJobScan& scan, std::string_view font_text, int out_fd);
// The same, the bytes given to `sink` in blocks (false from it stops the job).
using JobSink = std::function<bool(std::string_view bytes)>;
bool WriteEpsJob(int in_fd, int64_t size, const EpsJobScan& scan, std::string_view font_text, const JobSink& sink);

// The same job built from whole text (tests, fuzzing).
std::string EpsJobBytes(std::string_view text, std::string_view font_text);

// The PFA texts of the installed software fonts `software_fonts` (in the scan's order), joined. A font
// that is not installed, whose entry names no PFB file, or whose PFB cannot be read whole is left out
// without a message.
std::string FontTextFor(const std::vector<std::string>& software_fonts, Type1FontCatalogue& fonts, Modal& modal);

// Prints `file_name` on `printer_name` as one spooler job. A step that fails releases what the job
// holds, then shows its message, naming the printer (PrinterMessage) but for the file's own: kMsgCannotOpenPrinter, kMsgCannotOpenFileForPrinting, kMsgCannotDoStartPage,
// kMsgErr1 (a write refused), kMsgErr2 (EndPage), kMsgErr3 (EndDoc); a file that cannot be read while it is
// sent shows kMsgErr0 while the job is still open, then releases it.
// The file is read in blocks, never whole: once for the insertion point, the fonts (its trailer) and
// the embedded-fonts flag, once more to make the job, whose every block goes into the spool file (on a
// thread of its own) and to the printer at once (the spool file is never read back). A job that did not go out whole is withdrawn.
// The spool file "~" + the file's name is written into a private folder made in the temporary folder
// ($TMPDIR, else /tmp) and locked while the job runs, and that folder is removed with it after the job; the job is titled with the
// spool file's name. An EPS file that cannot be read (or is not a regular file) starts no job: the printer is closed and
// "Cannot open file for printing" shown. True when the whole job went to the printer.
bool PrintEpsFile(const std::filesystem::path& file_name, const std::string& printer_name, PrintServices& s);

// Removes the spool file of the job being sent, and its folder, with calls a signal handler may make:
// for a handler of Ctrl-C or SIGTERM that then ends the program. A spool folder left by a run that was
// killed outright is removed by the next job (its lock is free), as PrintEpsFile makes its own.
void RemoveSpoolFileAtSignal();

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
