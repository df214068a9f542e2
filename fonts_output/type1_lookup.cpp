/*
 * Answers questions about installed fonts from the catalogue's list and turns a PFB file into PFA
 * text. IsFontInstalled and GetFontFile each fetch the list afresh and share NameMatches; only the
 * first tells the user when the list cannot be had. PfbToPfa reads the file under its size limit
 * and hands the bytes to PfbDataToPfa, which walks the segments in order and appends each to one
 * output string through AppendText or AppendHex. Failures travel back as reasons, with the path
 * put in front of conversion errors.
 */
#include "fonts_output/type1_lookup.h"

#include <cstdint>
#include <fstream>
#include <new>

#include "platform/files.h"
#include "platform/text.h"

namespace tarmek {
namespace {

constexpr unsigned char kSegmentMarker = 0x80;
constexpr unsigned char kTextSegment = 1;
constexpr unsigned char kBinarySegment = 2;
constexpr unsigned char kEndSegment = 3;

// `postscript_name` is a copy, so the catalogue's entry keeps its hyphens. `name` is not
// converted: asked for "MusicSymbols-Bold", the font of that very name does not match.
bool NameMatches(std::string postscript_name, std::string_view name) {
  for (char& c : postscript_name)
    if (c == '-') c = ' ';
  return EqualsNoCase(postscript_name, name);
}

bool StartsWithPfbMarker(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  char head[2] = {};
  return in.read(head, 2) && static_cast<unsigned char>(head[0]) == kSegmentMarker &&
         static_cast<unsigned char>(head[1]) == kTextSegment;
}

// An LF after a CR is copied too, so "a", CR, LF, "b" comes out as "a", CR, LF, LF, "b".
void AppendText(std::string_view bytes, std::string& out) {
  size_t start = 0;
  for (size_t cr = bytes.find('\r'); cr != std::string_view::npos; cr = bytes.find('\r', start)) {
    out.append(bytes.substr(start, cr - start));
    out.append("\r\n");
    start = cr + 1;
  }
  out.append(bytes.substr(start));
}

void AppendHex(std::string_view bytes, std::string& out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const size_t at = out.size();
  out.resize(at + 2 * bytes.size());
  char* p = out.data() + at;
  for (unsigned char b : bytes) {
    *p++ = kDigits[b >> 4];
    *p++ = kDigits[b & 15];
  }
}

}  // namespace

bool IsFontInstalled(std::string_view name, Type1FontCatalogue& fonts, Modal& modal) {
  auto installed = fonts.ListType1Fonts();
  if (!installed) {
    modal.Message(MessageKind::Plain, kMsgErrorOpeningKey);
    return false;
  }
  for (const InstalledType1Font& f : *installed)
    if (NameMatches(f.postscript_name, name)) return true;
  return false;
}

std::string GetFontFile(std::string_view name, Type1FontCatalogue& fonts) {
  auto installed = fonts.ListType1Fonts();
  if (!installed) return {};
  for (const InstalledType1Font& f : *installed)
    if (NameMatches(f.postscript_name, name) && StartsWithPfbMarker(f.file)) return f.file;
  return {};
}

Result<std::string> PfbDataToPfa(std::string_view pfb) {
  std::string pfa;
  pfa.reserve(pfb.size() * 2 + 16);
  if (pfb.empty()) return Fail("no PFB segment");
  bool in_binary = false;  // inside a run of binary segments, whose line is not ended yet
  size_t pos = 0;
  while (pos < pfb.size()) {
    const auto marker = static_cast<unsigned char>(pfb[pos]);
    // 0 stands for a type byte that is not there; it is none of the three types, so a lone marker
    // at the end fails below.
    const auto type = pos + 1 < pfb.size() ? static_cast<unsigned char>(pfb[pos + 1]) : 0;
    if (marker != kSegmentMarker || (type != kTextSegment && type != kBinarySegment && type != kEndSegment))
      return Fail("no PFB segment marker at byte " + std::to_string(pos));
    // Must come before the header check: the end segment is two bytes, without a length.
    if (type == kEndSegment) break;
    if (pfb.size() - pos < 6) return Fail("the PFB data ends inside the segment header at byte " + std::to_string(pos));
    const auto* len = reinterpret_cast<const unsigned char*>(pfb.data() + pos + 2);
    const std::uint64_t length = std::uint64_t(len[0]) | std::uint64_t(len[1]) << 8 |
                                 std::uint64_t(len[2]) << 16 | std::uint64_t(len[3]) << 24;
    pos += 6;
    // Compared with the bytes left, so a huge announced length cannot reach past the data.
    if (length > pfb.size() - pos) {
      return Fail("the PFB data ends before the " + std::to_string(length) + " bytes its segment at byte " +
                  std::to_string(pos - 6) + " announces");
    }
    const std::string_view data = pfb.substr(pos, length);
    pos += length;
    if (type == kBinarySegment) {
      AppendHex(data, pfa);
      in_binary = true;
      continue;
    }
    // Only text or the end of the data closes the hex line, so binary segments in a row join up.
    if (in_binary) pfa.append("\r\n");
    in_binary = false;
    AppendText(data, pfa);
  }
  if (in_binary) pfa.append("\r\n");
  return pfa;
}

Result<std::string> PfbToPfa(const std::filesystem::path& path) {
  const Result<std::string> data = ReadWholeFile(path, kPfbReadMax, "a PFB font");
  if (!data) return Fail(data.reason());
  try {
    Result<std::string> pfa = PfbDataToPfa(*data);
    if (pfa) return pfa;
    return Fail(path.string() + ": " + pfa.reason());
  } catch (const std::bad_alloc&) {
    return Fail("Not enough memory to read " + path.string());
  }
}

}  // namespace tarmek
