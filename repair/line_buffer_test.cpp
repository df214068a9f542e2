#include "repair/line_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"

namespace tarmek {
namespace {

std::vector<std::string> Lines(const LineBuffer& b) { return std::vector<std::string>(b.begin(), b.end()); }

TEST(LineBuffer, LinesAreTheFilesLinesAndChangesStayInPlace) {
  // The lines over the buffer are the lines the text rules give.
  for (std::string data : {"", "a", "a\n", "a\r\nb\nc", "\n\n\r\n", "a\rb\n", "x\r", "x\r\n\r", "\n"}) {
    LineBuffer b;
    b.Assign(data);
    EXPECT_EQ(Lines(b), SplitLines(data)) << data;
    EXPECT_EQ(b.size(), SplitLines(data).size()) << data;
  }

  LineBuffer b;
  b.Assign("one\r\ntwo\nthree\r\nfour");
  auto second = std::next(b.begin());
  b.Replace(std::next(second), "THREE, longer");
  b.Erase(b.begin());
  EXPECT_EQ(*second, "two");
  b.Erase(second);
  b.push_back("five\r");       // a text that would not read back as one line is held as given
  b.push_back("six");
  EXPECT_EQ(Lines(b), (std::vector<std::string>{"THREE, longer", "four", "five\r", "six"}));
  EXPECT_EQ(b.size(), 4u);
  EXPECT_EQ(b[1], "four");
  EXPECT_EQ(b, (LineBuffer{"THREE, longer", "four", "five\r", "six"}));
  EXPECT_FALSE(b == (LineBuffer{"THREE, longer", "four", "five", "six"}));

  // A last line without an end keeps its CR when more lines follow it.
  LineBuffer cr;
  cr.Assign("x\r");
  cr.push_back("y");
  EXPECT_EQ(Lines(cr), (std::vector<std::string>{"x\r", "y"}));
}

}  // namespace
}  // namespace tarmek
