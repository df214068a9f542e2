#include "repair/line_buffer.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/worker_pool.h"

namespace tarmek {
namespace {

std::vector<std::string> Lines(const LineBuffer& b) { return std::vector<std::string>(b.begin(), b.end()); }

// How many lines a walk over the buffer meets, as the repairs walk it.
size_t LineCount(const LineBuffer& b) {
  size_t n = 0;
  for (auto it = b.begin(); it != b.end(); ++it) ++n;
  return n;
}

TEST(LineBuffer, LinesAreTheFilesLinesAndChangesStayInPlace) {
  // The lines over the buffer are the lines the text rules give.
  for (std::string data : {"", "a", "a\n", "a\r\nb\nc", "\n\n\r\n", "a\rb\n", "x\r", "x\r\n\r", "\n"}) {
    LineBuffer b;
    b.Assign(data);
    EXPECT_EQ(Lines(b), SplitLines(data)) << data;
    EXPECT_EQ(LineCount(b), SplitLines(data).size()) << data;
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
  EXPECT_EQ(LineCount(b), 4u);
  EXPECT_EQ(b[1], "four");
  EXPECT_EQ(b, (LineBuffer{"THREE, longer", "four", "five\r", "six"}));
  EXPECT_FALSE(b == (LineBuffer{"THREE, longer", "four", "five", "six"}));

  // A last line without an end keeps its CR when more lines follow it.
  LineBuffer cr;
  cr.Assign("x\r");
  cr.push_back("y");
  EXPECT_EQ(Lines(cr), (std::vector<std::string>{"x\r", "y"}));
}

// What the buffer writes, as a plain file read back.
std::string Written(const LineBuffer& b) {
  char name[] = "/tmp/line_buffer_test_XXXXXX";
  const int fd = ::mkstemp(name);
  EXPECT_TRUE(b.WriteTo(fd));
  std::string out;
  char buf[65536];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t r; (r = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(r));
  ::close(fd);
  ::unlink(name);
  return out;
}

// Every line followed by CR LF, line by line.
std::string LineByLine(const LineBuffer& b) {
  std::string out;
  for (std::string_view line : b) out.append(line).append("\r\n");
  return out;
}

// The searches and the writing through the bytes give what going line by line gives, changes included.
TEST(LineBuffer, SearchesAndWritingAgreeWithTheLines) {
  const std::vector<std::string> texts = {
      "", "a", "ab\r\n", "x ab\r\nab\ny\r\n\r\nab", "ab\r\r\nab\rab\r", "\n\nab\n", "cd\r\nab cd\r\ncd"};
  for (const std::string& text : texts) {
    for (int change = 0; change < 4; ++change) {
      SCOPED_TRACE(text + " / change " + std::to_string(change));
      LineBuffer b;
      b.Assign(text);
      if (change >= 1 && !b.empty()) b.Erase(b.begin());
      if (change >= 2 && !b.empty()) b.Replace(b.begin(), "now ab");
      if (change == 3 && LineCount(b) > 1) b.Replace(std::next(b.begin()), "no");
      const std::vector<std::string> lines(b.begin(), b.end());
      for (std::string_view needle : {"ab", "cd", "b\r", "zz", "ab cd"}) {
        size_t first = lines.size(), last = lines.size();
        for (size_t i = 0; i < lines.size(); ++i)
          if (lines[i].find(needle) != std::string::npos) {
            if (first == lines.size()) first = i;
            last = i;
          }
        auto at = [&](size_t i) { return i == lines.size() ? b.end() : b.Line(i); };
        EXPECT_TRUE(b.FindFirst(needle) == at(first)) << needle;
        EXPECT_TRUE(b.FindLast(needle) == at(last)) << needle;
        if (first + 1 < lines.size()) {
          size_t second = lines.size();
          for (size_t i = first + 1; i < lines.size() && second == lines.size(); ++i)
            if (lines[i].find(needle) != std::string::npos) second = i;
          EXPECT_TRUE(b.FindFirst(needle, std::next(at(first))) == at(second)) << needle;
        }
      }
      EXPECT_EQ(Written(b), LineByLine(b));
    }
  }
}

// A large file is read in parts on several threads: the same lines, and an LF without CR found also
// where a part begins.
TEST(LineBuffer, LargeFilesReadInPartsAsAWhole) {
  std::string text;
  while (text.size() < (9u << 20)) text += "12345 678 l\r\n";
  for (size_t lone : {size_t{0}, size_t{4} << 20, (size_t{8} << 20) + 1, text.size() - 1}) {
    SCOPED_TRACE(lone);
    std::string data = text;
    if (lone) {
      data[lone] = '\n';
      data[lone - 1] = 'x';
    }
    char name[] = "/tmp/line_buffer_large_XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    WorkerPool pool(4);
    LineBuffer read;
    ASSERT_TRUE(read.ReadOpenFile(fd, data.size(), pool.Parallel()));
    ::close(fd);
    ::unlink(name);
    LineBuffer whole;
    whole.Assign(data);
    EXPECT_TRUE(read == whole);
    EXPECT_EQ(LineCount(read), LineCount(whole));
    EXPECT_TRUE(Written(read) == LineByLine(whole));
  }
}

}  // namespace
}  // namespace tarmek
