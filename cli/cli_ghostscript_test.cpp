// tarmek32-cli check and pdf, and the --pdf of repair, run as a shell runs them over the EPS files of
// testdata/page with a real Ghostscript.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/cli_test_support.h"
#include "testing/font_test_support.h"

namespace tarmek::cli {
namespace {

namespace fs = std::filesystem;
using testing::CliLaunch;
using testing::PrivateTemp;
using testing::RunCli;

const fs::path kPages = fs::path(TARMEK_TESTDATA_DIR) / "page";

// `names` of testdata/page copied into root/`folder`, and an EPS file that SCORE did not write.
fs::path PageFolder(const PrivateTemp& tmp, const std::string& folder, const std::vector<std::string>& names) {
  const fs::path dir = tmp.MakeFolder(folder);
  for (const std::string& n : names) fs::copy_file(kPages / n, dir / n);
  testing::WriteText(dir / "OTHER.EPS", "%!PS-Adobe-2.0 EPSF-2.0\n%%Creator: another program\n%%BoundingBox: 0 0 1 1\n");
  return dir;
}

TEST(CliCheck, FlagsExactlyTheFilesWhoseBoxCutsTheDrawing) {
  PrivateTemp tmp;
  PageFolder(tmp, "mixed", {"INSIDE.EPS", "CUT.EPS", "BLANK.EPS", "BROKEN.EPS", "NOBOX.EPS"});
  const testing::CliOutcome o = RunCli({"check", "mixed"}, tmp.root, CliLaunch{tmp.root, {}});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out,
            "mixed/BROKEN.EPS: cannot be measured: Error: /undefined in nonsense\n"
            "mixed/CUT.EPS: the drawing reaches 4.0 pt left of the box\n"
            "mixed/NOBOX.EPS: declares no bounding box\n"
            "5 files checked, 1 with the drawing outside the box, 2 not measured\n");
  EXPECT_EQ(o.err, "");

  // A tolerance that takes in the 4 pt; a FILE named beside the folder.
  PageFolder(tmp, "good", {"INSIDE.EPS", "CUT.EPS"});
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
  EXPECT_EQ(j["tolerance"], 0.5);
  EXPECT_EQ(j["checked"], 3);
  EXPECT_EQ(j["outside"], 1);
  EXPECT_EQ(j["failed"], 1);
  ASSERT_EQ(j["files"].size(), 3u);
  EXPECT_EQ(j["files"][0]["file"], (dir / "BROKEN.EPS").string());
  EXPECT_EQ(j["files"][0]["status"], "failed");
  EXPECT_EQ(j["files"][0]["text"], "cannot be measured: Error: /undefined in nonsense");
  const nlohmann::json& cut = j["files"][1];
  EXPECT_EQ(cut["status"], "outside");
  EXPECT_EQ(cut["declared"], nlohmann::json::array({40.0, 20.0, 220.0, 120.0}));
  EXPECT_NEAR(cut["drawing"][0].get<double>(), 36.0, 0.05);
  EXPECT_NEAR(cut["outside"]["left"].get<double>(), 4.0, 0.05);
  EXPECT_EQ(cut["outside"]["right"], 0.0);
  EXPECT_EQ(j["files"][2]["status"], "inside");
}

TEST(CliCheck, UsageErrors) {
  PrivateTemp tmp;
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
  };
  for (const Case& c : cases) {
    const testing::CliOutcome o = RunCli(c.args, tmp.root, CliLaunch{tmp.root, {}});
    EXPECT_EQ(o.status, 2) << c.line;
    EXPECT_EQ(o.err.substr(0, o.err.find('\n') + 1), c.line);
    EXPECT_EQ(o.err.substr(o.err.find('\n') + 1), "Try 'tarmek32-cli " + c.args[0] + " --help' for more information.\n");
  }
  const testing::CliOutcome missing = RunCli({"check", "nothing-here"}, tmp.root, CliLaunch{tmp.root, {}});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "tarmek32-cli: nothing-here: no such file or folder\n");
}

TEST(CliPdf, MakesThePdfsAndNamesTheFontsNotInstalled) {
  PrivateTemp tmp;
  const testing::MusicFonts music = testing::MakeMusicFonts(tmp.root);
  ASSERT_FALSE(music.config.empty());
  PageFolder(tmp, "eps", {"FONTS.EPS", "INSIDE.EPS"});
  const fs::path out = tmp.MakeFolder("out");
  const CliLaunch launch{tmp.root, {{"FONTCONFIG_FILE", music.config.string()}}};
  const testing::CliOutcome o = RunCli({"pdf", "--out", "out", "eps", "eps/OTHER.EPS"}, tmp.root, launch);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "out/FONTS.pdf\nout/INSIDE.pdf\nout/OTHER.pdf\n");
  EXPECT_EQ(o.err,
            "tarmek32-cli: warning: eps/FONTS.EPS: the font MusicText Roman is not installed; the PDF has "
            "Ghostscript's substitute in its place\n");
  for (const char* pdf : {"FONTS.pdf", "INSIDE.pdf", "OTHER.pdf"}) EXPECT_GT(fs::file_size(out / pdf), 500u) << pdf;

  // Beside the EPS without --out; a file Ghostscript refuses gets no PDF and exit status 1.
  fs::copy_file(kPages / "BROKEN.EPS", tmp.root / "eps" / "BROKEN.EPS");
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
  EXPECT_EQ(made.err, "tarmek32-cli: made the folder " + (tmp.root / "new").string() + "\n");
  EXPECT_TRUE(fs::exists(tmp.root / "new" / "INSIDE.pdf"));
  const testing::CliOutcome refused =
      RunCli({"pdf", "--out", "no/such", "eps/INSIDE.EPS"}, tmp.root, CliLaunch{tmp.root, {}});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "tarmek32-cli: --out no/such: cannot make the folder: its parent " +
                             (tmp.root / "no").string() + ": No such file or directory\n");
  EXPECT_FALSE(fs::exists(tmp.root / "no"));
}

// A file under the PDF's name is never replaced: it moves to ~NAME.pdf, or the first ~N~NAME.pdf that
// no file holds in any letter case, and a line says so; pdf, and repair's --pdf alike.
TEST(CliPdf, AFileInTheWayMakesWay) {
  PrivateTemp tmp;
  const fs::path dir = PageFolder(tmp, "eps", {"INSIDE.EPS"});
  testing::WriteText(dir / "INSIDE.pdf", "the user's own");
  testing::WriteText(dir / "~inside.PDF", "older");
  const testing::CliOutcome o = RunCli({"pdf", "eps/INSIDE.EPS"}, tmp.root, CliLaunch{tmp.root, {}});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "eps/INSIDE.pdf\n");
  EXPECT_EQ(o.err, "tarmek32-cli: eps/INSIDE.pdf: the file that was there moved to ~2~INSIDE.pdf\n");
  EXPECT_EQ(testing::ReadText(dir / "~2~INSIDE.pdf"), "the user's own");
  EXPECT_EQ(testing::ReadText(dir / "~inside.PDF"), "older");
  EXPECT_EQ(testing::ReadText(dir / "INSIDE.pdf").substr(0, 5), "%PDF-");

  const fs::path out = tmp.MakeFolder("out");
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
  for (const char* name : {"cut.eps", "cut.pdf", "inside.eps", "inside.pdf"})
    EXPECT_TRUE(fs::exists(out / name)) << name;
  // The repaired box holds the drawing.
  const testing::CliOutcome check = RunCli({"check", (out / "cut.eps").string()}, tmp.root);
  EXPECT_EQ(check.status, 0) << check.out;
}

// Folders named as Ghostscript would read '%' in a file name (a pipe to a command, a page number, a
// format): each PDF lands in its folder under its name, no command runs, nothing lands in "501".
TEST(CliPdf, PercentSignsInFolderNamesAreOnlyNames) {
  PrivateTemp tmp;
  const testing::StandInJob job = testing::MakeStandInJob(tmp);
  const fs::path eps = PageFolder(tmp, "pages", {"INSIDE.EPS"});
  for (const char* name : {"%pipe%touch PWNED #", "50%d", "x%", "a%s"}) {
    SCOPED_TRACE(name);
    struct Way {
      const char* how;
      std::vector<std::string> args;
      const char* pdf;
    };
    const fs::path pdf_dir = tmp.MakeFolder(std::string("pdf-") + name);
    fs::copy_file(eps / "INSIDE.EPS", pdf_dir / "INSIDE.EPS");
    const std::vector<Way> ways = {
        {"pdf", {"pdf", (pdf_dir / "INSIDE.EPS").string()}, "INSIDE.pdf"},
        {"repair", {"repair", "--pdf", "--out", (tmp.root / "repair" / name).string(), eps.string()}, "inside.pdf"},
        {"convert",
         {"convert", "--scorlas", job.Scorlas().string(), "--pdf", "--out", (tmp.root / "convert" / name).string(),
          job.job.string()},
         "a.pdf"},
    };
    for (const Way& way : ways) {
      SCOPED_TRACE(way.how);
      const fs::path folder = way.args[0] == "pdf" ? pdf_dir : tmp.root / way.how / name;
      fs::create_directories(folder.parent_path() / "501");
      const testing::CliOutcome o = RunCli(way.args, tmp.root, CliLaunch{tmp.root, {}});
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_GT(fs::file_size(folder / way.pdf), 500u);
      EXPECT_TRUE(fs::is_empty(folder.parent_path() / "501"));
    }
  }
  for (const auto& entry : fs::recursive_directory_iterator(tmp.root))
    EXPECT_NE(entry.path().filename(), "PWNED") << entry.path();
}

}  // namespace
}  // namespace tarmek::cli
