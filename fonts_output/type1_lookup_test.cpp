// The installed Type 1 fonts through a private fontconfig configuration over real URW fonts and PFB
// fonts made from them, and PFB to PFA against hand-made PFB data and against t1ascii.

#include "fonts_output/type1_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/test_kit.h"
#include "testing/font_test_support.h"
#include "platform/fontconfig_fonts.h"
#include "platform/scripted_modal.h"

namespace tarmek {
namespace {

namespace fs = std::filesystem;
using testing::PrivateTemp;

// Builds one PFB segment: marker, type, the length in four bytes with the lowest first, then the
// data. Six characters of text give 80 01 06 00 00 00 and the text, 12 bytes in all. The
// end-of-file segment has no length, so the tests append its two bytes by hand.
std::string Segment(unsigned char type, const std::string& data) {
  std::string s = {char(0x80), char(type)};
  const uint32_t n = static_cast<uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) s += char((n >> (8 * i)) & 0xFF);
  return s + data;
}

// A failed conversion is recorded with its reason and gives an empty string, so the caller's
// comparison still runs.
std::string Pfa(const std::string& pfb) {
  const Result<std::string> pfa = PfbDataToPfa(pfb);
  EXPECT_TRUE(pfa) << pfa.reason();
  return pfa.value_or("");
}

TEST(PfbToPfa, TextHexLineText) {
  const std::string pfb = Segment(1, "%!FontType1-1.0: Mus\rcurrentfile eexec\r") + Segment(2, "\x0A\xFF") +
                          Segment(1, "cleartomark") + "\x80\x03";
  EXPECT_EQ(Pfa(pfb), "%!FontType1-1.0: Mus\r\ncurrentfile eexec\r\n0AFF\r\ncleartomark");
  // Without the end-of-file segment, the same.
  EXPECT_EQ(Pfa(pfb.substr(0, pfb.size() - 2)), "%!FontType1-1.0: Mus\r\ncurrentfile eexec\r\n0AFF\r\ncleartomark");
}

// Traced: the first segment gives "a", CR LF, LF, "b", LF, "c", CR LF. The empty binary segment
// adds no digits but still opens a hex line, which the next text ends with CR LF. The last
// segment's CR LF then becomes CR LF LF.
TEST(PfbToPfa, OnlyTheCarriageReturnIsExpanded) {
  EXPECT_EQ(Pfa(Segment(1, "a\r\nb\nc\r") + Segment(2, "") + Segment(1, "\r\n")), "a\r\n\nb\nc\r\n\r\n\r\n\n");
}

TEST(PfbToPfa, ALongBinarySegmentIsOneLine) {
  std::string binary(30000, '\0');
  // 7 is odd, so the low byte runs through all 256 values; the first four, 0, 7, 14 and 21, are
  // the 00070E15 checked below.
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = char(i * 7);
  const std::string pfa = Pfa(Segment(1, "eexec\r") + Segment(2, binary) + Segment(1, "cleartomark\r"));
  const std::string head = "eexec\r\n";
  // Two digits for each of the 30000 bytes, CR LF after them, and 13 for "cleartomark" with its CR
  // expanded.
  ASSERT_EQ(pfa.size(), head.size() + 60000 + 2 + 13);
  const std::string hex = pfa.substr(head.size(), 60000);
  EXPECT_EQ(hex.substr(0, 8), "00070E15");
  EXPECT_TRUE(std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(c) && !std::islower(c); }));
  EXPECT_EQ(pfa.substr(head.size() + 60000), "\r\ncleartomark\r\n");
}

// The empty binary segment between the two others must not break the hex line. In the last check
// the second run ends with the data, and still gets its CR LF.
TEST(PfbToPfa, BinarySegmentsInARowAreOneLine) {
  const std::string three = Segment(1, "eexec\r") + Segment(2, "\x01\x02") + Segment(1, "end");
  const std::string split = Segment(1, "eexec\r") + Segment(2, "\x01") + Segment(2, "") + Segment(2, "\x02") +
                            Segment(1, "end") + "\x80\x03";
  EXPECT_EQ(Pfa(split), Pfa(three));
  EXPECT_EQ(Pfa(split), "eexec\r\n0102\r\nend");
  // Text between two binary runs ends the first run's line.
  EXPECT_EQ(Pfa(Segment(2, "\xAB") + Segment(1, "x") + Segment(2, "\xCD")), "AB\r\nxCD\r\n");
}

TEST(PfbToPfa, BrokenPfbIsAClearFailure) {
  const std::string good = Segment(1, "eexec\r") + Segment(2, "\x01\x02") + Segment(1, "end");
  std::string two_gb = Segment(1, "x");
  // Written by hand because Segment gives the true length. The bytes 00 00 00 80, lowest first,
  // announce 2147483648 bytes while three follow.
  two_gb += std::string{char(0x80), char(2), char(0x00), char(0x00), char(0x00), char(0x80)} + "abc";
  const std::pair<const char*, std::string> broken[] = {
      {"ends inside the binary segment", good.substr(0, 16)},
      {"ends inside a segment header", good.substr(0, 14)},
      {"announces 2 GB", two_gb},
      {"not a segment marker", Segment(1, "x") + "%!PS"},
      {"an unknown segment type", Segment(1, "x") + Segment(5, "y")},
      {"empty", ""},
  };
  for (const auto& [what, pfb] : broken) {
    const Result<std::string> pfa = PfbDataToPfa(pfb);
    EXPECT_FALSE(pfa) << what;
    EXPECT_FALSE(pfa.reason().empty()) << what;
  }
  PrivateTemp tmp;
  const Result<std::string> missing = PfbToPfa(tmp.root / "missing.pfb");
  EXPECT_FALSE(missing);
  EXPECT_NE(missing.reason().find("missing.pfb"), std::string::npos) << missing.reason();
  testing::WriteText(tmp.root / "cut.pfb", good.substr(0, 16));
  const Result<std::string> cut = PfbToPfa(tmp.root / "cut.pfb");
  EXPECT_FALSE(cut);
  EXPECT_TRUE(cut.value_or("").empty());
}

// t1ascii's PFA of the same font: the same text once the line breaks are set aside everywhere and the
// letter case of the hex part.
std::string Comparable(std::string pfa) {
  pfa.erase(std::remove_if(pfa.begin(), pfa.end(), [](char c) { return c == '\r' || c == '\n'; }), pfa.end());
  // The hex part lies between the first "eexec" and the zeros that follow the encrypted data; only
  // there is the case evened out, since font names in the clear text must still match exactly. The
  // line breaks had to go first, or one could split the run of zeros searched for here.
  const size_t hex = pfa.find("eexec") + 5;
  const size_t trailer = pfa.find("0000000000", hex);
  std::transform(pfa.begin() + hex, pfa.begin() + trailer, pfa.begin() + hex, ::tolower);
  return pfa;
}

TEST(PfbToPfa, EveryUrwFontAsT1asciiGivesIt) {
  const auto fonts = testing::UrwPfbFonts();
  ASSERT_EQ(fonts.size(), 35u) << "fonts-urw-base35 is needed";
  PrivateTemp tmp;
  for (const fs::path& font : fonts) {
    const Result<std::string> pfa = PfbToPfa(font);
    ASSERT_TRUE(pfa) << pfa.reason();
    const fs::path reference = tmp.root / "ref.pfa";
    ASSERT_EQ(testing::RunProgram({"t1ascii", font.string()}, reference.string()), 0);
    EXPECT_EQ(Comparable(*pfa), Comparable(testing::ReadText(reference))) << font;
    // The hex part is one line of capitals.
    const size_t eexec = pfa->find("eexec\n");
    // These fonts end the "eexec" line with a bare LF, which the conversion copies, so the hex
    // starts 6 characters on. The first CR LF after it is the one PfbDataToPfa adds at the end of
    // the binary run.
    ASSERT_NE(eexec, std::string::npos) << font;
    const size_t line_end = pfa->find("\r\n", eexec + 6);
    const std::string hex = pfa->substr(eexec + 6, line_end - eexec - 6);
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << font;
  }
}

TEST(PfbToPfa, AFontSplitIntoManyBinarySegmentsGivesTheSameText) {
  PrivateTemp tmp;
  const fs::path urw = testing::kUrwPfbFolder / "NimbusSans-Bold.pfb";
  ASSERT_TRUE(testing::MakeRenamedPfb(urw, "MusicSymbols-Bold", tmp.root / "three.pfb"));
  ASSERT_TRUE(testing::MakeRenamedPfb(urw, "MusicSymbols-Bold", tmp.root / "split.pfb", 512));
  const std::string split = testing::ReadText(tmp.root / "split.pfb");
  int binary_segments = 0;
  // Steps from header to header up to the end segment (type 3): 6 header bytes plus the length.
  // Three of the four length bytes are added up, enough for segments below 16 MB.
  for (size_t i = 0; i + 6 <= split.size() && split[i + 1] != 3;) {
    binary_segments += split[i + 1] == 2;
    i += 6 + (uint8_t(split[i + 2]) | uint8_t(split[i + 3]) << 8 | uint8_t(split[i + 4]) << 16);
  }
  EXPECT_GT(binary_segments, 20);  // t1binary writes blocks of at least 4096 bytes
  const Result<std::string> a = PfbToPfa(tmp.root / "three.pfb");
  ASSERT_TRUE(a) << a.reason();
  const Result<std::string> b = PfbToPfa(tmp.root / "split.pfb");
  ASSERT_TRUE(b) << b.reason();
  EXPECT_EQ(*a, *b);
  // The name stands in the clear text, so finding it shows that the renamed font was the one
  // converted.
  EXPECT_NE(a->find("/FontName /MusicSymbols-Bold def"), std::string::npos);
}

// A font folder with: MusicSymbols-Bold as PFB and as PFA, MusicText-Roman as PFA only, and one URW PFB.
class InstalledFonts : public ::testing::Test {
 protected:
  // MusicSymbols-Bold stays as two files with one PostScript name, so a lookup has to tell them
  // apart by content. The PFB of MusicText-Roman is made only to get its PFA and is then removed.
  // The configuration is written over this one folder, so fonts installed on the machine do not
  // count.
  void SetUp() override {
    const fs::path fonts = tmp_.MakeFolder("fonts");
    const fs::path urw = testing::kUrwPfbFolder / "NimbusSans-Bold.pfb";
    ASSERT_TRUE(testing::MakeRenamedPfb(urw, "MusicSymbols-Bold", fonts / "mussy.pfb"));
    ASSERT_EQ(testing::RunProgram({"t1ascii", (fonts / "mussy.pfb").string()}, (fonts / "mussy.pfa").string()), 0);
    ASSERT_TRUE(testing::MakeRenamedPfb(urw, "MusicText-Roman", fonts / "mustx.pfb"));
    ASSERT_EQ(testing::RunProgram({"t1ascii", (fonts / "mustx.pfb").string()}, (fonts / "mustx.pfa").string()), 0);
    fs::remove(fonts / "mustx.pfb");
    fs::copy_file(testing::kUrwPfbFolder / "C059-Roman.pfb", fonts / "C059-Roman.pfb");
    config_ = testing::WriteFontconfig(tmp_.root / "fontconfig", {fonts});
    fonts_ = tmp_.root / "fonts";
  }
  PrivateTemp tmp_;
  fs::path config_;
  fs::path fonts_;
};

TEST_F(InstalledFonts, FoundByTheScansNameInAnyCase) {
  FontconfigFonts fonts(config_.string());
  ScriptedModal modal;
  EXPECT_TRUE(IsFontInstalled("musicsymbols bold", fonts, modal));
  EXPECT_TRUE(IsFontInstalled("MusicSymbols Bold", fonts, modal));
  EXPECT_TRUE(IsFontInstalled("MUSICTEXT ROMAN", fonts, modal));
  EXPECT_TRUE(IsFontInstalled("C059 Roman", fonts, modal));
  EXPECT_FALSE(IsFontInstalled("MusicSymbols-Bold", fonts, modal));  // the scan's form has blanks
  // The whole name must match, not its beginning.
  EXPECT_FALSE(IsFontInstalled("MusicSymbols", fonts, modal));
  EXPECT_FALSE(IsFontInstalled("Nimbus Sans Bold", fonts, modal));  // not in this configuration
  EXPECT_TRUE(modal.messages.empty());
}

// GetFontFile passes over a matching font whose file does not start with 80 01. "MusicText Roman"
// is therefore installed for IsFontInstalled but has no file here, and "musicsymbols bold" gives
// mussy.pfb whichever of its two files is listed first.
TEST_F(InstalledFonts, TheFileIsThePfbOnly) {
  FontconfigFonts fonts(config_.string());
  EXPECT_EQ(GetFontFile("musicsymbols bold", fonts), (fonts_ / "mussy.pfb").string());
  EXPECT_EQ(GetFontFile("MusicText Roman", fonts), "");  // installed as PFA only
  EXPECT_EQ(GetFontFile("C059 Roman", fonts), (fonts_ / "C059-Roman.pfb").string());
  EXPECT_EQ(GetFontFile("Missing Font", fonts), "");
}

// The same catalogue object answers before and after the file is added, so a list kept from the
// first call would fail the second check.
TEST_F(InstalledFonts, AFontInstalledWhileRunningIsSeen) {
  FontconfigFonts fonts(config_.string());
  ScriptedModal modal;
  EXPECT_FALSE(IsFontInstalled("MusicNew Roman", fonts, modal));
  ASSERT_TRUE(testing::MakeRenamedPfb(testing::kUrwPfbFolder / "NimbusRoman-Regular.pfb", "MusicNew-Roman",
                                      fonts_ / "musnew.pfb"));
  EXPECT_TRUE(IsFontInstalled("MusicNew Roman", fonts, modal));
}

// Each IsFontInstalled call shows its own box, two in all. GetFontFile meets the same failure but
// answers with an empty name, so the count stays at two.
TEST_F(InstalledFonts, AConfigurationThatCannotBeLoadedIsErrorOpeningKeyForEachFont) {
  FontconfigFonts fonts((tmp_.root / "no-such-fonts.conf").string());
  ScriptedModal modal;
  EXPECT_FALSE(IsFontInstalled("MusicSymbols Bold", fonts, modal));
  EXPECT_FALSE(IsFontInstalled("MusicText Roman", fonts, modal));
  EXPECT_EQ(modal.messages, (std::vector<ScriptedModal::Shown>{{MessageKind::Plain, "Error opening key"},
                                                               {MessageKind::Plain, "Error opening key"}}));
  EXPECT_EQ(GetFontFile("MusicSymbols Bold", fonts), "");
  EXPECT_EQ(modal.messages.size(), 2u);
}

// The variable has to be set before the catalogue is made without a path.
TEST_F(InstalledFonts, FontconfigFileOfTheEnvironmentIsTheDefault) {
  testing::ScopedEnv env("FONTCONFIG_FILE", config_.c_str());
  FontconfigFonts fonts;
  ScriptedModal modal;
  EXPECT_TRUE(IsFontInstalled("MusicSymbols Bold", fonts, modal));
}

}  // namespace
}  // namespace tarmek
