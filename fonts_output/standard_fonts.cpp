#include "fonts_output/standard_fonts.h"

#include <new>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/text.h"

namespace tarmek {
namespace {

// The text of a comment from `from` on, trimmed; the first character (the ":" or "+") dropped and the
// rest trimmed again when more than one is left. Empty when no name is there.
std::string NameAfter(std::string_view line, size_t from) {
  // The clamp keeps substr from throwing when `from` lies past the end of the line.
  const std::string rest = Trim(line.substr(std::min(from, line.size())));
  if (rest.size() <= 1) return {};
  return Trim(std::string_view(rest).substr(1));
}

}  // namespace

bool IsStandardFont(std::string_view name) {
  return std::any_of(kStandardFonts.begin(), kStandardFonts.end(),
                     [&](std::string_view s) { return EqualsNoCase(s, name); });
}

namespace {

constexpr std::string_view kDocumentFonts = "DocumentFonts:";
constexpr std::string_view kContinuation = "%%+";

// The names a scan takes: sorted, letter case ignored; the first of a name in any case kept.
class TakenNames {
 public:
  void Take(std::string name) {
    if (name.empty()) return;
    // The search relies on `taken_` being in CompareNoCase order. A name equal but for case can
    // then only stand at `at`, so one comparison finds the duplicate.
    auto at = std::lower_bound(taken_.begin(), taken_.end(), name,
                               [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
    if (at != taken_.end() && EqualsNoCase(*at, name)) return;
    taken_.insert(at, std::move(name));
  }
  // The software fonts among them, every "-" a blank, into `names`; true when there is one.
  bool SoftwareFonts(std::vector<std::string>& names) {
    for (std::string& name : taken_) {
      // This test comes before the change of "-", because the catalogue's own names contain it.
      if (IsStandardFont(name)) continue;
      std::replace(name.begin(), name.end(), '-', ' ');
      // A "-" at either end has become a blank and goes here. The order is not made anew:
      // "-Mus-B-" sorts before "Mus-A", so "Mus B" comes out ahead of "Mus A".
      names.push_back(Trim(name));
    }
    return !names.empty();
  }

 private:
  std::vector<std::string> taken_;
};

// Reads errno, so call it before anything else that could change it.
[[noreturn]] void ReadFailed(const std::filesystem::path& file) {
  throw FontScanError("Cannot read " + file.string() + ": " + std::strerror(errno));
}

}  // namespace

bool FindSoftwareFontsInLines(const std::vector<std::string>& lines, std::vector<std::string>& names) {
  names.clear();
  size_t last = lines.size();
  // The test comes before the decrement, so index 0 is visited and the unsigned counter never
  // wraps inside the loop.
  for (size_t i = lines.size(); i-- > 0;) {
    if (lines[i].find(kDocumentFonts) != std::string::npos) {
      last = i;
      break;
    }
  }
  TakenNames taken;
  if (last != lines.size() && last != 0) {
    taken.Take(NameAfter(lines[last], lines[last].find(':')));
    for (size_t i = last + 1; i < lines.size(); ++i)
      if (lines[i].find(kContinuation) != std::string::npos) taken.Take(NameAfter(lines[i], 2));
  }
  return taken.SoftwareFonts(names);
}

bool FindSoftwareFontsInFile(int fd, off_t size, const std::filesystem::path& file, std::vector<std::string>& names,
                             size_t block) {
  names.clear();
  TakenNames taken;
  const LastLineFound read = ReadFromLastLineWith(
      fd, size, kDocumentFonts,
      [&taken](std::string_view text, bool first) {
        // The text is cut at the line's first colon, even when that one stands before the keyword.
        if (first) taken.Take(NameAfter(text, text.find(':')));
        else if (text.find(kContinuation) != std::string_view::npos) taken.Take(NameAfter(text, 2));
      },
      block);
  if (!read.ok) ReadFailed(file);
  return taken.SoftwareFonts(names);
}

std::string ReadTextFile(const std::filesystem::path& file_name) {
  Result<std::string> data = ReadWholeFile(file_name);
  if (!data) throw FontScanError(data.reason());
  return std::move(data).value();
}

bool FindSoftwareFonts(const std::filesystem::path& file_name, std::vector<std::string>& names) {
  names.clear();
  const Result<int> opened = OpenRegularFile(file_name);
  if (!opened) throw FontScanError(opened.reason());
  const Fd fd(*opened);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) ReadFailed(file_name);
  try {
    return FindSoftwareFontsInFile(fd.get(), st.st_size, file_name, names);
  } catch (const std::bad_alloc&) {  // a last line too long to hold
    names.clear();
    throw FontScanError("Not enough memory to read " + file_name.string());
  }
}

}  // namespace tarmek
