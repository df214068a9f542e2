#include "repair/eps_repairs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

#include "fonts_output/ghostscript_output.h"
#include "options/validation.h"
#include "platform/files.h"
#include "platform/locale_text.h"
#include "platform/text.h"

namespace tarmek {
namespace {

std::string_view TrimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

// The text before the first blank, or the whole text when it has none.
std::string_view FirstToken(std::string_view s) { return s.substr(0, s.find(' ')); }

// The text after the first blank; empty when there is none.
std::string_view AfterFirstBlank(std::string_view s) {
  size_t p = s.find(' ');
  return p == std::string_view::npos ? std::string_view() : s.substr(p + 1);
}

std::optional<int> ReadInteger(std::string_view s) { return ReadWholeNumber(s); }

// A name taken from a comment line: trimmed, its first character (":" or "+") dropped, trimmed again.
std::string CommentName(std::string_view text) {
  std::string_view s = TrimView(text);
  if (s.size() > 1) s = TrimView(s.substr(1));
  return std::string(s);
}

// A name the run can deliver: a file of its own in WorkFolder that the search for "*.eps" finds.
// A name the pass can write a file under: in lower case too, which is how it is written, since lowering
// can lengthen a name ("Ⱥ" takes two bytes, "ⱥ" three).
bool DeliverableName(std::string_view name) {
  return name.size() > 4 && name.size() <= kFileNameMax && name.front() != '.' &&
         EndsWithNoCase(name, ".eps") && name.find('\0') == std::string_view::npos &&
         LowerInLocale(name).size() <= kFileNameMax;
}

}  // namespace

void LongFontNames::Add(std::string name) {
  auto it = std::lower_bound(names_.begin(), names_.end(), name,
                             [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
  if (it != names_.end() && EqualsNoCase(*it, name)) return;
  names_.insert(it, std::move(name));
}

bool ScanLongFontNamesInFile(int fd, off_t size, LongFontNames& names) {
  const LastLineFound read = ReadFromLastLineWith(fd, size, "DocumentFonts:", [&names](std::string_view text, bool first) {
    std::string name;
    if (first) name = CommentName(text.substr(text.find(':')));
    else if (text.find("%%+") != std::string_view::npos) name = CommentName(text.substr(std::min<size_t>(2, text.size())));
    if (name.size() == kCutFontNameLength) names.Add(std::move(name));
  });
  return read.ok;
}

void ScanLongFontNames(const LineBuffer& lines, LongFontNames& names) {
  // The last line holding "DocumentFonts:", unless that is the first line.
  const auto fonts_line = lines.FindLast("DocumentFonts:");
  if (fonts_line == lines.end() || fonts_line == lines.begin()) return;
  const std::string_view text = *fonts_line;
  std::string name = CommentName(text.substr(text.find(':')));
  if (name.size() == kCutFontNameLength) names.Add(std::move(name));
  for (auto it = lines.FindFirst("%%+", std::next(fonts_line)); it != lines.end();
       it = lines.FindFirst("%%+", std::next(it))) {
    const std::string_view line = *it;
    std::string more = CommentName(line.substr(std::min<size_t>(2, line.size())));
    if (more.size() == kCutFontNameLength) names.Add(std::move(more));
  }
}

namespace {

// `name` without its last three characters (code points, so that a UTF-8 name stays whole) and with
// "eps" in their place.
std::string WithEpsEnding(std::string name) {
  size_t cut = name.size();
  for (int kept = 0; kept < 3 && cut > 0; ++kept) {
    --cut;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  }
  name.erase(cut);
  return name + "eps";
}

// The text after the last slash or backslash.
std::string_view LastComponent(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

}  // namespace

std::optional<std::string> TitleFinalName(const LineBuffer& lines, const std::map<std::string, std::string>* aliases) {
  const auto third = lines.Line(2);
  if (third == lines.end()) return std::nullopt;
  const std::string_view title = *third;
  // From the tenth character up to, not including, the last one.
  std::string_view inner = title.size() > 10 ? title.substr(9, title.size() - 10) : std::string_view();
  std::string name(TrimView(inner));
  if (name.size() < 3) return std::nullopt;
  if (aliases) {
    if (auto it = aliases->find(ToUpper(LastComponent(name))); it != aliases->end()) {
      const std::string& own = it->second;
      const size_t dot = own.rfind('.');
      std::string given = (dot == std::string::npos ? own : own.substr(0, dot)) + ".eps";
      if (DeliverableName(given)) return given;
      return std::nullopt;
    }
  }
  std::optional<std::string> text = DosTextToUtf8(name);
  if (!text || text->size() < 3) return std::nullopt;
  // The name decides a path inside the work folder: keep only its last component.
  name = std::string(LastComponent(WithEpsEnding(std::move(*text))));
  if (DeliverableName(name)) return name;
  return std::nullopt;
}

std::string FinalNameFromTitle(const LineBuffer& lines, const std::string& own_name) {
  return TitleFinalName(lines).value_or(own_name);
}

void ApplySubstitutions(LineBuffer& lines, const std::vector<FontSubstituteRow>& rows,
                        std::vector<bool>* applied) {
  if (applied) applied->assign(rows.size(), false);
  // A line that holds none of the fonts stays as it is whatever the rows do, so only the lines that
  // hold one of them are gone through, in order.
  std::vector<LineBuffer::const_iterator> candidates;
  for (const FontSubstituteRow& row : rows) {
    if (row.font.empty() || row.substitute.empty()) continue;
    for (auto it = lines.FindFirst(row.font); it != lines.end(); it = lines.FindFirst(row.font, std::next(it)))
      candidates.push_back(it);
  }
  std::sort(candidates.begin(), candidates.end(),
            [&](auto a, auto b) { return lines.Offset(a) < lines.Offset(b); });
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  for (auto it : candidates) {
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

LineBuffer::const_iterator FindLedgerLine(const LineBuffer& lines) {
  // Letter case aside, the line reads exactly so: it holds this text, which has no letters.
  constexpr std::string_view kCore = "  792 1224 1 ";
  static_assert(kLedgerLine.find(kCore) != std::string_view::npos);
  for (auto it = lines.FindFirst(kCore); it != lines.end(); it = lines.FindFirst(kCore, std::next(it)))
    if (EqualsNoCase(*it, kLedgerLine)) return it;
  return lines.end();
}

bool DeleteLedgerLine(LineBuffer& lines) {
  const auto it = FindLedgerLine(lines);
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

std::optional<long double> ReadDrawingX(std::string_view token, char regional_separator) {
  // A plain integer, the common case, is read exactly with from_chars; anything else by the rule.
  std::string_view digits = token;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  if (!digits.empty() && digits.size() <= 18) {
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec == std::errc() && p == digits.data() + digits.size()) {
      const auto x = static_cast<long double>(v);
      return negative && v != 0 ? -x : x;
    }
  }
  std::optional<long double> x = ReadDecimalExtended(token, regional_separator);
  if (!x) x = ReadDecimalExtended(SwapDecimalSeparators(token), regional_separator);
  return x;
}

namespace {

// A decimal number held exactly: coef times ten to the power exp.
struct ExactDecimal {
  __int128 coef = 0;
  int exp = 0;
};

constexpr __int128 kInt128Max = ~(static_cast<unsigned __int128>(1) << 127);

// Digits, one "." or "," as the decimal point, and an exponent, with a sign before both; nothing for
// any other text or for more digits than are held exactly.
std::optional<ExactDecimal> ReadExactDecimal(std::string_view t) {
  size_t i = 0;
  const bool negative = i < t.size() && t[i] == '-';
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  ExactDecimal d;
  int significant = 0, fraction = 0;
  bool point = false, any_digit = false;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c >= '0' && c <= '9') {
      any_digit = true;
      if (d.coef != 0 && ++significant > 30) return std::nullopt;
      d.coef = d.coef * 10 + (c - '0');
      if (point) ++fraction;
    } else if ((c == '.' || c == ',') && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!any_digit) return std::nullopt;
  int exponent = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    const bool minus = i < t.size() && t[i] == '-';
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    const size_t from = i;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
      if (exponent > 1000) return std::nullopt;
      exponent = exponent * 10 + (t[i] - '0');
    }
    if (i == from) return std::nullopt;
    if (minus) exponent = -exponent;
  }
  if (i != t.size()) return std::nullopt;
  if (negative) d.coef = -d.coef;
  d.exp = exponent - fraction;
  return d;
}

// v times ten to the power n (n >= 0); nothing when it does not fit.
std::optional<__int128> TimesPowerOfTen(__int128 v, int n) {
  for (int k = 0; k < n; ++k)
    if (__builtin_mul_overflow(v, static_cast<__int128>(10), &v)) return std::nullopt;
  return v;
}

// The largest integer not above the number.
std::optional<__int128> Floor(const ExactDecimal& d) {
  if (d.exp >= 0) return TimesPowerOfTen(d.coef, d.exp);
  if (d.exp < -38) return d.coef < 0 ? -1 : 0;
  const __int128 divisor = *TimesPowerOfTen(1, -d.exp);
  __int128 q = d.coef / divisor;
  if (d.coef % divisor != 0 && d.coef < 0) --q;
  return q;
}

// The drawing's leftmost point on the page, scale times (margin + smallest x), rounded down to an integer,
// worked out exactly from the numbers as written; nothing when they are too long to be held exactly.
std::optional<long long> FloorOfLeftmost(int margin, const ExactDecimal& scale, const ExactDecimal& x) {
  // margin + x, with x's exponent when that is below 0.
  ExactDecimal sum;
  if (x.exp >= 0) {
    auto whole = TimesPowerOfTen(x.coef, x.exp);
    if (!whole) return std::nullopt;
    sum = {*whole + margin, 0};
  } else {
    auto m = TimesPowerOfTen(margin, -x.exp);
    if (!m || __builtin_add_overflow(*m, x.coef, &sum.coef)) return std::nullopt;
    sum.exp = x.exp;
  }
  ExactDecimal product{0, sum.exp + scale.exp};
  if (__builtin_mul_overflow(sum.coef, scale.coef, &product.coef)) return std::nullopt;
  const std::optional<__int128> f = Floor(product);
  if (!f || *f > std::numeric_limits<long long>::max() || *f < std::numeric_limits<long long>::min())
    return std::nullopt;
  return static_cast<long long>(*f);
}

}  // namespace

// The smallest x of the lineto and moveto lines of one part of the bytes. Plain integers, nearly every x
// of a SCORE drawing, are kept apart as integers, which a long double holds exactly.
struct SmallestX {
  long double x = 65000;
  std::string token;  // the text of x as written, for the exact leftmost point
  std::int64_t whole = std::numeric_limits<std::int64_t>::max();
  bool seen = false;
  bool whole_seen = false;
  bool bad = false;

  // One line's trimmed text: when it is a lineto or moveto line, its x counts.
  void Take(std::string_view t, char separator) {
    if (t.size() < 2 || t[t.size() - 2] != ' ' || (t.back() != 'l' && t.back() != 'm')) return;
    std::optional<long double> v = ReadDrawingX(FirstToken(t), separator);
    if (!v) {
      bad = true;
      return;
    }
    seen = true;
    if (*v < x) {
      x = *v;
      token = std::string(FirstToken(t));
    }
  }
  void TakeWhole(std::int64_t v) {
    whole_seen = true;
    if (v < whole) whole = v;
  }
  void Merge(const SmallestX& other) {
    bad = bad || other.bad;
    if (other.seen && (!seen || other.x < x)) {
      x = other.x;
      token = other.token;
    }
    seen = seen || other.seen;
    if (other.whole_seen && other.whole < whole) whole = other.whole;
    whole_seen = whole_seen || other.whole_seen;
  }
  // The smallest of both, or nothing seen.
  bool Any() const { return seen || whole_seen; }
  long double Smallest() const {
    long double s = 65000;
    if (seen) s = x;
    if (whole_seen && static_cast<long double>(whole) < s) s = static_cast<long double>(whole);
    return s;
  }
  // The smallest x as exactly as it was written.
  std::optional<ExactDecimal> SmallestExact() const {
    const long double s = Smallest();
    if (whole_seen && static_cast<long double>(whole) == s) return ExactDecimal{whole, 0};
    if (seen && x == s) return ReadExactDecimal(token);
    return ExactDecimal{65000, 0};
  }
};

namespace {

// The x of a drawing line that starts at `b` when its first token (up to the first blank) is a plain
// integer of up to 18 digits, with or without a sign.
bool PlainWhole(const char* b, const char* e, std::int64_t& value) {
  const char* p = b;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  const char* digits = p;
  std::uint64_t v = 0;
  while (p < e && p - digits < 19 && static_cast<unsigned>(*p - '0') < 10) v = v * 10 + static_cast<unsigned>(*p++ - '0');
  if (p == digits || p - digits > 18 || p >= e || *p != ' ') return false;
  value = negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
  return true;
}

// Files from this size on have their drawing looked through in parts of about this size.
constexpr size_t kDrawingPart = size_t{512} << 10;

// The lines that start in data[from, to) (both line starts), those at the offsets in `skip` left out.
SmallestX ScanDrawing(std::string_view data, size_t from, size_t to, const std::vector<size_t>& skip, char separator) {
  SmallestX r;
  auto next_skip = std::lower_bound(skip.begin(), skip.end(), from);
  const char* d = data.data();
  size_t pos = from;
  while (pos < to && !r.bad) {
    const void* lf = std::memchr(d + pos, '\n', to - pos);
    const size_t text_end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - d) : to;
    const size_t next = lf ? text_end + 1 : to;
    if (next_skip != skip.end() && *next_skip == pos) {
      ++next_skip;
    } else {
      // Trimmed at both ends, the CR of a CR LF with them.
      size_t b = pos, e = text_end;
      while (e > b && static_cast<unsigned char>(d[e - 1]) <= 32) --e;
      if (e - b >= 2 && d[e - 2] == ' ' && (d[e - 1] == 'l' || d[e - 1] == 'm')) {
        while (static_cast<unsigned char>(d[b]) <= 32) ++b;
        std::int64_t whole = 0;
        if (PlainWhole(d + b, d + e, whole)) r.TakeWhole(whole);
        else r.Take(std::string_view(d + b, e - b), separator);
      }
    }
    pos = next;
  }
  return r;
}

// Line starts that cut `data` into parts of about kDrawingPart.
std::vector<size_t> PartStarts(std::string_view data) {
  std::vector<size_t> starts{0};
  const size_t parts = data.size() < 2 * kDrawingPart ? 1 : data.size() / kDrawingPart;
  for (size_t k = 1; k < parts; ++k) {
    const size_t at = k * (data.size() / parts);
    const void* lf = std::memchr(data.data() + at, '\n', data.size() - at);
    if (!lf) break;
    const size_t start = static_cast<size_t>(static_cast<const char*>(lf) - data.data()) + 1;
    if (start > starts.back() && start < data.size()) starts.push_back(start);
  }
  starts.push_back(data.size());
  return starts;
}

}  // namespace

void BoundingBoxScan::Take(const LineBuffer& lines, size_t offset, char regional_separator,
                           const ParallelFor& parallel) {
  // Each line is taken by the first rule that applies: the first line holding "BoundingBox" is the box
  // line, the first other one holding "/size" the scale line, the first other one holding "/lmar" the
  // margin line; every other line ending in " l" or " m" is part of the drawing. The lines come part
  // by part in their order, so the first of a kind in this part is the file's first when none came before.
  if (drawing_->bad) return;
  const auto none = lines.end();
  auto box_line = none, scale_line = none, margin_line = none;
  if (!box_) {
    box_line = lines.FindFirst("BoundingBox");
    if (box_line != none) box_ = Found{offset + lines.Offset(box_line), offset + lines.NextOffset(box_line), std::string(*box_line)};
  }
  if (!scale_) {
    scale_line = lines.FindFirst("/size");
    if (scale_line != none && scale_line == box_line) scale_line = lines.FindFirst("/size", std::next(box_line));
    if (scale_line != none) scale_ = Found{offset + lines.Offset(scale_line), 0, std::string(*scale_line)};
  }
  if (!margin_) {
    margin_line = lines.FindFirst("/lmar");
    while (margin_line != none && (margin_line == box_line || margin_line == scale_line))
      margin_line = lines.FindFirst("/lmar", std::next(margin_line));
    if (margin_line != none) margin_ = Found{offset + lines.Offset(margin_line), 0, std::string(*margin_line)};
  }

  // The drawing: the bytes as read in parts, the changed lines by their own texts.
  std::vector<size_t> skip;
  for (auto special : {box_line, scale_line, margin_line})
    if (special != none) skip.push_back(lines.Offset(special));
  std::vector<std::string_view> changed;
  lines.ForEachChange([&](size_t at, bool deleted, std::string_view text) {
    const bool special = std::find(skip.begin(), skip.end(), at) != skip.end();
    skip.push_back(at);
    if (!deleted && !special) changed.push_back(text);
  });
  std::sort(skip.begin(), skip.end());
  skip.erase(std::unique(skip.begin(), skip.end()), skip.end());
  const std::string_view data = lines.bytes();
  const std::vector<size_t> starts = PartStarts(data);
  std::vector<SmallestX> parts(starts.size() - 1);
  RunParallel(parallel, parts.size(), [&](size_t k) {
    parts[k] = ScanDrawing(data, starts[k], starts[k + 1], skip, regional_separator);
  });
  for (const SmallestX& part : parts) drawing_->Merge(part);
  for (std::string_view text : changed) drawing_->Take(TrimView(text), regional_separator);
}

BoundingBoxScan::BoundingBoxScan() : drawing_(std::make_unique<SmallestX>()) {}
BoundingBoxScan::~BoundingBoxScan() = default;

BoundingBoxResult BoundingBoxScan::Finish(std::string* box_text, BoundingBoxChange* change) const {
  std::optional<int> box_left;
  std::string box_rest;
  if (box_) {
    std::string_view t = TrimView(box_->text);
    std::string_view values = TrimView(AfterFirstBlank(t));
    std::string_view rest = TrimView(AfterFirstBlank(values));
    // The box as the box check and the PDF read it: four whole numbers, or it is left alone.
    if (const std::optional<PsBox> box = ReadBoxValues(values)) box_left = static_cast<int>(box->left);
    box_rest = std::string(rest);
  }
  std::optional<long double> scale;
  std::string scale_token;
  if (scale_) {
    std::string_view t = TrimView(scale_->text);
    std::string_view token = FirstToken(TrimView(t.substr(std::min<size_t>(5, t.size()))));
    scale = token.empty() ? std::optional<long double>(0) : ReadDecimalExtended(token, '.');
    scale_token = token;
  }
  std::optional<int> margin;
  if (margin_) {
    std::string_view t = TrimView(margin_->text);
    margin = ReadInteger(FirstToken(TrimView(t.substr(std::min<size_t>(5, t.size())))));
  }
  const SmallestX& drawing = *drawing_;
  if (drawing.bad) return BoundingBoxResult::kBadNumber;
  if (!box_left || !scale || !margin || !drawing.Any()) return BoundingBoxResult::kUnchanged;

  const long double product = drawing.Smallest() * *scale;
  const long double shift = RoundHalfEven(product);
  if (!(shift <= 0)) return BoundingBoxResult::kUnchanged;
  // The left value by the rounded shift; a shift that rounds to 0 keeps the box's own.
  long double left = *box_left;
  if (shift < 0) left = std::trunc(static_cast<long double>(*margin) * *scale) + shift;
  // The rounding can put that value up to half a point inside the drawing (or keep a box the drawing
  // reaches left of): then the left edge is the drawing's leftmost point, rounded down. With a scale of
  // 0 or below the smallest x is not the leftmost point, and the box is left as the rounding has it.
  if (*scale > 0) {
    const long double leftmost = std::floor(static_cast<long double>(*margin) * *scale + product);
    std::optional<long long> exact;
    if (auto x = drawing.SmallestExact())
      if (auto s = ReadExactDecimal(scale_token)) exact = FloorOfLeftmost(*margin, *s, *x);
    const long double floor_leftmost = exact ? static_cast<long double>(*exact) : leftmost;
    if (floor_leftmost < left) left = floor_leftmost;
  }
  // Values no page can have are left alone rather than written.
  if (!std::isfinite(left) || std::fabs(left) > 1e15L) return BoundingBoxResult::kUnchanged;
  const long long new_left = static_cast<long long>(left);
  if (new_left == *box_left) return BoundingBoxResult::kUnchanged;
  if (box_text) *box_text = "%%BoundingBox: " + std::to_string(new_left) + " " + box_rest;
  if (change) *change = {std::to_string(*box_left) + " " + box_rest, std::to_string(new_left) + " " + box_rest};
  return BoundingBoxResult::kMoved;
}

BoundingBoxResult FixBoundingBox(LineBuffer& lines, char regional_separator, BoundingBoxChange* change,
                                 const ParallelFor& parallel) {
  BoundingBoxScan scan;
  scan.Take(lines, 0, regional_separator, parallel);
  std::string text;
  const BoundingBoxResult result = scan.Finish(&text, change);
  if (result == BoundingBoxResult::kMoved) lines.Replace(lines.LineAt(scan.BoxLine()->offset), std::move(text));
  return result;
}

}  // namespace tarmek
