#pragma once
// Text rules that follow the user's locale and the DOS code pages: letter case by the locale's rules
// over UTF-8 text, and DOS text (a name SCORLAS wrote in its code page) turned into UTF-8.
//
// Threads: every function may be called from any thread, several at once (the repair workers lower and
// decode names). The user's locale is read once, at the first call of LowerInLocale; TARMEK32_DOS_CODEPAGE
// at each call, so the environment must not change while other threads run.

#include <optional>
#include <string>
#include <string_view>

namespace tarmek {

// `s` in lower case by the rules of the user's locale (LC_CTYPE), read as UTF-8: "ÉTUDE" gives
// "étude". When the user's locale is not a UTF-8 one (the "C" locale), C.UTF-8's rules are taken, since
// the names are UTF-8 all the same. Bytes that are not UTF-8 stay as they are, ASCII letters lowered.
std::string LowerInLocale(std::string_view s);

// True when `s` is well-formed UTF-8 (ASCII included).
bool IsUtf8(std::string_view s);

// The environment variable that names the code page of DOS text ("850", "CP850", "IBM850"), and the
// code page taken when it is not set.
inline constexpr char kDosCodePageVariable[] = "TARMEK32_DOS_CODEPAGE";
inline constexpr char kDefaultDosCodePage[] = "CP437";

// The code page of DOS text, as iconv names it: TARMEK32_DOS_CODEPAGE trimmed, a number alone read as
// "CP" and the number; kDefaultDosCodePage when the variable is not set or blank, or names a code page
// that the system does not know (UnknownDosCodePageMessage then says so).
std::string DosCodePage();

// When TARMEK32_DOS_CODEPAGE names a code page that the system does not know: the message that says so
// and that code page 437 is read instead. Empty otherwise.
std::string UnknownDosCodePageMessage();

// `bytes` read in `code_page` and given in UTF-8 (glibc's iconv). Nothing when the code page is unknown
// or a byte has no character in it.
std::optional<std::string> DecodeCodePage(std::string_view bytes, const std::string& code_page);

// A text a DOS program wrote, in UTF-8: as it stands when it is UTF-8 already (ASCII included, or a
// SCORLAS that is no DOS program), else read in DosCodePage(). Nothing when that reading fails.
std::optional<std::string> DosTextToUtf8(std::string_view bytes);

}  // namespace tarmek
