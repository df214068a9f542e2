// The EPS menu's printing over the file list, against the private CUPS scheduler: only the selected
// files cost time, the status bar hears of each file and of the end, and a printer that cannot take
// the jobs is never reported as printed.

#include "fonts_output/print_list.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>

#include "testing/test_kit.h"
#include "testing/cups_test_support.h"
#include "platform/cups_spooler.h"
#include "platform/fontconfig_fonts.h"
#include "platform/scripted_modal.h"

namespace tarmek {
namespace {

namespace fs = std::filesystem;

class RecordingClock : public Clock {
 public:
  std::vector<int> sleeps;
  void Sleep(int ms) override { sleeps.push_back(ms); }
  std::int64_t NowMs() override { return 0; }
};

TEST(PrintList, OnlyTheSelectedFilesAreSentWithTheirProgressAndTheEnd) {
  ::signal(SIGPIPE, SIG_IGN);
  testing::PrivateTemp tmp;
  testing::PrivateCups cups;
  if (!cups.Start()) GTEST_SKIP() << cups.Problem();
  const fs::path folder = tmp.MakeFolder("twenty");
  std::vector<PrintListEntry> entries;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "F" + std::to_string(i) + ".EPS";
    testing::WriteText(folder / name, "%!PS\n% file " + std::to_string(i) + "\n");
    entries.push_back({name, i == 3 || i == 7 || i == 12});
  }
  ASSERT_TRUE(cups.AddQueue("laser", testing::TestPpd("Raster Laser", "application/postscript application/vnd.x 0 -")));
  CupsSpooler spooler;
  FontconfigFonts fonts;
  struct Case {
    const char* name;
    std::string printer;
    std::function<void()> before;
    int sent;
    std::vector<std::string> statuses;
    std::vector<int> sleeps;
    size_t messages;  // at least this many failure messages (each file's own)
  };
  const std::string queue = testing::PrivateCups::kQueue;
  const std::vector<Case> cases = {
      {"three of twenty selected", queue, [] {}, 3,
       {"Printing 1 of 3: F3.EPS", "Printing 2 of 3: F7.EPS", "Printing 3 of 3: F12.EPS", "3 files sent to " + queue},
       {kPrintPauseMs, kPrintPauseMs},
       0},
      // A queue whose driver does not take PostScript: said once, before the first file.
      {"a printer that is not a PostScript printer", "laser", [] {}, 3,
       {"Printing 1 of 3: F3.EPS", "Printing 2 of 3: F7.EPS", "Printing 3 of 3: F12.EPS", "3 files sent to laser"},
       {kPrintPauseMs, kPrintPauseMs},
       1},
      {"a printer that is not there", "nosuch", [] {}, 0, {}, {}, 1},
      {"a destination that refuses jobs", queue,
       [&] { ASSERT_EQ(std::system(("cupsreject " + queue + " >/dev/null 2>&1").c_str()), 0); }, 0,
       {"Printing 1 of 3: F3.EPS", "Printing 2 of 3: F7.EPS", "Printing 3 of 3: F12.EPS", "0 of 3 files sent to " + queue},
       {},
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    ScriptedModal modal;
    modal.printer_answers = {c.printer};
    RecordingClock clock;
    std::vector<std::string> statuses;
    PrintServices services{spooler, fonts, modal};
    EXPECT_EQ(PrintEpsList(entries, folder, services, clock, [&](const std::string& s) { statuses.push_back(s); }),
              c.sent);
    EXPECT_EQ(statuses, c.statuses);
    EXPECT_EQ(clock.sleeps, c.sleeps);  // no pause after an entry that was not sent
    EXPECT_GE(modal.messages.size(), c.messages);
    if (c.messages == 0) EXPECT_TRUE(modal.messages.empty());
    if (c.printer == "nosuch") EXPECT_EQ(modal.Texts(), std::vector<std::string>{"Cannot open printer nosuch"});
    if (c.printer == "laser")
      EXPECT_EQ(modal.Texts(), std::vector<std::string>{"laser is not a PostScript printer: CUPS converts the job"});
  }
  EXPECT_EQ(cups.WaitForJobs(6).size(), 6u);  // only the first two cases'
  EXPECT_EQ(SentStatus(1, 1, "laser"), "1 file sent to laser");
  EXPECT_EQ(SentStatus(12, 12, "laser"), "12 files sent to laser");
}

}  // namespace
}  // namespace tarmek
