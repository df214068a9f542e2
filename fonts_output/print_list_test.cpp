// The EPS menu's printing over the file list, against the private CUPS scheduler: only the selected
// files cost time, the status bar hears of each file and of the end, and a printer that cannot take
// the jobs is never reported as printed.

#include "fonts_output/print_list.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <deque>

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
  EXPECT_EQ(cups.WaitForJobs(6).size(), 6u);  // only the first two cases
  EXPECT_EQ(SentStatus(1, 1, "laser"), "1 file sent to laser");
  EXPECT_EQ(SentStatus(12, 12, "laser"), "12 files sent to laser");
}

// Before anything is sent: one question for files whose fonts are not installed, else one for a long
// list; the printer choice hears how many files go; No or Cancel sends nothing.
TEST(PrintList, OneQuestionBeforeSendingAndThePrinterChoiceToldTheCount) {
  ::signal(SIGPIPE, SIG_IGN);
  testing::PrivateTemp tmp;
  testing::PrivateCups cups;
  if (!cups.Start()) GTEST_SKIP() << cups.Problem();
  const fs::path folder = tmp.MakeFolder("files");
  // F0 names a software font that no configuration has; the others only a standard font.
  std::vector<PrintListEntry> entries;
  for (int i = 0; i < 30; ++i) {
    const std::string name = "F" + std::to_string(i) + ".EPS";
    const std::string fonts = i == 0 ? "Times-Roman\n%%+ NoSuchMusic-Bold" : "Times-Roman";
    testing::WriteText(folder / name, "%!PS-Adobe-2.0 EPSF-2.0\n%%DocumentFonts: " + fonts + "\n% file\n");
    entries.push_back({name, false});
  }
  auto select = [&](int first, int count) {
    std::vector<PrintListEntry> chosen = entries;
    for (int i = first; i < first + count; ++i) chosen[static_cast<size_t>(i)].selected = true;
    return chosen;
  };
  const std::string fonts_of_3 = "1 of 3 files uses fonts that are not installed:\nF0.EPS: NoSuchMusic Bold\nPrint anyway?";
  const std::string fonts_of_22 = "1 of 22 files uses fonts that are not installed:\nF0.EPS: NoSuchMusic Bold\nPrint anyway?";
  struct Case {
    const char* name;
    int first, count;
    std::deque<bool> answers;
    std::vector<std::string> questions;
    std::vector<int> told;  // what the printer choice said would be sent
    int sent;
  };
  const std::vector<Case> cases = {
      {"a missing font, No", 0, 3, {false}, {fonts_of_3}, {}, 0},
      {"a missing font, Yes", 0, 3, {true}, {fonts_of_3}, {3}, 3},
      {"twenty files, no question", 1, 20, {}, {}, {20}, 20},
      {"twenty-five files, No", 1, 25, {false}, {ManyFilesQuestion(25)}, {}, 0},
      {"twenty-five files, Yes", 1, 25, {true}, {ManyFilesQuestion(25)}, {25}, 25},
      {"many files and a missing font: asked once", 0, 22, {true}, {fonts_of_22}, {22}, 22},
  };
  CupsSpooler spooler;
  FontconfigFonts fonts;
  size_t jobs = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedModal modal;
    modal.confirm_answers = c.answers;
    modal.printer_answers = {std::string(testing::PrivateCups::kQueue)};
    RecordingClock clock;
    PrintServices services{spooler, fonts, modal};
    EXPECT_EQ(PrintEpsList(select(c.first, c.count), folder, services, clock, [](const std::string&) {}), c.sent);
    EXPECT_EQ(modal.confirmations, c.questions);
    EXPECT_EQ(modal.printer_choice_files, c.told);
    jobs += static_cast<size_t>(c.sent);
  }
  EXPECT_EQ(cups.WaitForJobs(jobs).size(), jobs);
}

TEST(PrintList, MissingFontsQuestionNamesTheFilesAndTheirFonts) {
  std::vector<MissingFontsOfFile> twelve;
  for (int i = 1; i <= 12; ++i) twelve.push_back({"P" + std::to_string(i) + ".EPS", {"Music A"}});
  std::string twelve_text = "12 of 40 files use fonts that are not installed:";
  for (int i = 1; i <= 10; ++i) twelve_text += "\nP" + std::to_string(i) + ".EPS: Music A";
  twelve_text += "\nand 2 more\nPrint anyway?";
  const struct {
    std::vector<MissingFontsOfFile> missing;
    int total;
    std::string text;
  } cases[] = {
      {{{"SONATA.EPS", {"Music A", "Music B"}}}, 1,
       "The file uses fonts that are not installed:\nSONATA.EPS: Music A, Music B\nPrint anyway?"},
      {{{"A.EPS", {"Music A"}}, {"B.EPS", {"Music B"}}}, 12,
       "2 of 12 files use fonts that are not installed:\nA.EPS: Music A\nB.EPS: Music B\nPrint anyway?"},
      {twelve, 40, twelve_text},
  };
  for (const auto& c : cases) EXPECT_EQ(MissingFontsQuestion(c.missing, c.total), c.text);
}

}  // namespace
}  // namespace tarmek
