/*
 * Checks the order and the first-wins rule: "arial" comes before "Times-Roman", where plain byte
 * order would put the capital T first, and adding "TIMES-ROMAN" leaves the value "A" in place.
 */
#include "fonts_output/font_substitutions.h"

#include <gtest/gtest.h>

namespace tarmek {

TEST(FontSubstitutions, KeepsSortedIgnoringCaseAndFirstOfANameWins) {
  FontSubstitutions s;
  EXPECT_TRUE(s.Add("Times-Roman", "A"));
  EXPECT_TRUE(s.Add("arial", "B"));
  EXPECT_FALSE(s.Add("TIMES-ROMAN", "C"));
  EXPECT_TRUE(s.Add("Zapf", "D"));
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s.entries()[0].name, "arial");
  EXPECT_EQ(s.entries()[1].name, "Times-Roman");
  EXPECT_EQ(s.entries()[1].value, "A");
  ASSERT_NE(s.Find("times-roman"), nullptr);
  EXPECT_EQ(*s.Find("times-roman"), "A");
  EXPECT_EQ(s.Find("Helvetica"), nullptr);
}

}  // namespace tarmek
