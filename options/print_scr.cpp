#include "options/print_scr.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "options/validation.h"
#include "platform/files.h"
#include "platform/text.h"

namespace tarmek {
namespace fs = std::filesystem;

namespace {

using Control = PrintScrChange::Control;

// The keywords, in the order each line is tested for them.
enum Keyword { kFreeze, kHeaderFooter, kLineWidth, kMirror, kOffsets, kPaper, kResolution, kRotate,
               kSetStroke, kSize, kKeywordCount };

// Indexed by Keyword, so both lists must keep the same order. The texts are lower case because the
// lines are lowered before the search.
constexpr std::array<std::string_view, kKeywordCount> kKeywords = {
    "freeze", "header/footer", "line_width", "mirror", "offsets", "paper", "resolution", "rotate",
    "setstroke", "size"};

// The paper line is the one that holds one of these; its value is still read after "paper".
constexpr std::array<std::string_view, 6> kPaperTexts = {"ltr", "leg", "ldg", "8.27 11.7", "8.27 11.70",
                                                          "8.27  11.70"};

bool Contains(std::string_view line, std::string_view text) { return line.find(text) != std::string_view::npos; }

bool IsPaperLine(std::string_view line) {
  return std::any_of(kPaperTexts.begin(), kPaperTexts.end(), [&](std::string_view t) { return Contains(line, t); });
}

// The line without its first `skip` characters, trimmed.
std::string ValueAfter(std::string_view line, size_t skip) {
  // The skip counts from the start of the line, wherever the keyword was found: "freeze yes" less
  // six characters gives "yes". The length test keeps substr from throwing on a line shorter than
  // that.
  return line.size() > skip ? Trim(line.substr(skip)) : std::string();
}

class Parser {
 public:
  explicit Parser(std::string_view contents) : raw_(SplitLines(contents)) {
    // Keywords and choice values are found in the lower-cased lines; the texts are taken from the lines
    // as they stand. Only ASCII letters change, so a position holds in both.
    for (const std::string& line : raw_) lines_.push_back(ToLower(line));
    found_.fill(-1);
    for (size_t i = 0; i < lines_.size(); ++i)
      for (int k = 0; k < kKeywordCount; ++k) {
        bool holds = k == kPaper ? IsPaperLine(lines_[i]) : Contains(lines_[i], kKeywords[k]);
        if (holds) found_[k] = static_cast<int>(i);
      }
  }

  std::vector<PrintScrChange> Changes() {
    Add(Control::kDefaults);
    Box(kFreeze, Control::kFreeze);
    HeaderFooter();
    if (Found(kLineWidth)) Add(Control::kLineWidth, Text(kLineWidth));
    Box(kMirror, Control::kMirror);
    Offsets();
    Paper();
    if (Found(kResolution)) Add(Control::kResolution, Text(kResolution));
    Box(kRotate, Control::kRotate);
    Box(kSetStroke, Control::kSetStroke);
    if (Found(kSize)) Add(Control::kSize, SwapDecimalSeparators(Trim(Text(kSize))));
    return std::move(changes_);
  }

 private:
  bool Found(Keyword k) const { return found_[k] >= 0; }
  const std::string& LineOf(Keyword k) const { return lines_[found_[k]]; }
  // The keyword's value lower-cased, for the choices ("yes", "both", "ltr" ...).
  std::string Value(Keyword k) const { return ValueAfter(LineOf(k), kKeywords[k].size()); }
  // The keyword's value in the letter case of the file, for the texts.
  std::string Text(Keyword k) const { return ValueAfter(raw_[found_[k]], kKeywords[k].size()); }
  // Line `i` of the file as it stands, trimmed; a line past the end reads as empty.
  std::string LineAt(size_t i) const { return i < raw_.size() ? Trim(raw_[i]) : std::string(); }

  void Add(Control c, std::string text = {}, int number = 0) { changes_.push_back({c, std::move(text), number}); }

  // Anything but "yes" adds no change, so a box already on is not turned off by the file.
  void Box(Keyword k, Control c) {
    if (Found(k) && Value(k) == "yes") Add(c);
  }

  // The project name and the distances stand on the lines after the keyword: the name first, then
  // the top distance, then the bottom one.
  void HeaderFooter() {
    if (!Found(kHeaderFooter)) return;
    const std::string value = Value(kHeaderFooter);
    int mode = value == "both" ? kHfBoth : value == "header" ? kHfHeader : value == "footer" ? kHfFooter : kHfNone;
    if (mode == kHfNone) return;
    // The lines that follow are counted from the first line equal to the one that counted.
    const size_t k = std::find(lines_.begin(), lines_.end(), LineOf(kHeaderFooter)) - lines_.begin();
    // The mode goes before the distances, since choosing one empties those it does not use.
    Add(Control::kHeaderFooter, {}, mode);
    Add(Control::kProject, LineAt(k + 1));
    if (mode != kHfFooter) {
      std::string top = LineAt(k + 2);
      // One leading minus is dropped from the top distance: "-1" becomes "1".
      if (!top.empty() && top[0] == '-') top.erase(0, 1);
      Add(Control::kFromTop, SwapDecimalSeparators(top));
    }
    // With both, the bottom distance is on the third line after the keyword; with a footer alone
    // it is on the second.
    if (mode != kHfHeader) Add(Control::kFromBottom, SwapDecimalSeparators(LineAt(mode == kHfBoth ? k + 3 : k + 2)));
  }

  void Offsets() {
    if (!Found(kOffsets)) return;
    const std::string value = Text(kOffsets);
    const size_t blank = value.find(' ');
    if (blank == std::string::npos) {
      Add(Control::kOffsets1, "");
      Add(Control::kOffsets2, SwapDecimalSeparators(value));
      return;
    }
    Add(Control::kOffsets1, SwapDecimalSeparators(Trim(value.substr(0, blank))));
    Add(Control::kOffsets2, SwapDecimalSeparators(Trim(value.substr(blank))));
  }

  void Paper() {
    // No paper line means paper 0, "Ltr", whereas a paper line with an unknown value adds no
    // change.
    if (!Found(kPaper)) {
      Add(Control::kPaper, {}, 0);
      return;
    }
    const std::string value = Value(kPaper);
    int item = value == "ltr" ? 0 : value == "leg" ? 1 : value == "ldg" ? 2 : -1;
    // The last three texts are spellings of the A4 size, paper 3.
    if (value == kPaperTexts[3] || value == kPaperTexts[4] || value == kPaperTexts[5]) item = 3;
    if (item >= 0) Add(Control::kPaper, {}, item);
  }

  std::vector<std::string> raw_;    // the file's lines
  std::vector<std::string> lines_;  // the same, lower-cased
  std::array<int, kKeywordCount> found_{};
  std::vector<PrintScrChange> changes_;
};

// The characters of a text, UTF-8 sequences counted as one, as the dialog's field counts them.
size_t CharacterCount(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// A value as a message shows it: a long one cut after its first 40 characters, with "..." after.
std::string ShownPart(const std::string& text) {
  constexpr size_t kShown = 40;
  size_t chars = 0, end = 0;
  for (; end < text.size(); ++end) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && chars++ == kShown) break;
  }
  return end < text.size() ? text.substr(0, end) + "..." : text;
}

bool IsFolder(const std::string& path) {
  // With `ec` passed, a path that cannot be examined counts as no folder instead of throwing.
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

}  // namespace

std::vector<PrintScrChange> ParsePrintScr(std::string_view contents) { return Parser(contents).Changes(); }

fs::path PrintScrFolder(const std::string& eps_folder, const std::string& program_folder) {
  return IsFolder(eps_folder) ? fs::path(eps_folder) : fs::path(program_folder);
}

// The exact name wins over other spellings. Among several of those the smallest in byte order is
// taken, since a directory lists its entries in no fixed order. With no match the exact path is
// returned, for the caller to report.
fs::path PrintScrFile(const fs::path& folder) {
  const fs::path exact = folder / kPrintScrName;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link under the exact name still counts as
  // present.
  if (fs::exists(fs::symlink_status(exact, ec))) return exact;
  std::vector<std::string> other_case;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (EqualsNoCase(name, kPrintScrName)) other_case.push_back(std::move(name));
  }
  if (other_case.empty()) return exact;
  return folder / *std::min_element(other_case.begin(), other_case.end());
}

PrintScrRead ReadPrintScr(const fs::path& file) {
  PrintScrRead r;
  // Not there (or a folder, which is no file): the dialog's "not found". Anything else that is no
  // regular file (a FIFO, a device) is said for what it is, and never read.
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 ? errno == ENOENT || errno == ENOTDIR : S_ISDIR(st.st_mode)) {
    r.status = PrintScrRead::Status::kNotFound;
    r.message = file.string() + " not found";
    return r;
  }
  const Result<std::string> contents = ReadSmallFile(file, kPrintScrReadMax, "a PRINT.SCR file");
  if (!contents) {
    r.status = PrintScrRead::Status::kUnreadable;
    r.message = contents.reason();
    return r;
  }
  for (PrintScrChange& change : ParsePrintScr(*contents)) {
    const OptionInfo& option = Option(change.control);
    if (HoldsControlCharacter(change.text))
      r.skipped.push_back(SkippedPrintScrValue(change.control, change.text));
    else if (option.kind == OptionKind::kText && CharacterCount(change.text) > static_cast<size_t>(option.max_chars))
      r.skipped.push_back(TooLongPrintScrValue(change.control, change.text));
    else
      r.changes.push_back(std::move(change));
  }
  return r;
}

std::string SkippedPrintScrValue(Control control, const std::string& text) {
  const char* field = Option(control).bad_value;
  return std::string(field ? field : "Bad value") + ": \"" + VisibleText(ShownPart(text)) +
         "\" in PRINT.SCR holds a control character and was skipped";
}

std::string TooLongPrintScrValue(Control control, const std::string& text) {
  const OptionInfo& option = Option(control);
  return std::string(option.bad_value ? option.bad_value : "Bad value") + ": \"" + VisibleText(ShownPart(text)) +
         "\" in PRINT.SCR is longer than the field's " + std::to_string(option.max_chars) +
         " characters and was skipped";
}

void ApplyPrintScrChanges(const std::vector<PrintScrChange>& changes, OptionSet& options) {
  for (const PrintScrChange& c : changes) {
    // The defaults are a flag as well, but their change means off, so they must be caught before
    // the kFlag case turns them on.
    if (c.control == Control::kDefaults) {
      options.Set(OptionId::kDefaults, false);
      continue;
    }
    const OptionId id = c.control;
    switch (Option(id).kind) {
      case OptionKind::kFlag: options.Set(id, true); break;  // only "yes" makes a change, and it turns one on
      case OptionKind::kText: options.Set(id, c.text); break;
      case OptionKind::kPaper:
      case OptionKind::kMode: options.Set(id, c.number); break;
    }
  }
}

// Goes through a temporary OptionSet so that plain values get the same reactions as the dialog's.
void ApplyPrintScrChanges(const std::vector<PrintScrChange>& changes, OptionValues& values) {
  OptionSet options(values);
  ApplyPrintScrChanges(changes, options);
  values = options.values();
}

}  // namespace tarmek
