/*
 * Writes small files with chosen bytes into a temporary folder and checks which of them count as
 * SCORE binary files, judged by their last eight bytes, and which as SCORE EPS files, judged by
 * their second line. The tables of cases pair each accepted form with near misses, and the last
 * test goes beyond one read of the file.
 */
#include "workspace/score_recognition.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/test_kit.h"

namespace fs = std::filesystem;

namespace tarmek {
namespace {

// The length is needed: the text begins with a zero byte, so without it the string would end up
// empty.
const std::string kTrailer("\x00\x00\xA0\x40\x00\x3C\x1C\xC6", 8);
const std::string kBinaryHeader("\xC5\xD0\xD3\xC6", 4);

class RecognitionTest : public ::testing::Test {
 protected:
  fs::path Write(const std::string& name, const std::string& bytes) {
    fs::path p = dir_ / name;
    testing::WriteText(p, bytes);
    return p;
  }

  // Declared before dir_, which is initialised from its root.
  testing::TempFolder tmp_{"recognition"};
  fs::path dir_ = tmp_.root;
};

TEST_F(RecognitionTest, BinaryFileByItsTrailer) {
  // "seven bytes" guards the size check: reading eight bytes back from the end of such a file
  // would start at offset -1.
  struct Case {
    const char* what;
    std::string bytes;
    bool expected;
  } cases[] = {
      {"trailer after content", std::string("SCORE data \x01\x02", 13) + kTrailer, true},
      {"trailer alone", kTrailer, true},
      {"other program's file", "MUS file of another notation program", false},
      {"first number differs", std::string("\x00\x00\x80\x40\x00\x3C\x1C\xC6", 8), false},
      {"last byte differs", std::string("\x00\x00\xA0\x40\x00\x3C\x1C\xC7", 8), false},
      {"trailer not at the end", kTrailer + "x", false},
      {"seven bytes", kTrailer.substr(1), false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsScoreBinaryFile(Write("f.mus", c.bytes)), c.expected) << c.what;
  }
}

// A read-only file is recognised as any other: the checks only read.
TEST_F(RecognitionTest, ReadOnlyFilesAreRecognisedMissingAndFolderAreNot) {
  fs::path ro = Write("ro.mus", "data" + kTrailer);
  ::chmod(ro.c_str(), 0444);
  EXPECT_TRUE(IsScoreBinaryFile(ro));

  fs::path eps = Write("ro.eps", "%!PS\n%%Creator: SCORE\n");
  ::chmod(eps.c_str(), 0444);
  EXPECT_TRUE(IsScoreEpsFile(eps));

  EXPECT_FALSE(IsScoreBinaryFile(dir_ / "missing.mus"));
  EXPECT_FALSE(IsScoreEpsFile(dir_ / "missing.eps"));
  // A folder can be opened for reading too, so it is the regular-file check that has to turn it
  // away.
  fs::create_directory(dir_ / "folder.mus");
  EXPECT_FALSE(IsScoreBinaryFile(dir_ / "folder.mus"));
  // Opening follows the link, finds no target and fails just as for a missing file.
  fs::create_symlink(dir_ / "gone.mus", dir_ / "broken.mus");
  EXPECT_FALSE(IsScoreBinaryFile(dir_ / "broken.mus"));
}

TEST_F(RecognitionTest, EpsFileBySecondLine) {
  // The case with the binary header has the creator text on its second line, so only the header
  // check can refuse it. "three bytes" falls below the four needed to compare that header.
  struct Case {
    const char* what;
    std::string bytes;
    bool expected;
  } cases[] = {
      {"LF line ends", "%!PS-Adobe-2.0 EPSF-2.0\n%%Creator: SCORE 4.0\n%%Title: X\n", true},
      {"CR LF line ends", "%!PS-Adobe-2.0 EPSF-2.0\r\n%%Creator: SCORE\r\n", true},
      {"second line without an end", "%!PS\nCreator: SCORE", true},
      {"anything before the text", "%!PS\nxyz Creator: SCOREabc\n", true},
      {"on the first line", "%%Creator: SCORE\n%%Title: X\n", false},
      {"on the third line", "%!PS\n%%Title: X\n%%Creator: SCORE\n", false},
      {"case differs", "%!PS\n%%Creator: Score\n", false},
      {"lone CR does not end the first line", "%!PS\r%%Creator: SCORE\n%%Title\n", false},
      {"one line", "%!PS %%Creator: SCORE", false},
      {"another creator", "%!PS\n%%Creator: Ghostscript\n", false},
      {"binary preview header", kBinaryHeader + "\n%%Creator: SCORE\n", false},
      {"three bytes", "%!\n", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsScoreEpsFile(Write("f.eps", c.bytes)), c.expected) << c.what;
  }
}

TEST_F(RecognitionTest, EpsTextFoundAcrossLongLines) {
  std::string long_first(100000, 'a');
  // The second line starts at offset 100001, within the seventh read of 16384 bytes (98304 to
  // 114687), while its creator text starts at 116381, in the eighth. The search therefore has to
  // go on past the chunk in which the line began.
  std::string second = std::string(16380, 'b') + "Creator: SCORE";  // crosses a read boundary
  EXPECT_TRUE(IsScoreEpsFile(Write("long.eps", long_first + "\n" + second + "\n")));
  EXPECT_FALSE(IsScoreEpsFile(Write("long2.eps", long_first + "\n" + std::string(50000, 'b') + "\nCreator: SCORE\n")));
}

}  // namespace
}  // namespace tarmek
