#include "platform/locale_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testing/test_kit.h"

namespace tarmek {
namespace {

TEST(LowerInLocale, LettersBeyondAsciiAreLoweredAndOtherBytesKept) {
  const struct {
    std::string text, lower;
  } cases[] = {
      {"ÉTUDE.eps", "étude.eps"},
      {"Sonate Für Klavier.eps", "sonate für klavier.eps"},
      {"ÆØÅ ÇÑ ŒŠŽ ΣΟΝΑΤΑ ЭТЮД", "æøå çñ œšž σονατα этюд"},
      {"menuet à trois.eps", "menuet à trois.eps"},
      // Bytes that are not UTF-8 (a name in another encoding) stay; ASCII letters beside them are lowered.
      {"\xC9TUDE.EPS", "\xC9tude.eps"},
      {std::string("A\0B", 3), std::string("a\0b", 3)},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LowerInLocale(c.text), c.lower) << c.text;
}

TEST(IsUtf8, WellFormedOnly) {
  for (const char* good : {"", "SONATA.PAG", "Étude", "\xF0\x9D\x84\x9E"}) EXPECT_TRUE(IsUtf8(good)) << good;
  for (const char* bad : {"\x90TUDE", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"})
    EXPECT_FALSE(IsUtf8(bad)) << bad;
}

TEST(DosCodePage, TheVariableOrCodePage437) {
  const struct {
    const char* variable;
    const char* page;
    const char* unknown;  // the page named in the message, or nothing when there is none
  } cases[] = {{nullptr, "CP437", nullptr},     {"", "CP437", nullptr},         {"  ", "CP437", nullptr},
               {"850", "CP850", nullptr},       {" 852 ", "CP852", nullptr},    {"IBM850", "IBM850", nullptr},
               {"cp866", "cp866", nullptr},     {"no-such-page", "CP437", "no-such-page"},
               {"9999", "CP437", "CP9999"}};
  for (const auto& c : cases) {
    const testing::ScopedEnv set(kDosCodePageVariable, c.variable);
    EXPECT_EQ(DosCodePage(), c.page) << (c.variable ? c.variable : "(not set)");
    if (c.unknown)
      EXPECT_EQ(UnknownDosCodePageMessage(),
                std::string("TARMEK32_DOS_CODEPAGE names a code page this system does not know (") + c.unknown +
                    "): titles in a DOS code page are read as code page 437");
    else
      EXPECT_EQ(UnknownDosCodePageMessage(), "");
  }
}

// The same bytes read in two code pages: 0x90 is "É" in both, 0x9B "¢" in 437 and "ø" in 850.
TEST(DosTextToUtf8, CodePageTextIsDecodedAndUtf8Kept) {
  const struct {
    const char* variable;
    std::string bytes;
    std::optional<std::string> text;
  } cases[] = {
      {nullptr, "\x90TUDE.PAG", "ÉTUDE.PAG"},
      {nullptr, "S\x9BRE.MUS", "S¢RE.MUS"},
      {"850", "S\x9BRE.MUS", "SøRE.MUS"},
      {"850", "\x90TUDE.PAG", "ÉTUDE.PAG"},
      // UTF-8 and ASCII are not read again in the code page.
      {nullptr, "Étude.pag", "Étude.pag"},
      {"850", "SONATA.PAG", "SONATA.PAG"},
      // A code page the system does not know: code page 437.
      {"no-such-page", "S\x9BRE.MUS", "S¢RE.MUS"},
  };
  for (const auto& c : cases) {
    const testing::ScopedEnv set(kDosCodePageVariable, c.variable);
    EXPECT_EQ(DosTextToUtf8(c.bytes), c.text) << c.bytes << " in " << DosCodePage();
  }
  EXPECT_EQ(DecodeCodePage("\x81\x84\x94", "CP437"), "üäö");
  EXPECT_EQ(DecodeCodePage("\x81", "no-such-page"), std::nullopt);
}

}  // namespace
}  // namespace tarmek
