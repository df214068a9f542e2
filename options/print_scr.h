#pragma once
// The import of a job's PRINT.SCR, SCORE's text file of print settings ("size 5.5", "paper ltr",
// "header/footer both" followed by its lines ...): the file turned into the changes that the options
// dialog's "Load options from PRINT.SCR" makes to its controls, in the order it makes them.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "options/option_model.h"

namespace tarmek {

inline constexpr const char* kPrintScrName = "PRINT.SCR";

// One change of one control of the options dialog: its option, and `text` for a text option, `number`
// for the paper (the ComboPaper item) and the header/footer choice (kHfHeader, kHfFooter or kHfBoth).
// A change of kDefaults turns the SCORLAS defaults off; a change of a box turns it on.
struct PrintScrChange {
  using Control = OptionId;
  Control control;
  std::string text;
  int number = 0;

  bool operator==(const PrintScrChange&) const = default;
};

// The changes that the file's `contents` give. Keywords and the choice values ("yes", "both", "ltr" ...)
// are matched with letter case ignored (ASCII letters); the texts (the project name, the numbers) keep
// the letter case of the file. A line counts for every keyword it contains, the last such line of a
// keyword wins, and its value is the line without as many leading characters as the keyword has, trimmed. The paper line
// is found by its value. Lines that a header/footer line needs after it and the file does not have are
// read as empty. The first change is always kDefaults (off); without a paper line, "Ltr" is chosen.
std::vector<PrintScrChange> ParsePrintScr(std::string_view contents);

// The folder the dialog looks in: EpsFolder when it names an existing folder, else the program's folder.
std::filesystem::path PrintScrFolder(const std::string& eps_folder, const std::string& program_folder);

// The file in `folder`: "PRINT.SCR", or when no entry has that exact name, the first entry (by name)
// whose name is "PRINT.SCR" with letter case ignored.
std::filesystem::path PrintScrFile(const std::filesystem::path& folder);

struct PrintScrRead {
  enum class Status { kOk, kNotFound, kUnreadable };
  Status status = Status::kOk;
  // kNotFound: the full name followed by " not found"; kUnreadable: the system's reason.
  std::string message;
  std::vector<PrintScrChange> changes;
  // One message for each value left out because it holds a control character (a carriage return in the
  // middle of a line, an escape): the field's "Bad value" message, then why.
  std::vector<std::string> skipped;
};

// The most that is read of a PRINT.SCR: a real one is a few hundred bytes; a larger file is refused
// unread.
inline constexpr size_t kPrintScrReadMax = size_t{1} << 20;

// The message of a PRINT.SCR value that is left out for the control character in it.
std::string SkippedPrintScrValue(PrintScrChange::Control control, const std::string& text);
// The message of a PRINT.SCR text longer than its field of the options dialog takes (the project name's
// 18 characters ...): it is left out, as the field would not take it.
std::string TooLongPrintScrValue(PrintScrChange::Control control, const std::string& text);

// Reads and parses `file`. A name that leads to nothing or to a folder is not found; anything else that
// is no regular file (a FIFO, a device), a file over kPrintScrReadMax and a file that cannot be opened
// or read to its end give no changes, and the message names the file and why. A change whose text holds
// a control character, or is longer than its field takes, is left out, with its message in `skipped`.
PrintScrRead ReadPrintScr(const std::filesystem::path& file);

// The changes made to plain option values, with the options dialog's reactions to them: the values the
// dialog's controls hold afterwards, when they held `values` before.
void ApplyPrintScrChanges(const std::vector<PrintScrChange>& changes, OptionValues& values);
// The same, as the options dialog's controls take them.
void ApplyPrintScrChanges(const std::vector<PrintScrChange>& changes, OptionSet& options);

}  // namespace tarmek
