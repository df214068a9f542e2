/*
 * Lowers UTF-8 text and turns text in a DOS code page into UTF-8. One strict decoder, DecodeAt,
 * serves both the lowering and the UTF-8 check, so the two agree on which bytes are well formed.
 * DosTextToUtf8 runs that check first and hands bytes to iconv only when they fail it.
 */
#include "platform/locale_text.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <wctype.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/text.h"

namespace tarmek {
namespace {

// The letter-case rules: the user's LC_CTYPE when it is a UTF-8 one, else C.UTF-8's. Made once.
locale_t CaseLocale() {
  // A function-local static is initialised once even when several threads arrive together. The
  // locale is not freed, since later calls go on using it.
  static const locale_t locale = [] {
    locale_t user = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (user != static_cast<locale_t>(0)) {
      const char* codeset = ::nl_langinfo_l(CODESET, user);
      if (codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0)) return user;
      ::freelocale(user);
    }
    // This can fail too and leave a null locale, which LowerInLocale checks for before using it.
    return ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  }();
  return locale;
}

// The code point that starts at `at` and its length in bytes; length 0 when the bytes there are not
// well-formed UTF-8.
struct CodePoint {
  char32_t value = 0;
  size_t length = 0;
};

CodePoint DecodeAt(std::string_view s, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  size_t length = 0;
  char32_t value = 0;
  // The least value that needs this many bytes; anything below it is an overlong form. The bytes
  // C0 AF give 0x2F, below 0x80, and are refused.
  char32_t smallest = 0;
  if ((lead & 0xE0) == 0xC0) length = 2, value = lead & 0x1F, smallest = 0x80;
  else if ((lead & 0xF0) == 0xE0) length = 3, value = lead & 0x0F, smallest = 0x800;
  else if ((lead & 0xF8) == 0xF0) length = 4, value = lead & 0x07, smallest = 0x10000;
  else return {};
  // Must come before the loop, which would otherwise read past the end when a sequence is cut
  // short.
  if (at + length > s.size()) return {};
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {};
    // Each continuation byte adds six bits: C3 89 starts with 3, and 3 * 64 + 9 gives 0xC9, "É".
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
  return {value, length};
}

// The reverse of DecodeAt: the thresholds are the same as its `smallest` values, so the shortest
// form is written.
void Encode(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string LowerInLocale(std::string_view s) {
  const locale_t locale = CaseLocale();
  if (locale == static_cast<locale_t>(0)) return ToLower(s);
  std::string out;
  out.reserve(s.size());
  for (size_t at = 0; at < s.size();) {
    const CodePoint cp = DecodeAt(s, at);
    if (cp.length == 0) {  // not UTF-8: the byte as it is
      out += ToLower(s.substr(at, 1));
      ++at;
      continue;
    }
    const wint_t lower = ::towlower_l(static_cast<wint_t>(cp.value), locale);
    Encode(static_cast<char32_t>(lower), out);
    // Advances by the length read, not the length written, because the lower-case letter may take
    // a different number of bytes.
    at += cp.length;
  }
  return out;
}

bool IsUtf8(std::string_view s) {
  for (size_t at = 0; at < s.size();) {
    const CodePoint cp = DecodeAt(s, at);
    if (cp.length == 0) return false;
    at += cp.length;
  }
  return true;
}

namespace {

// The code page the variable names, as iconv names it; empty when it is not set or blank.
std::string NamedDosCodePage() {
  const char* given = std::getenv(kDosCodePageVariable);
  const std::string page = given ? Trim(given) : std::string();
  // Digits alone get the prefix, so "850" becomes "CP850", while "cp866" passes through unchanged.
  if (!page.empty() && page.find_first_not_of("0123456789") == std::string::npos) return "CP" + page;
  return page;
}

// Opening a converter is the test itself; the descriptor is closed at once because only the answer
// matters.
bool KnownCodePage(const std::string& page) {
  iconv_t cd = ::iconv_open("UTF-8", page.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  ::iconv_close(cd);
  return true;
}

}  // namespace

std::string DosCodePage() {
  const std::string page = NamedDosCodePage();
  return page.empty() || !KnownCodePage(page) ? kDefaultDosCodePage : page;
}

std::string UnknownDosCodePageMessage() {
  const std::string page = NamedDosCodePage();
  if (page.empty() || KnownCodePage(page)) return "";
  return std::string(kDosCodePageVariable) + " names a code page this system does not know (" + page +
         "): titles in a DOS code page are read as code page 437";
}

std::optional<std::string> DecodeCodePage(std::string_view bytes, const std::string& code_page) {
  iconv_t cd = ::iconv_open("UTF-8", code_page.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  // iconv takes a pointer to non-const input, hence the copy.
  std::string in(bytes);
  char* from = in.data();
  size_t left = in.size();
  char buffer[256];
  bool ok = true;
  while (left > 0) {
    char* to = buffer;
    size_t room = sizeof buffer;
    const size_t done = ::iconv(cd, &from, &left, &to, &room);
    out.append(buffer, static_cast<size_t>(to - buffer));
    // E2BIG only means that the buffer is full: its content is already appended, and the next
    // round goes on from where iconv left `from` and `left`. Other errors end the decoding, and
    // the partial text is dropped.
    if (done == static_cast<size_t>(-1) && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  ::iconv_close(cd);
  if (!ok) return std::nullopt;
  return out;
}

std::optional<std::string> DosTextToUtf8(std::string_view bytes) {
  // The check comes first because UTF-8 bytes would also decode in a code page, but as the wrong
  // characters. A lone 0x90 cannot start a UTF-8 sequence, so such a name goes on to the code
  // page.
  if (IsUtf8(bytes)) return std::string(bytes);
  return DecodeCodePage(bytes, DosCodePage());
}

}  // namespace tarmek
