// The standard font catalogue and the DocumentFonts scan.

#include "fonts_output/standard_fonts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/test_kit.h"
#include "platform/files.h"
#include "platform/text.h"

namespace tarmek {
namespace {

using testing::PrivateTemp;
using testing::WriteText;
using Names = std::vector<std::string>;

// Fixed positions pin the catalogue's order, and the loop asks IsStandardFont about each entry
// itself. The last checks pin the comparison: letter case is ignored, but the name must be equal
// as a whole, so neither "Times" nor "Times-Roman " with a blank at its end counts. Trimming is
// the scan's work, done in NameAfter before a name gets here.
TEST(StandardFonts, AllThirtyFiveInOrder) {
  const auto& fonts = kStandardFonts;
  ASSERT_EQ(fonts.size(), 35u);
  EXPECT_EQ(fonts[0], "Times-Roman");
  EXPECT_EQ(fonts[8], "Helvetica-Narrow");
  EXPECT_EQ(fonts[18], "AvantGarde-Demi");
  EXPECT_EQ(fonts[24], "NewCenturySchlbk-Roman");
  EXPECT_EQ(fonts[28], "ZapfChancery-MediumItalic");
  EXPECT_EQ(fonts[29], "Courier");
  EXPECT_EQ(fonts[34], "ZapfDingbats");
  for (std::string_view f : fonts) EXPECT_TRUE(IsStandardFont(f)) << f;
  EXPECT_TRUE(IsStandardFont("tImEs-rOmAn"));
  EXPECT_FALSE(IsStandardFont("Times"));
  EXPECT_FALSE(IsStandardFont("Times-Roman "));
}

// One row of the rules table: `text` becomes the whole file, and `names` is what the scan must
// give, in that order. An empty `names` also means that the scan must answer false.
struct ScanCase {
  const char* what;
  const char* text;
  Names names;
};

// Each row goes through FindSoftwareFonts, so through the open, the size and the scan from the
// end. Names are sorted as the file writes them and the hyphens become blanks afterwards:
// "-Mus-B-" sorts before "Mus-A" because of its leading hyphen and then turns into "Mus B", so
// that row expects "Mus B" first.
TEST(FindSoftwareFonts, Rules) {
  const ScanCase cases[] = {
      {"atend in the header, the names in the trailer",
       "%!PS-Adobe-2.0 EPSF-2.0\n%%DocumentFonts: (atend)\n%%EndComments\nbody\n%%Trailer\n"
       "%%DocumentFonts: Times-Roman\n%%+ MusicSymbols-Bold\n%%EOF\n",
       {"MusicSymbols Bold"}},
      {"only the (atend) comment", "%!PS\n%%DocumentFonts: (atend)\n%%EndComments\n", {"(atend)"}},
      {"standard names in any case are left out",
       "%!PS\n%%DocumentFonts: TIMES-roman\n%%+ AvantGarde-Demi\n%%+ avantgarde-demioblique\n%%+ Mus-A\n",
       {"Mus A"}},
      {"the same font twice and in two cases gives one name, sorted",
       "%!PS\n%%DocumentFonts: Zeta-Font\n%%+ alpha-one\n%%+ ZETA-FONT\n%%+ Alpha-One\n",
       {"alpha one", "Zeta Font"}},
      {"continuations before the last DocumentFonts line are not read; later ones are, with lines between",
       "%!PS\n%%DocumentFonts: First-One\n%%+ Early-Font\n%%DocumentFonts: Last-One\nx\ny\n%%+ Late-Font\n",
       {"Last One", "Late Font"}},
      {"the comment on the first line gives nothing", "%%DocumentFonts: Mus-A\n%%+ Mus-B\n", {}},
      {"no comment gives nothing", "%!PS\n%%+ Mus-B\n", {}},
      {"nothing after the colon: no name from that line, continuations still read",
       "%!PS\n%%DocumentFonts:   \n%%+ Mus-B\n", {"Mus B"}},
      {"two fonts on one line are one name", "%!PS\n%%DocumentFonts: Mus-A Mus-B\n", {"Mus A Mus B"}},
      {"\"DocumentFonts:\" anywhere in the line; the text from its first colon",
       "%!PS\nx %%DocumentFonts: Mus-A\n", {"Mus A"}},
      {"a continuation anywhere in the line is read from its third character",
       "%!PS\n%%DocumentFonts: Mus-A\nab+ Mus-C %%+\n", {"Mus A", "Mus C %%+"}},
      {"CR LF line ends, blanks and tabs trimmed, \"-\" at the ends trimmed after the change (the order is "
       "the names' before it)",
       "%!PS\r\n%%DocumentFonts:\t Mus-A \r\n%%+ -Mus-B-\r\n", {"Mus B", "Mus A"}},
      {"a continuation of one character gives nothing", "%!PS\n%%DocumentFonts: Mus-A\n%%+\n%%+ \n", {"Mus A"}},
  };
  PrivateTemp tmp;
  for (const ScanCase& c : cases) {
    const auto file = tmp.root / "scan.eps";
    WriteText(file, c.text);
    // Not empty at the start, so a scan that only appended would show up, above all in the rows
    // that expect nothing.
    Names names = {"left over"};
    const bool found = FindSoftwareFonts(file, names);
    EXPECT_EQ(names, c.names) << c.what;
    EXPECT_EQ(found, !c.names.empty()) << c.what;
  }
}

// The scan over split lines is the reference, so no expected names are written here. Blocks of 1
// and 5 bytes are shorter than "DocumentFonts:", so the marker can only be found across block
// borders. The body of 200000 bytes is longer than three blocks of 65536 (196608), so the large
// block size crosses borders too.
TEST(FindSoftwareFonts, TheScanFromTheEndNamesWhatTheWholeFileNames) {
  // Each text read from its end in blocks of 1, 5 and 64 KB bytes, against the scan of all its lines.
  const std::string body(200000, 'x');
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"the last DocumentFonts line with continuations",
       "%!PS\n%%DocumentFonts: (atend)\nbody\n%%Trailer\n%%DocumentFonts: Mus-A\n%%+ Mus-B\n%%+ Times-Roman\n%%EOF\n"},
      {"DocumentFonts in the body and the trailer, a long body between",
       "%!PS\n%%DocumentFonts: Mus-Header\n%%+ Mus-Early\n" + body + "\n%%DocumentFonts: Mus-A\nx\n%%+ Mus-B\n"},
      {"DocumentFonts only in the header, continuations after a long body",
       "%!PS\n%%DocumentFonts: Mus-A\n" + body + "\n%%+ Mus-B\n"},
      {"none", "%!PS\n%%+ Mus-B\n" + body + "\n"},
      {"on the first line only", "%%DocumentFonts: Mus-A\n%%+ Mus-B\n"},
      {"CR only line ends: one line", "%!PS\r%%DocumentFonts: Mus-A\r%%+ Mus-B\r"},
      {"LF only line ends", "%!PS\n%%DocumentFonts: Mus-A\n%%+ Mus-B\n"},
      {"CR LF line ends", "%!PS\r\n%%DocumentFonts: Mus-A\r\n%%+ Mus-B\r\n"},
      {"a last line without an end", "%!PS\n%%DocumentFonts: Mus-A\n%%+ Mus-B"},
      {"the comment on the last line without an end", "%!PS\nx\n%%DocumentFonts: Mus-A"},
      {"empty", ""},
  };
  PrivateTemp tmp;
  const auto file = tmp.root / "scan.eps";
  for (const auto& c : cases) {
    WriteText(file, c.text);
    Names whole;
    const bool found = FindSoftwareFontsInLines(SplitLines(c.text), whole);
    for (size_t block : {size_t(1), size_t(5), kFontScanBlock}) {
      // A new descriptor for each block size, so no read position carries over from the scan
      // before.
      const Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
      Names names = {"left over"};
      EXPECT_EQ(FindSoftwareFontsInFile(fd.get(), static_cast<off_t>(c.text.size()), file, names, block), found)
          << c.what << ", blocks of " << block;
      EXPECT_EQ(names, whole) << c.what << ", blocks of " << block;
    }
  }
}

// FindSoftwareFonts empties the list before it opens the file, so the first call already drops
// "left over", and a caller that catches FontScanError is not left with old names.
TEST(FindSoftwareFonts, AFileThatCannotBeReadIsAnErrorForTheCaller) {
  PrivateTemp tmp;
  Names names = {"left over"};
  EXPECT_THROW(FindSoftwareFonts(tmp.root / "missing.eps", names), FontScanError);
  // A directory exists but is not a regular file.
  EXPECT_THROW(FindSoftwareFonts(tmp.root, names), FontScanError);
  // A FIFO is refused before it is read (reading would wait for a writer).
  ASSERT_EQ(::mkfifo((tmp.root / "fifo").c_str(), 0600), 0);
  EXPECT_THROW(FindSoftwareFonts(tmp.root / "fifo", names), FontScanError);
  EXPECT_TRUE(names.empty());
}

}  // namespace
}  // namespace tarmek
