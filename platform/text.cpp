/*
 * Implements the text rules as stateless functions that fold ASCII letters only, whatever the
 * locale. The case-blind tests rest on one another: the suffix test on equality, equality on
 * CompareNoCase. MatchesMask cuts its list at the semicolons and gives each mask to MatchOne.
 */
#include "platform/text.h"

#include <algorithm>
#include <charconv>

namespace tarmek {
namespace {

// The parameter is unsigned so that UTF-8 bytes from 0x80 up are not taken for negative values and
// trimmed.
bool IsTrimmed(unsigned char c) { return c <= 32; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool MatchOne(std::string_view name, std::string_view mask) {
  // Iterative wildcard match with backtracking on the last "*".
  size_t n = 0, m = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    // A "*" in the mask is a wildcard even where the name has a "*" of its own.
    if (m < mask.size() && mask[m] == '*') {
      // Remembers the star and where its run begins in the name; the run starts out empty.
      star = m++;
      mark = n;
    } else if (m < mask.size() && (mask[m] == '?' || Lower(mask[m]) == Lower(name[n]))) {
      ++n, ++m;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star swallows one more character and matching resumes behind it.
      // With "*.pag" on "a.b.pag", the first dot matches but "b" is not "p", so the star grows
      // until it covers "a.b".
      m = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  // The name is used up, so the mask must be too, apart from stars that match nothing: "a*" takes
  // "a".
  return m == mask.size();
}

}  // namespace

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsTrimmed(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && IsTrimmed(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::string ToLower(std::string_view s) {
  std::string r(s);
  std::transform(r.begin(), r.end(), r.begin(), Lower);
  return r;
}

std::string ToUpper(std::string_view s) {
  std::string r(s);
  std::transform(r.begin(), r.end(), r.begin(), Upper);
  return r;
}

int CompareNoCase(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Unsigned, so that bytes above ASCII sort after the letters on every platform.
    unsigned char x = static_cast<unsigned char>(Lower(a[i]));
    unsigned char y = static_cast<unsigned char>(Lower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // With the common part equal the shorter text comes first: "ab" against "abc" gives -1.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && EqualsNoCase(s.substr(s.size() - suffix.size()), suffix);
}

std::vector<std::string> SplitLines(std::string_view data) {
  std::vector<std::string> lines;
  size_t start = 0;
  // An LF at the very end leaves `start` at the size, so "a\n" gives one line, not a second empty
  // one.
  while (start < data.size()) {
    size_t lf = data.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.emplace_back(data.substr(start));
      break;
    }
    size_t end = lf;
    // Only one CR belongs to the line end: "a\r\r\n" keeps "a\r". The bound on `start` stops an
    // empty line from looking back into the one before.
    if (end > start && data[end - 1] == '\r') --end;
    lines.emplace_back(data.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

std::string JoinCrLf(const std::vector<std::string>& lines) {
  std::string out;
  size_t total = 0;
  for (const auto& l : lines) total += l.size() + 2;
  out.reserve(total);
  for (const auto& l : lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

bool MatchesMask(std::string_view name, std::string_view masks) {
  size_t start = 0;
  while (start <= masks.size()) {
    size_t semi = masks.find(';', start);
    std::string_view one = masks.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
    // Empty entries are skipped, so "*.mus;" means the same as "*.mus" and an empty list matches
    // no name.
    if (!one.empty() && MatchOne(name, one)) return true;
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  return false;
}

}  // namespace tarmek

namespace tarmek {

std::optional<int> ReadWholeNumber(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  int v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Out of range shows in `ec`; trailing characters show in `p`, as "3.7e1" stops after the 3.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace tarmek
