#include "fonts_output/standard_fonts.h"

#include <algorithm>
#include <array>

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

bool FindSoftwareFontsInLines(const std::vector<std::string>& lines, std::vector<std::string>& names) {
  names.clear();
  size_t last = lines.size();
  for (size_t i = lines.size(); i-- > 0;) {
    if (lines[i].find("DocumentFonts:") != std::string::npos) {
      last = i;
      break;
    }
  }
  std::vector<std::string> taken;  // sorted, letter case ignored; the first of a name in any case kept
  auto take = [&taken](std::string name) {
    if (name.empty()) return;
    auto at = std::lower_bound(taken.begin(), taken.end(), name,
                               [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
    if (at != taken.end() && EqualsNoCase(*at, name)) return;
    taken.insert(at, std::move(name));
  };
  if (last != lines.size() && last != 0) {
    take(NameAfter(lines[last], lines[last].find(':')));
    for (size_t i = last + 1; i < lines.size(); ++i)
      if (lines[i].find("%%+") != std::string::npos) take(NameAfter(lines[i], 2));
  }
  for (std::string& name : taken) {
    if (IsStandardFont(name)) continue;
    std::replace(name.begin(), name.end(), '-', ' ');
    names.push_back(Trim(name));
  }
  return !names.empty();
}

std::string ReadTextFile(const std::filesystem::path& file_name) {
  std::string data;
  std::string error;
  if (!ReadWholeFile(file_name, data, error)) throw FontScanError(error);
  return data;
}

bool FindSoftwareFonts(const std::filesystem::path& file_name, std::vector<std::string>& names) {
  names.clear();
  return FindSoftwareFontsInLines(SplitLines(ReadTextFile(file_name)), names);
}

}  // namespace tarmek
