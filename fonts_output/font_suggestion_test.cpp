/*
 * Tests the suggestion first on a fixed list of names, then on names read through fontconfig from
 * a font file made for the test.
 */
#include "fonts_output/font_suggestion.h"

#include <gtest/gtest.h>

#include "testing/font_test_support.h"
#include "platform/fontconfig_fonts.h"

namespace tarmek {
namespace {

namespace fs = std::filesystem;

TEST(FontSuggestion, TheOneInstalledFontTheCutNameBegins) {
  // The two Nimbus Roman spellings differ only in letter case and so count as one font; the first
  // in the list is the one returned. The two MinionPro names share their first 28 characters and
  // differ only after them, which makes that cut ambiguous.
  const std::vector<std::string> installed = {
      "AdobeGaramondPro-SemiboldItalic", "AdobeGaramondPro-Bold",     "MinionPro-SemiboldItalicCaption",
      "MinionPro-SemiboldItalicCapt2",   "TimesNewRomanPS-BoldItalicMT", "NimbusRoman-BoldItalic",
      "nimbusroman-bolditalic",          "NimbusSans-Regular"};
  struct Case {
    const char* cut;
    const char* suggested;
  };
  const Case cases[] = {
      {"AdobeGaramondPro-SemiboldIta", "AdobeGaramondPro-SemiboldItalic"},  // exactly one
      {"adobegaramondpro-semiboldita", "AdobeGaramondPro-SemiboldItalic"},  // case ignored, name as installed
      {"MinionPro-SemiboldItalicCapt", ""},                                 // two begin with it
      {"TimesNewRomanPS-BoldItalicMT", ""},                                 // installed under the name itself
      {"NimbusRoman-BoldIta", "NimbusRoman-BoldItalic"},                    // one font in two spellings
      {"Palatino-BoldItalicOsF-Cutt", ""},                                  // none
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SuggestSubstitute(c.cut, installed), c.suggested) << c.cut;
  // With no installed names the loop never runs and the result is empty.
  EXPECT_EQ(SuggestSubstitute("AdobeGaramondPro-SemiboldIta", {}), "");
}

// The names as fontconfig lists them: a private configuration over fonts made under the names a
// suggestion needs.
TEST(FontSuggestion, NamesFromTheInstalledType1Fonts) {
  const testing::TempFolder tmp("tarmek-suggest");
  const fs::path root = tmp.root;
  const fs::path fonts = root / "fonts";
  fs::create_directories(fonts);
  const fs::path urw = testing::kUrwPfbFolder / "NimbusRoman-Italic.pfb";
  // The test font is made from this installed one, so the test is skipped where the package is
  // absent.
  if (!fs::exists(urw)) GTEST_SKIP() << "fonts-urw-base35 not installed";
  // The file name differs from the PostScript name, so the name expected below cannot have come
  // from the file name.
  ASSERT_TRUE(testing::MakeRenamedPfb(urw, "AdobeGaramondPro-SemiboldItalic", fonts / "AGSBI___.PFB"));
  FontconfigFonts catalogue(testing::WriteFontconfig(root / "fontconfig", {fonts}).string());
  const std::vector<std::string> names = Type1PostScriptNames(catalogue);
  EXPECT_EQ(names, std::vector<std::string>{"AdobeGaramondPro-SemiboldItalic"});
  EXPECT_EQ(SuggestSubstitute("AdobeGaramondPro-SemiboldIta", names), "AdobeGaramondPro-SemiboldItalic");
  // No such configuration file is made here; a catalogue that cannot be read must give an empty
  // list, which in turn suggests nothing.
  FontconfigFonts unreadable((root / "missing.conf").string());
  EXPECT_TRUE(Type1PostScriptNames(unreadable).empty());
}

}  // namespace
}  // namespace tarmek
