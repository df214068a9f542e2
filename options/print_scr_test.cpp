// The PRINT.SCR import as plain values: the file's lines to the list of control changes, and where the
// file is looked for and how it is read.

#include "options/print_scr.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "options/print_scr_cases.h"
#include "testing/test_kit.h"

namespace tarmek {
namespace {

namespace fs = std::filesystem;
using C = PrintScrChange::Control;

using testing::TempFolder;
using testing::WriteText;

TEST(PrintScr, CasesGiveTheValuesTheDialogWouldHold) {
  for (const auto& c : testing::PrintScrCases()) {
    SCOPED_TRACE(c.name);
    OptionValues v = c.before;
    ApplyPrintScrChanges(ParsePrintScr(c.file), v);
    EXPECT_EQ(v, c.after);
  }
}

TEST(PrintScr, ChangesComeInTheDialogsOrder) {
  const std::string file =
      "size 2.5\nsetstroke yes\nrotate yes\nresolution 300\npaper a4 8.27 11.70\noffsets 1 2\nmirror yes\n"
      "line_width 2\nheader/footer both\nOpus 1\n-0,5\n1.5\nfreeze yes\n";
  const std::vector<PrintScrChange> expected = {
      {C::kDefaults}, {C::kFreeze},          {C::kHeaderFooter, "", kHfBoth},
      {C::kProject, "opus 1"}, {C::kFromTop, "0.5"},  {C::kFromBottom, "1,5"},
      {C::kLineWidth, "2"},   {C::kMirror},          {C::kOffsets1, "1"},
      {C::kOffsets2, "2"},    {C::kResolution, "300"}, {C::kRotate},
      {C::kSetStroke},        {C::kSize, "2,5"}};
  // "paper a4 8.27 11.70" holds an A4 text, but its value is not one of the paper values.
  EXPECT_EQ(ParsePrintScr(file), expected);
}

TEST(PrintScr, ValuesShorterThanTheirKeywordAndOddBytes) {
  // A paper text on a line shorter than "paper" gives an empty value, which selects nothing.
  EXPECT_EQ(ParsePrintScr("leg"), (std::vector<PrintScrChange>{{C::kDefaults}}));
  // Bytes outside ASCII are kept; only ASCII letters are lower-cased.
  const auto changes = ParsePrintScr("header/footer header\n\xC3\x9C" "BER Sonate\n");
  ASSERT_EQ(changes.size(), 5u);
  EXPECT_EQ(changes[2], (PrintScrChange{C::kProject, "\xC3\x9C" "ber sonate"}));
}

TEST(PrintScr, FolderAndFileName) {
  TempFolder eps("print-scr"), program("print-scr");
  EXPECT_EQ(PrintScrFolder(eps.root.string(), program.root.string() + "/"), eps.root);
  EXPECT_EQ(PrintScrFolder((eps.root / "gone").string(), program.root.string() + "/"),
            fs::path(program.root.string() + "/"));
  EXPECT_EQ(PrintScrFolder("", program.root.string()), program.root);
  EXPECT_EQ(PrintScrFile(fs::path("/")), fs::path("/PRINT.SCR"));

  EXPECT_EQ(PrintScrFile(eps.root), eps.root / "PRINT.SCR");  // missing: the name the message gives
  WriteText(eps.root / "print.scr", "size 1");
  WriteText(eps.root / "Print.Scr", "size 2");
  EXPECT_EQ(PrintScrFile(eps.root), eps.root / "Print.Scr");  // the other letter case, first by name
  WriteText(eps.root / "PRINT.SCR", "size 3");
  EXPECT_EQ(PrintScrFile(eps.root), eps.root / "PRINT.SCR");
}

TEST(PrintScr, MissingAndUnreadableFilesGiveNoChanges) {
  TempFolder t("print-scr");
  PrintScrRead r = ReadPrintScr(t.root / "PRINT.SCR");
  EXPECT_EQ(r.status, PrintScrRead::Status::kNotFound);
  EXPECT_EQ(r.message, (t.root / "PRINT.SCR").string() + " not found");
  EXPECT_TRUE(r.changes.empty());

  fs::create_directory(t.root / "DIR.SCR");  // a folder is no file
  EXPECT_EQ(ReadPrintScr(t.root / "DIR.SCR").status, PrintScrRead::Status::kNotFound);

  // A file whose reading fails, even for root: this process's memory read at address 0.
  fs::create_symlink("/proc/self/mem", t.root / "PRINT.SCR");
  r = ReadPrintScr(t.root / "PRINT.SCR");
  EXPECT_EQ(r.status, PrintScrRead::Status::kUnreadable);
  EXPECT_EQ(r.message, "Cannot read " + (t.root / "PRINT.SCR").string() + ": Input/output error");
  EXPECT_TRUE(r.changes.empty());

  fs::remove(t.root / "PRINT.SCR");
  WriteText(t.root / "PRINT.SCR", "size 7\nmirror yes");
  r = ReadPrintScr(t.root / "PRINT.SCR");
  EXPECT_EQ(r.status, PrintScrRead::Status::kOk);
  EXPECT_EQ(r.changes, ParsePrintScr("size 7\nmirror yes"));
}

}  // namespace
}  // namespace tarmek
