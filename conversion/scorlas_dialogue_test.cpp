// The keystroke script as a table, and the screen watch over scripted screens.
//
// The watch tests use ScriptedConsole, a Console that returns prepared screens: it stands in for the
// real driver only so that the poll-by-poll reactions (and the 34th poll) can be driven through the fake
// clock in microseconds. The real driver with the SCORLAS stand-in is exercised in batch_run_test.

#include "conversion/scorlas_dialogue.h"

#include <gtest/gtest.h>

#include <functional>

#include "conversion/run_test_support.h"

namespace tarmek {
namespace {

using testing::EventLog;
using testing::LoggingClock;
using testing::RecordingHost;
namespace fs = std::filesystem;

// Checks the SCORLAS dialogue in layers: the plain functions and the poll classifier are called
// directly with tables of input and expected result, WatchFixture drives the screen watch, and
// DialogueFixture drives the whole dialogue over a work folder on disk. Console, clock, message
// boxes and host write into one shared EventLog, so comparing that log proves the order of steps
// across all of them. Prepared screens are used up one per read, which makes the number of reads
// part of what a test fixes. The first rows that stay the same in the expected keystroke scripts
// come from Fixed, and With adds the option rows and the end.
std::vector<ScriptStep> Fixed() {
  return {{"", true, 50}, {"m", true, 50}, {"r", true, 50}, {"i", true, 1000}, {"", true, 100},
          {"1 .", true, 50}};
}

// Puts the option rows between the fixed opening and the closing "g". The "g" has a pause of 0
// because the screen watch takes over right after it.
std::vector<ScriptStep> With(std::vector<ScriptStep> rows) {
  auto s = Fixed();
  s.insert(s.end(), rows.begin(), rows.end());
  s.push_back({"g", true, 0});
  return s;
}

// One row of the script table. `set` works on freshly built options, so a case states only the
// values it changes and relies on the defaults for the others.
struct ScriptCase {
  const char* name;
  std::function<void(OptionValues&)> set;
  std::vector<ScriptStep> expected;
};

TEST(KeystrokeScript, RowsAndPausesForOptionStates) {
  const std::vector<ScriptCase> cases = {
      {"defaults on ignores every option",
       [](OptionValues& o) {
         // The values set below must leave no trace: with `defaults` on, the expected script is
         // the fixed opening followed directly by "g".
         o.defaults = true;
         o.size = "2";
         o.paper = 3;
         o.header_footer = kHfBoth;
       },
       With({})},
      {"defaults off with nothing given types only the switches",
       [](OptionValues& o) { o.defaults = false; },
       With({{"5 n", true, 50}, {"9 n", true, 50}, {"10 n", true, 50}, {"11 n", true, 50}})},
      {"every option, commas as points where the table says so",
       [](OptionValues& o) {
         // Commas turn into points only in the size, the offsets and the distances from top and
         // bottom: "1,5" is typed as "2 1.5". Resolution, line width and project keep theirs, as
         // in "6 300,5" and "Op, 1".
         o.defaults = false;
         o.size = "1,5";
         o.paper = 3;
         o.offsets1 = "0,5";
         o.offsets2 = "1,25";
         o.freeze = true;
         o.resolution = "300,5";
         o.line_width = "2,0";
         o.rotate = true;
         o.mirror = false;
         o.set_stroke = true;
         // Both header and footer give "8 b" and three answers in fixed order: project, from top,
         // from bottom. These rows have no pause, unlike the 50 ms after the numbered rows before
         // them.
         o.header_footer = kHfBoth;
         o.project = "Op, 1";
         o.from_top = "0,5";
         o.from_bottom = "1,5";
       },
       With({{"2 1.5", true, 50},
             {"3 8.27 11.7", true, 50},
             {"4 0.5 1.25", true, 50},
             {"5 y", true, 50},
             {"6 300,5", true, 50},
             {"7 2,0", true, 50},
             {"9 y", true, 50},
             {"10 n", true, 50},
             {"11 y", true, 50},
             {"8 b", true, 0},
             {"Op, 1", true, 0},
             {"0.5", true, 0},
             {"1.5", true, 0}})},
      {"second offset without the first is left out; header with an empty project",
       [](OptionValues& o) {
         o.defaults = false;
         o.paper = 0;
         // A second offset alone produces no "4" row, since the row's first number would be
         // missing.
         o.offsets2 = "3";
         o.mirror = true;
         o.header_footer = kHfHeader;
         o.from_top = "1,0";
         // With a header only, the distance from the bottom is not asked for, so this "9" must not
         // appear in the script. Typing it would answer a later prompt.
         o.from_bottom = "9";
       },
       With({{"3 ltr", true, 50},
             {"5 n", true, 50},
             {"9 n", true, 50},
             {"10 y", true, 50},
             {"11 n", true, 50},
             {"8 h", true, 0},
             {"", true, 0},
             {"1.0", true, 0}})},
      {"footer; paper Leg; single offset",
       [](OptionValues& o) {
         o.defaults = false;
         o.paper = 1;
         o.offsets1 = "1";
         o.header_footer = kHfFooter;
         o.project = "P";
         o.from_top = "7";
         // An empty distance is still typed, as a bare Enter, so that the answers stay in step
         // with the prompts. The "7" for the top is left out because only a footer was chosen.
         o.from_bottom = "";
       },
       With({{"3 leg", true, 50},
             {"4 1", true, 50},
             {"5 n", true, 50},
             {"9 n", true, 50},
             {"10 n", true, 50},
             {"11 n", true, 50},
             {"8 f", true, 0},
             {"P", true, 0},
             {"", true, 0}})},
      {"paper Ldg",
       [](OptionValues& o) {
         o.defaults = false;
         o.paper = 2;
       },
       With({{"3 ldg", true, 50}, {"5 n", true, 50}, {"9 n", true, 50}, {"10 n", true, 50},
             {"11 n", true, 50}})},
  };
  for (const auto& c : cases) {
    // New options for each case keep one case's settings from leaking into the next.
    OptionValues o;
    c.set(o);
    EXPECT_EQ(KeystrokeScript(o), c.expected) << c.name;
  }
}

// A value with a control character is never typed: the run is refused with its field's message. With
// SCORLAS's own preferences no value is typed, so none is refused.
TEST(KeystrokeScript, ValuesWithControlCharactersAreRefused) {
  // A plain function pointer is enough for `set` because the lambdas capture nothing. An empty
  // `refused` means the job is accepted.
  struct Case {
    void (*set)(OptionValues&);
    std::string refused;
  };
  // The literal "Son\x1b" "ata" is written in two pieces because a hex escape swallows all hex
  // digits that follow it, and the "a" would become part of the character's number. The size case
  // shows that 0x7F counts as a control character as well as those below the blank.
  const Case cases[] = {
      {[](OptionValues& o) { o.resolution = "300\r1 /elsewhere"; }, "Bad value in the field RESOLUTION"},
      {[](OptionValues& o) { o.project = "Son\x1b" "ata"; }, "Bad value in the field PROJECT"},
      {[](OptionValues& o) { o.from_top = "0.5\n"; }, "Bad value in the field FROM TOP"},
      {[](OptionValues& o) { o.size = "1\x7f"; }, "Bad value in the field SIZE"},
      {[](OptionValues& o) { o.offsets2 = "\t1"; }, "Bad value for the bottom margin"},
      {[](OptionValues& o) { o.project = "Sonata in C"; }, ""},
      {[](OptionValues& o) { o.defaults = true; o.project = "a\rb"; }, ""},
  };
  for (const Case& c : cases) {
    OptionValues o;
    // Set before the case's own function runs, so that the last case can turn the defaults on
    // again and show that a project with a control character then passes.
    o.defaults = false;
    c.set(o);
    EXPECT_EQ(RefuseControlCharacters(o), c.refused) << c.refused;
  }
}

TEST(ListFile, NamesWithCountCutAt255AndCrLf) {
  // The name with its " 1" makes 302 characters. The cut at 255 is applied to the whole line, so
  // the count is lost along with the end of the name.
  const std::string long_name(300, 'a');
  auto lines = ListFileLines({"SONATA.PAG", long_name});
  // Stops the test here if the count is wrong, because the next lines index both entries.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "SONATA.PAG 1");
  EXPECT_EQ(lines[1], std::string(255, 'a'));

  testing::PrivateTemp tmp;
  ASSERT_TRUE(WriteListFile(tmp.root, {"A.MUS", "b.pag"}));
  // The last line ends in CR LF too, so the file closes with a complete line.
  EXPECT_EQ(testing::ReadText(tmp.root / "i"), "A.MUS 1\r\nb.pag 1\r\n");
  // The work folder must exist already: the function reports failure and does not create it.
  EXPECT_FALSE(WriteListFile(tmp.root / "missing", {"A.MUS"}));
}

TEST(CommandLine, QuotedWhenBlankRefusedWhenQuote) {
  // Without a blank the path goes out bare. The tilde in the folder name is no reason for quotes.
  EXPECT_EQ(ProgramCommandLine("/tmp/~L1/scorlas.exe"), "/tmp/~L1/scorlas.exe");
  EXPECT_EQ(ProgramCommandLine("/my tmp/~L1/scorlas.exe"), "\"/my tmp/~L1/scorlas.exe\"");
  // A double quote in the path is not escaped. The empty result tells the caller that no command
  // line can be built.
  EXPECT_EQ(ProgramCommandLine("/a\"b/scorlas.exe"), "");
  EXPECT_EQ(ProgramCommandLine("/a\nb/scorlas.exe"), "");
}

// Returns one prepared screen per read: reads[n] for the n-th read, the last one again after the end.
// An empty screen is a read that failed.
class ScriptedConsole : public Console {
 public:
  // Keeps a reference to the log, which must outlive the console, and needs at least one screen,
  // because reads past the end fall back on the last one.
  ScriptedConsole(EventLog& log, std::vector<std::vector<std::string>> screens)
      : log_(log), screens_(std::move(screens)) {}
  bool start_ok = true;
  // Counts failed reads too, so an empty screen uses up its place in the list.
  int reads = 0;

  bool StartConsoleSession(const std::string& command_line) override {
    log_.Add("start:" + command_line);
    return start_ok;
  }
  void StopConsoleSession() override { log_.Add("stop"); }
  // Goes through TypeText, so a single key lands in the log as "type:" plus the character, without
  // the mark for Enter.
  bool TypeKey(char c) override { return TypeText(std::string(1, c), false); }
  bool TypeText(const std::string& text, bool press_enter) override {
    // The "|" stands for Enter: "type:y|" is a "y" with Enter, "type:|" is Enter alone.
    log_.Add("type:" + text + (press_enter ? "|" : ""));
    return true;
  }
  bool ReadScreen(std::vector<std::string>& rows) override {
    const auto& s = screens_[std::min<size_t>(reads, screens_.size() - 1)];
    ++reads;
    // Leaves the caller without rows and reports failure, which the watch must treat differently
    // from a screen full of blanks.
    if (s.empty()) {
      rows.clear();
      return false;
    }
    // A prepared screen with fewer than 25 rows gets blank ones below it. Its bottom row is
    // therefore blank, and repeating such a screen counts as a bottom row that stands still.
    std::vector<std::string> full(25, std::string(80, ' '));
    // Rows come as the driver gives them: 80 characters, blanks included.
    for (size_t i = 0; i < s.size() && i < 25; ++i) full[i] = (s[i] + std::string(80, ' ')).substr(0, 80);
    // The rows are appended, so whatever the caller already has in `rows` stays in front of them.
    rows.insert(rows.end(), full.begin(), full.end());
    return true;
  }
  void ShowConsoleWindow(bool visible) override { log_.Add(visible ? "show" : "hide"); }
  // Logged under its own name so that a test can tell ending SCORLAS through its window from
  // stopping the session, which logs "stop".
  void ConsoleWindowClosed() override { log_.Add("end program"); }

 private:
  EventLog& log_;
  std::vector<std::vector<std::string>> screens_;
};

// The log is declared first because the clock and the host take a reference to it when they are
// built. The constructor adds the message boxes to the same log, so their place among pauses and
// keystrokes can be checked.
struct WatchFixture : ::testing::Test {
  EventLog log;
  LoggingClock clock{log};
  ScriptedModal modal;
  RecordingHost host{log};
  WatchFixture() { testing::LogMessages(modal, log); }

  // Runs one watch over the given screens. It passes no score files, so no progress events turn up
  // in the log, and an empty probe means that SCORLAS is never found ended. The read count is
  // copied out because the console lives only inside this call.
  WatchEnd Watch(std::vector<std::vector<std::string>> screens, ProgramEndedProbe probe = {}) {
    ScriptedConsole console(log, std::move(screens));
    auto end = WatchScorlasScreen(console, clock, modal, host, probe);
    reads = console.reads;
    return end;
  }
  int reads = 0;
};

const std::vector<std::string> kPlain = {"SCORLAS 3.11", "working"};
// "Print other" on row 24, and a bottom row of its own.
const std::vector<std::string> kPrintOther = [] {
  std::vector<std::string> s(25);
  s[23] = "Print other files (Y/N)?";
  // Differs from the bottom rows used before it, so the poll that finishes a test is not one more
  // poll of a still screen.
  s[24] = "ready";
  return s;
}();
// The two closing Enters, each with its pause. Those pauses look just like a poll's in the log, so
// counts of "sleep:500" include them once the watch has finished.
const std::vector<std::string> kFinish = {"type:|", "sleep:500", "type:|", "sleep:500"};

// The screen is read once before the first poll's pause. The "Output" row on it leaves no status
// event, because that read is checked only for "Print other".
TEST_F(WatchFixture, PrintOtherRightAfterGoFinishesWithoutPoll) {
  EXPECT_EQ(Watch({{" Output: TEST0001.EPS", "Print other files (Y/N)?"}}), WatchEnd::kFinished);
  EXPECT_EQ(log.events, kFinish);
  EXPECT_EQ(reads, 1);
}

// The status text is the row as the driver gives it, padded to 80 characters. The expected log
// therefore adds the blanks to the short prepared rows.
TEST_F(WatchFixture, OutputRowsGoToStatusBarTopDown) {
  std::vector<std::string> run = {"x", " Output: TEST0001.EPS from A.MUS", " Output: TEST0002.EPS from B.PAG"};
  EXPECT_EQ(Watch({kPlain, run, kPrintOther}), WatchEnd::kFinished);
  std::vector<std::string> expected = {"sleep:500", "status:" + run[1] + std::string(80 - run[1].size(), ' '),
                                       "status:" + run[2] + std::string(80 - run[2].size(), ' '),
                                       "sleep:500"};
  expected.insert(expected.end(), kFinish.begin(), kFinish.end());
  EXPECT_EQ(log.events, expected);
  EXPECT_EQ(host.status.size(), 80u);
}

// "not found" is already on the first screen, yet one poll pause comes before the reaction. On the
// polled screen both texts stand together and the fatal one wins.
TEST_F(WatchFixture, NotFoundBeatsPrintOtherAndFirstSnapshotIsOnlySearchedForPrintOther) {
  EXPECT_EQ(Watch({{" File A.MUS not found"}, {" File A.MUS not found", "Print other files (Y/N)?"}}),
            WatchEnd::kFatal);
  EXPECT_EQ(log.events, (std::vector<std::string>{"sleep:500", "show", "msg:" + std::string(kFatalNotFound),
                                                  "type:|", "type:|"}));
}

// The screen holds the words of two failures, but one message comes out and Enter is typed twice,
// with none of the extra steps of the error answer.
TEST_F(WatchFixture, CannotBeatsErrorAndPress) {
  EXPECT_EQ(Watch({kPlain, {" Cannot write", " Error 21", " Press any key"}}), WatchEnd::kFatal);
  EXPECT_EQ(modal.Texts(), std::vector<std::string>{kFatalCannot});
  EXPECT_EQ(log.Count("type:|"), 2);
}

TEST_F(WatchFixture, ErrorAndPressAcrossPollsThenUnit) {
  // "Press" counts only on a screen that shows "Error"; ErrorSeen from the first poll stays set.
  EXPECT_EQ(Watch({kPlain, {" Error 21 writing"}, {" Press any key"}, {" Error 21", " Press any key"},
                   {" Is the printer UNIT ready (Y/N)?"}}),
            WatchEnd::kFatal);
  // The three pauses of 500 are the three polls, and only the third has both flags set. The screen
  // asking about the UNIT is read straight after the box, without another poll pause, and its "y"
  // is followed by one more Enter.
  const std::vector<std::string> expected = {
      "sleep:500", "sleep:500", "sleep:500", "type:|", "sleep:100", "show",
      "msg:" + std::string(kFatalErrorPress), "type:y|", "type:|", "sleep:500"};
  EXPECT_EQ(log.events, expected);
}

// The five reads are: before polling, poll 1 with the error, the read after its box, poll 2, and
// the read after the second box. Poll 2 sees a plain screen and still answers, and only the last
// read asks about the UNIT, so "y" is typed once.
TEST_F(WatchFixture, ErrorFlagsStaySetSoTheNextPollRepeatsTheError) {
  EXPECT_EQ(Watch({kPlain, {" Error 21", " Press any key"}, kPlain, kPlain, {"UNIT"}}), WatchEnd::kFatal);
  EXPECT_EQ(modal.Texts(), (std::vector<std::string>{kFatalErrorPress, kFatalErrorPress}));
  EXPECT_EQ(log.Count("type:y|"), 1);
}

// The polls (counted from the first after "g") at which the timeout box came.
std::vector<int> TimeoutPolls(const std::vector<std::string>& events) {
  int polls = 0;
  std::vector<int> at;
  for (const auto& e : events) {
    if (e == "sleep:500") ++polls;
    if (e == "msg:" + std::string(kScorlasTimeout)) at.push_back(polls);
  }
  return at;
}

// A screen whose bottom row (row 25) says `bottom`.
std::vector<std::string> Bottom(const std::string& bottom) {
  std::vector<std::string> s = kPlain;
  // The plain screen has only two rows, so it must grow before row 25 can be set.
  s.resize(25);
  s[24] = bottom;
  return s;
}

// The timeout box comes once per stall: again only after the bottom row has changed and the new one
// has stood still as long.
TEST_F(WatchFixture, StallMessageOncePerStalledScreen) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> screens;  // the first is read before the first poll
    std::vector<int> boxes_at;
  };
  // Takes the list by value and returns it longer, so calls can be nested to line up stretches of
  // equal screens.
  auto repeat = [](std::vector<std::vector<std::string>> s, int n, const std::vector<std::string>& screen) {
    s.insert(s.end(), n, screen);
    return s;
  };
  const std::vector<Case> cases = {
      {"one stall of 60 polls", repeat({Bottom("a")}, 60, Bottom("a")), {34}},
      {"a new bottom row that stalls again",
       repeat(repeat(repeat({Bottom("a")}, 40, Bottom("a")), 1, Bottom("b")), 40, Bottom("b")), {34, 75}},
      {"a new bottom row that changes again before it stalls",
       repeat(repeat(repeat({Bottom("a")}, 40, Bottom("a")), 20, Bottom("b")), 10, Bottom("c")), {34}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one fixture, so the log and the recorded boxes must be emptied or the counts
    // would add up from case to case.
    log.events.clear();
    modal.messages.clear();
    modal.offered.clear();
    auto screens = c.screens;
    screens.push_back(kPrintOther);
    EXPECT_EQ(Watch(screens), WatchEnd::kFinished);
    EXPECT_EQ(TimeoutPolls(log.events), c.boxes_at);
    // The console is shown once per box and at no other time, so both counts must agree.
    EXPECT_EQ(log.Count("show"), static_cast<int>(c.boxes_at.size()));
    EXPECT_EQ(modal.offered, std::vector<std::string>(c.boxes_at.size(), kStopScorlasButton));
    for (const auto& m : modal.messages) EXPECT_EQ(m.kind, MessageKind::Error);
  }
}

// "Stop SCORLAS" in the timeout box ends SCORLAS as closing its console window does, and the watch
// ends with the message of a SCORLAS that ended early.
TEST_F(WatchFixture, StopInTheTimeoutBoxEndsScorlasAndTheWatch) {
  // Answers the first box that offers a second button with that button. Without an answer
  // prepared, as in the stall cases above, the watch goes on.
  modal.offering_answers = {true};
  EXPECT_EQ(Watch(std::vector<std::vector<std::string>>(1 + 40, kPlain)), WatchEnd::kFatal);
  EXPECT_EQ(modal.Texts(), (std::vector<std::string>{kScorlasTimeout, kScorlasEnded}));
  // The console is shown once, before the timeout box, and not again for the closing message.
  // SCORLAS is ended before that message appears.
  const std::vector<std::string> tail(log.events.end() - 4, log.events.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"show", "msg:" + std::string(kScorlasTimeout), "end program",
                                            "msg:" + std::string(kScorlasEnded)}));
  EXPECT_EQ(TimeoutPolls(log.events), std::vector<int>{34});
}

TEST_F(WatchFixture, EmptySnapshotSkipsStallTestAndKeepsLastRow) {
  // One read before polling and polls 1 to 33, which reckon 19800 ms. Poll 34 would pass the limit
  // but has no rows, so the box can come at poll 35 only if the old bottom row was kept. Otherwise
  // the row would count as changed and no box would come.
  std::vector<std::vector<std::string>> screens(1 + 33, kPlain);
  screens.push_back({});  // poll 34: nothing read
  screens.push_back(kPlain);
  screens.push_back(kPrintOther);
  EXPECT_EQ(Watch(screens), WatchEnd::kFinished);
  // Poll 34 makes no stall test; poll 35 compares with the bottom row of poll 33.
  EXPECT_EQ(modal.Texts(), std::vector<std::string>{kScorlasTimeout});
}

// The reckoning passes 20000 ms at poll 34 here as well, since a changed row resets it only after
// a reported stall. What prevents the box is that no two polls in a row show the same bottom row.
TEST_F(WatchFixture, ChangingBottomRowIsNoStall) {
  std::vector<std::vector<std::string>> screens;
  for (int i = 0; i < 40; ++i) screens.push_back({"", "Working " + std::to_string(i)});
  screens.push_back(kPrintOther);
  // The bottom row is row 25; make it change.
  for (int i = 0; i < 40; ++i) {
    screens[i].resize(25);
    screens[i][24] = "status " + std::to_string(i);
  }
  EXPECT_EQ(Watch(screens), WatchEnd::kFinished);
  EXPECT_TRUE(modal.messages.empty());
}

TEST_F(WatchFixture, EndedProgramEndsTheWatchAfterTwoPolls) {
  // The probe says "ended" from the start, but the first poll only counts it. The second makes the
  // end certain, hence two pauses before the message.
  EXPECT_EQ(Watch({kPlain}, [] { return true; }), WatchEnd::kFatal);
  EXPECT_EQ(log.events, (std::vector<std::string>{"sleep:500", "sleep:500", "show",
                                                  "msg:" + std::string(kScorlasEnded)}));
  // An ended program whose screen shows "Print other" finishes normally.
  log.events.clear();
  EXPECT_EQ(Watch({kPlain, kPrintOther}, [] { return true; }), WatchEnd::kFinished);
}

// A SCORLAS that ends while its screen is still (its console window closed during a stall) gets no
// timeout box: the watch ends through the ended path.
TEST_F(WatchFixture, EndedProgramOnAStalledScreenGetsNoTimeoutBox) {
  std::vector<std::vector<std::string>> screens(1 + 40, kPlain);
  int polls = 0;
  // The probe is asked once per poll and says "running" up to poll 34, so the one timeout box
  // expected belongs to that poll. Polls 35 and 36 find SCORLAS ended, and the second of them ends
  // the watch without another box.
  EXPECT_EQ(Watch(screens, [&] { return ++polls > 34; }), WatchEnd::kFatal);
  EXPECT_EQ(modal.Texts(), (std::vector<std::string>{kScorlasTimeout, kScorlasEnded}));
}

// One poll through the classifier: what the first look at its screen says, what the rest of the poll
// says (not asked after a fatal look, as the watch does not ask it), and what the state is after it.
TEST(WatchClassifier, OnePollFromScreenAndState) {
  using A = WatchAction;
  const int at_33 = 33 * kPollReckonedMs;  // the 34th poll passes kStallReckonedMs
  // `before` and `after` name only the fields that matter. The others take their defaults, so an
  // `after` also demands that flags it leaves out are unset.
  struct Case {
    const char* name;
    WatchState before;
    std::vector<std::string> screen;
    bool ended;
    A look;
    A judged;
    WatchState after;
  };
  const std::vector<std::string> files = {"A.MUS", "b.pag"};
  // A fatal look leaves the reckoning and the last row as they were, while the other cases add 600
  // ms. The one exception is a reported stall that ends: the reckoning becomes 0, not 600, because
  // the reset comes after the addition.
  const std::vector<Case> cases = {
      {"a plain screen", {}, {"working"}, false, A::kPollAgain, A::kPollAgain,
       {.named = {false, false}, .reckoned_ms = 600, .last_row = "working"}},
      {"not found before Cannot and Print other", {}, {"Print other", "A.MUS not found", "Cannot"}, false,
       A::kFatalNotFound, A::kPollAgain, {.named = {false, false}}},
      {"Cannot before Error and Press", {}, {" Error 21", "Cannot write", "Press a key"}, false, A::kFatalCannot,
       A::kPollAgain, {.named = {false, false}}},
      {"Press counts only on a screen with Error", {}, {"Press a key"}, false, A::kPollAgain, A::kPollAgain,
       {.named = {false, false}, .reckoned_ms = 600, .last_row = "Press a key"}},
      {"Error seen earlier, Press now beside Error", {.error_seen = true}, {"Error 21", "Press a key"}, false,
       A::kAnswerError, A::kPollAgain,
       {.named = {false, false}, .error_seen = true, .press_seen = true, .reckoned_ms = 600,
        .last_row = "Press a key"}},
      {"the error flags stay set", {.error_seen = true, .press_seen = true}, {"working"}, false, A::kAnswerError,
       A::kPollAgain,
       {.named = {false, false}, .error_seen = true, .press_seen = true, .reckoned_ms = 600,
        .last_row = "working"}},
      {"a still bottom row before the 34th poll", {.reckoned_ms = at_33 - 600, .last_row = "a"}, {"a"}, false,
       A::kPollAgain, A::kPollAgain, {.named = {false, false}, .reckoned_ms = at_33, .last_row = "a"}},
      {"a still bottom row at the 34th poll", {.reckoned_ms = at_33, .last_row = "a"}, {"x", "a"}, false,
       A::kPollAgain, A::kOfferStop,
       {.named = {false, false}, .reckoned_ms = at_33 + 600, .stall_reported = true, .last_row = "a"}},
      {"a reported stall that goes on", {.reckoned_ms = at_33 + 600, .stall_reported = true, .last_row = "a"},
       {"a"}, false, A::kPollAgain, A::kPollAgain,
       {.named = {false, false}, .reckoned_ms = at_33 + 1200, .stall_reported = true, .last_row = "a"}},
      {"a reported stall that ends starts the reckoning anew",
       {.reckoned_ms = at_33 + 600, .stall_reported = true, .last_row = "a"}, {"b"}, false, A::kPollAgain,
       A::kPollAgain, {.named = {false, false}, .reckoned_ms = 0, .last_row = "b"}},
      {"a screen not read makes no stall test and keeps the last row", {.reckoned_ms = at_33, .last_row = "a"},
       {}, false, A::kPollAgain, A::kPollAgain,
       {.named = {false, false}, .reckoned_ms = at_33 + 600, .last_row = "a"}},
      {"an ended SCORLAS on a still screen is no stall", {.reckoned_ms = at_33, .last_row = "a"}, {"a"}, true,
       A::kPollAgain, A::kPollAgain,
       {.named = {false, false}, .reckoned_ms = at_33 + 600, .last_row = "a", .ended_polls = 1}},
      {"ended at the second poll in a row", {.ended_polls = 1}, {"a"}, true, A::kPollAgain, A::kProgramEnded,
       {.named = {false, false}, .reckoned_ms = 600, .last_row = "a", .ended_polls = 2}},
      {"a poll that finds it running again", {.ended_polls = 1}, {"a"}, false, A::kPollAgain, A::kPollAgain,
       {.named = {false, false}, .reckoned_ms = 600, .last_row = "a"}},
      {"each file counts once, for the first row that names it", {.named = {true, false}},
       {" Output: TEST0001.EPS from A.MUS", " Output: TEST0002.EPS from B.PAG a.mus", " Output: B.PAG"}, false,
       A::kPollAgain, A::kPollAgain,
       {.named = {true, true}, .reckoned_ms = 600, .last_row = " Output: B.PAG"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because both classifier calls change the state they are given and the table is
    // constant.
    WatchState state = c.before;
    const ScreenLook look = LookAtPollScreen(c.screen, files, state);
    EXPECT_EQ(look.action, c.look);
    EXPECT_EQ(look.print_other, ShowsPrintOther(c.screen));
    // After an error answer the real watch judges the screen it reads again after the box. Here
    // the same screen serves for both parts of the poll.
    if (c.look == A::kPollAgain || c.look == A::kAnswerError) EXPECT_EQ(JudgePoll(c.screen, c.ended, state), c.judged);
    EXPECT_TRUE(state == c.after);
  }
  // The "Output" rows go to the status bar top down, each with the files it is the first to name.
  WatchState state;
  // The third row names both files but counts 1, because the first row has already named A.MUS.
  // The row without "Output" is not passed on.
  const ScreenLook look = LookAtPollScreen(
      {" Output: TEST0001.EPS from A.MUS", "x", " Output: TEST0002.EPS from a.mus b.pag"}, files, state);
  EXPECT_EQ(look.output_rows, (std::vector<std::pair<std::string, int>>{
                                  {" Output: TEST0001.EPS from A.MUS", 1}, {" Output: TEST0002.EPS from a.mus b.pag", 1}}));
  EXPECT_TRUE(AsksAboutUnit({"x", "Is the printer UNIT ready (Y/N)?"}));
  // The letter case counts here, unlike in the search for file names.
  EXPECT_FALSE(AsksAboutUnit({"unit"}));
}

TEST(OutputRows, NameAFileAsAWordOfItsOwnInAnyCase) {
  const std::string row = " Output: TEST0001.EPS from SONATA.PAG";
  EXPECT_TRUE(OutputRowNames(row, "SONATA.PAG"));
  EXPECT_TRUE(OutputRowNames(row, "sonata.pag"));
  EXPECT_TRUE(OutputRowNames(row + "   ", "Sonata.Pag"));
  // The next two names occur inside the row's last word but do not fill it: one lacks its first
  // letter, the other its last. Accepting them would count a file that SCORLAS has not written.
  EXPECT_FALSE(OutputRowNames(row, "ONATA.PAG"));
  EXPECT_FALSE(OutputRowNames(row, "SONATA.PA"));
  EXPECT_FALSE(OutputRowNames(row, ""));
  // A blank inside the name is fine, since only the characters just before and after the whole
  // name decide whether it stands alone.
  EXPECT_TRUE(OutputRowNames(" Output: TEST0002.EPS from MY SONG.MUS", "MY SONG.MUS"));
  // The screen shows each character beyond ASCII as "?".
  EXPECT_TRUE(OutputRowNames(" Output: TEST0003.EPS from ?TUDE.PAG", "ÉTUDE.PAG"));
  EXPECT_TRUE(OutputRowNames(" Output: TEST0004.EPS from Menuet ? trois.pag  ", "Menuet à trois.pag"));
  EXPECT_TRUE(OutputRowNames(" Output: TEST0005.EPS from ?tude.pag", "Étude.pag"));
  EXPECT_TRUE(OutputRowNames(" Output: TEST0005.EPS from Etude.pag", "E\xCC\x81tude.pag"));  // e and its accent
  // An accented letter that is one character shows as "?", so a plain "E" does not match it. The
  // plain "E" two rows up matches because there the accent is a separate character sharing the
  // letter's cell.
  EXPECT_FALSE(OutputRowNames(" Output: TEST0003.EPS from ETUDE.PAG", "ÉTUDE.PAG"));
  EXPECT_FALSE(OutputRowNames(" Output: TEST0003.EPS from ?TUDE.PAG", "ÉTUDE.PA"));
  EXPECT_TRUE(ShownAs("?TUDE.PAG", "ÉTUDE.PAG"));
  EXPECT_FALSE(ShownAs("?TUDE.PAG x", "ÉTUDE.PAG"));
}

// The progress bar counts the SCORE files that "Output" rows have named, each once, out of all of them.
TEST_F(WatchFixture, ProgressCountsTheFilesOutputRowsHaveNamed) {
  ScriptedConsole console(log, {kPlain,
                                {" Output: TEST0001.EPS from A.MUS", " Working on AB.MUS"},
                                {" Output: TEST0001.EPS from A.MUS", " Output: TEST0002.EPS from b.pag"},
                                {" Output: TEST0001.EPS from A.MUS", " Output: TEST0002.EPS from b.pag"},
                                kPrintOther});
  // Calls the watch directly because Watch passes no score files. AB.MUS stands only in a row
  // without "Output", so the bar is set to 3 and gets two steps.
  EXPECT_EQ(WatchScorlasScreen(console, clock, modal, host, {}, {"A.MUS", "AB.MUS", "B.PAG"}),
            WatchEnd::kFinished);
  std::vector<std::string> progress;
  for (const auto& e : log.events)
    if (e.rfind("progress", 0) == 0 || e == "step" || e == "sleep:500") progress.push_back(e);
  EXPECT_EQ(progress, (std::vector<std::string>{"progress:3", "sleep:500", "step", "sleep:500", "step", "sleep:500",
                                                "sleep:500", "sleep:500", "sleep:500"}));
}

// The start of the dialogue, with the work folder on disk.
struct DialogueFixture : WatchFixture {
  testing::PrivateTemp tmp;
  DialogueJob job;
  DialogueFixture() {
    job.job_folder = tmp.MakeFolder("job");
    job.work_folder = tmp.MakeFolder("tmp/~L1");
    job.staged_program = job.work_folder / "scorlas.exe";
    job.score_files = {"A.MUS", "B.PAG"};
  }
  // The first screen answers the check at the start, the second is the watch's read before
  // polling, and the polls begin with the third.
  DialogueEnd Run(std::vector<std::vector<std::string>> screens, bool start_ok = true) {
    ScriptedConsole console(log, std::move(screens));
    console.start_ok = start_ok;
    return RunScorlasDialogue(job, console, clock, modal, host);
  }
};

// The log has no "hide" and no pause: after a failed start the screen is not looked at. The
// session is stopped all the same.
TEST_F(DialogueFixture, StartFailureEndsProgramAfterCleanUp) {
  EXPECT_EQ(Run({kPlain}, false), DialogueEnd::kProgramEnds);
  EXPECT_EQ(log.events, (std::vector<std::string>{"start:" + job.staged_program.string(),
                                                  "msg:" + std::string(kCannotRunScorlas), "stop", "idle"}));
  EXPECT_EQ(modal.messages[0].kind, MessageKind::Error);
  EXPECT_FALSE(fs::exists(job.work_folder));
}

// A refusal at the start ends the run; the window stays for the next one.
TEST_F(DialogueFixture, CannotAtStartShowsTheRowAsReadAndEndsTheRun) {
  const std::string row = " Cannot start: not set up";
  EXPECT_EQ(Run({{"SCORLAS", row}}), DialogueEnd::kRunEnded);
  // The message quotes the row with its leading blank and its padding to 80 characters, so nothing
  // is trimmed at this point.
  const std::string shown = std::string(kScorlasReportsError) + row + std::string(80 - row.size(), ' ');
  EXPECT_EQ(log.events, (std::vector<std::string>{"start:" + job.staged_program.string(), "hide", "repaint",
                                                  "sleep:500", "msg:" + shown, "type:|", "sleep:50", "stop",
                                                  "idle"}));
  EXPECT_EQ(modal.messages[0].kind, MessageKind::Plain);
  EXPECT_FALSE(fs::exists(job.work_folder / "i"));
  EXPECT_FALSE(fs::exists(job.work_folder));
}

TEST_F(DialogueFixture, ListFileFailureEndsProgramWithoutLeavingBusy) {
  // A folder named "i" makes the writing fail on any platform, without touching permissions.
  fs::create_directory(job.work_folder / "i");  // a folder in the way of the list file
  EXPECT_EQ(Run({kPlain}), DialogueEnd::kProgramEnds);
  EXPECT_EQ(modal.Texts(), std::vector<std::string>{kListFileError});
  EXPECT_EQ(log.Count("stop"), 1);
  // The busy state is kept because the program is about to end. No menu key is typed either, as
  // the list file comes before the keystroke script.
  EXPECT_EQ(log.Count("idle"), 0);
  EXPECT_EQ(log.Count("type:m|"), 0);
}

TEST_F(DialogueFixture, FullDialogueInOrder) {
  EXPECT_EQ(Run({kPlain, kPlain, kPrintOther}), DialogueEnd::kFinished);
  std::vector<std::string> expected = {"start:" + job.staged_program.string(), "hide", "repaint", "sleep:500"};
  for (const auto& s : KeystrokeScript(job.options)) {
    // Adds the Enter mark without looking at `enter`, because the script's steps all press it. A
    // step with pause 0 leaves no sleep in the log.
    expected.push_back("type:" + s.text + "|");
    if (s.pause_ms) expected.push_back("sleep:" + std::to_string(s.pause_ms));
  }
  expected.push_back("progress:2");
  expected.push_back("sleep:500");
  expected.insert(expected.end(), kFinish.begin(), kFinish.end());
  expected.push_back("hide progress");
  EXPECT_EQ(log.events, expected);
  EXPECT_EQ(testing::ReadText(job.work_folder / "i"), "A.MUS 1\r\nB.PAG 1\r\n");
  // The work folder must survive a finished dialogue, because the EPS files are in it.
  EXPECT_TRUE(fs::exists(job.work_folder));
}

TEST_F(DialogueFixture, FatalErrorDuringWatchCleansUpAndEndsRun) {
  EXPECT_EQ(Run({kPlain, kPlain, {" File A.MUS not found"}}), DialogueEnd::kRunEnded);
  // The watch's own reaction comes first, then the dialogue hides the progress bar, stops the
  // session and leaves the busy state.
  const std::vector<std::string> tail(log.events.end() - 7, log.events.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"show", "msg:" + std::string(kFatalNotFound), "type:|", "type:|",
                                            "hide progress", "stop", "idle"}));
  EXPECT_FALSE(fs::exists(job.work_folder));
}

}  // namespace
}  // namespace tarmek

namespace tarmek {
namespace {

// The failures of the watch quote the rows of the screen that explain them.
TEST(ExplainingRows, QuoteTheRowsThatRaisedTheFailure) {
  // One screen with the words of all three fatal messages, so each case shows that only the rows
  // belonging to its message are quoted.
  const std::vector<std::string> screen = {"SCORLAS 3.11   ", "", " File A.MUS not found  ", " Error 21 writing",
                                           " Cannot write", " Press any key"};
  const std::string head = "\n\nSCORLAS's screen (its console window shows all of it):";
  struct Case {
    std::string message;
    std::vector<std::string> screen;
    std::string expected;
  };
  // Quoted rows are trimmed at both ends and set in by four blanks. For the ended case the blank
  // row is skipped, so of the six rows with text the last five, "2" to "6", remain. The timeout
  // message gets no rows even though the screen has plenty.
  const std::vector<Case> cases = {
      {kFatalNotFound, screen, kFatalNotFound + head + "\n    File A.MUS not found"},
      {kFatalCannot, screen, kFatalCannot + head + "\n    Cannot write"},
      {kFatalErrorPress, screen, kFatalErrorPress + head + "\n    Error 21 writing\n    Press any key"},
      {kScorlasEnded, {"1", "2", "3", "", "4", "5", "6"}, kScorlasEnded + head + "\n    2\n    3\n    4\n    5\n    6"},
      {kFatalNotFound, {"SCORLAS 3.11"}, kFatalNotFound},
      {kScorlasTimeout, screen, kScorlasTimeout},
      {"1 MUS-file processed in the directory /j", screen, "1 MUS-file processed in the directory /j"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithExplainingRows(c.message, c.screen), c.expected) << c.message;
}

}  // namespace
}  // namespace tarmek
