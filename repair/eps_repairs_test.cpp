// The repairs over files large enough to be looked through in parts on several threads give what one
// thread gives.

#include "repair/eps_repairs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include <string>

#include "platform/worker_pool.h"

namespace tarmek {
namespace {

// A file of about 20 MB: box, scale and margin lines, then a drawing of `lines` moveto/lineto lines.
std::string Drawing(size_t lines) {
  std::string s = "%!PS-Adobe-2.0 EPSF-2.0\r\n%%BoundingBox: 50 36 558 756\r\n/size 0.5 def\r\n/lmar 100 def\r\n";
  s.reserve(lines * 16);
  for (size_t i = 0; i < lines; ++i) s += std::to_string(100 + (i * 7919) % 20000) + " 36000 " + (i % 8 ? "l" : "m") + "\r\n";
  return s;
}

TEST(LongFontNames, TheScanFromTheEndFindsWhatTheWholeFileGives) {
  // Names of 28 characters, as SCORLAS cuts them; a long body between header and trailer.
  const std::string cut1 = "AdobeGaramondPro-SemiboldIta", cut2 = "TimesNewRomanPS-BoldItalicMT";
  const std::string body(300000, 'x');
  const std::string texts[] = {
      "%!PS\r\n%%DocumentFonts: (atend)\r\n" + body + "\r\n%%Trailer\r\n%%DocumentFonts: Times-Roman\r\n%%+ " + cut1 +
          "\r\n%%+ " + cut2 + "\r\n%%EOF\r\n",
      "%!PS\n%%DocumentFonts: " + cut1 + "\n" + body + "\n%%+ " + cut2 + "\n",
      "%!PS\n%%DocumentFonts: " + cut1 + "\n%%+ " + cut2,  // a last line without an end
      "%%DocumentFonts: " + cut1 + "\n%%+ " + cut2 + "\n",  // on the first line: nothing
      "%!PS\r%%DocumentFonts: " + cut1 + "\r",               // CR only: one line
      "%!PS\n" + body + "\n",
  };
  const std::string file = ::testing::TempDir() + "/long-font-names.eps";
  for (const std::string& text : texts) {
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    LineBuffer lines;
    ASSERT_TRUE(lines.ReadFile(file));
    LongFontNames whole, from_end;
    ScanLongFontNames(lines, whole);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(ScanLongFontNamesInFile(fd, static_cast<off_t>(text.size()), from_end));
    ::close(fd);
    EXPECT_EQ(from_end.names(), whole.names()) << text.substr(0, 60);
  }
  std::remove(file.c_str());
}

TEST(BoundingBoxInParts, SameAsOneThread) {
  const std::string base = Drawing(1'400'000);
  ASSERT_GT(base.size(), 16u << 20);
  WorkerPool pool(6);
  struct Variant {
    const char* name;
    std::string data;
    bool change_lines;  // a deleted line with the smallest x, a replaced one with the next smallest
    BoundingBoxResult result;
    std::string box;
  };
  std::string last_part = base, in_middle = base, bad = base, comma = base;
  last_part.replace(last_part.rfind("\r\n", last_part.size() - 3) + 2, 0, "  -31 5 l \r\n");
  in_middle.replace(in_middle.find("\r\n", in_middle.size() / 2) + 2, 0, "-7 5 m\r\n");
  bad.replace(bad.find("\r\n", bad.size() / 3) + 2, 0, "1.2.3 5 l\r\n");
  comma.replace(comma.find("\r\n", comma.size() / 3) + 2, 0, "-2,5 5 l\r\n");
  const auto kept = BoundingBoxResult::kUnchanged, moved = BoundingBoxResult::kMoved;
  const Variant variants[] = {
      {"no shift", base, false, kept, "%%BoundingBox: 50 36 558 756"},
      {"last part", last_part, false, moved, "%%BoundingBox: 34 36 558 756"},  // -15.5 to -16
      {"middle", in_middle, false, moved, "%%BoundingBox: 46 36 558 756"},     // -3.5 to -4
      {"middle and changed lines", in_middle, true, moved, "%%BoundingBox: 44 36 558 756"},
      {"bad number", bad, false, BoundingBoxResult::kBadNumber, "%%BoundingBox: 50 36 558 756"},
      {"exchanged separators", comma, false, moved, "%%BoundingBox: 48 36 558 756"},  // -1.25, ink from 48.75
      {"changed lines", base, true, moved, "%%BoundingBox: 44 36 558 756"}};
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    LineBuffer one, many;
    one.Assign(v.data);
    many.Assign(v.data);
    if (v.change_lines) {
      for (LineBuffer* b : {&one, &many}) {
        b->Replace(b->Line(5000), "-11 1 l");
        b->Replace(b->Line(9000), "-40 1 l");
        b->Erase(b->Line(9000));  // its -40 would be the smallest, had it not gone
        b->push_back("%%Trailer");
      }
    }
    const BoundingBoxResult r1 = FixBoundingBox(one, '.');
    const BoundingBoxResult r2 = FixBoundingBox(many, '.', nullptr, pool.Parallel());
    EXPECT_EQ(r1, v.result);
    EXPECT_EQ(r2, v.result);
    EXPECT_EQ(one[1], v.box);
    EXPECT_EQ(many[1], v.box);
  }
}

// A drawing line reads the same wherever it falls in the buffer, its end on any byte; blanks around it
// are passed over, and a last line without an end counts.
TEST(BoundingBox, DrawingLinesReadTheSameWhereverTheyFall) {
  std::string drawing;
  for (int i = 0; i < 300; ++i) {
    drawing += std::to_string(1000 + i) + " 5 l\r\n";
    if (i == 100) drawing += "  -31 5 l \r\n";   // blanks around it
    if (i == 150) drawing += "-90 5 lx\r\n";      // not a drawing line
    if (i == 200) drawing += "\t-33 5 m\t\r\n";  // tabs
    if (i == 250) drawing += "-80 5 l\n";          // LF only
  }
  drawing += "-35 5 m";  // the last line, without an end
  for (size_t shift = 0; shift < 130; ++shift) {
    SCOPED_TRACE(shift);
    LineBuffer lines;
    lines.Assign("%!PS-Adobe-2.0 EPSF-2.0\r\n%%BoundingBox: 100 36 558 756\r\n/size 1 def\r\n/lmar 100 def\r\n%" +
                 std::string(shift, 'p') + "\r\n" + drawing);
    ASSERT_EQ(FixBoundingBox(lines, '.'), BoundingBoxResult::kMoved);
    EXPECT_EQ(lines[1], "%%BoundingBox: 20 36 558 756");  // from -80
  }
}

}  // namespace
}  // namespace tarmek
