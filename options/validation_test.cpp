/*
 * Checks the leave checks, the decimal reading rule and the key filters by their results alone.
 * The leave checks run from a table written for '.' as the regional separator; the loop runs each
 * row as written and again mirrored for ',', so one row covers both settings. The reading test
 * looks at the syntax below that, including texts that must give no number at all. The last test
 * covers the filters and the zero stripping of the digit fields.
 */
#include "options/validation.h"

#include <gtest/gtest.h>

namespace tarmek {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in LeaveCheck's namespace
// and outside the unnamed one. Without it a failed comparison would show the struct as raw bytes.
void PrintTo(const LeaveCheck& c, std::ostream* os) {
  *os << "{'" << c.text << "', '" << c.message << "', focus " << c.focus_back << "}";
}

namespace {

// The range messages are repeated here because validation.cpp keeps them inside an unnamed
// namespace; a change of wording has to be made in both places.
constexpr const char* kSizeRange = "The value in the field SIZE must be between 0 and 99.999";
constexpr const char* kOffsetsRange = "The value in the fields OFFSETS must be between 0 and 999.99";
constexpr const char* kFromTopRange = "The value must be between 0 and 3.936 (SCORLAS restriction)";
constexpr const char* kFromBottomRange = "The value must be between 0 and 39.369 (SCORLAS restriction)";

// `expected` holds the field's text afterwards, the message, and whether the focus returns, in
// that order.
struct Case {
  DecimalField field;
  char separator;
  const char* typed;
  LeaveCheck expected;
};

// Cases written with "." as the regional separator; each is also run with "," after exchanging the
// separators in the typed and expected texts, which must give the mirrored result.
const Case kCases[] = {
    {DecimalField::kSize, '.', "1,5", {"1.5", "", false}},
    {DecimalField::kSize, '.', "0", {"", "", false}},
    {DecimalField::kOffsets1, '.', "0", {"", "", false}},
    {DecimalField::kFromTop, '.', "0", {"", "", false}},
    {DecimalField::kSize, '.', "0.5", {".5", "", false}},
    {DecimalField::kSize, '.', "00.25", {".25", "", false}},
    {DecimalField::kSize, '.', "1.2345", {"1.234", "", false}},
    {DecimalField::kSize, '.', ".12345", {".123", "", false}},
    {DecimalField::kSize, '.', "12.345", {"12.345", "", false}},
    {DecimalField::kSize, '.', "99.999", {"99.999", "", false}},
    {DecimalField::kSize, '.', "100", {"100", kSizeRange, true}},
    {DecimalField::kSize, '.', "1.2.3", {"1.2.3", "Bad value in the field SIZE", true}},
    {DecimalField::kSize, '.', "", {"", "", false}},
    {DecimalField::kOffsets1, '.', "1.234", {"1.23", "", false}},
    {DecimalField::kOffsets1, '.', ".1234", {".12", "", false}},
    {DecimalField::kOffsets1, '.', "12.345", {"12.34", "", false}},
    {DecimalField::kOffsets1, '.', "123.45", {"123.45", "", false}},
    {DecimalField::kOffsets1, '.', "999.99", {"999.99", "", false}},
    {DecimalField::kOffsets1, '.', "1000", {"1000", kOffsetsRange, true}},
    // Out of range after the exchanged reading: the message, and the field holds the exchanged text.
    {DecimalField::kOffsets1, '.', "1000,5", {"1000.5", kOffsetsRange, true}},
    {DecimalField::kOffsets2, '.', "x", {"x", "Bad value for the bottom margin", true}},
    {DecimalField::kOffsets1, '.', "-1", {"-1", kOffsetsRange, true}},
    {DecimalField::kFromTop, '.', "3.937", {"3.937", "", false}},
    {DecimalField::kFromTop, '.', "3.938", {"3.938", kFromTopRange, true}},
    // FROM TOP / FROM BOTTOM keep the text as typed when out of range, even after the exchange.
    {DecimalField::kFromTop, '.', "3,938", {"3,938", kFromTopRange, true}},
    {DecimalField::kFromTop, '.', "1.2.3", {"1.2.3", "Bad value in the field FROM TOP", true}},
    {DecimalField::kFromBottom, '.', "39.369", {"39.369", "", false}},
    {DecimalField::kFromBottom, '.', "39.37", {"39.37", kFromBottomRange, true}},
    // Tidying comes before the leading zeros go, so a leading zero shields the decimals from the cut.
    {DecimalField::kFromBottom, '.', "01,2345", {"1.2345", "", false}},
};

TEST(OptionValidation, LeaveChecksWithBothRegionalSeparators) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("typed '") + c.typed + "'");
    EXPECT_EQ(CheckDecimalFieldOnLeave(c.field, c.typed, '.'), c.expected);
    // Only the text is mirrored; the message and the focus must not depend on the separator.
    // "1000,5" with '.' ends as "1000.5", so "1000.5" with ',' must end as "1000,5".
    LeaveCheck mirrored = c.expected;
    mirrored.text = SwapDecimalSeparators(mirrored.text);
    EXPECT_EQ(CheckDecimalFieldOnLeave(c.field, SwapDecimalSeparators(c.typed), ','), mirrored);
  }
}

TEST(OptionValidation, ReadingRuleAndExchange) {
  EXPECT_EQ(SwapDecimalSeparators("8,27.5"), "8.27,5");
  EXPECT_EQ(SwapDecimalSeparators("abc"), "abc");
  EXPECT_EQ(SwapDecimalSeparators(""), "");
  EXPECT_EQ(ReadDecimal("1.5", '.'), 1.5);
  EXPECT_EQ(ReadDecimal("1,5", ','), 1.5);
  EXPECT_FALSE(ReadDecimal("1,5", '.'));
  // One digit on either side of the separator is enough, as this line and the next show.
  EXPECT_EQ(ReadDecimal("-.5", '.'), -0.5);
  EXPECT_EQ(ReadDecimal("5.", '.'), 5.0);
  EXPECT_EQ(ReadDecimal(" 2e3 ", '.'), 2000.0);
  // The first three hold no digit, "1.2.3" has a second separator and "1e" an exponent without
  // digits. "0x10", "1 2" and "1.5x" begin with a valid number, so they show that the whole text
  // has to be used up.
  for (const char* bad : {"", ".", "-", "1.2.3", "1e", "inf", "nan", "0x10", "1 2", "1.5x"})
    EXPECT_FALSE(ReadDecimal(bad, '.')) << bad;
  auto r = ReadDecimalByRule("2,25", '.');
  // Stops the test here when there is no reading, since the lines below dereference it.
  ASSERT_TRUE(r);
  EXPECT_EQ(r->value, 2.25);
  EXPECT_EQ(r->text, "2.25");
  EXPECT_TRUE(r->exchanged);
  // Exchanging gives "8.27,5", which still has two different separators, so the second try fails
  // too.
  EXPECT_FALSE(ReadDecimalByRule("8,27.5", '.'));
}

TEST(OptionValidation, KeyFiltersAndDigitFields) {
  // Failures print the character's code, because some of these characters are not visible.
  for (char c : std::string("0123456789.,\b")) EXPECT_TRUE(DecimalKeyPasses(c)) << int(c);
  // A minus typed as a key is dropped even though ReadDecimal accepts one in a text.
  for (char c : std::string("a-+ e\x03\x16\x18")) EXPECT_FALSE(DecimalKeyPasses(c)) << int(c);
  for (char c : std::string("0123456789\b")) EXPECT_TRUE(DigitKeyPasses(c)) << int(c);
  for (char c : std::string(".,a\x03")) EXPECT_FALSE(DigitKeyPasses(c)) << int(c);
  EXPECT_EQ(CheckDigitFieldOnLeave("0300").text, "300");
  // Zeros alone leave an empty field, not a single 0.
  EXPECT_EQ(CheckDigitFieldOnLeave("0").text, "");
  EXPECT_EQ(CheckDigitFieldOnLeave("").message, "");
}

}  // namespace
}  // namespace tarmek
