#pragma once
// Text rules used throughout: trimming, letter case, line splitting, file masks.
//
// Threads: every function may be called from any thread, several at once.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarmek {

// Removes blanks and control characters (bytes 0..32) at both ends.
std::string Trim(std::string_view s);
// ASCII letter case; other bytes (UTF-8 sequences included) are kept as they are.
std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);
// Compares ignoring ASCII letter case: <0, 0, >0.
int CompareNoCase(std::string_view a, std::string_view b);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool EndsWithNoCase(std::string_view s, std::string_view suffix);
// Splits data into lines; a line ends at LF or CR LF. A last line without an end is kept; an empty
// data gives no lines.
std::vector<std::string> SplitLines(std::string_view data);
// Joins lines, each followed by CR LF.
std::string JoinCrLf(const std::vector<std::string>& lines);
// True when `name` matches one of the ";"-separated masks ("*.mus;*.pag"), letter case ignored.
// Masks use "*" (any run) and "?" (any one character).
bool MatchesMask(std::string_view name, std::string_view masks);
// A whole number as a box or a margin of an EPS file is read: an optional "+" or "-", then decimal
// digits only, within the range of int; nothing otherwise ("3.7e1", "1e308", "", "+-1").
std::optional<int> ReadWholeNumber(std::string_view s);

}  // namespace tarmek
