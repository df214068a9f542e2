// Whole runs with the real console driver (a pseudo-terminal) and the SCORLAS stand-in, in real time.
// Each test works in a private temporary folder and checks that no work folder, child process or
// descriptor is left behind.

#include "conversion/batch_run.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>
#include <signal.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "conversion/dos_runner.h"
#include "conversion/run_test_support.h"
#include "conversion/scorlas_dialogue.h"
#include "conversion/pty_console.h"
#include "fonts_output/font_substitutions.h"

namespace tarmek {
namespace {

namespace fs = std::filesystem;
using testing::Children;
using testing::EventLog;
using testing::OpenDescriptors;
using testing::PrivateTemp;
using testing::ReadText;
using testing::RecordingHost;
using testing::WriteScoreFile;
using testing::WriteText;

OptionValues NoRepair() { return testing::WithoutRepairs(); }

const std::string kDefaultKeys = "\rm\rr\ri\r\r1 .\rg\r";
const std::string kFinishKeys = "\r\r";

// The runs' clock: real time, unless a test makes it fake from a point on (FakeFrom); from then on each
// pause goes to the fake clock, which records it and passes at once. Its time is the real time with the
// fake clock's on top.
class RunClock : public Clock {
 public:
  FakeClock fake;

  // From the pause after the first one at which `now` says yes.
  void FakeFrom(std::function<bool()> now) {
    fake_from_ = std::move(now);
    faking_ = false;
  }
  void Sleep(int ms) override {
    if (faking_) return fake.Sleep(ms);
    faking_ = fake_from_ && fake_from_();
    real_.Sleep(ms);
  }
  std::int64_t NowMs() override { return real_.NowMs() + fake.now; }

 private:
  RealClock real_;
  std::function<bool()> fake_from_;
  bool faking_ = false;
};

class RunTest : public ::testing::Test {
 protected:
  PrivateTemp tmp;
  testing::ScopedEnv scenario{"SCORLAS_SIM_SCENARIO", "normal"};
  testing::ScopedEnv key_log{"SCORLAS_SIM_LOG", (tmp.root / "keys.log").c_str()};
  testing::ScopedEnv trace{"SCORLAS_SIM_TRACE", (tmp.root / "trace.log").c_str()};
  testing::ScopedEnv delay_ms{"SCORLAS_SIM_DELAY_MS", nullptr};
  EventLog log;
  ScriptedModal modal;
  RecordingHost host{log};
  RunClock clock;
  PtyConsole console{modal, clock};
  FontSubstitutions substitutions;
  RepairFileList repair_files;
  RunServices services{console, clock, modal, host, {}, nullptr, &host.stop};
  RunRequest request;
  ProgramState state;
  fs::path job, score, eps;
  int descriptors_before = 0;

  void SetUp() override {
    if (!fs::exists(TARMEK_SCORLAS_SIM)) GTEST_SKIP() << "SCORLAS stand-in not built";
    testing::LogMessages(modal, log);
    const auto staged = testing::MakeStandInJob(tmp);
    job = staged.job;
    score = staged.score;
    eps = staged.eps;
    state.scorlas_path = (score / "SCORLAS.EXE").string();
    state.scorlas_version = 3;
    state.eps_folder = eps.string();
    request.job_folder = job;
    services.repair_lists = {&substitutions, &repair_files};
    descriptors_before = OpenDescriptors();
  }

  RunResult Run() { return BatchRun(request, state, services).Run(); }

  // Nothing of the run is left: no work folder, no child, no descriptor.
  void ExpectNothingLeft() {
    EXPECT_TRUE(tmp.TempEntries().empty());
    EXPECT_EQ(Children(), 0);
    EXPECT_EQ(OpenDescriptors(), descriptors_before);
    EXPECT_FALSE(host.busy);
  }
  std::string Keys() { return ReadText(tmp.root / "keys.log"); }
  std::string Trace() { return ReadText(tmp.root / "trace.log"); }
  std::vector<std::string> EpsFiles(const fs::path& folder) { return ListFolder(folder, kEpsMask); }
};

TEST_F(RunTest, TwoSelectedFilesWithoutRepairAreDeliveredAndCounted) {
  request.selected = {"A.MUS", "B.PAG"};
  request.options = NoRepair();
  EXPECT_EQ(Run(), RunResult::kDelivered);
  EXPECT_EQ(Keys(), kDefaultKeys + kFinishKeys);
  EXPECT_EQ(EpsFiles(eps), (std::vector<std::string>{"TEST0001.EPS", "TEST0002.EPS"}));
  EXPECT_NE(ReadText(eps / "TEST0002.EPS").find("%%Title: B.PAG "), std::string::npos);
  EXPECT_EQ(modal.Texts(), std::vector<std::string>{"2 MUS-files processed in the directory " + job.string()});
  EXPECT_EQ(modal.messages[0].kind, MessageKind::Plain);
  EXPECT_NE(host.status.find("Output: TEST0002.EPS from B.PAG"), std::string::npos);
  EXPECT_EQ(log.Count("refresh"), 0);
  EXPECT_EQ(fs::current_path(), job);
  EXPECT_TRUE(fs::exists(job / "A.MUS"));
  ExpectNothingLeft();
}

// A SCORE file whose name holds a control character cannot be named in SCORLAS's list file: it is left
// out with a warning that names it, and the other files are converted as if it were not there.
TEST_F(RunTest, ANameThatCannotBePassedToScorlasIsLeftOutAndTheRestGoesOn) {
  testing::WriteScoreFile(job / "C\nD.MUS", "a piece whose name holds a newline");
  request.options = NoRepair();
  for (bool selected : {false, true}) {
    SCOPED_TRACE(selected ? "selected" : "the folder's files");
    modal.messages.clear();
    request.selected = selected ? std::vector<std::string>{"A.MUS", "C\nD.MUS"} : std::vector<std::string>{};
    EXPECT_EQ(Run(), RunResult::kDelivered);
    const size_t converted = selected ? 1 : 2;
    EXPECT_EQ(modal.Texts(),
              (std::vector<std::string>{"The name of \"C\\nD.MUS\" holds a control character, which cannot be "
                                        "passed to SCORLAS: the file is left out",
                                        ConvertedCountMessage(converted, job.string())}));
    EXPECT_EQ(modal.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(EpsFiles(eps).size(), converted);
    ExpectNothingLeft();
    for (const auto& name : EpsFiles(eps)) fs::remove(eps / name);
  }
}

TEST_F(RunTest, NoSelectionLeavesOutNonScoreMusAndTypesTheOptions) {
  WriteText(job / "OTHER.MUS", "a file of another notation program");
  fs::remove(job / "B.PAG");
  request.options = NoRepair();
  request.options.defaults = false;
  request.options.size = "1,5";
  request.options.paper = 3;
  request.options.header_footer = kHfHeader;
  request.options.project = "Opus";
  request.options.from_top = "0,5";
  EXPECT_EQ(Run(), RunResult::kDelivered);
  EXPECT_EQ(Keys(), "\rm\rr\ri\r\r1 .\r2 1.5\r3 8.27 11.7\r5 n\r9 n\r10 n\r11 n\r8 h\rOpus\r0.5\rg\r" + kFinishKeys);
  EXPECT_NE(Trace().find("list i entries=1"), std::string::npos);
  EXPECT_NE(Trace().find("header h project=Opus top=0.5"), std::string::npos);
  EXPECT_EQ(modal.Texts(), std::vector<std::string>{"1 MUS-file processed in the directory " + job.string()});
  EXPECT_EQ(EpsFiles(eps).size(), 1u);
  ExpectNothingLeft();
}

TEST_F(RunTest, RepairBranchDeliversRepairedFilesAndReportsTheirCount) {
  request.selected = {"A.MUS", "B.PAG"};
  EXPECT_EQ(Run(), RunResult::kDelivered);
  EXPECT_EQ(EpsFiles(eps).size(), 2u);
  for (const auto& name : EpsFiles(eps))
    EXPECT_EQ(ReadText(eps / name).find("792 1224 1 setpage"), std::string::npos) << name;
  EXPECT_EQ(modal.Texts().back(), "2 files processed in the folder " + job.string());
  EXPECT_EQ(host.status, kFinishedStatus);
  EXPECT_EQ(log.Count("refresh"), 1);
  // Hidden after the conversion's count and after the repair pass.
  EXPECT_EQ(log.Count("hide progress"), 2);
  ExpectNothingLeft();

  // The same EPS files repaired again from the EPS filter, straight from JobFolder.
  for (const auto& name : EpsFiles(eps)) fs::copy_file(eps / name, job / name);
  request.mask = kEpsMask;
  request.selected.clear();
  log.events.clear();
  EXPECT_EQ(Run(), RunResult::kDelivered);
  // They are in EpsFolder already, byte for byte: left as they are, and the box says so.
  EXPECT_EQ(modal.Texts().back(), "2 files processed in the folder " + job.string() + ", 2 already up to date");
  ExpectNothingLeft();
}

TEST_F(RunTest, DeletedEpsFolderFallsBackToJobFolderAndKeepsIt) {
  request.selected = {"A.MUS"};
  request.options = NoRepair();
  fs::remove(eps);
  EXPECT_EQ(Run(), RunResult::kDelivered);
  EXPECT_EQ(state.eps_folder, job.string());
  EXPECT_EQ(EpsFiles(job), std::vector<std::string>{"TEST0001.EPS"});
  ExpectNothingLeft();
}

TEST_F(RunTest, FailedDeliveryDeliversNothingAndEndsWithExternalError13) {
  request.selected = {"A.MUS", "B.PAG"};
  for (bool repair : {false, true}) {
    SCOPED_TRACE(repair ? "repaired" : "without repair");
    request.options = repair ? OptionValues{} : NoRepair();
    modal.messages.clear();
    WriteText(eps / "TEST0002.EPS", "the user's own");
    // A folder in the way of one file: no file is replaced, the other one neither.
    const std::string blocked = repair ? "a.eps" : "TEST0001.EPS";
    fs::create_directory(eps / blocked);
    EXPECT_EQ(Run(), RunResult::kEndedEarly);
    // The text stays; the second line names the file and the system's reason.
    EXPECT_EQ(modal.Texts(), std::vector<std::string>{"External error (13).\nCannot replace " +
                                                      (eps / blocked).string() + ": Is a directory"});
    EXPECT_TRUE(fs::is_directory(eps / blocked));
    EXPECT_EQ(ReadText(eps / "TEST0002.EPS"), "the user's own");
    EXPECT_EQ(std::distance(fs::directory_iterator(eps), fs::directory_iterator()), 2);  // no temporary file
    ExpectNothingLeft();
    fs::remove(eps / blocked);
  }
}

TEST_F(RunTest, Generation4AndPreferencesFromEpsFolder) {
  fs::rename(score / "SCORLAS.EXE", score / "SCORLAS4.EXE");
  fs::create_directories(score / "lib");
  WriteText(score / "lib" / "pref-4.scr", "lib prefs");
  WriteText(eps / "pref-4.scr", "eps prefs");
  state.scorlas_path = (score / "SCORLAS4.EXE").string();
  state.scorlas_version = 4;
  request.selected = {"A.MUS"};
  // Only what was staged is looked at; the repair itself is tested with the repair pass. Once SCORLAS
  // has made its files (the repaint before the pass), the preferences are read from WorkFolder and the
  // EPS files taken away: the pass then finds nothing, which ends the run.
  std::string staged_prefs;
  host.on_repaint = [&] {
    for (const auto& work : fs::directory_iterator(tmp.temp)) {
      const std::vector<std::string> made = EpsFiles(work.path());
      if (made.empty()) continue;
      staged_prefs = ReadText(work.path() / "pref-4.scr");
      for (const std::string& name : made) fs::remove(work.path() / name);
    }
  };
  EXPECT_EQ(Run(), RunResult::kEndedEarly);
  EXPECT_EQ(staged_prefs, "eps prefs");
  EXPECT_NE(Trace().find("start version=4 name=scorlas4.exe"), std::string::npos);
  EXPECT_NE(Trace().find("prefs pref-4.scr found"), std::string::npos);
  EXPECT_TRUE(modal.messages.empty());
  ExpectNothingLeft();
}

struct ScenarioCase {
  const char* scenario;
  RunResult result;
  std::vector<std::string> messages;
  std::string keys;  // the keys the stand-in received
  // The last keys are typed right before the session is stopped, with no pause: the stand-in may be
  // ended before it has read them, so only the keys up to them are certain.
  size_t certain_keys = std::string::npos;
};

TEST_F(RunTest, EveryStandInScenarioEndsAsItShould) {
  request.options = NoRepair();
  request.selected = {"A.MUS", "B.PAG"};
  const std::string refuse_row =
      std::string(kScorlasReportsError) + " Cannot start: this copy of SCORLAS is not set up for this folder";
  const std::vector<ScenarioCase> cases = {
      {"refuse", RunResult::kEndedEarly, {refuse_row}, "\r"},
      {"notfound", RunResult::kEndedEarly, {kFatalNotFound}, kDefaultKeys + "\r\r", kDefaultKeys.size()},
      {"cannot", RunResult::kEndedEarly, {kFatalCannot}, kDefaultKeys + "\r\r", kDefaultKeys.size()},
      {"error", RunResult::kEndedEarly, {kFatalErrorPress}, kDefaultKeys + "\ry\r\r"},
      {"early-exit", RunResult::kEndedEarly, {kScorlasEnded}, kDefaultKeys},
      {"slow", RunResult::kDelivered, {"2 MUS-files processed in the directory " + job.string()},
       kDefaultKeys + kFinishKeys},
      {"many", RunResult::kDelivered, {"2 MUS-files processed in the directory " + job.string()},
       kDefaultKeys + kFinishKeys},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    scenario.Set(c.scenario);
    fs::remove(tmp.root / "keys.log");
    for (const auto& name : EpsFiles(eps)) fs::remove(eps / name);
    modal.messages.clear();
    log.events.clear();
    EXPECT_EQ(Run(), c.result);
    std::vector<std::string> texts = modal.Texts();
    // The row of the refusal is shown as read, with the blanks of its 80 characters.
    for (auto& t : texts) t = t.substr(0, t.find_last_not_of(' ') + 1);
    EXPECT_EQ(texts, c.messages);
    if (c.certain_keys == std::string::npos) {
      EXPECT_EQ(Keys(), c.keys);
    } else {
      EXPECT_EQ(c.keys.rfind(Keys(), 0), 0u) << Keys();
      EXPECT_GE(Keys().size(), c.certain_keys);
    }
    EXPECT_EQ(log.Count("close"), c.result == RunResult::kProgramEnds ? 1 : 0);
    EXPECT_EQ(EpsFiles(eps).size(), c.result == RunResult::kDelivered ? 2u : 0u);
    ExpectNothingLeft();
  }
}

TEST_F(RunTest, ProgramThatCannotRunOrCrashes) {
  request.options = NoRepair();
  request.selected = {"A.MUS"};
  // Not executable.
  WriteText(score / "SCORLAS.EXE", "not a program");
  fs::permissions(score / "SCORLAS.EXE", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Run(), RunResult::kProgramEnds);
  ASSERT_EQ(modal.Texts().size(), 2u);
  EXPECT_EQ(modal.Texts()[0].rfind("uConsoleLib - err 6. Scorlas path: ", 0), 0u);
  EXPECT_EQ(modal.Texts()[1], kCannotRunScorlas);
  EXPECT_EQ(log.Count("close"), 1);
  ExpectNothingLeft();

  // A DOS program with no DOS runner (neither TARMEK32_DOS_RUNNER nor emu2 on PATH): what to install, in
  // place of err 6; the run ends and the window stays usable, so that the next run can use a runner
  // installed meanwhile.
  {
    testing::ScopedEnv no_variable(kDosRunnerVariable, nullptr);
    testing::ScopedEnv empty_path("PATH", tmp.MakeFolder("empty").c_str());
    testing::WriteDosProgram(score / "SCORLAS.EXE");
    modal.messages.clear();
    log.events.clear();
    EXPECT_EQ(Run(), RunResult::kEndedEarly);
  }
  EXPECT_EQ(modal.messages, (std::vector<ScriptedModal::Shown>{{MessageKind::Error, kNoDosRunnerMessage}}));
  EXPECT_EQ(log.Count("close"), 0);
  EXPECT_EQ(log.Count("idle"), 1);
  EXPECT_EQ(ReadText(tmp.root / "keys.log"), "");
  ExpectNothingLeft();

  // Starts, then dies at once.
  WriteText(score / "SCORLAS.EXE", "#!/bin/sh\nkill -SEGV $$\n");
  fs::permissions(score / "SCORLAS.EXE", fs::perms::owner_all);
  modal.messages.clear();
  EXPECT_EQ(Run(), RunResult::kEndedEarly);
  EXPECT_EQ(modal.Texts(), std::vector<std::string>{kScorlasEnded});
  ExpectNothingLeft();
}

// A stall shows the timeout box once, from the 34th poll; it ends when SCORLAS is ended, from outside
// or by the box's "Stop SCORLAS" (also for a SCORLAS that ignores SIGTERM and SIGHUP), which stops the
// run as the user's stop does. The run waits in real time until the stand-in has frozen (its trace
// says so) and one more pause, so that all it drew is on the screen; the polls of the stall then pass
// at once on the fake clock, each looking at the frozen screen.
TEST_F(RunTest, StallShowsTimeoutOnceFromThe34thPoll) {
  scenario.Set("stall");
  request.options = NoRepair();
  request.selected = {"A.MUS"};
  for (const bool stop_button : {false, true}) {
    SCOPED_TRACE(stop_button ? "Stop SCORLAS" : "killed from outside");
    testing::ScopedEnv ignore_term("SCORLAS_SIM_IGNORE_TERM", stop_button ? "1" : nullptr);
    fs::remove(tmp.root / "trace.log");
    clock.FakeFrom([this] { return Trace().find("\nstall\n") != std::string::npos; });
    modal.messages.clear();
    modal.offering_answers = {stop_button};
    modal.on_message = [&](const ScriptedModal::Shown& m) {
      if (m.text == kScorlasTimeout && !stop_button) ::kill(console.ChildProcessId(), SIGKILL);
    };
    const auto start = clock.NowMs();
    // "Stop SCORLAS" is the user's stop: the run ends as interrupted, with no text of SCORLAS's own end.
    EXPECT_EQ(Run(), stop_button ? RunResult::kInterrupted : RunResult::kEndedEarly);
    EXPECT_GE(clock.NowMs() - start, 34 * kPollMs);
    // A poll that finds SCORLAS gone shows no timeout box, only the end.
    EXPECT_EQ(modal.Texts(), stop_button ? std::vector<std::string>{kScorlasTimeout}
                                         : (std::vector<std::string>{kScorlasTimeout, kScorlasEnded}));
    EXPECT_EQ(modal.offered, std::vector<std::string>{kStopScorlasButton});
    modal.offered.clear();
    EXPECT_EQ(log.Count("close"), 0);
    ExpectNothingLeft();
  }
}

}  // namespace
}  // namespace tarmek

namespace tarmek {
namespace {

// An interruption at every point where the run looks for one, in a repair of the folder in place (its
// files replaced by the repaired ones): the run stops there with its clean-up and no message, and each
// of the user's files is either the original or the complete repaired file, never anything else.
TEST_F(RunTest, AnInterruptionBeforeAnyFileLeavesEveryFileWhole) {
  constexpr int kFiles = 8;
  const std::string original = ReadText(fs::path(TARMEK_TESTDATA_DIR) / "cli" / "eps" / "TEST0002.EPS");
  auto make_job = [&](const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (int i = 1; i <= kFiles; ++i) {
      std::string text = original;
      const std::string name = "P" + std::to_string(i);
      text.replace(text.find("Trio.mus"), 8, name + ".MUS");
      WriteText(folder / (name + ".EPS"), text);
    }
  };
  request.mask = kEpsMask;
  request.options = OptionValues{};  // every repair switch on
  request.job_folder = job;
  make_job(job);
  const std::map<std::string, std::string> originals = testing::FolderContents(job);
  state.eps_folder = job.string();
  ASSERT_EQ(Run(), RunResult::kDelivered);
  const std::map<std::string, std::string> repaired = testing::FolderContents(job);
  ASSERT_EQ(repaired.size(), originals.size());
  const int asks_in_whole_run = host.interrupt_asks;

  for (int k = 0; k < asks_in_whole_run; ++k) {
    SCOPED_TRACE("interrupted after " + std::to_string(k) + " looks");
    make_job(job);
    host.interrupt_asks = 0;
    host.interrupt_after = k;
    modal.messages.clear();
    EXPECT_EQ(Run(), RunResult::kInterrupted);
    EXPECT_TRUE(modal.messages.empty());
    int now_repaired = 0;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(job)) {
      const std::string name = e.path().filename().string();
      names.push_back(name);
      const std::string bytes = ReadText(e.path());
      ASSERT_TRUE(originals.count(name)) << name;
      EXPECT_TRUE(bytes == originals.at(name) || bytes == repaired.at(name)) << name;
      now_repaired += bytes == repaired.at(name);
    }
    EXPECT_EQ(names.size(), originals.size());
    // The last looks are the delivery's, one before each file's copy; the delivery is all or none, so
    // every file is still as it was.
    EXPECT_EQ(now_repaired, 0);
    ExpectNothingLeft();
    EXPECT_EQ(fs::current_path(), job);
  }
}

// While SCORLAS converts: the run ends SCORLAS at its next poll as closing its console window ends it,
// shows nothing of SCORLAS's own ends, delivers nothing and leaves nothing behind.
TEST_F(RunTest, AnInterruptionWhileScorlasConvertsEndsItAndDeliversNothing) {
  scenario.Set("slow");
  request.selected = {"A.MUS", "B.PAG"};
  for (const bool repair : {false, true}) {
    SCOPED_TRACE(repair ? "with repair" : "without repair");
    request.options = repair ? OptionValues{} : NoRepair();
    fs::remove(tmp.root / "keys.log");
    StopSignal stop;
    services.stop = &stop;
    // Once SCORLAS has its "g" and has begun the first file. A run that ends before that (it failed)
    // also ends the wait, so that the test fails on its assertions instead of hanging in the join.
    std::atomic<bool> run_ended{false};
    std::thread user([&] {
      while (!run_ended && Keys().find("\rg\r") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (run_ended) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      stop.Request();
    });
    modal.messages.clear();
    const RunResult result = Run();
    run_ended = true;
    user.join();
    services.stop = &host.stop;
    EXPECT_EQ(result, RunResult::kInterrupted);
    EXPECT_TRUE(modal.messages.empty());
    EXPECT_TRUE(EpsFiles(eps).empty());
    EXPECT_EQ(Keys(), kDefaultKeys);  // never the closing Enters
    ExpectNothingLeft();
  }
}

// While the SCORE files are staged: SCORLAS is never started.
TEST_F(RunTest, AnInterruptionWhileStagingStartsNoScorlas) {
  request.options = NoRepair();
  for (int k : {0, 1, 2}) {
    host.interrupt_asks = 0;
    host.interrupt_after = k;
    EXPECT_EQ(Run(), RunResult::kInterrupted) << k;
    EXPECT_FALSE(fs::exists(tmp.root / "keys.log"));
    EXPECT_TRUE(modal.messages.empty());
    ExpectNothingLeft();
  }
}

}  // namespace
}  // namespace tarmek
