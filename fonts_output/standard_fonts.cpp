#include "fonts_output/standard_fonts.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/text.h"

namespace tarmek {
namespace {

constexpr std::array<std::string_view, 35> kStandardFonts = {
    "Times-Roman",
    "Times-Bold",
    "Times-Italic",
    "Times-BoldItalic",
    "Helvetica",
    "Helvetica-Bold",
    "Helvetica-Oblique",
    "Helvetica-BoldOblique",
    "Helvetica-Narrow",
    "Helvetica-Narrow-Bold",
    "Helvetica-Narrow-Oblique",
    "Helvetica-Narrow-BoldOblique",
    "Palatino-Roman",
    "Palatino-Bold",
    "Palatino-Italic",
    "Palatino-BoldItalic",
    "AvantGarde-Book",
    "AvantGarde-BookOblique",
    "AvantGarde-Demi",
    "AvantGarde-DemiOblique",
    "Bookman-Light",
    "Bookman-LightItalic",
    "Bookman-Demi",
    "Bookman-DemiItalic",
    "NewCenturySchlbk-Roman",
    "NewCenturySchlbk-Bold",
    "NewCenturySchlbk-Italic",
    "NewCenturySchlbk-BoldItalic",
    "ZapfChancery-MediumItalic",
    "Courier",
    "Courier-Bold",
    "Courier-Oblique",
    "Courier-BoldOblique",
    "Symbol",
    "ZapfDingbats",
};

// The text of a comment from `from` on, trimmed; the first character (the ":" or "+") dropped and the
// rest trimmed again when more than one is left. Empty when no name is there.
std::string NameAfter(std::string_view line, size_t from) {
  const std::string rest = Trim(line.substr(std::min(from, line.size())));
  if (rest.size() <= 1) return {};
  return Trim(std::string_view(rest).substr(1));
}

}  // namespace

std::vector<std::string> StandardFonts() { return {kStandardFonts.begin(), kStandardFonts.end()}; }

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
    auto at = std::lower_bound(taken_.begin(), taken_.end(), name,
                               [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
    if (at != taken_.end() && EqualsNoCase(*at, name)) return;
    taken_.insert(at, std::move(name));
  }
  // The software fonts among them, every "-" a blank, into `names`; true when there is one.
  bool SoftwareFonts(std::vector<std::string>& names) {
    for (std::string& name : taken_) {
      if (IsStandardFont(name)) continue;
      std::replace(name.begin(), name.end(), '-', ' ');
      names.push_back(Trim(name));
    }
    return !names.empty();
  }

 private:
  std::vector<std::string> taken_;
};

[[noreturn]] void ReadFailed(const std::filesystem::path& file) {
  throw FontScanError("Cannot read " + file.string() + ": " + std::strerror(errno));
}

// The offset of the last "DocumentFonts:" in the file's first `size` bytes, read in blocks from the end;
// -1 when there is none.
off_t LastDocumentFonts(int fd, off_t size, size_t block, const std::filesystem::path& file) {
  const size_t overlap = kDocumentFonts.size() - 1;
  std::string buf;
  for (off_t end = size; end > 0;) {
    const off_t start = end > static_cast<off_t>(block) ? end - static_cast<off_t>(block) : 0;
    const off_t stop = std::min<off_t>(size, end + static_cast<off_t>(overlap));
    buf.resize(static_cast<size_t>(stop - start));
    const ssize_t got = ReadBytesAt(fd, buf.data(), buf.size(), start);
    if (got < 0) ReadFailed(file);
    buf.resize(static_cast<size_t>(got));
    const size_t at = buf.rfind(kDocumentFonts);
    if (at != std::string::npos) return start + static_cast<off_t>(at);
    end = start;
  }
  return -1;
}

// The start of the line holding offset `at`, or -1 when that is the file's first line.
off_t LineStart(int fd, off_t at, size_t block, const std::filesystem::path& file) {
  std::string buf;
  for (off_t end = at; end > 0;) {
    const off_t start = end > static_cast<off_t>(block) ? end - static_cast<off_t>(block) : 0;
    buf.resize(static_cast<size_t>(end - start));
    const ssize_t got = ReadBytesAt(fd, buf.data(), buf.size(), start);
    if (got < 0) ReadFailed(file);
    buf.resize(static_cast<size_t>(got));
    const size_t lf = buf.rfind('\n');
    if (lf != std::string::npos) return start + static_cast<off_t>(lf) + 1;
    end = start;
  }
  return -1;
}

}  // namespace

bool FindSoftwareFontsInLines(const std::vector<std::string>& lines, std::vector<std::string>& names) {
  names.clear();
  size_t last = lines.size();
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
  block = std::max<size_t>(block, 1);
  const off_t found = LastDocumentFonts(fd, size, block, file);
  if (found < 0) return false;
  const off_t line_start = LineStart(fd, found, block, file);
  if (line_start < 0) return false;  // the comment is on the file's first line
  // That line and every later one, in blocks; a line is looked at once it is whole.
  TakenNames taken;
  bool first = true;
  auto line = [&](std::string_view text) {
    if (first) {
      taken.Take(NameAfter(text, text.find(':')));
      first = false;
    } else if (text.find(kContinuation) != std::string_view::npos) {
      taken.Take(NameAfter(text, 2));
    }
  };
  std::string buf(block, '\0');
  std::string partial;  // a line begun in an earlier block
  for (off_t at = line_start; at < size;) {
    const ssize_t got = ReadBytesAt(fd, buf.data(), static_cast<size_t>(std::min<off_t>(size - at, static_cast<off_t>(block))), at);
    if (got < 0) ReadFailed(file);
    if (got == 0) break;
    at += got;
    std::string_view data(buf.data(), static_cast<size_t>(got));
    for (size_t lf = data.find('\n'); lf != std::string_view::npos; lf = data.find('\n')) {
      if (partial.empty()) {
        line(data.substr(0, lf));
      } else {
        partial.append(data.substr(0, lf));
        line(partial);
        partial.clear();
      }
      data.remove_prefix(lf + 1);
    }
    partial.append(data);
  }
  if (!partial.empty()) line(partial);
  return taken.SoftwareFonts(names);
}

std::string ReadTextFile(const std::filesystem::path& file_name) {
  std::string data;
  std::string error;
  if (!ReadWholeFile(file_name, data, error)) throw FontScanError(error);
  return data;
}

bool FindSoftwareFonts(const std::filesystem::path& file_name, std::vector<std::string>& names) {
  names.clear();
  std::string error;
  const Fd fd(OpenRegularFile(file_name, error));
  if (!fd.ok()) throw FontScanError(error);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) ReadFailed(file_name);
  return FindSoftwareFontsInFile(fd.get(), st.st_size, file_name, names);
}

}  // namespace tarmek
