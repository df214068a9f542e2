// Our PDFs judged by outside tools: qpdf --check, pdfinfo, pdffonts and poppler's rendering, for a
// single page in each standard and for a book of pages, over testdata/page with a private fontconfig
// configuration and a real Ghostscript.

#include "fonts_output/pdf_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "fonts_output/pdf_book.h"
#include "platform/fontconfig_fonts.h"
#include "testing/font_test_support.h"
#include "testing/test_kit.h"

namespace tarmek {
namespace {

namespace fs = std::filesystem;
// The EPS files here are only read; each test sends what it makes to a temporary folder of its
// own.
const fs::path kPages = fs::path(TARMEK_TESTDATA_DIR) / "page";

// What a tool prints about `pdf`; empty when it fails.
std::string Tool(const std::vector<std::string>& argv, const fs::path& scratch) {
  // Every call with the same scratch folder uses the same tool.txt, so the text is read back
  // before returning, and two calls on one folder must not overlap.
  const fs::path out = scratch / "tool.txt";
  // An empty answer makes the callers fail by themselves: a search in it finds nothing, and
  // ExpectEveryFontEmbedded counts 0 fonts.
  if (testing::RunProgram(argv, out.string()) != 0) return {};
  return testing::ReadText(out);
}

// The lookup goes through sh because `command -v` is built into the shell; its exit code is 0 only
// when the name resolves to something that can be run.
bool HasTool(const std::string& name) { return testing::RunProgram({"sh", "-c", "command -v " + name}) == 0; }


// Page `page` of `pdf` at 72 dpi against `eps`'s `area`: the same dark pixels but for edge pixels.
void ExpectDrawnLikeTheEps(const fs::path& pdf, int page, const fs::path& eps, const PsBox& area,
                           Type1FontCatalogue& fonts, const fs::path& scratch) {
  // Both drawings have to cover the same rectangle at 72 dpi, where one point is one pixel: an
  // `area` of (20, 20) to (220, 120) gives 200 by 100 pixels, and so must the PDF page.
  SilentModal modal;
  const std::string n = std::to_string(page);
  // The PDF drawn by Ghostscript's PDF interpreter as the EPS is drawn by its PostScript one, so that
  // hairlines are drawn by the same rules.
  ASSERT_EQ(testing::RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-r72",
                                 "-dTextAlphaBits=4", "-dFirstPage=" + n, "-dLastPage=" + n,
                                 "-sOutputFile=" + (scratch / "pdf.ppm").string(), pdf.string()}),
            0);
  // The EPS is prepared with the caller's `fonts`, the same catalogue the PDF was made with, so
  // that a difference in the pixels does not come from a different choice of fonts.
  const GhostscriptOutcome drawn = RenderPage(PrepareEps(eps, fonts, modal), area, 72, DefaultGhostscriptLimits());
  // An ASSERT in a helper leaves only the helper: the failure is recorded and the calling test
  // goes on with its next line.
  ASSERT_TRUE(drawn.ok) << drawn.error;
  int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  const std::vector<char> from_pdf = testing::DarkPixels(testing::ReadText(scratch / "pdf.ppm"), w1, h1);
  const std::vector<char> from_eps = testing::DarkPixels(drawn.child.out, w2, h2);
  // The sizes are settled before the pixels, because the loop runs over the length of `from_pdf`
  // and reads `from_eps` at the same index.
  ASSERT_EQ(w1, w2);
  ASSERT_EQ(h1, h2);
  // The EPS is the reference. `dark` is summed from it alone, while `differ` counts a mismatch
  // either way, ink only in the PDF as well as ink only in the EPS.
  int dark = 0, differ = 0;
  for (size_t i = 0; i < from_pdf.size(); ++i) {
    dark += from_eps[i];
    differ += from_eps[i] != from_pdf[i];
  }
  // A nearly blank page would prove little, so a minimum of ink is asked for. The limit below is
  // an integer division: with 301 dark pixels it is 30, and at most 29 may differ.
  EXPECT_GT(dark, 300) << eps;
  EXPECT_LT(differ, dark / 10) << eps << " page " << page;
}

// Every font pdffonts lists is embedded; how many it lists.
int ExpectEveryFontEmbedded(const std::string& listed) {
  std::istringstream lines(listed);
  std::string line;
  int fonts = 0;
  while (std::getline(lines, line)) {
    // The headings of the table lack "Type 1" and are passed over, as are fonts of other kinds.
    // "Type 1C", the compact form, contains the same words and is counted.
    if (line.find("Type 1") == std::string::npos) continue;
    ++fonts;
    EXPECT_NE(line.find(" yes "), std::string::npos) << "not embedded: " << line;
  }
  // Callers have to check the count too: an empty listing has no row that could fail and gives 0.
  return fonts;
}

TEST(PdfDocument, EachStandardPassesTheToolsCarriesItsInformationAndDrawsLikeTheEps) {
  if (!HasTool("qpdf")) GTEST_SKIP() << "qpdf is not installed (scripts/packages.txt lists it)";
  testing::PrivateTemp tmp;
  const testing::MusicFonts music = testing::MakeMusicFonts(tmp.root);
  ASSERT_FALSE(music.config.empty());
  FontconfigFonts fonts(music.config.string());
  SilentModal modal;
  struct Case {
    PdfStandard standard;
    const char* intent;  // the output intent's subtype in the file
  } cases[] = {{PdfStandard::kPlain, nullptr}, {PdfStandard::kPdfA2b, "/GTS_PDFA1\n"}, {PdfStandard::kPdfX3, "/GTS_PDFX\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(PdfStandardTitle(c.standard));
    // The PDF is named after the EPS, so all three standards would write the same name. With
    // folders out0, out1 and out2, none of them meets a PDF of another standard.
    const fs::path out = tmp.MakeFolder("out" + std::to_string(static_cast<int>(c.standard)));
    PdfOptions options;
    options.standard = c.standard;
    options.producer = "Tarmek32 9.9";
    const PdfMade made = MakeEpsPdf(kPages / "SYMBOLS.EPS", out, fonts, modal, DefaultGhostscriptLimits(), options);
    ASSERT_TRUE(made.ok) << made.error;
    EXPECT_EQ(testing::RunProgram({"qpdf", "--check", made.pdf.string()}), 0);
    // With -box, pdfinfo also prints the page boxes, which the TrimBox check further down reads
    // from this same text.
    const std::string info = Tool({"pdfinfo", "-box", made.pdf.string()}, tmp.root);
    EXPECT_NE(info.find("Title:           SYMBOLS.PAG\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Creator:         SCORE 4.01 SCORLAS\n"), std::string::npos) << info;
    // The text sought stops before Ghostscript's version number, so the check holds whichever
    // version is installed.
    EXPECT_NE(info.find("Producer:        Tarmek32 9.9 with GPL Ghostscript"), std::string::npos) << info;
    EXPECT_NE(info.find("CreationDate:"), std::string::npos) << info;
    // The size is that of the EPS's box: 220 - 20 = 200 wide and 120 - 20 = 100 high.
    EXPECT_NE(info.find("Page size:       200 x 100 pts"), std::string::npos) << info;
    // XMP came with PDF 1.4; PDF/X-3 is PDF 1.3, where the Info dictionary is all.
    const std::string xmp = Tool({"pdfinfo", "-meta", made.pdf.string()}, tmp.root);
    if (c.standard != PdfStandard::kPdfX3) {
      EXPECT_NE(xmp.find(">SYMBOLS.PAG</rdf:li>"), std::string::npos) << xmp;
      EXPECT_NE(xmp.find("<xmp:CreatorTool>SCORE 4.01 SCORLAS</xmp:CreatorTool>"), std::string::npos) << xmp;
      EXPECT_NE(xmp.find("pdf:Producer='Tarmek32 9.9 with GPL Ghostscript"), std::string::npos) << xmp;
    }
    // Exactly one font is expected: 0 would mean that pdffonts failed or listed no Type 1 font,
    // and 2 that a second one got in.
    EXPECT_EQ(ExpectEveryFontEmbedded(Tool({"pdffonts", made.pdf.string()}, tmp.root)), 1);
    // The output intent, its profile and the PDF/X version are looked for in the file's own bytes.
    // That works only for entries that stand there uncompressed.
    const std::string raw = testing::ReadText(made.pdf);
    EXPECT_EQ(raw.find("TarmekPadding"), std::string::npos);
    if (c.intent) {
      // `intent` brings its own slash and ends in a line break, so for PDF/A the bytes sought are
      // /S/GTS_PDFA1 and the end of the line. A longer name with the same beginning does not
      // match, nor would the same entry laid out in another way.
      EXPECT_NE(raw.find(std::string("/S") + c.intent), std::string::npos);
      EXPECT_NE(raw.find("/DestOutputProfile"), std::string::npos);
      // The box starts at 0 although the EPS's own starts at 20: the page is moved to the origin,
      // and the TrimBox has to follow it.
      EXPECT_NE(info.find("TrimBox:             0.00     0.00   200.00   100.00"), std::string::npos) << info;
    }
    if (c.standard == PdfStandard::kPdfA2b) {
      EXPECT_NE(xmp.find("pdfaid:part='2'"), std::string::npos) << xmp;
      EXPECT_NE(xmp.find("pdfaid:conformance='B'"), std::string::npos) << xmp;
    }
    if (c.standard == PdfStandard::kPdfX3) EXPECT_NE(raw.find("PDF/X-3:2002"), std::string::npos);
    // `area` is in the EPS's coordinates and the PDF page starts at (0, 0), so the pictures agree
    // only if the job moved the drawing by 20 points left and down.
    ExpectDrawnLikeTheEps(made.pdf, 1, kPages / "SYMBOLS.EPS", PsBox{20, 20, 220, 120}, fonts, tmp.root);
  }
}

// SCORE 4 writes "%%Creator: SCORE (tm) Ver. 4.00": a PDF/A is made of such a page all the same, its
// texts in the characters Ghostscript's PDF/A output can carry; the other PDFs keep them as they are.
TEST(PdfDocument, PdfAIsMadeOfTextsWithParenthesesBackslashesAndAccents) {
  testing::PrivateTemp tmp;
  const testing::MusicFonts music = testing::MakeMusicFonts(tmp.root);
  ASSERT_FALSE(music.config.empty());
  FontconfigFonts fonts(music.config.string());
  SilentModal modal;
  std::string text = testing::ReadText(kPages / "SYMBOLS.EPS");
  // The lengths 29 and 21 are those of the two header lines as the test file spells them, with
  // both spaces after "%%Title:". If a line is not found, `replace` is given npos and throws, so
  // the test cannot go on with the old text.
  text.replace(text.find("%%Creator: SCORE 4.01 SCORLAS"), 29, "%%Creator: SCORE (tm) Ver. 4.00, C:\\SCORE");
  text.replace(text.find("%%Title:  SYMBOLS.PAG"), 21, "%%Title: Pr\xc3\xa9lude (No. 1)");
  const fs::path eps = tmp.root / "PRELUDE.EPS";
  testing::WriteText(eps, text);
  // In the PDF/A, round brackets are expected as square ones, the backslash as a slash and the
  // accented letter as one question mark, though it takes two bytes in UTF-8. So C:\SCORE becomes
  // C:/SCORE. The other two standards must give back the header's text unchanged.
  struct Case {
    PdfStandard standard;
    const char* title;
    const char* creator;
  } cases[] = {{PdfStandard::kPdfA2b, "Pr?lude [No. 1]", "SCORE [tm] Ver. 4.00, C:/SCORE"},
               {PdfStandard::kPlain, "Pr\xc3\xa9lude (No. 1)", "SCORE (tm) Ver. 4.00, C:\\SCORE"},
               {PdfStandard::kPdfX3, "Pr\xc3\xa9lude (No. 1)", "SCORE (tm) Ver. 4.00, C:\\SCORE"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(PdfStandardTitle(c.standard));
    const fs::path out = tmp.MakeFolder("out" + std::to_string(static_cast<int>(c.standard)));
    PdfOptions options;
    options.standard = c.standard;
    const PdfMade made = MakeEpsPdf(eps, out, fonts, modal, DefaultGhostscriptLimits(), options);
    ASSERT_TRUE(made.ok) << made.error;
    const std::string info = Tool({"pdfinfo", made.pdf.string()}, tmp.root);
    // The line break at the end makes the comparison cover the whole value; without it a longer
    // title with the same beginning would pass.
    EXPECT_NE(info.find(std::string("Title:           ") + c.title + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find(std::string("Creator:         ") + c.creator + "\n"), std::string::npos) << info;
  }
}

TEST(PdfDocument, AFontNotInstalledGivesNoPdfUnlessSubstitutesAreAllowed) {
  testing::PrivateTemp tmp;
  const testing::MusicFonts music = testing::MakeMusicFonts(tmp.root);
  ASSERT_FALSE(music.config.empty());
  FontconfigFonts fonts(music.config.string());
  SilentModal modal;
  // Default options do not allow substitutes, so one missing font is enough to refuse the file.
  const PdfMade refused = MakeEpsPdf(kPages / "FONTS.EPS", tmp.root, fonts, modal, DefaultGhostscriptLimits());
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.fonts_refused);
  EXPECT_EQ(refused.error, "the font MusicText Roman is not installed");
  EXPECT_FALSE(fs::exists(tmp.root / "FONTS.pdf"));
  PdfOptions allow;
  // The second attempt can use the same folder because the first left no FONTS.pdf there.
  allow.allow_substitutes = true;
  const PdfMade made = MakeEpsPdf(kPages / "FONTS.EPS", tmp.root, fonts, modal, DefaultGhostscriptLimits(), allow);
  EXPECT_TRUE(made.ok) << made.error;
  // The missing font is reported even though the PDF was made, so a caller can still warn about
  // the substitute.
  EXPECT_EQ(made.missing_fonts, std::vector<std::string>{"MusicText Roman"});
  // Commas separate all names but the last two, which are joined by "and".
  EXPECT_EQ(FontsNotInstalledText({"A", "B", "C"}), "the fonts A, B and C are not installed");
}

TEST(PdfDocument, TheMeasureInTheSameRunSeesInkBeyondTheBox) {
  testing::PrivateTemp tmp;
  // A configuration without any font folder is enough here: all three pages have to be made with
  // substitutes not allowed.
  FontconfigFonts fonts(testing::WriteFontconfig(tmp.root / "fc", {}).string());
  SilentModal modal;
  // FAR.EPS draws 4900 points past its right edge. The page it is measured on needs at least that
  // much room beyond the box, or the ink would be reported as ending too early.
  struct Case {
    const char* file;
    double left, right;  // how far the ink reaches out of the box
  } cases[] = {{"INSIDE.EPS", 0, 0}, {"CUT.EPS", 4.0, 0}, {"FAR.EPS", 0, 4900}};
  for (const Case& c : cases) {
    const PdfMade made = MakeEpsPdf(kPages / c.file, tmp.root, fonts, modal, DefaultGhostscriptLimits());
    // `made.ink` is empty for a page that draws nothing, so it is checked before it is
    // dereferenced. The declared box needs no check of its own, because a file without one gives
    // no PDF.
    ASSERT_TRUE(made.ok && made.measured && made.ink) << c.file << ": " << made.error;
    const Overreach r = CompareBoxes(*made.declared, *made.ink);
    // The ink is a measured value, so a tenth of a point of difference is accepted.
    EXPECT_NEAR(r.left, c.left, 0.1) << c.file;
    EXPECT_NEAR(r.right, c.right, 0.1) << c.file;
  }
}

TEST(PdfDocument, TextStringsAndTitles) {
  // The form depends on the bytes. A lone FC is not valid UTF-8 and is read as Latin-1, so it
  // gives the same 00FC as the pair C3 BC. The four bytes F0 9D 84 9E are U+1D11E; less 10000 that
  // is D11E, whose upper ten bits 34 give D834 and whose lower ten bits 11E give DD1E.
  struct Case {
    std::string text, pdf;
  } strings[] = {
      {"SONATA.PAG", "(SONATA.PAG)"},
      {"a (b) \\c", "(a \\(b\\) \\\\c)"},
      {"f\xc3\xbcr", "<FEFF006600FC0072>"},          // UTF-8
      {"f\xfcr", "<FEFF006600FC0072>"},              // Latin-1
      {"\xf0\x9d\x84\x9e", "<FEFFD834DD1E>"},        // beyond the first plane: a surrogate pair
  };
  for (const Case& c : strings) EXPECT_EQ(PdfTextString(c.text), c.pdf) << c.text;

  // The trailing blanks of a title go, a blank title counts as none, and a title after
  // %%EndComments is not read. In the last two cases the file's name stands in; a missing creator
  // just stays empty.
  struct Title {
    std::string header, title, creator;
  } titles[] = {
      {"%%Creator: SCORE 4.01\n%%Title: P1.MUS  \n%%EndComments\n", "P1.MUS", "SCORE 4.01"},
      {"%%Title:   \n%%EndComments\n", "page.eps", ""},
      {"%%EndComments\n%%Title: late\n", "page.eps", ""},
  };
  for (const Title& t : titles) {
    // Only `text` is filled in, and the path passed below need not exist: its last part is all
    // that the expected titles use.
    PreparedEps eps;
    eps.text = "%!PS-Adobe-2.0 EPSF-2.0\n" + t.header + "0 0 moveto\n";
    const PdfInfo info = PdfInfoOf(eps, "/eps/page.eps");
    EXPECT_EQ(info.title, t.title) << t.header;
    EXPECT_EQ(info.creator, t.creator) << t.header;
  }
}

TEST(PdfBook, PagesInOrderWithBookmarksOnTheirBoxesOrOnePaper) {
  if (!HasTool("qpdf")) GTEST_SKIP() << "qpdf is not installed (scripts/packages.txt lists it)";
  testing::PrivateTemp tmp;
  const testing::MusicFonts music = testing::MakeMusicFonts(tmp.root);
  ASSERT_FALSE(music.config.empty());
  FontconfigFonts fonts(music.config.string());
  SilentModal modal;
  // CUT.EPS asks for a ledger page: the book keeps its own page size.
  const std::vector<fs::path> files = {kPages / "SYMBOLS.EPS", kPages / "CUT.EPS", kPages / "INSIDE.EPS"};
  PdfOptions options;
  options.standard = PdfStandard::kPdfA2b;
  options.producer = "Tarmek32 9.9";

  // A default BookPaper gives each page the size of its own box, so the pages of one book may
  // differ: 200 x 100 for the first, 180 x 100 for the second.
  const BookMade boxes = MakePdfBook(files, tmp.root / "boxes.pdf", BookPaper{}, fonts, modal,
                                     DefaultGhostscriptLimits(), options);
  ASSERT_TRUE(boxes.ok) << (boxes.errors.empty() ? "" : boxes.errors.front());
  const std::string sizes = Tool({"pdfinfo", "-f", "1", "-l", "3", (tmp.root / "boxes.pdf").string()}, tmp.root);
  EXPECT_NE(sizes.find("Pages:           3\n"), std::string::npos) << sizes;
  EXPECT_NE(sizes.find("Page    1 size:  200 x 100 pts"), std::string::npos) << sizes;
  EXPECT_NE(sizes.find("Page    2 size:  180 x 100 pts"), std::string::npos) << sizes;
  // The book's title is the name of the output file without its extension, not the title of a
  // page; the creator still comes from the EPS files.
  EXPECT_NE(sizes.find("Title:           boxes\n"), std::string::npos) << sizes;
  EXPECT_NE(sizes.find("Creator:         SCORE 4.01 SCORLAS\n"), std::string::npos) << sizes;
  EXPECT_NE(sizes.find("Producer:        Tarmek32 9.9 with"), std::string::npos) << sizes;

  const BookMade paper = MakePdfBook(files, tmp.root / "letter.pdf", *BookPaperNamed("letter"), fonts, modal,
                                     DefaultGhostscriptLimits(), options);
  ASSERT_TRUE(paper.ok) << (paper.errors.empty() ? "" : paper.errors.front());
  const fs::path letter = tmp.root / "letter.pdf";
  EXPECT_EQ(testing::RunProgram({"qpdf", "--check", letter.string()}), 0);
  // The bookmarks are read from qpdf's JSON, where their order in the text shows their order in
  // the book. Each one carries the page's %%Title, such as SYMBOLS.PAG, rather than the name of
  // its EPS file.
  const std::string outline = Tool({"qpdf", "--json", "--json-key=outlines", letter.string()}, tmp.root);
  const size_t first = outline.find("\"title\": \"SYMBOLS.PAG\"");
  const size_t second = outline.find("\"title\": \"CUT.PAG\"");
  const size_t third = outline.find("\"title\": \"INSIDE.PAG\"");
  // Presence is checked apart from order because npos is the largest size_t: a missing third
  // bookmark would still compare as coming after the second.
  EXPECT_TRUE(first != std::string::npos && second != std::string::npos && third != std::string::npos) << outline;
  EXPECT_TRUE(first < second && second < third) << outline;
  const std::string letter_sizes = Tool({"pdfinfo", "-f", "1", "-l", "3", letter.string()}, tmp.root);
  for (const char* p : {"Page    1 size:  612 x 792 pts", "Page    2 size:  612 x 792 pts", "Page    3 size:  612 x 792 pts"})
    EXPECT_NE(letter_sizes.find(p), std::string::npos) << letter_sizes;
  // One font, embedded once for the whole book.
  EXPECT_EQ(ExpectEveryFontEmbedded(Tool({"pdffonts", letter.string()}, tmp.root)), 1);
  // Each EPS at its own coordinates on the paper.
  for (int page = 1; page <= 3; ++page)
    ExpectDrawnLikeTheEps(letter, page, files[page - 1], PsBox{0, 0, 612, 792}, fonts, tmp.root);
}

// The demo job (tools/demo/demo-job, as `make demo` lays it out) converted by the command line, with
// its one software font installed (a URW font renamed), as a PDF/A-2b and a PDF/X-3 book: each passes
// qpdf --check, embeds every font, carries Title and Creator, and draws its pages like the EPS files.
TEST(PdfBook, TheDemoJobAsPdfAAndPdfXBooks) {
  if (!HasTool("qpdf")) GTEST_SKIP() << "qpdf is not installed (scripts/packages.txt lists it)";
  testing::PrivateTemp tmp;
  const fs::path demo = tmp.MakeFolder("demo");
  const fs::path list = tmp.root / "job.txt";
  // demo-job fills the folder with both the job and the simulated SCORLAS that the conversion
  // below runs, so it has to come first.
  ASSERT_EQ(testing::RunProgram({TARMEK_BINARY_DIR "/tools/demo/demo-job", TARMEK_SCORLAS_SIM, demo.string()},
                                list.string()),
            0);
  // A child process takes its environment when it starts, so the variable is set before the
  // command line is run, and it stays set until the test ends.
  const testing::ScopedEnv quick("SCORLAS_SIM_DELAY_MS", "0");
  // The font dialog's answer: full names for the two names SCORLAS cut.
  ASSERT_EQ(testing::RunProgram({TARMEK_BINARY_DIR "/cli/tarmek32-cli", "convert", "--scorlas",
                                 (demo / "scorlas" / "SCORLAS.EXE").string(), "--substitute",
                                 "AdobeGaramondPro-SemiboldIta=AdobeGaramondPro-SemiboldItalic", "--substitute",
                                 "MinionPro-SemiboldItalicCapt=MinionPro-SemiboldItalicCaption", "--out",
                                 (demo / "eps").string(), (demo / "job").string()}),
            0);
  std::vector<fs::path> pages;
  for (const auto& e : fs::directory_iterator(demo / "eps")) pages.push_back(e.path());
  // A directory iterator gives its entries in no particular order. Sorting by path fixes the page
  // order, on which the comparison of page n with pages[n - 1] relies.
  std::sort(pages.begin(), pages.end());
  // The count is asserted because page 12 is looked up below as pages[11].
  ASSERT_EQ(pages.size(), 12u);
  // The fonts the pages name, installed.
  const fs::path fonts_folder = tmp.MakeFolder("fonts");
  // The second name of each pair is what the pages ask for. Two of them are the full names given
  // to --substitute above, so both places have to be changed together.
  for (const auto& [urw, name] : std::vector<std::pair<std::string, std::string>>{
           {"NimbusRoman-BoldItalic", "TimesNewRomanPS-BoldItalicMT"},
           {"NimbusRoman-Italic", "AdobeGaramondPro-SemiboldItalic"},
           {"NimbusSans-Italic", "MinionPro-SemiboldItalicCaption"}})
    ASSERT_TRUE(testing::MakeRenamedPfb(testing::kUrwPfbFolder / (urw + ".pfb"), name, fonts_folder / (urw + ".pfb")));
  FontconfigFonts fonts(testing::WriteFontconfig(tmp.root / "fontconfig", {fonts_folder}).string());
  SilentModal modal;
  for (PdfStandard standard : {PdfStandard::kPdfA2b, PdfStandard::kPdfX3}) {
    SCOPED_TRACE(PdfStandardTitle(standard));
    PdfOptions options;
    options.standard = standard;
    options.producer = "Tarmek32 9.9";
    // The two books have different names so that the second does not meet the first, and the name
    // shows up again as the Title: suite-a or suite-x.
    const fs::path book = tmp.root / (standard == PdfStandard::kPdfA2b ? "suite-a.pdf" : "suite-x.pdf");
    const BookMade made = MakePdfBook(pages, book, *BookPaperNamed("letter"), fonts, modal, DefaultGhostscriptLimits(),
                                      options);
    ASSERT_TRUE(made.ok) << (made.errors.empty() ? "" : made.errors.front());
    // Substitutes are not allowed here, and this also shows that each renamed font was found under
    // its new name.
    for (const BookPage& page : made.pages) EXPECT_TRUE(page.missing_fonts.empty()) << page.file;
    EXPECT_EQ(testing::RunProgram({"qpdf", "--check", book.string()}), 0);
    EXPECT_GE(ExpectEveryFontEmbedded(Tool({"pdffonts", book.string()}, tmp.root)), 1);
    const std::string info = Tool({"pdfinfo", book.string()}, tmp.root);
    EXPECT_NE(info.find("Title:           " + book.stem().string() + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Creator:         SCORE"), std::string::npos) << info;
    EXPECT_NE(info.find("Pages:           12\n"), std::string::npos) << info;
    // The first page, one from the middle and the last are drawn, which would show pages that were
    // lost, doubled or out of order around them.
    for (int page : {1, 7, 12})
      ExpectDrawnLikeTheEps(book, page, pages[page - 1], PsBox{0, 0, 612, 792}, fonts, tmp.root);
  }
}

TEST(PdfBook, AMissingFontOrABrokenPageGivesNoBookAndNamesTheFile) {
  testing::PrivateTemp tmp;
  const testing::MusicFonts music = testing::MakeMusicFonts(tmp.root);
  ASSERT_FALSE(music.config.empty());
  FontconfigFonts fonts(music.config.string());
  SilentModal modal;
  const fs::path pdf = tmp.root / "book.pdf";
  // The good page comes first in each case, so the failure turns up only at the second file, and
  // the error has to name that file and not the book or its first page.
  struct Case {
    std::vector<std::string> files;
    std::string error;
  } cases[] = {
      {{"INSIDE.EPS", "FONTS.EPS"}, (kPages / "FONTS.EPS").string() + ": the font MusicText Roman is not installed"},
      {{"INSIDE.EPS", "BROKEN.EPS"}, (kPages / "BROKEN.EPS").string() + ": Error: /undefined in nonsense"},
      {{"INSIDE.EPS", "NOBOX.EPS"},
       (kPages / "NOBOX.EPS").string() + ": the file declares no bounding box to size the page by"},
      {{"INSIDE.EPS", "NOT-THERE.EPS"}, (kPages / "NOT-THERE.EPS").string() + ": cannot be read: "},
  };
  for (const Case& c : cases) {
    std::vector<fs::path> files;
    for (const std::string& f : c.files) files.push_back(kPages / f);
    // All cases can use the same output path, since none of them may leave a book there.
    const BookMade made = MakePdfBook(files, pdf, BookPaper{}, fonts, modal, DefaultGhostscriptLimits(), PdfOptions{});
    EXPECT_FALSE(made.ok) << c.error;
    ASSERT_EQ(made.errors.size(), 1u) << c.error;
    // Only the beginning is compared, because some messages go on with text that the test does not
    // fix, such as the reason why a file cannot be read.
    EXPECT_EQ(made.errors[0].substr(0, c.error.size()), c.error);
    EXPECT_FALSE(fs::exists(pdf));
    // A failed book must not leave working files either. `rfind` with position 0 looks only at the
    // start of the name, so it gives 0 exactly for names that begin with ".tarmek32-".
    for (const auto& e : fs::directory_iterator(tmp.root))
      EXPECT_NE(e.path().filename().string().rfind(".tarmek32-", 0), 0u) << "left behind: " << e.path();
  }
}

// Every page adds its marker to Ghostscript's messages: a long book is not taken for a file that prints
// without end.
TEST(PdfBook, ALongBookIsMadeWhole) {
  testing::PrivateTemp tmp;
  FontconfigFonts fonts(testing::WriteFontconfig(tmp.root / "fc", {}).string());
  SilentModal modal;
  // The same file 800 times is 800 pages: repeated files are kept, not merged.
  const std::vector<fs::path> files(800, kPages / "INSIDE.EPS");
  const fs::path book = tmp.root / "long.pdf";
  const BookMade made = MakePdfBook(files, book, BookPaper{}, fonts, modal, DefaultGhostscriptLimits(), PdfOptions{});
  ASSERT_TRUE(made.ok) << (made.errors.empty() ? "" : made.errors.front());
  EXPECT_NE(Tool({"pdfinfo", book.string()}, tmp.root).find("Pages:           800\n"), std::string::npos);
}

TEST(PdfBook, PaperNames) {
  // The letter case of a name does not matter, and a size of one's own is width x height in
  // points, fractions allowed. Zero, a negative number, a missing height, a side of 20000 and an
  // unknown name all give nothing.
  struct Case {
    const char* name;
    std::optional<BookPaper> paper;
  } cases[] = {{"box", BookPaper{}},     {"Letter", BookPaper{false, 612, 792}}, {"a4", BookPaper{false, 595, 842}},
               {"500x700.5", BookPaper{false, 500, 700.5}}, {"b5", std::nullopt}, {"0x10", std::nullopt},
               {"20000x10", std::nullopt}, {"10x", std::nullopt}, {"-5x10", std::nullopt}};
  for (const Case& c : cases) {
    const std::optional<BookPaper> got = BookPaperNamed(c.name);
    // Both sides must agree on whether there is a paper before either is dereferenced; after this
    // line, `got` holding a value means that `c.paper` does too.
    ASSERT_EQ(got.has_value(), c.paper.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(got->box, c.paper->box) << c.name;
      EXPECT_EQ(got->width, c.paper->width) << c.name;
      EXPECT_EQ(got->height, c.paper->height) << c.name;
    }
  }
}

}  // namespace
}  // namespace tarmek
