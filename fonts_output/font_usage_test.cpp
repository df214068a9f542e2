// The font usage report over the printing fixtures and a private fontconfig configuration.

#include "fonts_output/font_usage.h"

#include <gtest/gtest.h>

#include "testing/test_kit.h"
#include "testing/font_test_support.h"
#include "fonts_output/standard_fonts.h"
#include "platform/fontconfig_fonts.h"
#include "platform/scripted_modal.h"

namespace tarmek {
namespace {

namespace fs = std::filesystem;
const fs::path kFixtures = fs::path(TARMEK_TESTDATA_DIR) / "fonts";

// Runs the three outcomes in turn against one catalogue and one modal: a full report, a file
// without software fonts, and a file that the caller says is not a SCORE one.
TEST(FontUsage, InstalledAndMissingFontsInTheScansOrder) {
  testing::PrivateTemp tmp;
  const testing::MusicFonts music = testing::MakeMusicFonts(tmp.root);
  // The expectations below rest on the fonts of this configuration, so the test stops here without
  // it.
  ASSERT_FALSE(music.config.empty());
  FontconfigFonts fonts(music.config.string());
  ScriptedModal modal;
  const fs::path sonata = kFixtures / "SONATA.EPS";
  const FontUsage usage = BuildFontUsage(sonata, true, fonts, modal);
  EXPECT_EQ(usage.kind, FontUsage::kReport);
  // Two CRs follow the path, and one CR ends each font line, the last included.
  EXPECT_EQ(usage.text, "Software fonts used in " + sonata.string() +
                            "\r\rMusicBroken Roman (installed)\rMusicSymbols Bold (installed)\r"
                            "MusicText Roman (NOT installed)\r");
  // With a readable configuration a missing font is an ordinary result: it is marked in the report
  // and no box is shown.
  EXPECT_TRUE(modal.messages.empty());

  const FontUsage standard = BuildFontUsage(kFixtures / "STANDARD.EPS", true, fonts, modal);
  EXPECT_EQ(standard.kind, FontUsage::kNoSoftwareFonts);
  EXPECT_EQ(standard.text, "Software fonts not found in " + (kFixtures / "STANDARD.EPS").string());
  // Not a SCORE file: whatever fonts it names, the file is not even read.
  const FontUsage other = BuildFontUsage(tmp.root / "missing.eps", false, fonts, modal);
  EXPECT_EQ(other.kind, FontUsage::kNotScoreEps);
  EXPECT_EQ(other.text, "Not a SCORE EPS-file");
  // The same missing path as above, now with the flag true: the scan tries to read the file and
  // throws.
  EXPECT_THROW(BuildFontUsage(tmp.root / "missing.eps", true, fonts, modal), FontScanError);
}

TEST(FontUsage, WithoutFontConfigurationEveryFontIsNotInstalledAfterItsMessage) {
  testing::PrivateTemp tmp;
  // Nothing creates none.conf in the temporary folder, so the catalogue has no configuration to
  // read.
  FontconfigFonts fonts((tmp.root / "none.conf").string());
  ScriptedModal modal;
  const FontUsage usage = BuildFontUsage(kFixtures / "SONATA.EPS", true, fonts, modal);
  EXPECT_NE(usage.text.find("\r\rMusicBroken Roman (NOT installed)\rMusicSymbols Bold (NOT installed)\r"),
            std::string::npos);
  // One message for each font looked up: the report for this file has three names, so the same
  // text is shown three times.
  EXPECT_EQ(modal.Texts(), std::vector<std::string>(3, "Error opening key"));
}

}  // namespace
}  // namespace tarmek
