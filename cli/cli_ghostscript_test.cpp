// tarmek32-cli check and pdf, and the --pdf of repair, run as a shell runs them over the EPS files of
// testdata/page with a real Ghostscript.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "cli/cli_test_support.h"
#include "testing/font_test_support.h"

namespace tarmek::cli {
namespace {

namespace fs = std::filesystem;
using testing::CliLaunch;
using testing::PrivateTemp;
using testing::RunCli;

// The tests copy from this folder and run the tool on the copies, so PDFs made beside an EPS file
// land in a temporary folder and leave the test data as it was.
const fs::path kPages = fs::path(TARMEK_TESTDATA_DIR) / "page";

// `names` of testdata/page copied into root/`folder`, and an EPS file that SCORE did not write.
fs::path PageFolder(const PrivateTemp& tmp, const std::string& folder, const std::vector<std::string>& names) {
  // copy_file without an overwrite option throws when the target exists, so a name may be listed
  // once for a folder.
  const fs::path dir = tmp.MakeFolder(folder);
  for (const std::string& n : names) fs::copy_file(kPages / n, dir / n);
  // Its Creator line does not name SCORE, so a folder operand passes it over and the counts the
  // tests expect leave it out. Tests that want it processed name it as a FILE, which is taken as
  // it is.
  testing::WriteText(dir / "OTHER.EPS", "%!PS-Adobe-2.0 EPSF-2.0\n%%Creator: another program\n%%BoundingBox: 0 0 1 1\n");
  return dir;
}

TEST(CliCheck, FlagsExactlyTheFilesWhoseBoxCutsTheDrawing) {
  PrivateTemp tmp;
  PageFolder(tmp, "mixed", {"INSIDE.EPS", "CUT.EPS", "BLANK.EPS", "BROKEN.EPS", "NOBOX.EPS"});
  const testing::CliOutcome o = RunCli({"check", "mixed"}, tmp.root, CliLaunch{tmp.root, {}});
  EXPECT_EQ(o.status, 1);
  // INSIDE.EPS and BLANK.EPS are counted but get no line of their own. Of the 5 files, CUT.EPS is
  // the 1 outside, and BROKEN.EPS and NOBOX.EPS are the 2 not measured.
  EXPECT_EQ(o.out,
            "mixed/BROKEN.EPS: cannot be measured: Error: /undefined in nonsense\n"
            "mixed/CUT.EPS: the drawing reaches 4.0 pt left of the box\n"
            "mixed/NOBOX.EPS: declares no bounding box\n"
            "5 files checked, 1 with the drawing outside the box, 2 not measured\n");
  // A file that cannot be measured is a finding of the report, so it goes to standard output and
  // leaves standard error empty.
  EXPECT_EQ(o.err, "");

  // A tolerance that takes in the 4 pt; a FILE named beside the folder.
  PageFolder(tmp, "good", {"INSIDE.EPS", "CUT.EPS"});
  // One thread and one per core must give the same report. The 3 files are the two SCORE files of
  // "good" and the one named by itself; the 4.0 pt of CUT.EPS lies within 4.5, so the status is 0.
  for (const char* jobs : {"1", "0"}) {
    const testing::CliOutcome loose =
        RunCli({"check", "--tolerance", "4.5", "--jobs", jobs, "good", "mixed/INSIDE.EPS"}, tmp.root, CliLaunch{tmp.root, {}});
    EXPECT_EQ(loose.status, 0);
    EXPECT_EQ(loose.out, "3 files checked, 0 with the drawing outside the box\n");
  }
}

TEST(CliCheck, JsonReport) {
  PrivateTemp tmp;
  const fs::path dir = PageFolder(tmp, "mixed", {"INSIDE.EPS", "CUT.EPS", "BROKEN.EPS"});
  const testing::CliOutcome o = RunCli({"check", "--report", "json", dir.string()}, tmp.root);
  EXPECT_EQ(o.status, 1);
  const nlohmann::json j = nlohmann::json::parse(o.out);
  EXPECT_EQ(j["command"], "check");
  // No --tolerance was given, so this pins the default.
  EXPECT_EQ(j["tolerance"], 0.5);
  EXPECT_EQ(j["checked"], 3);
  EXPECT_EQ(j["outside"], 1);
  EXPECT_EQ(j["failed"], 1);
  // An assertion that stops the test, because the lines below index into the array. The JSON lists
  // files inside their box too, which the text report leaves out.
  ASSERT_EQ(j["files"].size(), 3u);
  EXPECT_EQ(j["files"][0]["file"], (dir / "BROKEN.EPS").string());
  EXPECT_EQ(j["files"][0]["status"], "failed");
  EXPECT_EQ(j["files"][0]["text"], "cannot be measured: Error: /undefined in nonsense");
  const nlohmann::json& cut = j["files"][1];
  EXPECT_EQ(cut["status"], "outside");
  // The order is left, bottom, right, top. The declared numbers are whole and compared exactly,
  // while measured ones get a margin of 0.05. The drawing starts at 36 and the box at 40, hence 40
  // - 36 = 4 outside on the left and exactly 0 on the right.
  EXPECT_EQ(cut["declared"], nlohmann::json::array({40.0, 20.0, 220.0, 120.0}));
  EXPECT_NEAR(cut["drawing"][0].get<double>(), 36.0, 0.05);
  EXPECT_NEAR(cut["outside"]["left"].get<double>(), 4.0, 0.05);
  EXPECT_EQ(cut["outside"]["right"], 0.0);
  EXPECT_EQ(j["files"][2]["status"], "inside");
}

TEST(CliCheck, UsageErrors) {
  PrivateTemp tmp;
  // `line` is the whole first line of standard error. args[0] has to be the command, since the
  // hint expected on the second line is built from it.
  struct Case {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{"check"}, "tarmek32-cli: check takes at least one FILE or FOLDER\n"},
      {{"check", "--tolerance", "half", "."}, "tarmek32-cli: --tolerance takes a number of points from 0 to 1000, not half\n"},
      {{"check", "--report=xml", "."}, "tarmek32-cli: --report takes json or text, not xml\n"},
      {{"check", "--out", "x", "."}, "tarmek32-cli: unknown option --out for check\n"},
      {{"pdf", "--tolerance", "1", "."}, "tarmek32-cli: unknown option --tolerance for pdf\n"},
      {{"pdf", "--jobs", "99", "."}, "tarmek32-cli: --jobs takes a whole number from 0 (one for every processor) to 64, not 99\n"},
      {{"pdf", "--standard", "pdfa-1b", "."}, "tarmek32-cli: --standard takes pdfa-2b or pdfx-3, not pdfa-1b\n"},
      {{"pdf", "--allow-substitutes=yes", "."}, "tarmek32-cli: --allow-substitutes takes no value\n"},
      {{"pdf", "--page", "a4", "."}, "tarmek32-cli: --page goes with --book\n"},
      {{"pdf", "--book", "b.pdf", "--page", "b5", "."},
       "tarmek32-cli: --page takes box, letter, a4 or WIDTHxHEIGHT in points (such as 612x792), not b5\n"},
      {{"pdf", "--book", "b.pdf", "--out", "x", "."}, "tarmek32-cli: --book names its file: --out goes without it\n"},
      {{"check", "--standard", "pdfx-3", "."}, "tarmek32-cli: unknown option --standard for check\n"},
      {{"repair", "--standard", "pdfx-3", "."}, "tarmek32-cli: --standard goes with --pdf\n"},
      {{"repair", "--pdf", "--standard", "pdf", "."}, "tarmek32-cli: --standard takes pdfa-2b or pdfx-3, not pdf\n"},
  };
  for (const Case& c : cases) {
    const testing::CliOutcome o = RunCli(c.args, tmp.root, CliLaunch{tmp.root, {}});
    EXPECT_EQ(o.status, 2) << c.line;
    // Were there no newline, find would give npos and npos + 1 wraps to 0: this comparison would
    // then see an empty string and fail without throwing.
    EXPECT_EQ(o.err.substr(0, o.err.find('\n') + 1), c.line);
    EXPECT_EQ(o.err.substr(o.err.find('\n') + 1), "Try 'tarmek32-cli " + c.args[0] + " --help' for more information.\n");
  }
  // An operand that does not exist is no usage error: the status is 1, not 2, and no --help hint
  // follows.
  const testing::CliOutcome missing = RunCli({"check", "nothing-here"}, tmp.root, CliLaunch{tmp.root, {}});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "tarmek32-cli: nothing-here: no such file or folder\n");
}

// Far ink is measured where it is, or said to reach at least as far as could be looked; a tolerance of
// 0 shows no side of 0.0 pt; a file measured with a substitute font is not measured exactly.
TEST(CliCheck, HonestAtLargeDistancesAndWithSubstituteFonts) {
  PrivateTemp tmp;
  const testing::MusicFonts music = testing::MakeMusicFonts(tmp.root);
  // The path goes into FONTCONFIG_FILE below; without a configuration the run would not see the
  // fonts this test relies on.
  ASSERT_FALSE(music.config.empty());
  PageFolder(tmp, "eps", {"FAR.EPS", "VERYFAR.EPS", "FONTS.EPS", "INSIDE.EPS"});
  // The ink ends at 220.02 and the box at 220, so it reaches 0.02 pt too far. That is more than a
  // tolerance of 0 but would print as 0.0 pt, and the report below must have no line for this
  // file. The Creator line makes the folder operand pick it up.
  testing::WriteText(tmp.root / "eps" / "EDGE.EPS",
                     "%!PS-Adobe-2.0 EPSF-2.0\n%%Creator: SCORE\n%%BoundingBox: 20 20 220 120\n%%EndComments\n"
                     "30 30 moveto 220.02 30 lineto 220.02 40 lineto 30 40 lineto closepath fill\n");
  // FONTCONFIG_FILE points the tool at the test's own font configuration, so which fonts count as
  // installed is set by the test and not by the machine.
  const CliLaunch launch{tmp.root, {{"FONTCONFIG_FILE", music.config.string()}}};
  const testing::CliOutcome o = RunCli({"check", "--tolerance", "0", "eps"}, tmp.root, launch);
  EXPECT_EQ(o.status, 1);
  // The 5 files include EDGE.EPS and INSIDE.EPS, which get no line. A substituted font is counted
  // apart from the files outside their box, and "at least" marks a distance that is a lower bound.
  EXPECT_EQ(o.out,
            "eps/FAR.EPS: the drawing reaches 4900.0 pt right of the box\n"
            "eps/FONTS.EPS: measured with a substitute for the font MusicText Roman (not installed)\n"
            "eps/VERYFAR.EPS: the drawing reaches at least 49900.0 pt right of the box\n"
            "5 files checked, 2 with the drawing outside the box, 1 not measured exactly\n");
  // Only the report is parsed here; the exit status of this run is not looked at.
  const nlohmann::json j = nlohmann::json::parse(RunCli({"check", "--report", "json", "eps/FONTS.EPS"}, tmp.root, launch).out);
  EXPECT_EQ(j["inexact"], 1);
  EXPECT_EQ(j["files"][0]["exact"], false);
  EXPECT_EQ(j["files"][0]["substituted_fonts"], nlohmann::json::array({"MusicText Roman"}));
}

TEST(CliPdf, InkPastThePageIsWarnedAndThePdfStillMade) {
  PrivateTemp tmp;
  PageFolder(tmp, "eps", {"CUT.EPS", "FAR.EPS", "INSIDE.EPS"});
  const testing::CliOutcome o =
      RunCli({"pdf", "eps/CUT.EPS", "eps/FAR.EPS", "eps/INSIDE.EPS"}, tmp.root, CliLaunch{tmp.root, {}});
  // Warnings do not change the status of pdf: CUT.EPS makes check exit with 1, yet here the run
  // succeeds.
  EXPECT_EQ(o.status, 0) << o.err;
  // Standard output holds nothing but the names of the PDFs made, in the order of the operands;
  // the warnings go to standard error.
  EXPECT_EQ(o.out, "eps/CUT.pdf\neps/FAR.pdf\neps/INSIDE.pdf\n");
  EXPECT_EQ(o.err,
            "tarmek32-cli: warning: eps/CUT.EPS: the drawing reaches 4.0 pt left of the box: the PDF page cuts it off\n"
            "tarmek32-cli: warning: eps/FAR.EPS: the drawing reaches 4900.0 pt right of the box: the PDF page cuts "
            "it off\n");
}

TEST(CliPdf, BookOfTheOperandsInOrderOrNoBookNamingWhy) {
  PrivateTemp tmp;
  const testing::MusicFonts music = testing::MakeMusicFonts(tmp.root);
  ASSERT_FALSE(music.config.empty());
  PageFolder(tmp, "eps", {"INSIDE.EPS", "SYMBOLS.EPS", "FONTS.EPS"});
  const CliLaunch launch{tmp.root, {{"FONTCONFIG_FILE", music.config.string()}}};
  const testing::CliOutcome made =
      RunCli({"pdf", "--book", "book.pdf", "--page", "a4", "--standard", "pdfx-3", "eps/SYMBOLS.EPS", "eps/INSIDE.EPS"},
             tmp.root, launch);
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out, "book.pdf\n");
  EXPECT_EQ(made.err, "");
  // Needs the pdfinfo program on the machine. Its output is caught in info.txt, which the next
  // line reads.
  EXPECT_EQ(testing::RunProgram({"pdfinfo", (tmp.root / "book.pdf").string()}, (tmp.root / "info.txt").string()), 0);
  const std::string info = testing::ReadText(tmp.root / "info.txt");
  // The match includes pdfinfo's column spacing. Two operands give two pages, and both the page
  // count and the A4 size are read from the finished file, not from the tool's messages.
  EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Page size:       595 x 842 pts (A4)"), std::string::npos) << info;
  // A book made again: the one that was there makes way.
  const testing::CliOutcome again = RunCli({"pdf", "--book", "book.pdf", "eps/SYMBOLS.EPS"}, tmp.root, launch);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "tarmek32-cli: book.pdf: the file that was there moved to ~book.pdf\n");
  EXPECT_TRUE(fs::exists(tmp.root / "~book.pdf"));

  // A folder holds a font not installed: no book, and the page named; with --allow-substitutes, made.
  const testing::CliOutcome refused = RunCli({"pdf", "--book", "all.pdf", "eps"}, tmp.root, launch);
  // One page that cannot be made gives up the whole book, whereas pdf without --book still makes
  // the PDFs of the other files.
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "tarmek32-cli: eps/FONTS.EPS: the font MusicText Roman is not installed\ntarmek32-cli: no book made\n");
  // A refused book must not leave a partial file under its name.
  EXPECT_FALSE(fs::exists(tmp.root / "all.pdf"));
  const testing::CliOutcome allowed = RunCli({"pdf", "--book", "all.pdf", "--allow-substitutes", "eps"}, tmp.root, launch);
  EXPECT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_TRUE(fs::exists(tmp.root / "all.pdf"));
  // The substitute is still named when it is allowed, so a successful run also tells which page
  // does not have its own font.
  EXPECT_NE(allowed.err.find("eps/FONTS.EPS: the font MusicText Roman is not installed; the PDF has Ghostscript's"),
            std::string::npos)
      << allowed.err;
}

TEST(CliPdf, MakesThePdfsAndNamesTheFontsNotInstalled) {
  PrivateTemp tmp;
  const testing::MusicFonts music = testing::MakeMusicFonts(tmp.root);
  ASSERT_FALSE(music.config.empty());
  PageFolder(tmp, "eps", {"FONTS.EPS", "INSIDE.EPS"});
  const fs::path out = tmp.MakeFolder("out");
  const CliLaunch launch{tmp.root, {{"FONTCONFIG_FILE", music.config.string()}}};
  // A font not installed: no PDF of that file, the others made, exit status 1.
  const testing::CliOutcome refused = RunCli({"pdf", "--out", "out", "eps", "eps/OTHER.EPS"}, tmp.root, launch);
  EXPECT_EQ(refused.status, 1);
  // The folder stands for FONTS.EPS and INSIDE.EPS; OTHER.EPS is there because it is named as a
  // file. Two PDFs are made although the status is 1.
  EXPECT_EQ(refused.out, "out/INSIDE.pdf\nout/OTHER.pdf\n");
  EXPECT_EQ(refused.err, "tarmek32-cli: eps/FONTS.EPS: the font MusicText Roman is not installed: no PDF made\n");
  EXPECT_FALSE(fs::exists(out / "FONTS.pdf"));

  // --allow-substitutes: made with Ghostscript's substitute, and said so.
  const fs::path out2 = tmp.MakeFolder("out2");
  const testing::CliOutcome o =
      RunCli({"pdf", "--allow-substitutes", "--out", "out2", "eps", "eps/OTHER.EPS"}, tmp.root, launch);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "out2/FONTS.pdf\nout2/INSIDE.pdf\nout2/OTHER.pdf\n");
  EXPECT_EQ(o.err,
            "tarmek32-cli: warning: eps/FONTS.EPS: the font MusicText Roman is not installed; the PDF has "
            "Ghostscript's substitute in its place\n");
  // The size is a rough test that there is a real document and not an empty or barely started
  // file.
  for (const char* pdf : {"FONTS.pdf", "INSIDE.pdf", "OTHER.pdf"}) EXPECT_GT(fs::file_size(out2 / pdf), 500u) << pdf;

  // Beside the EPS without --out; a file Ghostscript refuses gets no PDF and exit status 1.
  fs::copy_file(kPages / "BROKEN.EPS", tmp.root / "eps" / "BROKEN.EPS");
  // The broken file comes first on purpose of the check below: INSIDE.EPS after it must still get
  // its PDF.
  const testing::CliOutcome beside = RunCli({"pdf", "eps/BROKEN.EPS", "eps/INSIDE.EPS"}, tmp.root, launch);
  EXPECT_EQ(beside.status, 1);
  EXPECT_EQ(beside.out, "eps/INSIDE.pdf\n");
  EXPECT_EQ(beside.err, "tarmek32-cli: eps/BROKEN.EPS: no PDF made: Error: /undefined in nonsense\n");
  EXPECT_FALSE(fs::exists(tmp.root / "eps" / "BROKEN.pdf"));
}

// A missing --out is made (its last level only), as repair and convert make theirs.
TEST(CliPdf, AMissingOutFolderIsMadeOrRefusedWithTheReason) {
  PrivateTemp tmp;
  PageFolder(tmp, "eps", {"INSIDE.EPS"});
  const testing::CliOutcome made = RunCli({"pdf", "--out", "new", "eps/INSIDE.EPS"}, tmp.root, CliLaunch{tmp.root, {}});
  EXPECT_EQ(made.status, 0) << made.err;
  // The message gives the full path although --out was relative, and it goes to standard error
  // with a status of 0.
  EXPECT_EQ(made.err, "tarmek32-cli: made the folder " + (tmp.root / "new").string() + "\n");
  EXPECT_TRUE(fs::exists(tmp.root / "new" / "INSIDE.pdf"));
  const testing::CliOutcome refused =
      RunCli({"pdf", "--out", "no/such", "eps/INSIDE.EPS"}, tmp.root, CliLaunch{tmp.root, {}});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "tarmek32-cli: --out no/such: cannot make the folder: its parent " +
                             (tmp.root / "no").string() + ": No such file or directory\n");
  // For "no/such" the missing parent "no" must not be made either, so a refusal leaves the disk
  // unchanged.
  EXPECT_FALSE(fs::exists(tmp.root / "no"));
}

// A file under the PDF's name is never replaced: it moves to ~NAME.pdf, or the first ~N~NAME.pdf that
// no file holds in any letter case, and a line says so; pdf, and repair's --pdf alike.
TEST(CliPdf, AFileInTheWayMakesWay) {
  PrivateTemp tmp;
  const fs::path dir = PageFolder(tmp, "eps", {"INSIDE.EPS"});
  testing::WriteText(dir / "INSIDE.pdf", "the user's own");
  // Differs from ~INSIDE.pdf in letter case only, yet it must count as holding that name. The file
  // in the way therefore goes on to ~2~INSIDE.pdf.
  testing::WriteText(dir / "~inside.PDF", "older");
  const testing::CliOutcome o = RunCli({"pdf", "eps/INSIDE.EPS"}, tmp.root, CliLaunch{tmp.root, {}});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "eps/INSIDE.pdf\n");
  EXPECT_EQ(o.err, "tarmek32-cli: eps/INSIDE.pdf: the file that was there moved to ~2~INSIDE.pdf\n");
  // All three files are checked by content: the user's file under its new name, the older one
  // untouched, and a real PDF, known by its "%PDF-" signature, under the wanted name.
  EXPECT_EQ(testing::ReadText(dir / "~2~INSIDE.pdf"), "the user's own");
  EXPECT_EQ(testing::ReadText(dir / "~inside.PDF"), "older");
  EXPECT_EQ(testing::ReadText(dir / "INSIDE.pdf").substr(0, 5), "%PDF-");

  const fs::path out = tmp.MakeFolder("out");
  // Lower case, because repair delivers INSIDE.EPS as inside.eps and its PDF as inside.pdf. No ~
  // file exists in this folder, so the first name, ~inside.pdf, is free.
  testing::WriteText(out / "inside.pdf", "the user's own");
  const testing::CliOutcome r = RunCli({"repair", "--pdf", "--out", out.string(), dir.string()}, tmp.root);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find((out / "inside.pdf").string() + ": the file that was there moved to ~inside.pdf\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(testing::ReadText(out / "~inside.pdf"), "the user's own");
}

TEST(CliPdf, RepairMakesThePdfOfEveryDeliveredFile) {
  PrivateTemp tmp;
  const fs::path dir = PageFolder(tmp, "eps", {"CUT.EPS", "INSIDE.EPS"});
  const fs::path out = tmp.MakeFolder("out");
  const testing::CliOutcome o = RunCli({"repair", "--pdf", "--out", out.string(), dir.string()}, tmp.root);
  EXPECT_EQ(o.status, 0) << o.err;
  // The delivered names are in lower case, whatever the case of the sources.
  for (const char* name : {"cut.eps", "cut.pdf", "inside.eps", "inside.pdf"})
    EXPECT_TRUE(fs::exists(out / name)) << name;
  // The repaired box holds the drawing.
  const testing::CliOutcome check = RunCli({"check", (out / "cut.eps").string()}, tmp.root);
  // Status 0 at the default tolerance of 0.5 pt: the ink of CUT.EPS starts at 36, and repair moves
  // the left edge of the box from 40 to 35.
  EXPECT_EQ(check.status, 0) << check.out;
}

// Folders named as Ghostscript would read '%' in a file name (a pipe to a command, a page number, a
// format): each PDF lands in its folder under its name, no command runs, nothing lands in "501".
TEST(CliPdf, PercentSignsInFolderNamesAreOnlyNames) {
  PrivateTemp tmp;
  const testing::StandInJob job = testing::MakeStandInJob(tmp);
  const fs::path eps = PageFolder(tmp, "pages", {"INSIDE.EPS"});
  // With page 1 put in for %d, "50%d" would become "501". The trailing # would make a shell take
  // the rest of the path as a comment, so a command run by mistake would make a file named exactly
  // PWNED.
  for (const char* name : {"%pipe%touch PWNED #", "50%d", "x%", "a%s"}) {
    SCOPED_TRACE(name);
    // `how` serves as the trace label and, for repair and convert, as the name of the folder under
    // tmp.root that holds their output folders.
    struct Way {
      const char* how;
      std::vector<std::string> args;
      const char* pdf;
    };
    // pdf is run without --out and writes beside its source, so the odd folder name has to be that
    // of the EPS file itself, and the file is copied there.
    const fs::path pdf_dir = tmp.MakeFolder(std::string("pdf-") + name);
    fs::copy_file(eps / "INSIDE.EPS", pdf_dir / "INSIDE.EPS");
    const std::vector<Way> ways = {
        {"pdf", {"pdf", (pdf_dir / "INSIDE.EPS").string()}, "INSIDE.pdf"},
        {"repair", {"repair", "--pdf", "--out", (tmp.root / "repair" / name).string(), eps.string()}, "inside.pdf"},
        {"convert",
         {"convert", "--scorlas", job.Scorlas().string(), "--pdf", "--allow-substitutes", "--out",
          (tmp.root / "convert" / name).string(), job.job.string()},
         "a.pdf"},
    };
    for (const Way& way : ways) {
      SCOPED_TRACE(way.how);
      const fs::path folder = way.args[0] == "pdf" ? pdf_dir : tmp.root / way.how / name;
      // Makes two things at once: the parent folder, needed because --out makes its last level
      // only, and a real "501" beside the output folder, so that for repair and convert a PDF sent
      // there by a misread name would land and be noticed.
      fs::create_directories(folder.parent_path() / "501");
      const testing::CliOutcome o = RunCli(way.args, tmp.root, CliLaunch{tmp.root, {}});
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_GT(fs::file_size(folder / way.pdf), 500u);
      EXPECT_TRUE(fs::is_empty(folder.parent_path() / "501"));
    }
  }
  // Looks through the whole tree, as a command could have run in another folder. The comparison is
  // with the full name, so the folder "%pipe%touch PWNED #" is no match.
  for (const auto& entry : fs::recursive_directory_iterator(tmp.root))
    EXPECT_NE(entry.path().filename(), "PWNED") << entry.path();
}

// A file that prints a box of its own is measured by the bbox device; one that ends Ghostscript itself
// or prints without end is refused by name, by check and by pdf alike, within memory (as under
// `ulimit -v 4000000`), and nothing stays in the temporary folder.
TEST(CliCheck, FilesThatPrintOrQuitAreToldApart) {
  PrivateTemp tmp;
  PageFolder(tmp, "eps", {"FAKEBOX.EPS", "QUIT.EPS", "FLOOD.EPS"});
  const std::string quit = "the file ends Ghostscript before its page is shown (it calls quit)";
  const std::string flood = "Ghostscript's messages pass 64 KiB: the file prints without end";
  struct Case {
    const char* file;
    std::string check;
    std::string pdf_error;  // empty: the PDF is made
  } cases[] = {
      {"FAKEBOX.EPS",
       "the drawing reaches 10.0 pt left of the box, 10.0 pt right of the box, 10.0 pt below the box and 10.0 pt "
       "above the box",
       ""},
      {"QUIT.EPS", "cannot be measured: " + quit, quit},
      {"FLOOD.EPS", "cannot be measured: " + flood, flood},
  };
  // ulimit -v counts in KiB and RLIMIT_AS in bytes, hence the factor 1024. The product,
  // 4,096,000,000, does not fit a 32-bit int, so the multiplication is done in rlim_t.
  const CliLaunch launch{tmp.root, {}, {{RLIMIT_AS, rlim_t{4000000} * 1024}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = std::string("eps/") + c.file;
    const testing::CliOutcome check = RunCli({"check", file}, tmp.root, launch);
    // Holds for all three files: ink outside the box and a file that cannot be measured both give
    // 1.
    EXPECT_EQ(check.status, 1);
    // Only the first line is compared; the summary line follows it.
    EXPECT_EQ(check.out.substr(0, check.out.find('\n')), file + ": " + c.check);
    const testing::CliOutcome pdf = RunCli({"pdf", file}, tmp.root, launch);
    const fs::path made = tmp.root / "eps" / (fs::path(c.file).stem().string() + ".pdf");
    // For FAKEBOX.EPS ink beyond the box is no failure to pdf, so the PDF is expected although
    // check exits with 1.
    if (c.pdf_error.empty()) {
      EXPECT_EQ(pdf.status, 0) << pdf.err;
      EXPECT_GT(fs::file_size(made), 500u);
    } else {
      EXPECT_EQ(pdf.status, 1);
      EXPECT_EQ(pdf.err, "tarmek32-cli: " + file + ": no PDF made: " + c.pdf_error + "\n");
      EXPECT_FALSE(fs::exists(made));
    }
  }
  // Looked at once, after every run, so a leftover of either command on any of the three files
  // shows here.
  EXPECT_TRUE(testing::FolderNames(tmp.temp).empty());
}

// kill -9 of a pdf run: its Ghostscript ends with it, and the next run into that folder leaves nothing
// of it there or in the temporary folder.
TEST(CliPdf, AKilledRunTakesItsGhostscriptAlongAndLeavesNothing) {
  PrivateTemp tmp;
  const fs::path dir = PageFolder(tmp, "eps", {"LOOP.EPS", "INSIDE.EPS"});
  // StartCli returns while the tool is still running, which lets the test find its child process
  // and kill the tool in the middle of its work.
  const pid_t cli = testing::StartCli({"pdf", "eps/LOOP.EPS"}, tmp.root, CliLaunch{tmp.root, {}});
  pid_t gs = 0;
  // Waits for the child to appear: up to 1000 rounds with 10 ms between them, about 10 seconds
  // plus the time to read /proc.
  for (int i = 0; i < 1000 && gs == 0; ++i) {
    for (const auto& e : fs::directory_iterator("/proc")) {
      // Not every entry of /proc is a process, and a process may end during the scan, so the
      // result can be empty. The parent's id is kept as text, hence to_string below.
      const auto stat = testing::ReadProcessStat(e.path() / "stat");
      if (stat && stat->ppid == std::to_string(cli)) gs = std::atoi(e.path().filename().c_str());
    }
    if (gs == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Without a child found, the wait below would look at process 0 and prove nothing.
  ASSERT_NE(gs, 0);
  ::kill(cli, SIGKILL);
  // SIGKILL cannot be caught, so the tool had no chance to tidy up by itself. Waiting here makes
  // sure it has ended before its child is looked at.
  testing::WaitForCli(cli);
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    const auto stat = testing::ProcessStatOf(gs);
    // A zombie has ended too: its parent is dead, and whichever process inherits it may take a
    // while to collect it. The loop allows about 5 seconds.
    gone = !stat || stat->state == 'Z';
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
  const testing::CliOutcome next = RunCli({"pdf", "eps/INSIDE.EPS"}, tmp.root, CliLaunch{tmp.root, {}});
  EXPECT_EQ(next.status, 0) << next.err;
  // The exact list shows that there is no LOOP.pdf and no half-made file beside the sources, only
  // the PDF of the second run.
  EXPECT_EQ(testing::FolderNames(dir), (std::vector<std::string>{"INSIDE.EPS", "INSIDE.pdf", "LOOP.EPS", "OTHER.EPS"}));
  EXPECT_TRUE(testing::FolderNames(tmp.temp).empty());
}

// One reading of a declared box: check measures against, pdf sizes its page by and repair moves the
// same four whole numbers; anything else all three refuse, check and pdf by name.
TEST(CliCheck, OneReadingOfTheBoxForCheckPdfAndRepair) {
  PrivateTemp tmp;
  const std::string cut = testing::ReadText(kPages / "CUT.EPS");
  // Has to match the text of CUT.EPS to the letter; if it were not found, replace would throw.
  const std::string declared = "%%BoundingBox: 40 20 220 120";
  // `box` is true when the values count as a box. A plus sign is accepted, but 4e1 is refused
  // although it equals 40, as are a fraction and a list of three numbers.
  struct Case {
    const char* values;
    bool box;
  } cases[] = {
      {"40 20 220 120", true},    {"+40 20 220 120", true},   {"4e1 20 220 120", false},
      {"1e308 20 220 120", false}, {"40 20 220.5 120", false}, {"40 20 220", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    const std::string name = "box" + std::to_string(++n);
    const fs::path folder = tmp.MakeFolder(name);
    std::string text = cut;
    text.replace(text.find(declared), declared.size(), std::string("%%BoundingBox: ") + c.values);
    testing::WriteText(folder / "CUT.EPS", text);
    const std::string file = name + "/CUT.EPS";
    const std::string refused = std::string("declares a bounding box that is not four whole numbers: ") + c.values;
    const testing::CliOutcome check = RunCli({"check", file}, tmp.root, CliLaunch{tmp.root, {}});
    // check words the refusal as "declares ..." while pdf puts "the file" before the same text, so
    // both expectations share one string.
    EXPECT_EQ(check.out.substr(0, check.out.find('\n')),
              file + ": " + (c.box ? std::string("the drawing reaches 4.0 pt left of the box") : refused));
    const testing::CliOutcome pdf = RunCli({"pdf", file}, tmp.root, CliLaunch{tmp.root, {}});
    EXPECT_EQ(pdf.status, c.box ? 0 : 1);
    if (!c.box) EXPECT_EQ(pdf.err, "tarmek32-cli: " + file + ": no PDF made: the file " + refused + "\n");
    const fs::path out = tmp.MakeFolder(name + "-repaired");
    const testing::CliOutcome repair = RunCli({"repair", "--out", out.string(), folder.string()}, tmp.root);
    EXPECT_EQ(repair.status, 0) << repair.err;
    const std::string repaired = testing::ReadText(out / "cut.eps");
    const size_t at = repaired.find("%%BoundingBox: ");
    ASSERT_NE(at, std::string::npos);
    // The line may end in CR or LF, so the cut is made at whichever comes first. A box that is
    // read has its left edge moved from 40 to 35 and the other three sides kept; one that is
    // refused comes out as it was, and repair still exits with 0.
    EXPECT_EQ(repaired.substr(at, repaired.find_first_of("\r\n", at) - at),
              c.box ? "%%BoundingBox: 35 20 220 120" : std::string("%%BoundingBox: ") + c.values);
  }
}

// pdf and repair runs into one folder at the same time: the repairs' clean-ups never take a PDF on
// its way, and nothing of either run stays behind.
TEST(CliPdf, ConcurrentPdfAndRepairIntoOneFolderLoseNothing) {
  PrivateTemp tmp;
  const fs::path src = tmp.MakeFolder("src");
  constexpr int kFiles = 60;
  // The numbers run from 100 to 159, all three digits long, so sorting by name keeps them in
  // numeric order.
  for (int i = 0; i < kFiles; ++i) fs::copy_file(kPages / "INSIDE.EPS", src / ("P" + std::to_string(100 + i) + ".EPS"));
  const fs::path other = PageFolder(tmp, "other", {"CUT.EPS"});
  const fs::path pc = tmp.MakeFolder("pc");
  // The output of a run is caught in files in the folder passed to it, such as stderr.txt. The
  // background run gets a folder of its own so that the repairs, which use tmp.root, do not write
  // over them.
  const fs::path pdf_scratch = tmp.MakeFolder("pdf-run");
  const pid_t pdf = testing::StartCli({"pdf", "--out", pc.string(), "--jobs", "4", src.string()}, pdf_scratch);
  int repairs = 0, status = 0;
  // WNOHANG makes waitpid return 0 while the pdf run goes on, so repairs follow one another for as
  // long as it lasts. The call that ends the loop also collects the process and fills in `status`.
  while (::waitpid(pdf, &status, WNOHANG) == 0) {
    const testing::CliOutcome repair = RunCli({"repair", "--out", pc.string(), other.string()}, tmp.root);
    EXPECT_EQ(repair.status, 0) << repair.err;
    ++repairs;
  }
  // Shows that at least one repair started while the pdf run was still going; without it the test
  // could pass with no overlap.
  EXPECT_GT(repairs, 0);
  EXPECT_EQ(testing::ExitCode(status), 0);
  EXPECT_EQ(testing::ReadText(pdf_scratch / "stderr.txt"), "");
  std::vector<std::string> names = testing::FolderNames(pc);
  // 60 PDFs and one cut.eps make 61, however many repairs ran: repeated deliveries must not pile
  // up further files.
  EXPECT_EQ(names.size(), kFiles + 1u);  // the PDFs and cut.eps, no stage left
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.ends_with(".pdf"); }), kFiles);
  EXPECT_TRUE(testing::FolderNames(tmp.temp).empty());
}

}  // namespace
}  // namespace tarmek::cli
