// The PRINT.SCR import as plain values: the file's lines to the list of control changes, and where the
// file is looked for and how it is read.

#include "options/print_scr.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "options/print_scr_cases.h"

namespace tarmek {
namespace {

namespace fs = std::filesystem;
using C = PrintScrChange::Control;

void Write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

class TempFolder {
 public:
  TempFolder() {
    std::string t = (fs::temp_directory_path() / "print-scr-XXXXXX").string();
    path = ::mkdtemp(t.data());
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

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
  TempFolder eps, program;
  EXPECT_EQ(PrintScrFolder(eps.path.string(), program.path.string() + "/"), eps.path);
  EXPECT_EQ(PrintScrFolder((eps.path / "gone").string(), program.path.string() + "/"),
            fs::path(program.path.string() + "/"));
  EXPECT_EQ(PrintScrFolder("", program.path.string()), program.path);
  EXPECT_EQ(PrintScrFile(fs::path("/")), fs::path("/PRINT.SCR"));

  EXPECT_EQ(PrintScrFile(eps.path), eps.path / "PRINT.SCR");  // missing: the name the message gives
  Write(eps.path / "print.scr", "size 1");
  Write(eps.path / "Print.Scr", "size 2");
  EXPECT_EQ(PrintScrFile(eps.path), eps.path / "Print.Scr");  // the other letter case, first by name
  Write(eps.path / "PRINT.SCR", "size 3");
  EXPECT_EQ(PrintScrFile(eps.path), eps.path / "PRINT.SCR");
}

TEST(PrintScr, MissingAndUnreadableFilesGiveNoChanges) {
  TempFolder t;
  PrintScrRead r = ReadPrintScr(t.path / "PRINT.SCR");
  EXPECT_EQ(r.status, PrintScrRead::Status::kNotFound);
  EXPECT_EQ(r.message, (t.path / "PRINT.SCR").string() + " not found");
  EXPECT_TRUE(r.changes.empty());

  fs::create_directory(t.path / "DIR.SCR");  // a folder is no file
  EXPECT_EQ(ReadPrintScr(t.path / "DIR.SCR").status, PrintScrRead::Status::kNotFound);

  // A file whose reading fails, even for root: this process's memory read at address 0.
  fs::create_symlink("/proc/self/mem", t.path / "PRINT.SCR");
  r = ReadPrintScr(t.path / "PRINT.SCR");
  EXPECT_EQ(r.status, PrintScrRead::Status::kUnreadable);
  EXPECT_EQ(r.message, "Cannot read " + (t.path / "PRINT.SCR").string() + ": Input/output error");
  EXPECT_TRUE(r.changes.empty());

  fs::remove(t.path / "PRINT.SCR");
  Write(t.path / "PRINT.SCR", "size 7\nmirror yes");
  r = ReadPrintScr(t.path / "PRINT.SCR");
  EXPECT_EQ(r.status, PrintScrRead::Status::kOk);
  EXPECT_EQ(r.changes, ParsePrintScr("size 7\nmirror yes"));
}

}  // namespace
}  // namespace tarmek
