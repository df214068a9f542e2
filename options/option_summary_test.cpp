/*
 * Checks the summary's captions word for word, blanks included, by building them from option
 * values and comparing the text of each label. The cases go from the SCORLAS defaults on, where
 * values are hidden, through empty and filled options to the combinations of header, footer and
 * project name. Captions are compared before LabelText, so "&" appears doubled except in the last
 * test.
 */
#include "options/option_summary.h"

#include <gtest/gtest.h>

namespace tarmek {
namespace {

// The defaults have to be off before a SCORLAS label shows its value; the other fields keep their
// initial state.
OptionValues Own() {
  OptionValues v;
  v.defaults = false;
  return v;
}

// The expected texts end at the colon: the blank that parts caption and value is dropped when no
// value follows. The defaults switch is not a SCORLAS option itself and so still shows "Yes".
TEST(OptionSummary, DefaultsOnGivesBareGreyCaptions) {
  OptionValues v;  // first-run values: SCORLAS defaults on
  v.size = "12";   // ignored while the defaults are on
  OptionSummary s = BuildOptionSummary(v);
  EXPECT_EQ(s[OptionId::kDefaults], "Use Scorlas defaults: Yes");
  EXPECT_FALSE(s.scorlas_labels_enabled);
  EXPECT_EQ(s[OptionId::kSize], "Size:");
  EXPECT_EQ(s[OptionId::kPaper], "Paper size:");
  EXPECT_EQ(s[OptionId::kOffsets1], "X-Offset:");
  EXPECT_EQ(s[OptionId::kOffsets2], "Y-Offset:");
  EXPECT_EQ(s[OptionId::kFreeze], "Freeze offsets:");
  EXPECT_EQ(s[OptionId::kResolution], "Resolution:");
  EXPECT_EQ(s[OptionId::kLineWidth], "Line:");
  EXPECT_EQ(s[OptionId::kRotate], "Rotate:");
  EXPECT_EQ(s[OptionId::kSetStroke], "Setstroke:");
  EXPECT_EQ(s[OptionId::kMirror], "Mirror:");
  EXPECT_EQ(s[OptionId::kHeaderFooter], "Header && Footer:");
  EXPECT_EQ(s[OptionId::kProject], "Project name:");
}

// The defaults stay on throughout, which shows that the repair switches are reported whatever that
// switch says.
TEST(OptionSummary, RepairSwitches) {
  OptionValues v;
  OptionSummary on = BuildOptionSummary(v);
  EXPECT_EQ(on[OptionId::kBoundingBox], "Fix bounding box bug: Yes");
  EXPECT_EQ(on[OptionId::kLedgerFormat], "Fix ledger format bug: Yes");
  EXPECT_EQ(on[OptionId::kNaming], "Fix naming bug: Yes");
  EXPECT_EQ(on[OptionId::kFonts], "Fix long font name bug: Yes");
  // Turned off together, so the "No" texts prove the wording but not which field feeds which
  // label.
  v.bounding_box = v.ledger_format = v.naming = v.fonts = false;
  OptionSummary off = BuildOptionSummary(v);
  EXPECT_EQ(off[OptionId::kBoundingBox], "Fix bounding box bug: No");
  EXPECT_EQ(off[OptionId::kLedgerFormat], "Fix ledger format bug: No");
  EXPECT_EQ(off[OptionId::kNaming], "Fix naming bug: No");
  EXPECT_EQ(off[OptionId::kFonts], "Fix long font name bug: No");
}

// Here the blank after the colon stays although no value follows it, unlike with the defaults on.
// Empty resolution and line width also show no unit.
TEST(OptionSummary, OwnOptionsAllEmpty) {
  OptionSummary s = BuildOptionSummary(Own());
  EXPECT_TRUE(s.scorlas_labels_enabled);
  EXPECT_EQ(s[OptionId::kDefaults], "Use Scorlas defaults: No");
  EXPECT_EQ(s[OptionId::kSize], "Size: ");
  EXPECT_EQ(s[OptionId::kPaper], "Paper size: ");
  EXPECT_EQ(s[OptionId::kOffsets1], "X-Offset: ");
  EXPECT_EQ(s[OptionId::kOffsets2], "Y-Offset: ");
  EXPECT_EQ(s[OptionId::kFreeze], "Freeze offsets: No");
  EXPECT_EQ(s[OptionId::kResolution], "Resolution: ");
  EXPECT_EQ(s[OptionId::kLineWidth], "Line: ");
  EXPECT_EQ(s[OptionId::kRotate], "Rotate: No");
  EXPECT_EQ(s[OptionId::kSetStroke], "Setstroke: No");
  EXPECT_EQ(s[OptionId::kMirror], "Mirror: No");
  EXPECT_EQ(s[OptionId::kHeaderFooter], "Header && Footer: No");
  EXPECT_EQ(s[OptionId::kProject], "Project name: No name");
}

TEST(OptionSummary, OwnOptionsFilled) {
  OptionValues v = Own();
  // The comma has to come through as typed: the summary copies the text and does not convert it to
  // a point.
  v.size = "0,8";
  v.paper = 3;
  v.offsets1 = "1.5";
  v.offsets2 = "2";
  v.freeze = v.rotate = v.set_stroke = v.mirror = true;
  v.resolution = "300";
  v.line_width = "2";
  OptionSummary s = BuildOptionSummary(v);
  EXPECT_EQ(s[OptionId::kSize], "Size: 0,8");
  EXPECT_EQ(s[OptionId::kPaper], "Paper size: A4");
  EXPECT_EQ(s[OptionId::kOffsets1], "X-Offset: 1.5");
  EXPECT_EQ(s[OptionId::kOffsets2], "Y-Offset: 2");
  EXPECT_EQ(s[OptionId::kFreeze], "Freeze offsets: Yes");
  EXPECT_EQ(s[OptionId::kResolution], "Resolution: 300 dpi");
  EXPECT_EQ(s[OptionId::kLineWidth], "Line: 2 pixels");
  EXPECT_EQ(s[OptionId::kRotate], "Rotate: Yes");
  EXPECT_EQ(s[OptionId::kSetStroke], "Setstroke: Yes");
  EXPECT_EQ(s[OptionId::kMirror], "Mirror: Yes");
  // The expectation borrows PaperText, so this loop checks that the index reaches the label; the
  // literal "A4" above checks the wording.
  for (int paper : {0, 1, 2}) {
    v.paper = paper;
    EXPECT_EQ(BuildOptionSummary(v)[OptionId::kPaper], "Paper size: " + PaperText(paper));
  }
}

TEST(OptionSummary, HeaderFooterAndProject) {
  struct Case {
    int mode;
    const char* top;
    const char* bottom;
    const char* project;
    const char* header_footer;
    const char* project_text;
  };
  // The rows vary which distances are empty in each mode. Those with a distance the mode does not
  // use, such as "7" on top with a footer, show that it is left out, and the last row that no
  // choice hides even a filled project name.
  const Case cases[] = {
      {kHfHeader, "1", "", "Opus", "Header: (1)", "Project name: Opus"},
      {kHfHeader, "", "9", "", "Header: (Default)", "Project name: No name"},
      {kHfFooter, "", "2", "", "Footer: (2)", "Project name: No name"},
      {kHfFooter, "7", "", "Opus", "Footer: (Default)", "Project name: Opus"},
      {kHfBoth, "1", "2", "Opus", "Header && Footer: (1,  2)", "Project name: Opus"},
      {kHfBoth, "", "2", "", "Header && Footer: (Default, 2)", "Project name: No name"},
      {kHfBoth, "1", "", "", "Header && Footer: (1, Default)", "Project name: No name"},
      {kHfBoth, "", "", "", "Header && Footer: (Default, Default)", "Project name: No name"},
      {kHfNone, "1", "2", "Opus", "Header && Footer: No", "Project name: No name"},
  };
  for (const Case& c : cases) {
    // Fresh values for each row, so nothing carries over from the one before. Fields are assigned
    // directly and no reaction runs, which is how the unused distances can remain.
    OptionValues v = Own();
    v.header_footer = c.mode;
    v.from_top = c.top;
    v.from_bottom = c.bottom;
    v.project = c.project;
    OptionSummary s = BuildOptionSummary(v);
    EXPECT_EQ(s[OptionId::kHeaderFooter], c.header_footer) << c.mode << " " << c.top << " " << c.bottom;
    EXPECT_EQ(s[OptionId::kProject], c.project_text) << c.mode << " " << c.project;
  }
}

// Three cases: one pair in running text, two pairs in a row that must become two signs and not
// one, and a single sign at the very end, where there is no next character to look at.
TEST(OptionSummary, LabelTextReadsDoubleAmpersandAsOne) {
  EXPECT_EQ(LabelText("Header && Footer: (1,  2)"), "Header & Footer: (1,  2)");
  EXPECT_EQ(LabelText("Size: R&&&&B"), "Size: R&&B");
  EXPECT_EQ(LabelText("Size: &"), "Size: &");
}

}  // namespace
}  // namespace tarmek
