/*
 * Checks the splitter against a table of lines with their expected words, then the join by its
 * exact text and by splitting that text again.
 */
#include "conversion/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarmek {
namespace {

using Rows = std::vector<std::string>;

TEST(SplitCommandLine, Cases) {
  struct Case {
    std::string line;
    Rows args;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"/tmp/scorlas.exe", {"/tmp/scorlas.exe"}},
      {"  a \t b  ", {"a", "b"}},
      {"\"/tmp/my folder/scorlas.exe\" x", {"/tmp/my folder/scorlas.exe", "x"}},
      {"a\"b c\"d", {"ab cd"}},
      {"x \"\" y", {"x", "", "y"}},
      {"x \"open quote runs on", {"x", "open quote runs on"}},
  };
  // A failed row prints its line and the remaining rows still run.
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

// The command line shown for a runner's words splits back into the same words.
TEST(JoinCommandLine, SplitsBackIntoTheSameWords) {
  // The word with a blank and the empty word need quotes; the other two must stay bare.
  const std::vector<std::string> words{"/opt/dos emu/emu2", "", "-x", "scorlas.exe"};
  EXPECT_EQ(JoinCommandLine(words), "\"/opt/dos emu/emu2\" \"\" -x scorlas.exe");
  EXPECT_EQ(SplitCommandLine(JoinCommandLine(words)), words);
}

}  // namespace
}  // namespace tarmek
