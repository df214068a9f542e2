/*
 * Picks bounding boxes, an error line and a PPM header out of text and picture bytes. The readers
 * keep no state between calls and answer malformed numbers with no box or header, never with a
 * half-read one. Both box readers split their values with Words; the declared box takes whole
 * numbers, the device box fractions too.
 */
#include "fonts_output/ghostscript_output.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/text.h"

namespace tarmek {

namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The blank-separated words of `text`.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && Blank(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !Blank(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// A number as Ghostscript prints one ("12.345000", "-3", "1e-05"): finite, or nothing.
std::optional<double> ReadPrintedNumber(std::string_view word) {
  double v = 0;
  const auto [p, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
  // from_chars stops at the first character it cannot use, so `p` must reach the end: "12.5pt" is
  // refused. It also reads "inf" and "nan", which isfinite turns away.
  if (ec != std::errc() || p != word.data() + word.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

constexpr size_t kRefusedShown = 80;

}  // namespace

std::optional<PsBox> ReadBoxValues(std::string_view values) {
  const std::vector<std::string_view> words = Words(values);
  if (words.size() != 4) return std::nullopt;
  int v[4];
  for (size_t i = 0; i < 4; ++i) {
    const std::optional<int> n = ReadWholeNumber(words[i]);
    if (!n) return std::nullopt;
    v[i] = *n;
  }
  return PsBox{double(v[0]), double(v[1]), double(v[2]), double(v[3])};
}

BoxDeclaration ReadDeclaredBox(const std::vector<std::string>& lines) {
  constexpr std::string_view kComment = "%%BoundingBox:";
  BoxDeclaration d;
  for (const std::string& line : lines) {
    if (!std::string_view(line).starts_with(kComment)) continue;
    const std::string values = Trim(std::string_view(line).substr(kComment.size()));
    // The values are put off to a later comment, so the search goes on; any other declaration ends
    // it, even a refused one.
    if (values == "(atend)") continue;
    d.box = ReadBoxValues(values);
    if (!d.box) d.refused = values.size() > kRefusedShown ? values.substr(0, kRefusedShown) + "..." : values;
    return d;
  }
  return d;
}

std::string FirstErrorLine(std::string_view messages) {
  std::string first;
  size_t pos = 0;
  while (pos < messages.size()) {
    size_t end = messages.find('\n', pos);
    if (end == std::string_view::npos) end = messages.size();
    const std::string line = Trim(messages.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty()) continue;
    // A line with "Error:" wins over an earlier plain line, which is kept only as the fallback,
    // and is returned without whatever stands before that word.
    const size_t at = line.find("Error:");
    if (at != std::string::npos) return line.substr(at);
    if (first.empty() && !line.starts_with("%%")) first = line;
  }
  return first;
}

DeviceBox ReadDeviceBox(std::string_view messages, size_t page_end) {
  constexpr std::string_view kLine = "\n%%HiResBoundingBox:";
  DeviceBox d;
  if (page_end == std::string_view::npos || page_end > messages.size()) return d;
  // The last box line before page_end counts. Its tag must lie wholly before that point and follow
  // a newline, so one at the very start of `messages` is not found.
  const size_t at = messages.substr(0, page_end).rfind(kLine);
  if (at == std::string_view::npos) return d;
  const size_t from = at + kLine.size();
  const size_t end = std::min(messages.find('\n', from), messages.size());
  const std::vector<std::string_view> words = Words(messages.substr(from, end - from));
  if (words.size() < 4) return d;
  double v[4];
  for (size_t i = 0; i < 4; ++i) {
    const std::optional<double> n = ReadPrintedNumber(words[i]);
    if (!n) return d;
    v[i] = *n;
  }
  d.found = true;
  // A box without area, such as "0 0 0 0", still counts as found but sets no ink.
  if (v[2] > v[0] && v[3] > v[1]) d.ink = PsBox{v[0], v[1], v[2], v[3]};
  return d;
}

std::optional<PpmHeader> ReadPpmHeader(std::string_view picture) {
  if (!picture.starts_with("P6")) return std::nullopt;
  size_t i = 2;
  // The next number of the header, blanks and comments before it passed over.
  auto number = [&]() -> std::optional<size_t> {
    for (;;) {
      while (i < picture.size() && Blank(picture[i])) ++i;
      if (i < picture.size() && picture[i] == '#') {
        while (i < picture.size() && picture[i] != '\n') ++i;
        continue;
      }
      break;
    }
    size_t v = 0;
    const auto [p, ec] = std::from_chars(picture.data() + i, picture.data() + picture.size(), v);
    if (ec != std::errc() || p == picture.data() + i) return std::nullopt;
    i = static_cast<size_t>(p - picture.data());
    return v;
  };
  // Each call moves `i` on, so these three must stay in the order of the header.
  const std::optional<size_t> width = number(), height = number(), most = number();
  if (!width || !height || !most || *most != 255 || i >= picture.size() || !Blank(picture[i])) return std::nullopt;
  // Just one blank ends the header; the next byte is already a pixel, even if it looks blank.
  ++i;
  // Zero is ruled out before the division, which keeps width * height * 3 from overflowing below:
  // a 2 by 3 picture must have exactly 18 bytes left.
  if (*width == 0 || *height == 0 || *width > std::numeric_limits<size_t>::max() / 3 / *height) return std::nullopt;
  if (picture.size() - i != *width * *height * 3) return std::nullopt;
  return PpmHeader{*width, *height, i};
}

}  // namespace tarmek
