/*
 * Checks the text rules on small literals, with emphasis on the edges: blank-only input, lone CRs,
 * names holding wildcards, and prefixes.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

namespace tarmek {

TEST(Text, TrimRemovesBlanksAndControlCharacters) {
  EXPECT_EQ(Trim(" \t\r\n abc d \x01"), "abc d");
  EXPECT_EQ(Trim("   "), "");
}

TEST(Text, SplitLinesTakesLfAndCrLf) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SplitLines("a\r\nb\nc"), (V{"a", "b", "c"}));
  EXPECT_EQ(SplitLines("a\n\nb\r\n"), (V{"a", "", "b"}));
  EXPECT_EQ(SplitLines(""), V{});
  EXPECT_EQ(SplitLines("a\rb\n"), V{"a\rb"});  // a lone CR does not end a line
}

TEST(Text, MasksIgnoreLetterCase) {
  EXPECT_TRUE(MatchesMask("TEST0001.EPS", "*.eps"));
  EXPECT_TRUE(MatchesMask("etude.Pag", "*.mus;*.pag"));
  // The mask is used up after ".pag" while an 'x' is left, which must not count as a match.
  EXPECT_FALSE(MatchesMask("etude.pagx", "*.mus;*.pag"));
  EXPECT_FALSE(MatchesMask("readme", "*.mus;*.pag"));
  EXPECT_TRUE(MatchesMask("a.b.mus", "*.mus"));
  // Names here may hold the mask's own wildcard characters.
  EXPECT_TRUE(MatchesMask("*: box.eps", "*.eps"));
  EXPECT_TRUE(MatchesMask("?*.eps", "*.eps"));
  EXPECT_FALSE(MatchesMask("*.epsx", "*.eps"));
}

TEST(Text, CompareNoCaseOrdersByLowerCase) {
  EXPECT_EQ(CompareNoCase("Times", "times"), 0);
  // By plain bytes "ABD" would come first; lowered, 'c' against 'd' decides.
  EXPECT_LT(CompareNoCase("abc", "ABD"), 0);
  // A prefix sorts before the longer string.
  EXPECT_LT(CompareNoCase("ab", "abc"), 0);
}

}  // namespace tarmek
