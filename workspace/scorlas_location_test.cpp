/*
 * Checks SCORLAS recognition and both question loops without a real dialog. The fixture creates
 * the program files and supplies a scripted path dialog, while ScriptedModal records the messages
 * and confirmations and answers the latter. The tests then compare the result, the program state,
 * the messages shown and, for the start-up work, how often the path was asked for. Each start-up
 * scenario has its own ProgramState, since a finished start-up turns every later call on the same
 * state into a no-op.
 */
#include "workspace/scorlas_location.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/scripted_modal.h"
#include "testing/test_kit.h"

namespace fs = std::filesystem;

namespace tarmek {
namespace {

// Shared by all tests here: real files under a temporary folder, plus the scripted path dialog and
// its call counter.
class ScorlasLocationTest : public ::testing::Test {
 protected:
  // Creates the file with any folders it needs and returns its full path. The content is of no
  // weight, since recognition looks only at the file's existence and its path.
  std::string Make(const std::string& relative) {
    fs::path p = dir_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "MZ";
    return p.string();
  }
  // The path dialog: each answer is what the user left in the edit box, or nothing for Cancel.
  std::function<std::optional<std::string>()> Dialog(std::deque<std::optional<std::string>> answers) {
    // The lambda owns a copy of the answers and is mutable so that it can use them up one by one.
    // It also captures the fixture to count the calls, so it must not outlive the test.
    return [this, answers]() mutable {
      ++asked_;
      // A script that has run out acts like Cancel, which is why an empty script serves where no
      // question is expected.
      if (answers.empty()) return std::optional<std::string>();
      auto a = answers.front();
      answers.pop_front();
      return a;
    };
  }

  // Recognition searches the whole path, so this name must not contain "scorlas"; otherwise the
  // convert.exe case could give 0 instead of no version.
  testing::TempFolder tmp_{"startup"};
  fs::path dir_ = tmp_.root;
  // Counts across all dialogs of one test, so a test with several scenarios sets it back to 0
  // between them.
  int asked_ = 0;
};

TEST_F(ScorlasLocationTest, RecognisesTheGenerationFromTheWholePath) {
  struct Case {
    std::string path;
    std::optional<int> expected;
  } cases[] = {
      {Make("score/SCORLAS.EXE"), 3},
      {Make("score/ScorLas.Exe"), 3},
      {Make("scor4/SCORLAS4.EXE"), 4},
      {Make("score/scorlasx.exe"), 0},
      {Make("tools/convert.exe"), std::nullopt},
      {(dir_ / "score/missing/SCORLAS.EXE").string(), std::nullopt},
      {Make("scorlas.exe.d/other.exe"), 3},  // folder names count
      {(dir_ / "score").string(), std::nullopt},  // a folder is no program
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(RecogniseScorlas(c.path), c.expected) << c.path;
  EXPECT_EQ(ScorlasPathCaption("/tmp/my edition/Score/SCORLAS.EXE"), "Scorlas path: /tmp/my edition/Score/SCORLAS.EXE");
  EXPECT_TRUE(ScorlasPathOkEnabled(" x "));
  EXPECT_FALSE(ScorlasPathOkEnabled(" \t "));
  EXPECT_FALSE(ScorlasPathOkEnabled(""));
}

TEST_F(ScorlasLocationTest, StoredPathBranches) {
  std::string scorlas = Make("score/SCORLAS.EXE");
  // Contains "scorlas" but neither of the two known program names, so it is recognised as version
  // 0.
  std::string other = Make("score/scorlas2.exe");

  ProgramState state;
  ScriptedModal modal;
  EXPECT_EQ(RunStartupWork(state, true, scorlas, "/jobs", modal, Dialog({})), StartupResult::StoredAccepted);
  EXPECT_TRUE(state.startup_done);
  EXPECT_EQ(state.scorlas_version, 3);
  EXPECT_TRUE(modal.messages.empty());
  EXPECT_EQ(asked_, 0);
  // The same state again: the done flag from the first call must end this one before the path is
  // looked at.
  EXPECT_EQ(RunStartupWork(state, true, scorlas, "/jobs", modal, Dialog({})), StartupResult::AlreadyDone);

  ProgramState bad;
  EXPECT_EQ(RunStartupWork(bad, true, other, "/jobs", modal, Dialog({})), StartupResult::BadSettings);
  EXPECT_FALSE(bad.startup_done);
  EXPECT_EQ(bad.scorlas_version, 0);
  EXPECT_TRUE(bad.scorlas_path.empty());
  // The modal is shared with the accepted start above, which showed nothing, so this one message
  // comes from the bad path alone.
  EXPECT_EQ(modal.messages, (std::vector<ScriptedModal::Shown>{{MessageKind::Plain, "Bad TARMEK32.DAT"}}));
  EXPECT_EQ(asked_, 0);
}

TEST_F(ScorlasLocationTest, AskingUntilAUsablePathOrCancel) {
  std::string scorlas4 = Make("scor4/SCORLAS4.EXE");
  std::string other = Make("score/scorlasx.exe");

  // Very first start: the empty settings file holds an empty path; no warning before the user chose.
  ProgramState state;
  ScriptedModal modal;
  // The three answers walk through the loop's branches: a missing file brings the first warning, a
  // version 0 program the second, and SCORLAS4.EXE is accepted on the third call.
  StartupResult r = RunStartupWork(state, true, "", "/jobs", modal,
                                   Dialog({(dir_ / "nothing.exe").string(), other, scorlas4}));
  EXPECT_EQ(r, StartupResult::EnteredAccepted);
  EXPECT_EQ(asked_, 3);
  EXPECT_EQ(modal.messages, (std::vector<ScriptedModal::Shown>{{MessageKind::Warning, "Cannot locate SCORLAS.EXE"},
                                                               {MessageKind::Warning, "Unrecognized SCORLAS version"}}));
  EXPECT_EQ(state.scorlas_path, scorlas4);
  EXPECT_EQ(state.scorlas_version, 4);
  EXPECT_EQ(state.eps_folder, "/jobs");
  EXPECT_TRUE(state.startup_done);

  // A stored path that is gone is named before the question.
  ProgramState gone;
  ScriptedModal warned;
  asked_ = 0;
  EXPECT_EQ(RunStartupWork(gone, true, (dir_ / "moved/SCORLAS.EXE").string(), "/jobs", warned, Dialog({scorlas4})),
            StartupResult::EnteredAccepted);
  // One warning only: it belongs to the stored path, as the first answer is accepted at once.
  EXPECT_EQ(warned.Texts(), std::vector<std::string>{"Cannot locate SCORLAS.EXE"});

  // No settings file at all: no warning before the dialog; Cancel asks before the program ends, and No
  // asks for SCORLAS again.
  ProgramState cancelled;
  ScriptedModal quiet;
  // The first Cancel is answered with No, which brings the question back, and the second with Yes,
  // which ends the loop. Hence two questions and two confirmations.
  quiet.confirm_answers = {false, true};
  asked_ = 0;
  EXPECT_EQ(RunStartupWork(cancelled, false, "", "/jobs", quiet, Dialog({std::nullopt, std::nullopt})),
            StartupResult::Cancelled);
  EXPECT_EQ(asked_, 2);
  EXPECT_TRUE(quiet.messages.empty());
  EXPECT_EQ(quiet.confirmations, std::vector<std::string>(2, kConfirmQuitWithoutScorlas));
  EXPECT_FALSE(cancelled.startup_done);
  EXPECT_TRUE(cancelled.scorlas_path.empty());
}

// Asked again later: SCORLAS.EXE and SCORLAS4.EXE in any letter case are taken; Cancel keeps the one in
// use; there is no question of quitting.
TEST_F(ScorlasLocationTest, AskedAgainTakesAnyCaseOrKeepsTheOldOne) {
  const std::string lower = Make("new/scorlas.exe");
  const std::string mixed4 = Make("new4/Scorlas4.Exe");
  struct Case {
    std::deque<std::optional<std::string>> answers;
    bool accepted;
    std::string path;
    int version;
    std::vector<std::string> messages;
  };
  // Each case gives the dialog's answers, then the expected return value, path, version and
  // messages. In the Cancel case the expected path and version are the old ones set below.
  const std::vector<Case> cases = {
      {{lower}, true, lower, 3, {}},
      {{mixed4}, true, mixed4, 4, {}},
      {{(dir_ / "none/SCORLAS.EXE").string(), lower}, true, lower, 3, {"Cannot locate SCORLAS.EXE"}},
      {{std::nullopt}, false, "/old/SCORLAS.EXE", 3, {}},
  };
  for (const auto& c : cases) {
    // Each case starts from a program that already has a SCORLAS, so a value that wrongly changes
    // or stays shows up.
    ProgramState state;
    state.scorlas_path = "/old/SCORLAS.EXE";
    state.scorlas_version = 3;
    state.startup_done = true;
    ScriptedModal modal;
    EXPECT_EQ(AskScorlasAgain(state, modal, Dialog(c.answers)), c.accepted);
    EXPECT_EQ(state.scorlas_path, c.path);
    EXPECT_EQ(state.scorlas_version, c.version);
    EXPECT_EQ(modal.Texts(), c.messages);
    // Cancel is an ordinary way out here, so no case may bring up a confirmation, unlike at
    // start-up.
    EXPECT_TRUE(modal.confirmations.empty());
  }
}

}  // namespace
}  // namespace tarmek
