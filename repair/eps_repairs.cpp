#include "repair/eps_repairs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "options/validation.h"
#include "platform/text.h"

namespace tarmek {
namespace {

std::string_view TrimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

bool Contains(std::string_view s, std::string_view what) { return s.find(what) != std::string_view::npos; }

// The text before the first blank, or the whole text when it has none.
std::string_view FirstToken(std::string_view s) { return s.substr(0, s.find(' ')); }

// The text after the first blank; empty when there is none.
std::string_view AfterFirstBlank(std::string_view s) {
  size_t p = s.find(' ');
  return p == std::string_view::npos ? std::string_view() : s.substr(p + 1);
}

std::optional<int> ReadInteger(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// A name taken from a comment line: trimmed, its first character (":" or "+") dropped, trimmed again.
std::string CommentName(std::string_view text) {
  std::string_view s = TrimView(text);
  if (s.size() > 1) s = TrimView(s.substr(1));
  return std::string(s);
}

// A name the run can deliver: a file of its own in WorkFolder that the search for "*.eps" finds.
bool DeliverableName(std::string_view name) {
  return name.size() > 4 && name.size() <= kFileNameMax && name.front() != '.' &&
         EndsWithNoCase(name, ".eps") && name.find('\0') == std::string_view::npos;
}

}  // namespace

void LongFontNames::Add(std::string name) {
  auto it = std::lower_bound(names_.begin(), names_.end(), name,
                             [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
  if (it != names_.end() && EqualsNoCase(*it, name)) return;
  names_.insert(it, std::move(name));
}

void ScanLongFontNames(const LineBuffer& lines, LongFontNames& names) {
  // The last line holding "DocumentFonts:", unless that is the first line.
  auto fonts_line = lines.end();
  size_t index = 0, fonts_index = 0;
  for (auto it = lines.begin(); it != lines.end(); ++it, ++index) {
    if (Contains(*it, "DocumentFonts:")) {
      fonts_line = it;
      fonts_index = index;
    }
  }
  if (fonts_line == lines.end() || fonts_index == 0) return;
  const std::string_view text = *fonts_line;
  std::string name = CommentName(text.substr(text.find(':')));
  if (name.size() == kCutFontNameLength) names.Add(std::move(name));
  for (auto it = std::next(fonts_line); it != lines.end(); ++it) {
    const std::string_view line = *it;
    if (!Contains(line, "%%+")) continue;
    std::string more = CommentName(line.substr(std::min<size_t>(2, line.size())));
    if (more.size() == kCutFontNameLength) names.Add(std::move(more));
  }
}

std::string FinalNameFromTitle(const LineBuffer& lines, const std::string& own_name) {
  if (lines.size() < 3) return own_name;
  const std::string_view title = *std::next(lines.begin(), 2);
  // From the tenth character up to, not including, the last one.
  std::string_view inner = title.size() > 10 ? title.substr(9, title.size() - 10) : std::string_view();
  std::string name(TrimView(inner));
  if (name.size() < 3) return own_name;
  name.replace(name.size() - 3, 3, "eps");
  // The name decides a path inside the work folder: keep only its last component.
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  return DeliverableName(name) ? name : own_name;
}

void ApplySubstitutions(LineBuffer& lines, const std::vector<FontSubstituteRow>& rows,
                        std::vector<bool>* applied) {
  if (applied) applied->assign(rows.size(), false);
  for (auto it = lines.begin(); it != lines.end(); ++it) {
    const std::string_view line = *it;
    std::string changed;
    bool any = false;
    for (size_t r = 0; r < rows.size(); ++r) {
      const FontSubstituteRow& row = rows[r];
      if (row.font.empty() || row.substitute.empty()) continue;
      const size_t p = any ? changed.find(row.font) : line.find(row.font);
      if (p == std::string::npos) continue;
      if (!any) changed.assign(line);
      any = true;
      changed.replace(p, row.font.size(), row.substitute);
      if (applied) (*applied)[r] = true;
    }
    if (any) lines.Replace(it, std::move(changed));
  }
}

bool DeleteLedgerLine(LineBuffer& lines) {
  auto it = std::find_if(lines.begin(), lines.end(), [](std::string_view l) { return EqualsNoCase(l, kLedgerLine); });
  if (it == lines.end()) return false;
  lines.Erase(it);
  return true;
}

long double RoundHalfEven(long double x) {
  long double f = std::floor(x);
  long double d = x - f;
  if (d > 0.5L) return f + 1;
  if (d < 0.5L) return f;
  return std::fmod(f, 2.0L) == 0 ? f : f + 1;
}

BoundingBoxResult FixBoundingBox(LineBuffer& lines, char regional_separator, BoundingBoxChange* change) {
  bool box_seen = false, scale_seen = false, margin_seen = false;
  std::optional<int> box_left;
  std::string box_rest;
  auto box_line = lines.end();
  std::optional<long double> scale;
  std::optional<int> margin;
  long double smallest_x = 65000;
  bool drawing_seen = false;

  for (auto it = lines.begin(); it != lines.end(); ++it) {
    std::string_view t = TrimView(*it);
    if (!box_seen && Contains(t, "BoundingBox")) {
      box_seen = true;
      box_line = it;
      std::string_view values = TrimView(AfterFirstBlank(t));
      std::string_view left = FirstToken(values);
      std::string_view rest = TrimView(AfterFirstBlank(values));
      box_left = ReadInteger(left);
      if (rest.empty()) box_left.reset();  // fewer than two values: the box is left alone
      box_rest = std::string(rest);
    } else if (!scale_seen && Contains(t, "/size")) {
      scale_seen = true;
      std::string_view token = FirstToken(TrimView(t.substr(std::min<size_t>(5, t.size()))));
      scale = token.empty() ? std::optional<long double>(0) : ReadDecimalExtended(token, '.');
    } else if (!margin_seen && Contains(t, "/lmar")) {
      margin_seen = true;
      margin = ReadInteger(FirstToken(TrimView(t.substr(std::min<size_t>(5, t.size())))));
    } else if (t.size() >= 2 && (t.ends_with(" l") || t.ends_with(" m"))) {
      std::string_view token = FirstToken(t);
      std::optional<long double> x = ReadDecimalExtended(token, regional_separator);
      if (!x) x = ReadDecimalExtended(SwapDecimalSeparators(token), regional_separator);
      if (!x) return BoundingBoxResult::kBadNumber;
      drawing_seen = true;
      if (*x < smallest_x) smallest_x = *x;
    }
  }
  if (!box_left || !scale || !margin || !drawing_seen) return BoundingBoxResult::kUnchanged;

  const long double shift = RoundHalfEven(smallest_x * *scale);
  if (!(shift < 0)) return BoundingBoxResult::kUnchanged;
  const long double left = std::trunc(static_cast<long double>(*margin) * *scale) + shift;
  // Values no page can have are left alone rather than written.
  if (!std::isfinite(left) || std::fabs(left) > 1e15L) return BoundingBoxResult::kUnchanged;
  const long long new_left = static_cast<long long>(left);
  if (new_left == *box_left) return BoundingBoxResult::kUnchanged;
  lines.Replace(box_line, "%%BoundingBox: " + std::to_string(new_left) + " " + box_rest);
  if (change) *change = {std::to_string(*box_left) + " " + box_rest, std::to_string(new_left) + " " + box_rest};
  return BoundingBoxResult::kMoved;
}

}  // namespace tarmek
