// The EPS files of testdata/page through a real Ghostscript: what they draw against their declared box,
// the page as a picture, and the PDF with the installed fonts (generated from the URW fonts) embedded,
// checked with poppler's pdffonts, pdfinfo and pdftoppm.

#include "fonts_output/eps_ghostscript.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "testing/test_kit.h"
#include "testing/font_test_support.h"
#include "fonts_output/pdf_document.h"
#include "platform/fontconfig_fonts.h"

namespace tarmek {
namespace {

namespace fs = std::filesystem;
// The test files are read in place under this folder, and a test that makes files gives a
// PrivateTemp folder as the place for them. TARMEK_TESTDATA_DIR has to be defined by the build, or
// the file does not compile.
const fs::path kPages = fs::path(TARMEK_TESTDATA_DIR) / "page";

// No font installed at all.
class NoFonts : public Type1FontCatalogue {
 public:
  std::optional<std::vector<InstalledType1Font>> ListType1Fonts() override {
    // An engaged optional holding an empty list, not nullopt: the question is answered, and the
    // answer is that nothing is installed.
    return std::vector<InstalledType1Font>{};
  }
};

// Fonts are put into `text` itself, since `fonts_apart` keeps its default. A file that cannot be
// read throws FontScanError out of the test, so MISSING.EPS goes through CheckEpsBox instead.
PreparedEps Prepared(const std::string& name, Type1FontCatalogue& fonts) {
  SilentModal modal;
  return PrepareEps(kPages / name, fonts, modal);
}

// Only the time differs between the tests that use this; the memory stays at the 2 GiB of a run
// alone.
ChildLimits Limits(int ms) { return ChildLimits{ms, kGhostscriptMemoryBytes}; }

TEST(EpsGhostscript, RelationText) {
  const PsBox box{20, 20, 220, 120};
  struct Case {
    std::optional<PsBox> ink;
    const char* text;
  } cases[] = {
      {PsBox{36, 34.2, 181.8, 108}, "the drawing lies inside the box"},
      {PsBox{19.6, 20, 220, 120.4}, "the drawing lies inside the box"},  // within the tolerance
      {PsBox{19.4, 20, 220, 120}, "the drawing reaches 0.6 pt left of the box"},
      {PsBox{10, 20, 230.25, 120}, "the drawing reaches 10.0 pt left of the box and 10.2 pt right of the box"},
      {PsBox{10, 18, 220, 121}, "the drawing reaches 10.0 pt left of the box, 2.0 pt below the box and 1.0 pt above the box"},
      {std::nullopt, "the page draws nothing"},
  };
  // 19.6 lies 0.4 pt out, within the 0.5 allowed, while 19.4 lies 0.6 pt out and is told. 230.25 -
  // 220 is exactly 10.25, a tie between two decimals, and the text expected is the even one, 10.2.
  for (const Case& c : cases) EXPECT_EQ(RelationText(c.ink, box, kBoxTolerance), c.text);
  // With no tolerance 0.4 pt is told as well; what is left then is the floor of 0.05 pt in
  // Overreach::Counts.
  EXPECT_EQ(RelationText(PsBox{19.6, 20, 220, 120}, box, 0), "the drawing reaches 0.4 pt left of the box");
}

TEST(EpsGhostscript, DeclaredBoxIsTheFirstWithFourNumbers) {
  // Signs are accepted, and so is a right edge (-3) smaller than the left one (1): the reading
  // asks for whole numbers, not for corners in order.
  EXPECT_EQ(DeclaredBoundingBox({"%!PS", "%%BoundingBox: (atend)", "x", "%%BoundingBox: 1 2 -3 +4"}),
            (PsBox{1, 2, -3, 4}));
  // The second comment does not begin its line, so it declares nothing and "(atend)" stays
  // unanswered.
  EXPECT_FALSE(DeclaredBoundingBox({"%!PS", "%%BoundingBox: (atend)", "% %%BoundingBox: 1 2 3 4"}));
  // Four whole numbers or no box, as the repair reads a box; the refused values are kept to be named.
  for (const char* values : {"1 2 3.5 4", "3.7e1 3.6e1 220 120", "1e308 0 1 1", "1 2 3", "1 2 3 4 5",
                             "2147483648 0 1 1", "1 2 3 4x"}) {
    SCOPED_TRACE(values);
    // A good box follows the refused one on purpose: unlike "(atend)", a refused declaration is
    // not passed over for a later one. 2147483648 is one more than a 32-bit int holds.
    const BoxDeclaration d = ReadDeclaredBox({"%!PS", std::string("%%BoundingBox: ") + values, "%%BoundingBox: 1 2 3 4"});
    EXPECT_FALSE(d.box);
    EXPECT_EQ(d.refused, values);
  }
}

TEST(EpsGhostscript, MeasuresWhatTheFileDraws) {
  NoFonts fonts;
  struct Case {
    const char* file;
    BoxCheck::Status status;
    const char* text;
  } cases[] = {
      {"INSIDE.EPS", BoxCheck::Status::kInside, "the drawing lies inside the box"},
      // Its ledger line asks for another page size: the measure is not moved by it.
      {"CUT.EPS", BoxCheck::Status::kOutside, "the drawing reaches 4.0 pt left of the box"},
      {"BLANK.EPS", BoxCheck::Status::kNothingDrawn, "the page draws nothing"},
      {"BROKEN.EPS", BoxCheck::Status::kFailed, "cannot be measured: Error: /undefined in nonsense"},
      {"NOBOX.EPS", BoxCheck::Status::kNoBox, "declares no bounding box"},
      {"MISSING.EPS", BoxCheck::Status::kFailed, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    SilentModal modal;
    const BoxCheck check = CheckEpsBox(kPages / c.file, kBoxTolerance, fonts, modal, DefaultGhostscriptLimits());
    EXPECT_EQ(check.status, c.status);
    // A null text means that only the status is compared.
    if (c.text) EXPECT_EQ(check.Text(kBoxTolerance), c.text);
  }
  // kInside would also be the answer for wrong figures that happen to lie inside the box, so the
  // ink itself is measured here.
  const InkMeasure inside = MeasureInk(Prepared("INSIDE.EPS", fonts), DefaultGhostscriptLimits());
  ASSERT_TRUE(inside.ink);
  // The margin of 0.05 pt proves fractions are kept: a bottom rounded from 34.2 to 34 would be 0.2
  // pt off and fail.
  EXPECT_NEAR(inside.ink->left, 36.0, 0.05);
  EXPECT_NEAR(inside.ink->bottom, 34.2, 0.05);
  EXPECT_NEAR(inside.ink->right, 181.8, 0.05);
  EXPECT_NEAR(inside.ink->top, 108.0, 0.05);
}

TEST(EpsGhostscript, AnEndlessFileEndsAtTheTimeLimitAndACancelEndsItAtOnce) {
  NoFonts fonts;
  const PreparedEps loop = Prepared("LOOP.EPS", fonts);
  const InkMeasure timed = MeasureInk(loop, Limits(500));
  EXPECT_FALSE(timed.run.ok);
  EXPECT_EQ(timed.run.error, "Ghostscript did not finish within 0.5 s");

  // Declared before the thread, which holds it by reference, and so it outlives it.
  StopSignal stop;
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.Request();
  });
  // With a limit of 60 s the request after 100 ms is what ends the run. The picture is only 200 x
  // 100 pixels, so it is not refused for its size.
  const GhostscriptOutcome cancelled = RenderPage(loop, PsBox{0, 0, 200, 100}, 72, Limits(60000), &stop);
  // Joined before the checks: a std::thread destroyed while joinable ends the whole program.
  later.join();
  EXPECT_TRUE(cancelled.cancelled);
}

TEST(EpsGhostscript, AHungryFileMeetsTheMemoryLimit) {
  testing::PrivateTemp tmp;
  // The loop leaves 201 strings of 8,000,000 bytes on the stack, where they stay in use, about 1.6
  // GB in all. The 400 MiB given below (419,430,400 bytes) cannot hold the 53rd; the default 2 GiB
  // could hold them all.
  testing::WriteText(tmp.root / "HUNGRY.EPS",
                     "%!PS-Adobe-2.0 EPSF-2.0\n%%Creator: SCORE\n%%BoundingBox: 0 0 10 10\n"
                     "[ 0 1 200 { pop 8000000 string } for ] pop showpage\n");
  NoFonts fonts;
  SilentModal modal;
  const BoxCheck check = CheckEpsBox(tmp.root / "HUNGRY.EPS", kBoxTolerance, fonts, modal,
                                     ChildLimits{30000, std::size_t{400} << 20});
  EXPECT_EQ(check.status, BoxCheck::Status::kFailed);
  // VMerror is PostScript's own error for exhausted memory, which tells this end from one at the
  // time limit.
  EXPECT_NE(check.error.find("VMerror"), std::string::npos) << check.error;
}


TEST(EpsGhostscript, PageDrawnAtTheResolutionAsked) {
  NoFonts fonts;
  // A point is 1/72 inch, so 240 x 144 points at 144 dpi make 480 x 288 pixels.
  const GhostscriptOutcome o = RenderPage(Prepared("INSIDE.EPS", fonts), PsBox{0, 0, 240, 144}, 144, DefaultGhostscriptLimits());
  ASSERT_TRUE(o.ok) << o.error;
  int width = 0, height = 0;
  testing::DarkPixels(o.child.out, width, height);
  EXPECT_EQ(width, 480);
  EXPECT_EQ(height, 288);
}

TEST(EpsGhostscript, PdfEmbedsTheInstalledFontsAndDrawsLikeTheEps) {
  testing::PrivateTemp tmp;
  const testing::MusicFonts music = testing::MakeMusicFonts(tmp.root);
  ASSERT_FALSE(music.config.empty());
  FontconfigFonts fonts(music.config.string());
  SilentModal modal;

  const PreparedEps eps = PrepareEps(kPages / "FONTS.EPS", fonts, modal);
  EXPECT_NE(eps.text.find("/FontName /MusicSymbols-Bold"), std::string::npos);
  // The missing font keeps the scan form of its name, with a space, while the installed one
  // appears in the text under its PostScript name.
  EXPECT_EQ(eps.missing_fonts, std::vector<std::string>{"MusicText Roman"});

  PdfOptions substitutes;
  // One font of this file is missing, so the PDF is asked for with substitutes; the missing name
  // must still be reported in `made`.
  substitutes.allow_substitutes = true;
  const PdfMade made = MakeEpsPdf(kPages / "FONTS.EPS", tmp.root, fonts, modal, DefaultGhostscriptLimits(), substitutes);
  ASSERT_TRUE(made.ok) << made.error;
  EXPECT_EQ(made.pdf, tmp.root / "FONTS.pdf");
  EXPECT_EQ(made.missing_fonts, std::vector<std::string>{"MusicText Roman"});
  EXPECT_EQ(testing::RunProgram({"pdffonts", made.pdf.string()}, (tmp.root / "fonts.txt").string()), 0);
  const std::string listed = testing::ReadText(tmp.root / "fonts.txt");
  std::istringstream lines(listed);
  std::string line;
  int fonts_listed = 0;
  bool symbols = false;
  while (std::getline(lines, line)) {
    // Skips the heading lines of pdffonts, which name no font type.
    if (line.find("Type 1") == std::string::npos) continue;
    ++fonts_listed;
    // The plus sign ends the tag that a PDF puts before the name of a font embedded as a subset.
    symbols = symbols || line.find("+MusicSymbols-Bold ") != std::string::npos;
    EXPECT_NE(line.find(" yes "), std::string::npos) << "not embedded: " << line;
  }
  EXPECT_TRUE(symbols) << listed;
  EXPECT_EQ(fonts_listed, 2) << listed;
  EXPECT_EQ(testing::RunProgram({"pdfinfo", made.pdf.string()}, (tmp.root / "info.txt").string()), 0);
  EXPECT_NE(testing::ReadText(tmp.root / "info.txt").find("Page size:       200 x 100 pts"), std::string::npos);
  for (const auto& e : fs::directory_iterator(tmp.root))
    EXPECT_NE(e.path().filename().string().rfind(".tarmek32-", 0), 0u) << "left behind: " << e.path();

  // The PDF at 72 dpi by poppler against the EPS at 72 dpi by Ghostscript, pixel by pixel.
  ASSERT_EQ(testing::RunProgram({"pdftoppm", "-r", "72", "-singlefile", made.pdf.string(), (tmp.root / "pdf").string()}), 0);
  // At 72 dpi one pixel is one point, and drawing just the declared box gives the EPS picture the
  // same corner and size as the PDF page.
  const GhostscriptOutcome page = RenderPage(eps, *eps.declared, 72, DefaultGhostscriptLimits());
  ASSERT_TRUE(page.ok) << page.error;
  int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  const std::vector<char> from_pdf = testing::DarkPixels(testing::ReadText(tmp.root / "pdf.ppm"), w1, h1);
  const std::vector<char> from_eps = testing::DarkPixels(page.child.out, w2, h2);
  ASSERT_EQ(w1, 200);
  ASSERT_EQ(h1, 100);
  // These must stop the test when they fail, since the loop reads `from_eps` by the length of
  // `from_pdf`.
  ASSERT_EQ(w2, w1);
  ASSERT_EQ(h2, h1);
  int dark = 0, differ = 0;
  for (size_t i = 0; i < from_pdf.size(); ++i) {
    dark += from_eps[i];
    differ += from_eps[i] != from_pdf[i];
  }
  EXPECT_GT(dark, 300);             // the words are there
  // Whole-number division: with 1000 dark pixels at most 99 may differ.
  EXPECT_LT(differ, dark / 10);     // and in the same places: only edge pixels may differ
}

TEST(EpsGhostscript, PdfOfAFileGhostscriptRefusesLeavesNothing) {
  testing::PrivateTemp tmp;
  NoFonts fonts;
  SilentModal modal;
  const PdfMade made = MakeEpsPdf(kPages / "BROKEN.EPS", tmp.root, fonts, modal, DefaultGhostscriptLimits());
  EXPECT_FALSE(made.ok);
  EXPECT_EQ(made.error, "Error: /undefined in nonsense");
  // The folder itself is expected to remain; is_empty throws if it does not exist.
  EXPECT_TRUE(fs::is_empty(tmp.root / "tmp"));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(tmp.root)) left.push_back(e.path().filename().string());
  // Comparing the whole list puts the name of anything left behind into the failure message.
  EXPECT_EQ(left, std::vector<std::string>{"tmp"});
}

// A page whose picture would pass the pixel limit is refused before Ghostscript starts.
TEST(EpsGhostscript, APageTooLargeToDrawIsRefused) {
  NoFonts fonts;
  const GhostscriptOutcome huge = RenderPage(Prepared("INSIDE.EPS", fonts), PsBox{0, 0, 100000, 100000}, 96, Limits(30000));
  EXPECT_FALSE(huge.ok);
  // 100000 x 96 / 72 is 133333.3, counted up to 133334 a side: over 17 thousand million pixels
  // against the 40 million of kMaxPagePixels.
  EXPECT_EQ(huge.error, "the page is too large to draw (133334 x 133334 pixels)");
  EXPECT_EQ(huge.child.end, ChildResult::End::kNotStarted);
}

}  // namespace
}  // namespace tarmek
