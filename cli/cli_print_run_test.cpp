// tarmek32-cli convert --print: the built program against the SCORLAS stand-in and a private CUPS
// scheduler whose backend captures each job byte for byte.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "cli/cli_test_support.h"
#include "testing/test_kit.h"
#include "testing/cups_test_support.h"
#include "testing/font_test_support.h"

namespace tarmek {
namespace {

namespace fs = std::filesystem;

using testing::CliOutcome;

class CliPrintRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here leaves SetUp before staged_ is filled, and the test body is then not run.
    if (!fs::exists(TARMEK_SCORLAS_SIM)) GTEST_SKIP() << "SCORLAS stand-in not built";
    staged_ = testing::MakeStandInJob(tmp_);
  }
  // Names B.PAG after the job folder, so one SCORE file is converted, and puts the options of the
  // test before both.
  CliOutcome Convert(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"convert", "--scorlas", staged_.Scorlas().string(), "--out",
                                     staged_.eps.string()};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {staged_.job.string(), "B.PAG"});
    return testing::RunCli(args, tmp_.root);
  }
  std::vector<std::string> Delivered() const { return testing::FolderNames(staged_.eps); }

  testing::PrivateTemp tmp_;
  testing::StandInJob staged_;
  // Two pages for each SCORE file: B.PAG alone gives two delivered files, the whole job folder
  // four.
  testing::ScopedEnv pages_{"SCORLAS_SIM_PAGES", "2"};
  testing::ScopedEnv keys_{"SCORLAS_SIM_LOG", (tmp_.root / "keys.log").c_str()};
  testing::ScopedEnv fonts_{"FONTCONFIG_FILE", testing::WriteFontconfig(tmp_.root / "fontconfig", {}).c_str()};
};

TEST_F(CliPrintRun, EveryDeliveredFileIsPrintedAndTheCountReported) {
  testing::PrivateCups cups;
  if (!cups.Start()) GTEST_SKIP() << cups.Problem();
  CliOutcome o = Convert({"--print", "--printer", "capture", "--no-naming"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  const std::string delivered_into = "Delivered into the folder " + staged_.eps.string() + "\n";
  EXPECT_EQ(o.out, "2 files processed in the folder " + staged_.job.string() + "\n" + delivered_into);
  const std::vector<std::string> repaired = {"test0001.eps", "test0002.eps"};
  ASSERT_EQ(Delivered(), repaired);
  auto jobs = cups.WaitForJobs(2);
  ASSERT_EQ(jobs.size(), 2u);
  // Job i must belong to file i, so this also checks that the files are printed in the order of
  // their names.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(jobs[i].title, "~" + repaired[i]);
    EXPECT_TRUE(jobs[i].data == testing::ExpectedJob("standin-B.PAG-repaired.job")) << repaired[i];
  }

  // Without repair, on the default printer: SCORLAS's files as they are, and the converted count.
  for (const auto& name : repaired) fs::remove(staged_.eps / name);
  // With no --printer, the jobs can reach the capturing queue only as the default one. The closing
  // line now counts the one SCORE file given, not the two pages made from it.
  o = Convert({"--print", "--no-bounding-box", "--no-ledger", "--no-naming", "--no-fonts"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "1 MUS-file processed in the directory " + staged_.job.string() + "\n" + delivered_into);
  const std::vector<std::string> unrepaired = {"TEST0001.EPS", "TEST0002.EPS"};
  ASSERT_EQ(Delivered(), unrepaired);
  // The two jobs of the first run still count, so four are awaited and the new ones start at index
  // 2.
  jobs = cups.WaitForJobs(4);
  ASSERT_EQ(jobs.size(), 4u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(jobs[2 + i].title, "~" + unrepaired[i]);
    EXPECT_TRUE(jobs[2 + i].data == testing::ExpectedJob("standin-B.PAG.job")) << unrepaired[i];
  }
  EXPECT_TRUE(tmp_.TempEntries().empty());
}

// The printer is checked before anything is converted.
TEST_F(CliPrintRun, APrinterThatCannotServeEndsTheRunBeforeSCORLAS) {
  {
    testing::ScopedEnv no_scheduler("CUPS_SERVER", (tmp_.root / "no-scheduler.sock").c_str());
    CliOutcome o = Convert({"--print"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "tarmek32-cli: Cannot find printer\n");
  }
  testing::PrivateCups cups;
  if (!cups.Start()) GTEST_SKIP() << cups.Problem();
  // An --out folder to be made is not made for a run that cannot start.
  const fs::path new_out = tmp_.root / "new-out";
  CliOutcome o = Convert({"--print", "--printer", "gone", "--out", new_out.string()});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "tarmek32-cli: Cannot open printer gone\n");
  EXPECT_FALSE(fs::exists(new_out));
  EXPECT_EQ(o.out, "");
  EXPECT_FALSE(fs::exists(tmp_.root / "keys.log"));  // SCORLAS never started
  EXPECT_TRUE(Delivered().empty());
  EXPECT_TRUE(tmp_.TempEntries().empty());
  EXPECT_TRUE(cups.Jobs().empty());
}

// A run in groups prints on the printer it was given, not on the default one: every modal call of a
// group reaches the run's own (the default here is a second queue whose jobs land elsewhere).
TEST_F(CliPrintRun, ARunInGroupsPrintsOnTheGivenPrinter) {
  testing::PrivateCups cups;
  if (!cups.Start()) GTEST_SKIP() << cups.Problem();
  const fs::path decoy_jobs = cups.JobFolder().parent_path() / "decoy-jobs";
  fs::create_directories(decoy_jobs);
  // Writable by every user, with the sticky bit, so the backend can store a job here whichever
  // user it runs as. Otherwise the folder could stay empty for the wrong reason.
  fs::permissions(decoy_jobs, fs::perms(01777));
  // The queue has to exist before the next command can make it the default.
  ASSERT_EQ(testing::RunProgram({"lpadmin", "-p", "decoy", "-E", "-v", "capture:" + decoy_jobs.string(), "-m", "raw"}), 0);
  ASSERT_EQ(testing::RunProgram({"lpadmin", "-d", "decoy"}), 0);
  // Convert() is not used because it names B.PAG alone; the whole folder gives two SCORE files,
  // enough to split between two groups.
  const CliOutcome o = testing::RunCli({"convert", "--jobs", "2", "--print", "--printer", "capture", "--scorlas",
                                        staged_.Scorlas().string(), "--out", staged_.eps.string(),
                                        staged_.job.string()},
                                       tmp_.root);
  EXPECT_EQ(o.status, 0) << o.err;
  const size_t delivered = Delivered().size();
  EXPECT_EQ(delivered, 4u);  // A.MUS and B.PAG, two pages each
  EXPECT_EQ(cups.WaitForJobs(delivered).size(), delivered);
  // Checked after the wait above, when the expected jobs have had time to arrive.
  EXPECT_TRUE(fs::is_empty(decoy_jobs));
  EXPECT_TRUE(tmp_.TempEntries().empty());
}

TEST_F(CliPrintRun, APausedSchedulerIsWaitedForNoLongerThanTheTimeout) {
  testing::PrivateCups cups;
  if (!cups.Start()) GTEST_SKIP() << cups.Problem();
  cups.Pause();
  const auto start = std::chrono::steady_clock::now();
  const CliOutcome o = Convert({"--print", "--printer", "capture", "--timeout", "2"});
  const auto took = std::chrono::steady_clock::now() - start;
  // Resumed before the checks, and after the time is taken, so that neither the measure nor a
  // failed check depends on it.
  cups.Resume();
  EXPECT_EQ(o.status, 1);
  // Two messages: the one about the timeout, then that of CheckBeforeRun, which finds the list of
  // printers empty.
  EXPECT_EQ(o.err, "tarmek32-cli: the print scheduler did not answer within 2 s\ntarmek32-cli: Cannot find printer\n");
  // Far above the 2 s timeout, to leave room for a slow machine while still catching a wait
  // without end.
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_TRUE(Delivered().empty());
}

}  // namespace
}  // namespace tarmek
