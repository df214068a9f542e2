/*
 * Turns the texts of the option fields into numbers and tidied texts, and finds control characters
 * in them. A decimal text is first read as a plain integer, and otherwise rewritten with "." and
 * handed to std::from_chars, so the C locale plays no part. CheckDecimalFieldOnLeave joins the
 * parts: it looks up the field's rule, reads the text by the separator rule, checks the range,
 * then cuts decimals and strips leading zeros. The functions keep no state between calls and
 * return new texts instead of changing the caller's.
 */
#include "options/validation.h"

#include <charconv>
#include <utility>

#include "options/option_model.h"

namespace tarmek {
namespace {

// A plain comparison, so bytes above 127 are simply no digits, even where char is signed.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Checks the syntax and rewrites the number with "." as separator, without surrounding blanks.
std::optional<std::string> Normalise(std::string_view text, char separator) {
  // Only spaces are trimmed; a tab makes the text fail. A text of blanks leaves nothing and fails
  // for want of a digit.
  size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  std::string out;
  size_t i = b;
  if (i < e && (text[i] == '+' || text[i] == '-')) {
    // A leading "+" is accepted but dropped, because std::from_chars does not take one.
    if (text[i] == '-') out += '-';
    ++i;
  }
  // Counts digits on both sides of the separator, so ".5" and "5." pass while "." alone does not.
  int digits = 0;
  bool seen_separator = false;
  for (; i < e; ++i) {
    char c = text[i];
    if (IsDigit(c)) {
      out += c;
      ++digits;
    } else if (c == separator && !seen_separator) {
      out += '.';
      seen_separator = true;
    } else {
      // With "," as separator, "1.5" stops here at the "." and is refused below; ReadDecimalByRule
      // relies on that refusal to try the exchanged text.
      break;
    }
  }
  if (digits == 0) return std::nullopt;
  if (i < e && (text[i] == 'e' || text[i] == 'E')) {
    out += 'e';
    ++i;
    // In the exponent std::from_chars does accept a "+", so either sign is copied.
    if (i < e && (text[i] == '+' || text[i] == '-')) out += text[i++];
    int exp_digits = 0;
    for (; i < e && IsDigit(text[i]); ++i, ++exp_digits) out += text[i];
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != e) return std::nullopt;
  return out;
}

// Plain integers (the common case in drawing coordinates) are read exactly without the general parser.
template <typename T>
std::optional<T> ReadPlainInteger(std::string_view text) {
  // Sixteen digits at most, so the sum below cannot overflow a long long.
  if (text.empty() || text.size() > 16) return std::nullopt;
  size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  long long v = 0;
  for (size_t k = i; k < text.size(); ++k) {
    // A blank, separator or exponent is no error yet: Read goes on to Normalise.
    if (!IsDigit(text[k])) return std::nullopt;
    v = v * 10 + (text[k] - '0');
  }
  return static_cast<T>(text[0] == '-' ? -v : v);
}

template <typename T>
std::optional<T> Read(std::string_view text, char separator) {
  if (auto v = ReadPlainInteger<T>(text)) return v;
  auto norm = Normalise(text, separator);
  if (!norm) return std::nullopt;
  T value{};
  const char* first = norm->data();
  const char* last = first + norm->size();
  auto [p, ec] = std::from_chars(first, last, value, std::chars_format::general);
  // A number too large for T, such as "1e999" for a double, gives an error code here and counts as
  // unreadable.
  if (ec != std::errc() || p != last) return std::nullopt;
  return value;
}

bool IsSeparator(char c) { return c == '.' || c == ','; }

// Deletes character `pos` (counted from 1) when the text is longer than `longer_than`.
void DeleteIfLonger(std::string& s, size_t longer_than, size_t pos) {
  // Callers pass pos no greater than longer_than + 1, so the erased position always exists.
  if (s.size() > longer_than) s.erase(pos - 1, 1);
}

struct FieldRule {
  double max;
  const char* range_message;
  const char* bad_message;
  bool three_decimals;
  bool exchanged_text_kept_when_out_of_range;  // EdSize and the offsets go on with the exchanged text
};

FieldRule RuleOf(DecimalField f) {
  switch (f) {
    case DecimalField::kSize:
      // The last two values are three_decimals and exchanged_text_kept_when_out_of_range.
      return {99.999, "The value in the field SIZE must be between 0 and 99.999", kBadSize,
              true, true};
    case DecimalField::kOffsets1:
      return {999.99, "The value in the fields OFFSETS must be between 0 and 999.99",
              kBadOffsets1, false, true};
    case DecimalField::kOffsets2:
      return {999.99, "The value in the fields OFFSETS must be between 0 and 999.99",
              kBadOffsets2, false, true};
    case DecimalField::kFromTop:
      return {3.937, "The value must be between 0 and 3.936 (SCORLAS restriction)",
              kBadFromTop, true, false};
    case DecimalField::kFromBottom:
      return {39.3691, "The value must be between 0 and 39.369 (SCORLAS restriction)",
              kBadFromBottom, true, false};
  }
  return {};
}

}  // namespace

// A minus cannot be typed, but a text set by the import can hold one, so the leave check still
// tests for values below 0.
bool DecimalKeyPasses(char c) { return IsDigit(c) || c == '.' || c == ',' || c == kBackspace; }

bool DigitKeyPasses(char c) { return IsDigit(c) || c == kBackspace; }

std::string SwapDecimalSeparators(std::string_view text) {
  std::string r(text);
  // One pass with a single decision per character, so a comma just written is not turned back:
  // "1.234,5" becomes "1,234.5".
  for (char& c : r) {
    if (c == '.') c = ',';
    else if (c == ',') c = '.';
  }
  return r;
}

std::optional<double> ReadDecimal(std::string_view text, char separator) { return Read<double>(text, separator); }

std::optional<long double> ReadDecimalExtended(std::string_view text, char separator) {
  return Read<long double>(text, separator);
}

// With "," as regional separator, "1.5" fails at first, then reads as 1.5 with the text "1,5" and
// exchanged set. A text with both separators, such as "1.234,5", fails both ways.
std::optional<DecimalReading> ReadDecimalByRule(std::string_view text, char regional_separator) {
  if (auto v = ReadDecimal(text, regional_separator)) return DecimalReading{*v, std::string(text), false};
  std::string swapped = SwapDecimalSeparators(text);
  if (auto v = ReadDecimal(swapped, regional_separator)) return DecimalReading{*v, std::move(swapped), true};
  return std::nullopt;
}

// Each step deletes one character, the hindmost first: ".12345" becomes ".1234", then ".123". In
// the other order the 4 would go and the 5 stay. The cut is complete for texts of up to six
// characters.
std::string TidyThreeDecimals(std::string s) {
  if (!s.empty() && IsSeparator(s[0])) DeleteIfLonger(s, 5, 6);
  if (!s.empty() && IsSeparator(s[0])) DeleteIfLonger(s, 4, 5);
  if (s.size() > 1 && IsSeparator(s[1])) DeleteIfLonger(s, 5, 6);
  return s;
}

// The same stepwise cut down to two decimals: "1.2345" becomes "1.234", then "1.23", and "12.345"
// becomes "12.34".
std::string TidyTwoDecimals(std::string s) {
  if (!s.empty() && IsSeparator(s[0])) {
    DeleteIfLonger(s, 5, 6);
    DeleteIfLonger(s, 4, 5);
    DeleteIfLonger(s, 3, 4);
  }
  if (s.size() > 1 && IsSeparator(s[1])) {
    DeleteIfLonger(s, 5, 6);
    DeleteIfLonger(s, 4, 5);
  }
  if (s.size() > 2 && IsSeparator(s[2])) DeleteIfLonger(s, 5, 6);
  return s;
}

// "0.5" becomes ".5" and "007" becomes "7"; "-0.5" stays, since it does not begin with a zero.
std::string RemoveLeadingZeros(std::string s) {
  size_t n = 0;
  while (n < s.size() && s[n] == '0') ++n;
  s.erase(0, n);
  return s;
}

LeaveCheck CheckDecimalFieldOnLeave(DecimalField field, std::string_view text, char regional_separator) {
  LeaveCheck r{std::string(text), "", false};
  // An empty field is accepted without a message.
  if (text.empty()) return r;
  const FieldRule rule = RuleOf(field);
  auto reading = ReadDecimalByRule(text, regional_separator);
  if (!reading) {
    r.message = rule.bad_message;
    r.focus_back = true;
    return r;
  }
  // The value is checked before any decimals are cut, so "3.9371" in FROM TOP is refused although
  // its cut text would be within the limit.
  const bool in_range = reading->value >= 0 && reading->value <= rule.max;
  if (!in_range) {
    r.message = rule.range_message;
    r.focus_back = true;
    // The text stays as typed, except that EdSize and the offsets go on to tidy the exchanged text.
    if (!(reading->exchanged && rule.exchanged_text_kept_when_out_of_range)) return r;
  }
  // An out-of-range text gets here only when exchanged: with "," as regional separator, "120.5" in
  // SIZE leaves "120,5" together with the range message.
  std::string tidy = rule.three_decimals ? TidyThreeDecimals(reading->text) : TidyTwoDecimals(reading->text);
  r.text = RemoveLeadingZeros(std::move(tidy));
  return r;
}

LeaveCheck CheckDigitFieldOnLeave(std::string_view text) {
  return LeaveCheck{RemoveLeadingZeros(std::string(text)), "", false};
}

bool HoldsControlCharacter(std::string_view text) {
  // unsigned char matters: as negative values, the bytes of letters beyond ASCII would count as
  // below 32.
  for (unsigned char c : text)
    if (c < 32 || c == 127) return true;
  return false;
}

std::string FieldWithControlCharacter(const OptionValues& v) {
  // With several such fields, the first in this order decides the message.
  for (OptionId id : TextCheckOrder())
    if (HoldsControlCharacter(TextOf(v, id))) return Option(id).bad_value;
  return "";
}

std::string VisibleText(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (unsigned char c : text) {
    if (c < 32 || c == 127) {
      // A carriage return, 13, becomes \x0D: 13 >> 4 is 0 and 13 & 15 is 13, the D. A backslash
      // already in the text is not marked, so the result cannot be turned back reliably.
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 15];
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

}  // namespace tarmek
