// tarmek32-cli fonts, pfa and print, the built program against the printing fixtures, a private
// fontconfig configuration (FONTCONFIG_FILE) and a private CUPS scheduler (CUPS_SERVER).

#include <algorithm>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "cli/cli_test_support.h"
#include "testing/test_kit.h"
#include "testing/cups_test_support.h"
#include "testing/font_test_support.h"
#include "fonts_output/type1_lookup.h"
#include "platform/text.h"

namespace tarmek {
namespace {

namespace fs = std::filesystem;
// FontsReportsOneLinePerFont enters this folder and expects full paths built from this constant
// back, so the macro must hold an absolute path in normal form.
const fs::path kFixtures = fs::path(TARMEK_TESTDATA_DIR) / "fonts";

using testing::CliOutcome;

// Gives each test its own temporary root with freshly made music fonts. The environment guard is
// declared last and so destroyed first, while the folder its value points into still exists.
class CliFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    music_ = testing::MakeMusicFonts(tmp_.root);
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with the
    // machine's own font configuration.
    ASSERT_FALSE(music_.config.empty());
    // Held by pointer because the value is known only after the fonts are made.
    fontconfig_ = std::make_unique<testing::ScopedEnv>("FONTCONFIG_FILE", music_.config.c_str());
  }
  CliOutcome Run(const std::vector<std::string>& args) { return testing::RunCli(args, tmp_.root); }
  testing::PrivateTemp tmp_;
  testing::MusicFonts music_;
  std::unique_ptr<testing::ScopedEnv> fontconfig_;
};

TEST_F(CliFonts, FontsReportsOneLinePerFont) {
  const std::string sonata = (kFixtures / "SONATA.EPS").string();
  CliOutcome o = Run({"fonts", sonata});
  EXPECT_EQ(o.status, 0);
  // Each line ends in a plain LF here, since RunFonts turns every CR of the report into one.
  EXPECT_EQ(o.out, "Software fonts used in " + sonata +
                       "\n\nMusicBroken Roman (installed)\nMusicSymbols Bold (installed)\nMusicText Roman (NOT installed)\n");
  EXPECT_EQ(o.err, "");

  // A relative name is reported with its full path.
  fs::current_path(kFixtures);
  o = Run({"fonts", "STANDARD.EPS"});
  EXPECT_EQ(o.status, 0);
  // A SCORE file without software fonts is a success with a report of its own, unlike the file
  // below, which is not a SCORE file and fails.
  EXPECT_EQ(o.out, "Software fonts not found in " + (kFixtures / "STANDARD.EPS").string() + "\n");

  o = Run({"fonts", "OTHER.EPS"});
  EXPECT_EQ(o.status, 1);
  // The refusal goes to standard error alone, so a script reading the report gets nothing.
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "tarmek32-cli: Not a SCORE EPS-file\n");

  o = Run({"fonts", "MISSING.EPS"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("MISSING.EPS"), std::string::npos) << o.err;

  // Status 2 marks a wrong command line, as against 1 for work that failed: fonts takes exactly
  // one file.
  o = Run({"fonts"});
  EXPECT_EQ(o.status, 2);
  o = Run({"fonts", "A.EPS", "B.EPS"});
  EXPECT_EQ(o.status, 2);
}

TEST_F(CliFonts, FontsWithoutFontConfiguration) {
  // Overrides the value from SetUp until this test's end; it names a file that was never made.
  testing::ScopedEnv none("FONTCONFIG_FILE", (tmp_.root / "none.conf").c_str());
  CliOutcome o = Run({"fonts", (kFixtures / "SONATA.EPS").string()});
  EXPECT_EQ(o.status, 0);
  // The same font counted as installed in the test above, so the difference comes from the
  // configuration alone.
  EXPECT_NE(o.out.find("\nMusicSymbols Bold (NOT installed)\n"), std::string::npos);
  // fontconfig writes its own complaint beside each message.
  int messages = 0;
  for (const std::string& line : SplitLines(o.err)) messages += line == "tarmek32-cli: Error opening key";
  // SONATA.EPS uses three fonts, as its report above shows, and the message is expected three
  // times.
  EXPECT_EQ(messages, 3) << o.err;
}

TEST_F(CliFonts, PfaGivesPfbToPfaByteForByte) {
  for (const fs::path& font : {fs::path(testing::kUrwPfbFolder / "P052-Roman.pfb"), music_.symbols_pfb}) {
    // The expected text comes from the converter linked into the test, so this checks that the
    // command passes the bytes on unchanged, not that the conversion itself is right.
    const Result<std::string> pfa = PfbToPfa(font);
    ASSERT_TRUE(pfa) << pfa.reason();
    CliOutcome o = Run({"pfa", font.string()});
    EXPECT_EQ(o.status, 0);
    // Compared inside EXPECT_TRUE so that a failure names the font and does not print its whole
    // text.
    EXPECT_TRUE(o.out == *pfa) << font;
    EXPECT_EQ(o.err, "");
  }
  CliOutcome o = Run({"pfa", music_.broken_pfb.string()});
  EXPECT_EQ(o.status, 1);
  // RunPfa converts the whole font before it writes, so a font that breaks off leaves no partial
  // output.
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find("ends before"), std::string::npos) << o.err;
  o = Run({"pfa", (kFixtures / "SONATA.EPS").string()});  // not a PFB at all
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("no PFB segment marker"), std::string::npos) << o.err;
}

// A queue whose driver does not take PostScript gets the same bytes as PostScript, for CUPS's filters
// to render, and the command says so once; a PostScript printer's queue and a raw queue get them raw.
// Standard input ("-") prints as a file does.
TEST_F(CliFonts, PrintSaysOnceWhenCupsConvertsTheJob) {
  testing::PrivateCups cups;
  // Where no private scheduler can be started the test is skipped, not failed.
  if (!cups.Start()) GTEST_SKIP() << cups.Problem();
  // The filter line lets the driver turn PostScript into a type of its own, which makes this queue
  // one that needs conversion; psjet below has no such line.
  ASSERT_TRUE(cups.AddQueue("laser", testing::TestPpd("Raster Laser", "application/postscript application/vnd.tarmek-raster 0 -")))
      << cups.Problem();
  ASSERT_TRUE(cups.AddQueue("psjet", testing::TestPpd("PostScript Jet"))) << cups.Problem();
  const std::string standard = (kFixtures / "STANDARD.EPS").string();
  // Two files but one notice: RunPrint asks about the printer before its loop over the files.
  CliOutcome o = Run({"print", "--printer", "laser", standard, standard});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "tarmek32-cli: laser is not a PostScript printer: CUPS converts the job\n");
  o = Run({"print", "--printer", "psjet", standard});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  testing::CliLaunch from_stdin{.stdin_path = standard};
  o = testing::RunCli({"print", "--printer", "capture", "-"}, tmp_.root, from_stdin);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  // Two jobs from laser, one from psjet and one from capture make four, in the order of the
  // formats below.
  const auto jobs = cups.WaitForJobs(4);
  // Has to be fatal, as the loop indexes formats by job and jobs[3] is read after it.
  ASSERT_EQ(jobs.size(), 4u);
  const char* formats[] = {"application/postscript", "application/postscript", "application/vnd.cups-raw",
                           "application/vnd.cups-raw"};
  for (size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_EQ(jobs[i].content_type, formats[i]) << i;
    EXPECT_EQ(jobs[i].data, testing::ExpectedJob("STANDARD.job")) << i;
  }
  // The title is "~" and the file's name; for standard input that is the name of the copy.
  EXPECT_EQ(jobs[3].title, "~stdin.eps");
  // After a normal end neither the copy of standard input nor a spool folder may remain.
  EXPECT_TRUE(tmp_.TempEntries().empty());
}

TEST_F(CliFonts, PrintSendsEachFileAsTheWindowDoes) {
  testing::PrivateCups cups;
  if (!cups.Start()) GTEST_SKIP() << cups.Problem();
  const std::string sonata = (kFixtures / "SONATA.EPS").string();
  const std::string standard = (kFixtures / "STANDARD.EPS").string();
  CliOutcome o = Run({"print", "--printer", "capture", sonata, standard});
  EXPECT_EQ(o.status, 0) << o.err;
  // Joined so that one check covers both streams: a successful print says nothing.
  EXPECT_EQ(o.out + o.err, "");
  // Without --printer: the default destination. A file that cannot be read fails, named in its
  // message; the next still goes.
  const std::string missing = (tmp_.root / "missing" / "B.EPS").string();
  o = Run({"print", standard, missing, standard});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "tarmek32-cli: " + missing + ": Cannot open file for printing\n");
  // Two jobs from the first run and two from the second; the missing file adds none.
  const auto jobs = cups.WaitForJobs(4);
  ASSERT_EQ(jobs.size(), 4u);
  const Result<std::string> pfa = PfbToPfa(music_.symbols_pfb);
  ASSERT_TRUE(pfa);
  EXPECT_EQ(jobs[0].title, "~SONATA.EPS");
  // The expected job takes the PFA text of the symbols font, the one font put into it here.
  EXPECT_TRUE(jobs[0].data == testing::ExpectedJob("SONATA.job", *pfa));
  EXPECT_EQ(jobs[1].title, "~STANDARD.EPS");
  EXPECT_EQ(jobs[1].data, testing::ExpectedJob("STANDARD.job"));
  EXPECT_EQ(jobs[2].data, jobs[1].data);
  EXPECT_EQ(jobs[3].data, jobs[1].data);

  o = Run({"print", "--printer=nowhere", standard});
  // RunPrint passes over a printer it cannot open when it asks about PostScript; the failure is
  // told when the file is printed, hence the file's name in the message and status 1, not 2.
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "tarmek32-cli: " + standard + ": Cannot open printer nowhere\n");
  cups.Stop();
  o = Run({"print", standard});
  EXPECT_EQ(o.status, 1);
  // With the scheduler stopped there is neither a default printer nor a list, so this message
  // comes and not the usage error that asks for --printer.
  EXPECT_EQ(o.err, "tarmek32-cli: Cannot find printer\n");
  o = Run({"print", "--printer", "capture"});
  EXPECT_EQ(o.status, 2);
}

TEST_F(CliFonts, FifosAndDevicesAreRefusedBeforeTheyAreRead) {
  // Reading a FIFO would wait for a writer, and /dev/zero never ends: each is named and refused.
  const fs::path fifo = tmp_.root / "fifo.eps";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The print case has two operands to show that a refusal does not end the loop: both are named.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"pfa", fifo.string()}, "tarmek32-cli: Cannot read " + fifo.string() + ": not a regular file\n"},
      {{"fonts", fifo.string()}, "tarmek32-cli: Cannot read " + fifo.string() + ": not a regular file\n"},
      {{"print", "--printer", "capture", fifo.string(), "/dev/zero"},
       "tarmek32-cli: " + fifo.string() +
           ": Cannot open file for printing: not a regular file\ntarmek32-cli: /dev/zero: Cannot open file for "
           "printing: not a regular file\n"},
  };
  for (const auto& c : cases) {
    const CliOutcome o = Run(c.args);
    EXPECT_EQ(o.status, 1) << c.args[0];
    EXPECT_EQ(o.out, "") << c.args[0];
    EXPECT_EQ(o.err, c.err) << c.args[0];
  }
}

TEST_F(CliFonts, CtrlCDuringAPrintLeavesNoSpoolCopyAndStaleOnesGo) {
  testing::PrivateCups cups;
  if (!cups.Start()) GTEST_SKIP() << cups.Problem();
  // A spool folder that a killed run left (its lock file free), one that a live job holds (its lock
  // taken), and a user's folder of a like name without a lock file, which is not ours.
  const fs::path stale = tmp_.temp / "tarmek32-print-Stale1";
  const fs::path live = tmp_.temp / "tarmek32-print-Live01";
  const fs::path users = tmp_.temp / "tarmek32-print-notes";
  fs::create_directories(stale);
  fs::create_directories(live);
  fs::create_directories(users);
  testing::WriteText(stale / "~OLD.EPS", "left behind");
  testing::WriteText(stale / ".tarmek32.lock", "");
  testing::WriteText(users / "notes.txt", "the user's");
  testing::WriteText(live / ".tarmek32.lock", "");
  // The lock belongs to this open descriptor and lasts until it is closed at the end; O_CLOEXEC
  // keeps it out of the program started below.
  const int live_lock = ::open((live / ".tarmek32.lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(live_lock, LOCK_EX), 0);
  const fs::path big = tmp_.root / "BIG.EPS";
  // 40 << 20 is 41,943,040 bytes, large enough that the job is still under way when the signal
  // comes.
  testing::WriteText(big, "%!PS-Adobe-2.0 EPSF-2.0\n" + std::string(40 << 20, 'x') + "\n");

  // Returns while the program still runs, so the test can act on it in the middle of the job.
  const pid_t pid = testing::StartCli({"print", "--printer", "capture", big.string()}, tmp_.root);
  // Once its spool copy exists the scheduler stops answering, and Ctrl-C comes while the job waits.
  bool spooling = false;
  // Looks up to 20,000 times with 1 ms between, so it gives up after some 20 seconds. A folder
  // with the prefix that is none of the three made above is the program's own.
  for (int i = 0; i < 20000 && !spooling; ++i) {
    for (const std::string& name : tmp_.TempEntries())
      spooling = spooling || (name.starts_with("tarmek32-print-") && name != live.filename().string() &&
                              name != stale.filename().string() && name != users.filename().string());
    if (!spooling) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(spooling);
  cups.Pause();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(pid, SIGINT);
  const int status = testing::WaitForCli(pid);
  cups.Resume();
  // The program must die by the signal itself, not by an exit status: OnPrintSignal cleans up,
  // restores the default action and raises it again.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  std::vector<std::string> left = tmp_.TempEntries();
  std::sort(left.begin(), left.end());
  // The stale folder and the interrupted job's own are gone. The names were sorted because a
  // folder's order is not fixed; "L" sorts before "n".
  EXPECT_EQ(left, (std::vector<std::string>{live.filename().string(), users.filename().string()}));
  EXPECT_EQ(testing::ReadText(users / "notes.txt"), "the user's");
  ::close(live_lock);
}

TEST_F(CliFonts, HelpNamesTheCommands) {
  CliOutcome o = Run({"--help"});
  EXPECT_EQ(o.status, 0);
  // Each text includes its line end, so extra words after a usage line would fail the test.
  for (const char* line : {"tarmek32-cli fonts FILE\n", "tarmek32-cli pfa FILE.pfb\n",
                           "tarmek32-cli print [--printer NAME] FILE...\n"})
    EXPECT_NE(o.out.find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace tarmek
