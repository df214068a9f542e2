// The PRINT.SCR import as plain values: the file's lines to the list of control changes, and where the
// file is looked for and how it is read.

#include "options/print_scr.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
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
      {C::kProject, "Opus 1"}, {C::kFromTop, "0.5"},  {C::kFromBottom, "1,5"},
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
  EXPECT_EQ(changes[2], (PrintScrChange{C::kProject, "\xC3\x9C" "BER Sonate"}));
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

// Texts keep the letter case of the file; keywords and choices are found in any case.
TEST(PrintScr, TextsKeepTheirCaseChoicesAnyCase) {
  const std::string file = "HEADER/FOOTER Both\nSuite in G\n-0.5\n0.4\nPaper LTR\nMIRROR Yes\nResolution 300\n";
  OptionValues v;
  ApplyPrintScrChanges(ParsePrintScr(file), v);
  EXPECT_EQ(v.header_footer, kHfBoth);
  EXPECT_EQ(v.project, "Suite in G");
  EXPECT_EQ(v.paper, 0);
  EXPECT_TRUE(v.mirror);
  EXPECT_EQ(v.resolution, "300");
}

// What is not a PRINT.SCR to be read is refused by name before a byte of it is read, and a value longer
// than its field of the options dialog takes is left out with its field's message.
TEST(PrintScr, RefusedFilesAndValues) {
  TempFolder t("print-scr");
  const fs::path fifo = t.root / "FIFO.SCR", big = t.root / "BIG.SCR";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  WriteText(big, std::string(kPrintScrReadMax + 1, ' '));
  struct FileCase {
    fs::path file;
    std::string message;
  };
  for (const FileCase& c : std::vector<FileCase>{
           {fifo, "Cannot read " + fifo.string() + ": a FIFO (named pipe), not a regular file"},
           {"/dev/zero", "Cannot read /dev/zero: a character device, not a regular file"},
           {big, "Cannot read " + big.string() + ": larger than 1 MB, too large for a PRINT.SCR file"}}) {
    SCOPED_TRACE(c.file.string());
    const PrintScrRead r = ReadPrintScr(c.file);
    EXPECT_EQ(r.status, PrintScrRead::Status::kUnreadable);
    EXPECT_EQ(r.message, c.message);
    EXPECT_TRUE(r.changes.empty());
  }

  const std::string huge_name(kPrintScrReadMax - 100, 'x');
  struct ValueCase {
    std::string file;
    std::vector<std::string> skipped;  // the messages' beginnings
    std::vector<PrintScrChange> kept;  // beside the defaults and the paper
  };
  const std::vector<ValueCase> cases = {
      {"header/footer header\n" + huge_name + "\n0.5\n",
       {"Bad value in the field PROJECT: \"" + std::string(40, 'x') +
        "...\" in PRINT.SCR is longer than the field's 18 characters and was skipped"},
       {{C::kHeaderFooter, "", kHfHeader}, {C::kFromTop, "0,5"}}},
      {"header/footer footer\nSuite in G major, 1\n1\n", {"Bad value in the field PROJECT"},
       {{C::kHeaderFooter, "", kHfFooter}, {C::kFromBottom, "1"}}},
      // 18 characters fill the field, letters beyond ASCII counted as one each.
      {"header/footer footer\n\xC3\x9C" "ber die Sonate 12\n", {},
       {{C::kHeaderFooter, "", kHfFooter}, {C::kProject, "\xC3\x9C" "ber die Sonate 12"}, {C::kFromBottom, ""}}},
      {"resolution 12000\nline_width 100\nsize 1.23456\noffsets 1.23456 2\n",
       {"Bad value in the field LINE WIDTH", "Bad value for the left margin", "Bad value in the field RESOLUTION",
        "Bad value in the field SIZE"},
       {{C::kOffsets2, "2"}}},
      {"resolution 1200\nline_width 10\nsize 1.2345\n", {},
       {{C::kLineWidth, "10"}, {C::kResolution, "1200"}, {C::kSize, "1,2345"}}},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.file.substr(0, 60));
    WriteText(t.root / "PRINT.SCR", c.file);
    const PrintScrRead r = ReadPrintScr(t.root / "PRINT.SCR");
    ASSERT_EQ(r.status, PrintScrRead::Status::kOk) << r.message;
    ASSERT_EQ(r.skipped.size(), c.skipped.size());
    for (size_t i = 0; i < c.skipped.size(); ++i) EXPECT_EQ(r.skipped[i].rfind(c.skipped[i], 0), 0u) << r.skipped[i];
    std::vector<PrintScrChange> kept;
    for (const PrintScrChange& change : r.changes)
      if (change.control != C::kDefaults && change.control != C::kPaper) kept.push_back(change);
    EXPECT_EQ(kept, c.kept);
  }
}

}  // namespace
}  // namespace tarmek
