// tarmek32-cli end to end: the built program, started as a shell would start it (no display), against
// the SCORLAS stand-in staged as SCORLAS.EXE. Its output must be byte for byte what the window's run
// gives for the same inputs: the run is driven here the way the main window's "&Go!" drives it (a
// RunRequest of the window's values, the real console driver, the repair pass on the window's lists,
// the font dialog answered OK as filled).

#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "workspace/build_info.h"
#include "cli/cli_args.h"
#include "cli/cli_run.h"
#include "cli/cli_test_support.h"
#include "conversion/batch_run.h"
#include "conversion/dos_runner.h"
#include "conversion/scorlas_dialogue.h"
#include "conversion/run_test_support.h"
#include "conversion/pty_console.h"
#include "fonts_output/standard_fonts.h"
#include "platform/scripted_modal.h"
#include "platform/locale_text.h"
#include "platform/text.h"

namespace tarmek::cli {
namespace {

namespace fs = std::filesystem;
using testing::CliOutcome;
using testing::EventLog;
using testing::PrivateTemp;
using testing::FolderContents;
using testing::ProcessesMentioning;
using testing::ReadText;
using testing::RecordingHost;
using testing::RunCli;
using testing::StartCli;

const fs::path kFixtures = fs::path(TARMEK_TESTDATA_DIR) / "cli";
const char* const kCut = "AdobeGaramondPro-SemiboldIta";
const char* const kFull = "AdobeGaramondPro-SemiboldItalic";

class CliRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(TARMEK_SCORLAS_SIM)) GTEST_SKIP() << "SCORLAS stand-in not built";
    scorlas_dir_ = tmp_.MakeFolder("scorlas");
    fs::copy_file(TARMEK_SCORLAS_SIM, scorlas_dir_ / "SCORLAS.EXE");
    testing::WriteText(scorlas_dir_ / "pref.scr", "prefs");
    scorlas_ = (scorlas_dir_ / "SCORLAS.EXE").string();
    window_out_ = tmp_.MakeFolder("window-out");
    cli_out_ = tmp_.MakeFolder("cli-out");
  }

  // A copy of one fixture folder as JobFolder.
  fs::path Job(const std::string& fixture) {
    fs::path job = tmp_.root / ("job-" + fixture);
    fs::copy(kFixtures / fixture, job, fs::copy_options::recursive);
    return job;
  }

  // The window's run: the request the main window gathers at "&Go!", its host, its Modal with the font
  // dialog answered OK as filled (or Cancel), its FontSubstitutions and RepairFiles.
  std::vector<std::string> WindowRun(const RunRequest& request, const fs::path& eps_folder,
                                     const FontSubstitutions& table, bool font_dialog_ok) {
    EventLog log;
    RecordingHost host(log);
    ScriptedModal modal;
    for (int i = 0; i < 4; ++i)
      modal.font_answers.push_back([font_dialog_ok](std::vector<FontSubstituteRow>&) {
        return font_dialog_ok ? ModalResult::Ok : ModalResult::Cancel;
      });
    RealClock clock;
    PtyConsole console(modal, clock);
    FontSubstitutions substitutions = table;
    RepairFileList repair_files;
    RunServices services{console, clock, modal, host, {&substitutions, &repair_files}};
    ProgramState state;
    state.scorlas_path = scorlas_;
    state.scorlas_version = 3;
    state.eps_folder = eps_folder.string();
    BatchRun(request, state, services).Run();
    return modal.Texts();
  }

  // Both output folders empty again, for the next case of a table.
  void EmptyOutFolders() {
    for (const fs::path& out : {window_out_, cli_out_}) {
      fs::remove_all(out);
      fs::create_directory(out);
    }
  }

  void ExpectTempEmpty() { EXPECT_TRUE(tmp_.TempEntries().empty()); }

  // Ctrl-C to the program `pid`: it ends by that signal, with no work folder and no SCORLAS left.
  void InterruptAndExpectNothingLeft(pid_t pid) {
    ::kill(pid, SIGINT);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGINT);
    ExpectTempEmpty();
    EXPECT_EQ(ProcessesMentioning(tmp_.temp.string()), 0);
  }

  PrivateTemp tmp_;
  testing::ScopedEnv scenario_{"SCORLAS_SIM_SCENARIO", "normal"};
  testing::ScopedEnv key_log_{"SCORLAS_SIM_LOG", (tmp_.root / "keys.log").c_str()};
  fs::path scorlas_dir_;
  std::string scorlas_;
  fs::path window_out_, cli_out_;
};

TEST_F(CliRunTest, ConvertGivesWhatTheWindowsRunGives) {
  struct Case {
    const char* name;
    std::vector<std::string> cli_options;
    std::vector<std::string> selected;
    OptionValues options;
  };
  OptionValues typed;
  typed.ledger_format = false;
  typed.defaults = false;
  typed.size = "1.5";
  typed.paper = 3;
  typed.header_footer = kHfHeader;
  typed.from_top = ".5";
  typed.project = "Opus";
  const OptionValues no_repair = testing::WithoutRepairs();
  const std::vector<Case> cases = {
      {"every SCORE file, SCORLAS defaults, all repairs", {}, {}, OptionValues{}},
      {"two files with SCORLAS options typed",
       {"--no-ledger", "--size", "1,5", "--paper", "a4", "--header", "--from-top", "0,5", "--project", "Opus"},
       {"Trio.mus", "ETUDE.PAG"},
       typed},
      {"no repair switch: SCORLAS's files unchanged",
       {"--no-bounding-box", "--no-ledger", "--no-naming", "--no-fonts"},
       {},
       no_repair},
  };
  FontSubstitutions table;
  table.Add(kCut, kFull);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path job = Job("score");
    EmptyOutFolders();

    RunRequest request;
    request.job_folder = job;
    request.mask = kScoreMask;
    request.selected = c.selected;
    request.options = c.options;
    const std::vector<std::string> shown = WindowRun(request, window_out_, table, true);
    ExpectTempEmpty();

    std::vector<std::string> args{"convert", "--scorlas", scorlas_, "--out", cli_out_.string(), "--substitute",
                                  std::string(kCut) + "=" + kFull};
    args.insert(args.end(), c.cli_options.begin(), c.cli_options.end());
    args.push_back(job.string());
    args.insert(args.end(), c.selected.begin(), c.selected.end());
    const CliOutcome o = RunCli(args, tmp_.root);

    EXPECT_EQ(o.status, kExitOk) << o.err;
    EXPECT_EQ(o.err, "");
    ASSERT_EQ(shown.size(), 1u);
    // The window's count line, then the output folder, which is not FOLDER.
    EXPECT_EQ(o.out, shown[0] + "\nDelivered into the folder " + cli_out_.string() + "\n");
    const auto window_files = FolderContents(window_out_);
    EXPECT_EQ(window_files.size(), c.selected.empty() ? 3u : 2u);
    EXPECT_EQ(FolderContents(cli_out_), window_files);
    ExpectTempEmpty();
    fs::remove_all(job);
  }
}

TEST_F(CliRunTest, RepairGivesWhatTheWindowsRunGives) {
  FontSubstitutions table;
  table.Add(kCut, kFull);
  for (bool substitute : {true, false}) {
    SCOPED_TRACE(substitute ? "font dialog OK" : "font dialog Cancel");
    const fs::path job = Job("eps");
    const auto job_before = FolderContents(job);
    EmptyOutFolders();

    RunRequest request;
    request.job_folder = job;
    request.mask = kEpsMask;
    const std::vector<std::string> shown = WindowRun(request, window_out_, table, substitute);

    std::vector<std::string> args{"repair", "--out", cli_out_.string()};
    if (substitute) {
      args.insert(args.end(), {"--substitute", std::string(kCut) + "=" + kFull});
    } else {
      args.push_back("--no-substitution");
    }
    args.push_back(job.string());
    const CliOutcome o = RunCli(args, tmp_.root);

    EXPECT_EQ(o.status, kExitOk) << o.err;
    EXPECT_EQ(o.err, "");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(o.out, shown[0] + "\nDelivered into the folder " + cli_out_.string() + "\n");
    EXPECT_EQ(shown[0], "3 files processed in the folder " + job.string());
    const auto window_files = FolderContents(window_out_);
    EXPECT_EQ(window_files.size(), 3u);  // the EPS file of another program is not taken
    EXPECT_EQ(FolderContents(cli_out_), window_files);
    const bool substituted = std::any_of(window_files.begin(), window_files.end(), [](const auto& f) {
      return f.second.find(kFull) != std::string::npos;
    });
    EXPECT_EQ(substituted, substitute);
    EXPECT_EQ(FolderContents(job), job_before);
    ExpectTempEmpty();
    fs::remove_all(job);
  }
}

// The failure cases as a shell user meets them: the exact lines on standard error and the exit status,
// with nothing left in the temporary folder and FOLDER unchanged. SCORLAS's screen follows its fatal
// errors; a folder with nothing to do says so and ends with 0.
TEST_F(CliRunTest, FailureCasesGiveTheirLinesAndExitStatus) {
  const fs::path job = Job("score");
  const fs::path empty = tmp_.MakeFolder("empty");
  fs::create_directory(empty / "Folder.mus");  // no SCORE file: a folder
  const std::string S = scorlas_, J = job.string();
  const std::string screen_head =
      "tarmek32-cli: screen:  SCORLAS 3.11 for SCORE\n"
      "tarmek32-cli: screen: " + std::string(79, '-') + "\n"
      "tarmek32-cli: screen:  Converting 3 files\n";
  const struct {
    const char* name;
    const char* scenario;
    std::vector<std::string> args;
    int status;
    std::string err;
    bool scorlas_started;
    const char* tmpdir = nullptr;  // TMPDIR for this case, when not the test's own
  } cases[] = {
      {"usage error", "normal", {"convert", "--scorlas", S, "--bogus", J}, kExitUsage,
       "tarmek32-cli: unknown option --bogus\n" + TryHelpLine("convert") + "\n", false},
      {"usage error of an offset", "normal", {"convert", "--scorlas", S, "--y-offset", "2", J}, kExitUsage,
       "tarmek32-cli: --y-offset needs --x-offset\nTry 'tarmek32-cli convert --help' for more information.\n", false},
      {"refused value", "normal", {"convert", "--scorlas", S, "--x-offset", "1000", J}, kExitUsage,
       "tarmek32-cli: --x-offset 1000: out of range; --x-offset takes a number from 0 to 999.99 of at most 6 "
       "characters\n" + TryHelpLine("convert") + "\n",
       false},
      {"SCORLAS missing", "normal", {"convert", "--scorlas", "/no/such/SCORLAS.EXE", J}, kExitFailed,
       "tarmek32-cli: Cannot locate SCORLAS.EXE: /no/such/SCORLAS.EXE: no such file\n", false},
      {"SCORLAS a folder", "normal", {"convert", "--scorlas", scorlas_dir_.string(), J}, kExitFailed,
       "tarmek32-cli: Cannot locate SCORLAS.EXE: " + scorlas_dir_.string() + ": a folder, not a file\n", false},
      {"FILE missing", "normal", {"convert", "--scorlas", S, J, "SONATA.MUS", "GONE.MUS"}, kExitFailed,
       "tarmek32-cli: Cannot perform file operation: " + J + "/GONE.MUS: no such file in FOLDER\n", false},
      {"FILE a folder", "normal", {"convert", "--scorlas", S, empty.string(), "Folder.mus"}, kExitFailed,
       "tarmek32-cli: Cannot perform file operation: " + empty.string() + "/Folder.mus: a folder, not a file\n",
       false},
      {"no temporary folder to work in", "normal", {"repair", J}, kExitFailed,
       "tarmek32-cli: Cannot perform file operation: cannot make a work folder in /no/such/tmp: no such file or "
       "directory\n",
       false, "/no/such/tmp"},
      {"nothing to repair with every switch off", "normal",
       {"repair", "--no-bounding-box", "--no-ledger", "--no-naming", "--no-fonts", J}, kExitFailed,
       "tarmek32-cli: No actual parameters\n", false},
      {"no SCORE file", "normal", {"convert", "--scorlas", S, empty.string()}, kExitOk,
       "tarmek32-cli: no SCORE files in " + empty.string() + "\n", false},
      {"no SCORE EPS file", "normal", {"repair", J}, kExitOk, "tarmek32-cli: no SCORE EPS files in " + J + "\n",
       false},
      {"no SCORE file, quiet", "normal", {"convert", "--quiet", "--scorlas", S, empty.string()}, kExitOk, "", false},
      {"a file not found on SCORLAS's screen", "notfound", {"convert", "--scorlas", S, J}, kExitFailed,
       "tarmek32-cli: Fatal SCORLAS error (1). Terminating...\n" + screen_head +
           "tarmek32-cli: screen:  File SONATA.MUS not found\n",
       true},
      {"a full disk on SCORLAS's screen", "cannot", {"convert", "--scorlas", S, J}, kExitFailed,
       "tarmek32-cli: Fatal SCORLAS error (2). Terminating...\n" + screen_head +
           "tarmek32-cli: screen:  Cannot write TEST0001.EPS: disk full\n",
       true},
      {"several SCORLAS at once without the naming repair", "normal",
       {"convert", "--jobs", "2", "--no-naming", "--scorlas", S, J}, kExitUsage,
       "tarmek32-cli: --jobs 2 needs the naming repair: SCORLAS names the EPS files of each group by its own "
       "scheme, so two groups can make the same name; leave out --no-naming\n" + TryHelpLine("convert") + "\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto job_before = FolderContents(job);
    fs::remove(tmp_.root / "keys.log");
    scenario_.Set(c.scenario);
    testing::ScopedEnv tmpdir("TMPDIR", c.tmpdir ? c.tmpdir : tmp_.temp.c_str());
    const CliOutcome o = RunCli(c.args, tmp_.root);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(fs::exists(tmp_.root / "keys.log"), c.scorlas_started);
    EXPECT_EQ(FolderContents(job), job_before);
    ExpectTempEmpty();
  }
  scenario_.Set("normal");

  // Help and version need nothing else. The version is the window program's too, with its licence.
  for (const char* version : {"--version", "-V"}) {
    CliOutcome o = RunCli({version}, tmp_.root);
    EXPECT_EQ(o.status, kExitOk);
    EXPECT_EQ(o.out.rfind(std::string("tarmek32-cli (Tarmek32) ") + kTarmekVersion + "\nCopyright (C) ", 0), 0u) << o.out;
    EXPECT_NE(o.out.find("\nLicense MIT: "), std::string::npos) << o.out;
  }
  CliOutcome o = RunCli({"--help"}, tmp_.root);
  EXPECT_EQ(o.status, kExitOk);
  EXPECT_NE(o.out.find("\n  or:  tarmek32-cli convert --scorlas PATH [OPTIONS] FOLDER [FILE...]\n"), std::string::npos);
  // The help of convert names the DOS runner rule.
  const CliOutcome help = RunCli({"convert", "--help"}, tmp_.root);
  EXPECT_EQ(help.status, kExitOk);
  for (const char* rule : {"--dos-runner CMD", "TARMEK32_DOS_RUNNER", "emu2 when found on PATH"})
    EXPECT_NE(help.out.find(rule), std::string::npos) << rule;
}

// Every command has a help of its own: its usage line first, only its options, an example; -h too.
TEST_F(CliRunTest, EveryCommandHasItsOwnHelp) {
  const struct {
    const char* command;
    const char* has;      // an option of its own
    const char* has_not;  // an option of another command
  } rows[] = {{"repair", "--no-ledger", "--scorlas"}, {"convert", "--scorlas", "-V,"},
              {"fonts", "-h, --help", "--out"},      {"pfa", "-h, --help", "--printer"},
              {"print", "--printer", "--out"},        {"check", "--tolerance", "--out"},
              {"pdf", "--out", "--tolerance"}};
  for (const auto& r : rows) {
    for (const char* help : {"--help", "-h"}) {
      SCOPED_TRACE(std::string(r.command) + " " + help);
      // Asked for after other arguments, even ones that would be refused.
      const CliOutcome o = RunCli({r.command, "--bogus", help}, tmp_.root);
      EXPECT_EQ(o.status, kExitOk) << o.err;
      EXPECT_EQ(o.err, "");
      EXPECT_EQ(o.out.rfind(std::string("Usage: tarmek32-cli ") + r.command + " ", 0), 0u) << o.out;
      EXPECT_NE(o.out.find(std::string("\n  ") + r.has), std::string::npos);
      EXPECT_EQ(o.out.find(std::string("\n  ") + r.has_not + " "), std::string::npos);
      EXPECT_NE(o.out.find(std::string("\nExample:\n  # ")), std::string::npos);
      EXPECT_NE(o.out.find(std::string("\n  tarmek32-cli ") + r.command + " "), std::string::npos);
    }
  }
  // A usage error: the error, then where to read more; the command's help when there is a command.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } errors[] = {
      {{"fonts", "--bogus", "F"}, "tarmek32-cli: unknown option --bogus\nTry 'tarmek32-cli fonts --help' for more information.\n"},
      {{"print"}, "tarmek32-cli: print takes at least one FILE\nTry 'tarmek32-cli print --help' for more information.\n"},
      {{"frobnicate"}, "tarmek32-cli: unknown command frobnicate\nTry 'tarmek32-cli --help' for more information.\n"},
      {{}, "tarmek32-cli: no command given\nTry 'tarmek32-cli --help' for more information.\n"},
  };
  for (const auto& e : errors) {
    const CliOutcome o = RunCli(e.args, tmp_.root);
    EXPECT_EQ(o.status, kExitUsage);
    EXPECT_EQ(o.err, e.err);
    EXPECT_EQ(o.out, "");
  }
}

// Output that cannot be written is no success: each kind of output into a full device exits 1 with the
// reason; into a pipe that closes early (| head -1) it ends quietly by SIGPIPE, as GNU programs do.
TEST_F(CliRunTest, OutputIntoAFullDeviceOrAClosedPipe) {
  const fs::path job = Job("eps");
  const std::string pfb = "/usr/share/fonts/X11/Type1/P052-Roman.pfb";
  const struct {
    const char* kind;
    std::vector<std::string> args;
  } rows[] = {
      {"text", {"repair", "--out", cli_out_.string(), job.string()}},
      {"help", {"--help"}},
      {"JSON", {"repair", "--report", "json", "--out", cli_out_.string(), job.string()}},
      {"PFA", {"pfa", pfb}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.kind);
    if (r.args[0] == "pfa" && !fs::exists(pfb)) continue;
    testing::CliLaunch full;
    full.stdout_path = "/dev/full";
    const CliOutcome o = RunCli(r.args, tmp_.root, full);
    EXPECT_EQ(o.status, kExitFailed);
    EXPECT_NE(o.err.find("tarmek32-cli: write error: No space left on device\n"), std::string::npos) << o.err;
    // The same into a pipe whose reader has gone (as after | head -1): no message, ended by SIGPIPE.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    ::close(pipe_fds[0]);
    testing::CliLaunch closed;
    closed.stdout_fd = pipe_fds[1];
    const int wstatus = testing::WaitForCli(StartCli(r.args, tmp_.root, closed));
    ::close(pipe_fds[1]);
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGPIPE) << wstatus;
    EXPECT_EQ(ReadText(tmp_.root / "stderr.txt"), "");
  }
  // Standard error into a full device: exit 1 even though the run itself went well.
  testing::CliLaunch full_err;
  full_err.stderr_path = "/dev/full";
  EXPECT_EQ(RunCli({"repair", "--verbose", "--out", cli_out_.string(), job.string()}, tmp_.root, full_err).status,
            kExitFailed);
}

// A FOLDER that is not there is a failure with the system's reason; an --out folder that is not there
// is made when its parent exists, and said so.
TEST_F(CliRunTest, MissingFolderAndOutFolderMade) {
  const fs::path job = Job("eps");
  const fs::path plain = tmp_.root / "plain-file";
  testing::WriteText(plain, "x");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } rows[] = {
      {{"repair", "/no/such/folder"}, kExitFailed, "tarmek32-cli: /no/such/folder: No such file or directory\n"},
      {{"repair", plain.string()}, kExitFailed, "tarmek32-cli: " + plain.string() + ": Not a directory\n"},
      {{"repair", "--out", "/no/such/out", job.string()}, kExitFailed,
       "tarmek32-cli: --out /no/such/out: cannot make the folder: its parent /no/such: No such file or directory\n"},
      {{"repair", "--out", plain.string(), job.string()}, kExitFailed,
       "tarmek32-cli: --out " + plain.string() + ": Not a directory\n"},
  };
  for (const auto& r : rows) {
    const CliOutcome o = RunCli(r.args, tmp_.root);
    EXPECT_EQ(o.status, r.status);
    EXPECT_EQ(o.err, r.err);
  }
  const fs::path made = tmp_.root / "made";
  const CliOutcome o = RunCli({"repair", "--out", made.string() + "/", job.string()}, tmp_.root);
  EXPECT_EQ(o.status, kExitOk) << o.err;
  EXPECT_EQ(o.err, "tarmek32-cli: made the folder " + made.string() + "\n");
  EXPECT_FALSE(FolderContents(made).empty());
}

// A SCORE file of the folder whose name holds a newline is left out with one warning line naming it;
// the others are converted and delivered, and the exit status says that not everything was done. A run
// in groups does the same: the warning is the run's, once, and ends no group.
TEST_F(CliRunTest, AScoreFileWhoseNameCannotBePassedToScorlasIsLeftOut) {
  const struct {
    const char* name;
    std::vector<std::string> jobs;
  } cases[] = {{"one SCORLAS", {}}, {"in groups", {"--jobs", "2"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path job = Job("score");
    EmptyOutFolders();
    auto args = [&](const fs::path& out) {
      std::vector<std::string> a{"convert", "--scorlas", scorlas_, "--out", out.string()};
      a.insert(a.end(), c.jobs.begin(), c.jobs.end());
      a.push_back(job.string());
      return a;
    };
    const CliOutcome without = RunCli(args(window_out_), tmp_.root);
    ASSERT_EQ(without.status, kExitOk) << without.err;
    fs::copy_file(job / "SONATA.MUS", job / "A\nB.MUS");
    const CliOutcome o = RunCli(args(cli_out_), tmp_.root);
    EXPECT_EQ(o.status, kExitFailed);
    EXPECT_EQ(o.err, "tarmek32-cli: " + LeftOutMessage("A\nB.MUS") + "\n");
    EXPECT_EQ(o.out, [&] {
      std::string out = without.out;
      out.replace(out.find(window_out_.string()), window_out_.string().size(), cli_out_.string());
      return out;
    }());
    EXPECT_EQ(FolderContents(cli_out_), FolderContents(window_out_));
    EXPECT_FALSE(FolderContents(cli_out_).empty());
    ExpectTempEmpty();
    fs::remove_all(job);
  }
}

// A DOS SCORLAS.EXE (a small file beginning with "MZ") runs through the DOS runner. The runners are
// stand-in scripts (Debian 12 packages no terminal DOS emulator) that record how they were started and run
// the SCORLAS stand-in: the files delivered must be those of the stand-in run directly.
TEST_F(CliRunTest, ADosScorlasRunsThroughTheRunnerAndDeliversWhatADirectRunDelivers) {
  using testing::ScopedEnv;
  const fs::path job = Job("score");
  const CliOutcome direct = RunCli({"convert", "--scorlas", scorlas_, "--out", cli_out_.string(), job.string()},
                                tmp_.root);
  ASSERT_EQ(direct.status, kExitOk) << direct.err;
  const auto direct_files = FolderContents(cli_out_);
  ASSERT_EQ(direct_files.size(), 3u);

  const fs::path dos_dir = tmp_.MakeFolder("dos scorlas");
  testing::WriteDosProgram(dos_dir / "SCORLAS.EXE");
  testing::WriteText(dos_dir / "pref.scr", "prefs");
  const std::string dos_scorlas = (dos_dir / "SCORLAS.EXE").string();
  const fs::path log = tmp_.root / "runner.log";
  testing::WriteStandInDosRunner(tmp_.root / "bin" / "emu2", log, "path");
  testing::WriteStandInDosRunner(tmp_.root / "runners" / "variable emu", log, "variable");
  testing::WriteStandInDosRunner(tmp_.root / "runners" / "given emu", log, "given");
  ScopedEnv path("PATH", ((tmp_.root / "bin").string() + ":" + std::getenv("PATH")).c_str());

  const std::string variable = "\"" + (tmp_.root / "runners" / "variable emu").string() + "\"";
  const std::string given = "\"" + (tmp_.root / "runners" / "given emu").string() + "\" --quiet";
  const struct {
    const char* name;
    const char* variable;
    std::vector<std::string> option;
    std::string recorded;  // the runner and its arguments
  } cases[] = {
      {"emu2 found on PATH", nullptr, {}, "runner=path\narg=scorlas.exe\n"},
      {"--dos-runner wins over the variable", variable.c_str(), {"--dos-runner", given},
       "runner=given\narg=--quiet\narg=scorlas.exe\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv set(kDosRunnerVariable, c.variable);
    fs::remove(log);
    fs::remove_all(cli_out_);
    fs::create_directory(cli_out_);
    std::vector<std::string> args{"convert", "--scorlas", dos_scorlas, "--out", cli_out_.string()};
    args.insert(args.end(), c.option.begin(), c.option.end());
    args.push_back(job.string());
    const CliOutcome o = RunCli(args, tmp_.root);
    EXPECT_EQ(o.status, kExitOk) << o.err << ReadText(log);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, direct.out);
    EXPECT_EQ(FolderContents(cli_out_), direct_files);
    // Started once, with the staged program's file name last, in the work folder, on an 80 x 25 terminal.
    const std::string recorded = ReadText(log);
    EXPECT_EQ(recorded.rfind(c.recorded + "cwd=" + fs::canonical(tmp_.temp).string() + "/~L1\n", 0), 0u)
        << recorded;
    EXPECT_NE(recorded.find("env=xterm 25 80\nsize=25 80\n"), std::string::npos) << recorded;
    ExpectTempEmpty();
  }

  // No runner at all: what to install, on standard error, after which the run ends as a failed start.
  ScopedEnv no_variable(kDosRunnerVariable, nullptr);
  ScopedEnv empty_path("PATH", tmp_.MakeFolder("empty").c_str());
  fs::remove_all(cli_out_);
  fs::create_directory(cli_out_);
  const auto job_before = FolderContents(job);
  const CliOutcome o = RunCli({"convert", "--scorlas", dos_scorlas, "--out", cli_out_.string(), job.string()},
                           tmp_.root);
  EXPECT_EQ(o.status, kExitFailed);
  EXPECT_EQ(o.err, kMessagePrefix + OneLine(kNoDosRunnerMessage) + "\n");
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(FolderContents(cli_out_).empty());
  EXPECT_EQ(FolderContents(job), job_before);
  ExpectTempEmpty();
}

TEST_F(CliRunTest, AnInterruptionEndsScorlasAndRemovesTheWorkFolder) {
  const fs::path job = Job("score");
  scenario_.Set("stall");
  const pid_t pid = StartCli({"convert", "--scorlas", scorlas_, job.string()}, tmp_.root);
  // Wait until the dialogue has typed "g": SCORLAS then stands still and the watch polls.
  for (int i = 0; i < 200 && ReadText(tmp_.root / "keys.log").find("g\r") == std::string::npos; ++i)
    ::usleep(50 * 1000);
  ASSERT_NE(ReadText(tmp_.root / "keys.log").find("g\r"), std::string::npos);
  EXPECT_FALSE(tmp_.TempEntries().empty());
  InterruptAndExpectNothingLeft(pid);
}

// --timeout over a SCORLAS that stands still: SCORLAS ended, nothing delivered, no work folder left, one
// line that tells how long SCORLAS was given and the last row of its screen, and the JSON says the same.
TEST_F(CliRunTest, ATimeoutEndsAStalledScorlasAndDeliversNothing) {
  const fs::path job = Job("score");
  const auto job_before = FolderContents(job);
  scenario_.Set("stall");
  testing::ScopedEnv trace("SCORLAS_SIM_TRACE", (tmp_.root / "trace.log").c_str());
  const CliOutcome o = RunCli({"convert", "--timeout", "5", "--report", "json", "--scorlas", scorlas_, "--out",
                            cli_out_.string(), job.string()},
                           tmp_.root);
  EXPECT_NE(ReadText(tmp_.root / "trace.log").find("stall"), std::string::npos);  // it did stall
  const std::string line =
      "timed out: SCORLAS had not finished within 5 seconds and was ended; nothing was delivered; its screen "
      "showed last: Option number and value, or g to go: g";
  EXPECT_EQ(o.status, kExitFailed);
  EXPECT_EQ(o.err, kMessagePrefix + line + "\n");
  const nlohmann::json report = nlohmann::json::parse(o.out);
  EXPECT_EQ(report["status"], kExitFailed);
  EXPECT_EQ(report["timed_out"], true);
  EXPECT_EQ(report["error"], line);
  EXPECT_EQ(report["files"], nlohmann::json::array());
  EXPECT_EQ(report["screen"].back(), " Option number and value, or g to go: g");
  EXPECT_TRUE(FolderContents(cli_out_).empty());
  EXPECT_EQ(FolderContents(job), job_before);
  ExpectTempEmpty();
  EXPECT_EQ(ProcessesMentioning(tmp_.temp.string()), 0);  // SCORLAS ran from the work folder
}

// Without --timeout a SCORLAS that stands still is ended after --stall-limit seconds of the same bottom
// row: the stall texts (with how to stop), then its own line, exit 1, nothing delivered, no work folder.
TEST_F(CliRunTest, TheStallLimitEndsAStalledScorlasWithoutATimeout) {
  const fs::path job = Job("score");
  const auto job_before = FolderContents(job);
  scenario_.Set("stall");
  const CliOutcome o = RunCli({"convert", "--stall-limit", "2", "--report", "json", "--scorlas", scorlas_, "--out",
                               cli_out_.string(), job.string()},
                              tmp_.root);
  const std::string line =
      "stalled: SCORLAS's screen had stood still for 2 seconds (--stall-limit) and SCORLAS was ended; nothing was "
      "delivered; its screen showed last: Option number and value, or g to go: g";
  EXPECT_EQ(o.status, kExitFailed);
  EXPECT_EQ(o.err, kMessagePrefix + line + "\n");
  const nlohmann::json report = nlohmann::json::parse(o.out);
  EXPECT_EQ(report["error"], line);
  EXPECT_EQ(report["timed_out"], false);
  EXPECT_EQ(report["files"], nlohmann::json::array());
  EXPECT_TRUE(FolderContents(cli_out_).empty());
  EXPECT_EQ(FolderContents(job), job_before);
  ExpectTempEmpty();
  // The watch's stall box comes first when the limit is longer: it says how to stop.
  EXPECT_EQ(StallHint(600),
            "SCORLAS's screen stands still: press Ctrl-C to stop the run, or it ends by itself once the screen has "
            "stood still for 600 seconds (--stall-limit)");
  EXPECT_EQ(StallHint(0), "SCORLAS's screen stands still: press Ctrl-C to stop the run");
}

// A SCORLAS that floods the terminal with cursor-position queries and never reads its input (from the
// start, or once "g" has been typed): neither the typing nor the terminal's answers may hold up the run,
// so --timeout ends it, and nothing is left behind. The bound only guards against the hang.
TEST_F(CliRunTest, ATimeoutEndsAScorlasThatFloodsQueriesAndReadsNothing) {
  for (const char* scenario : {"flood", "flood-after-g"}) {
    SCOPED_TRACE(scenario);
    const fs::path job = Job("score");
    scenario_.Set(scenario);
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = StartCli({"convert", "--timeout", "2", "--report", "json", "--scorlas", scorlas_, "--out",
                                cli_out_.string(), job.string()},
                               tmp_.root);
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, WNOHANG) == 0 && std::chrono::steady_clock::now() - started < std::chrono::seconds(8))
      ::usleep(20 * 1000);
    const auto took = std::chrono::steady_clock::now() - started;
    if (took >= std::chrono::seconds(8)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      ADD_FAILURE() << "the run did not end after its timeout";
    }
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(testing::ExitCode(wstatus), kExitFailed);
    const nlohmann::json report = nlohmann::json::parse(ReadText(tmp_.root / "stdout.txt"));
    EXPECT_EQ(report["timed_out"], true);
    EXPECT_TRUE(FolderContents(cli_out_).empty());
    ExpectTempEmpty();
    EXPECT_EQ(ProcessesMentioning(tmp_.temp.string()), 0);
    fs::remove_all(job);
  }
}

// A deadline that falls in the two closing Enters, after "Print other" has been on SCORLAS's screen
// (SCORLAS quick, so that the screen says so at the first poll, about 2.3 s after the start; the closing
// Enters take one second): SCORLAS has done the job, the run delivers, and the message, the exit status,
// the JSON and the disk all say so. Whichever way the timing falls, they must agree.
TEST_F(CliRunTest, ADeadlineInTheClosingEntersDoesNotUndoADoneJob) {
  const fs::path job = Job("score");
  testing::ScopedEnv quick("SCORLAS_SIM_DELAY_MS", "0");
  const CliOutcome o = RunCli({"convert", "--timeout", "3", "--report", "json", "--scorlas", scorlas_, "--out",
                               cli_out_.string(), job.string()},
                              tmp_.root);
  const nlohmann::json report = nlohmann::json::parse(o.out);
  const bool timed_out = report["timed_out"];
  EXPECT_EQ(o.err.find("timed out") != std::string::npos, timed_out) << o.err;
  EXPECT_EQ(o.status, timed_out ? kExitFailed : kExitOk) << o.err;
  EXPECT_EQ(FolderContents(cli_out_).empty(), timed_out);
  EXPECT_EQ(report["files"].size(), FolderContents(cli_out_).size());
  EXPECT_FALSE(timed_out) << "the deadline fell before \"Print other\": rerun alone";
  ExpectTempEmpty();
}

// The object of --report json read back with `python3 -m json.tool`.
nlohmann::json ReadJsonReport(const fs::path& stdout_file) {
  const std::string command = "python3 -m json.tool '" + stdout_file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string text;
  char buf[4096];
  for (size_t n; pipe && (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) text.append(buf, n);
  const int status = pipe ? ::pclose(pipe) : -1;
  EXPECT_EQ(status, 0) << command << " could not read the report";
  return nlohmann::json::parse(text.empty() ? "null" : text);
}

// The line of `text` that begins with `start`, without its line end; empty when there is none.
std::string LineStarting(const std::string& text, const std::string& start) {
  for (const std::string& line : SplitLines(text))
    if (line.rfind(start, 0) == 0) return line;
  return "";
}

// Every delivered file of the report against the output folder: present, titled after its SCORE file,
// named, substituted, without the ledger line and with the bounding box the report gives; its software
// fonts those the file names. `sources` holds the files the repair started from, when they are known.
void ExpectReportMatchesFiles(const nlohmann::json& report, const fs::path& out,
                              const std::map<std::string, std::string>& sources) {
  const auto delivered = FolderContents(out);
  ASSERT_EQ(report["files"].size(), delivered.size());
  for (const auto& file : report["files"]) {
    const fs::path path = file["file"].get<std::string>();
    SCOPED_TRACE(path.string());
    EXPECT_EQ(path.parent_path(), out);
    ASSERT_TRUE(delivered.count(path.filename().string()));
    const std::string& text = delivered.at(path.filename().string());
    if (!file["score_file"].is_null())
      EXPECT_EQ(LineStarting(text, "%%Title: "), "%%Title: " + file["score_file"].get<std::string>() + " ");
    const auto& repairs = file["repairs"];
    ASSERT_TRUE(repairs.is_object());
    EXPECT_EQ(repairs["naming"]["from"], file["from"]);
    EXPECT_EQ(repairs["naming"]["to"], path.filename().string());  // as it is on disk
    for (const auto& sub : repairs["substitution"]) {
      EXPECT_NE(text.find(sub["substitute"].get<std::string>()), std::string::npos);
      EXPECT_EQ(sub["font"], kCut);
    }
    EXPECT_EQ(repairs["ledger_line"], true);
    EXPECT_EQ(text.find("setpage end} if"), std::string::npos);
    const auto source = sources.find(file["from"].get<std::string>());
    const std::string box = LineStarting(text, "%%BoundingBox: ");
    if (!repairs["bounding_box"].is_null()) {
      EXPECT_EQ(box, "%%BoundingBox: " + repairs["bounding_box"]["new"].get<std::string>());
      EXPECT_NE(repairs["bounding_box"]["old"], repairs["bounding_box"]["new"]);
      if (source != sources.end())
        EXPECT_EQ(LineStarting(source->second, "%%BoundingBox: "),
                  "%%BoundingBox: " + repairs["bounding_box"]["old"].get<std::string>());
    } else if (source != sources.end()) {
      EXPECT_EQ(LineStarting(source->second, "%%BoundingBox: "), box);  // left as it was
    }
    std::vector<std::string> fonts;
    FindSoftwareFonts(path, fonts);
    ASSERT_EQ(file["fonts"].size(), fonts.size());
    for (size_t i = 0; i < fonts.size(); ++i) {
      EXPECT_EQ(file["fonts"][i]["name"], fonts[i]);
      EXPECT_TRUE(file["fonts"][i]["installed"].is_boolean());
    }
  }
}

TEST_F(CliRunTest, JsonReportsOfAConversionAndARepairMatchTheFilesOnDisk) {
  {
    SCOPED_TRACE("convert");
    const fs::path job = Job("score");
    const CliOutcome o = RunCli({"convert", "--report", "json", "--scorlas", scorlas_, "--out", cli_out_.string(),
                              "--substitute", std::string(kCut) + "=" + kFull, job.string()},
                             tmp_.root);
    EXPECT_EQ(o.status, kExitOk) << o.err;
    EXPECT_EQ(o.err, "");
    const nlohmann::json report = ReadJsonReport(tmp_.root / "stdout.txt");
    EXPECT_EQ(report["command"], "convert");
    EXPECT_EQ(report["folder"], job.string());
    EXPECT_EQ(report["output_folder"], cli_out_.string());
    EXPECT_EQ(report["status"], 0);
    EXPECT_EQ(report["report"], "3 files processed in the folder " + job.string());
    EXPECT_EQ(report["warnings"], nlohmann::json::array());
    EXPECT_EQ(report["error"], nullptr);
    EXPECT_EQ(report["timed_out"], false);
    ExpectReportMatchesFiles(report, cli_out_, {});
    // SCORLAS's screen named the SCORE file of every EPS file; one of them had the cut font name.
    int substituted = 0;
    for (const auto& file : report["files"]) {
      EXPECT_TRUE(file["score_file"].is_string()) << file;
      substituted += !file["repairs"]["substitution"].empty();
    }
    EXPECT_EQ(substituted, 1);
    ExpectTempEmpty();
  }
  {
    SCOPED_TRACE("repair");
    fs::remove_all(cli_out_);
    fs::create_directory(cli_out_);
    const fs::path job = Job("eps");
    const auto sources = FolderContents(job);
    const CliOutcome o = RunCli({"repair", "--report=json", "--no-substitution", "--out", cli_out_.string(),
                              job.string()},
                             tmp_.root);
    EXPECT_EQ(o.status, kExitOk) << o.err;
    const nlohmann::json report = ReadJsonReport(tmp_.root / "stdout.txt");
    EXPECT_EQ(report["command"], "repair");
    EXPECT_EQ(report["report"], "3 files processed in the folder " + job.string());
    ExpectReportMatchesFiles(report, cli_out_, sources);
    int moved = 0;
    for (const auto& file : report["files"]) {
      EXPECT_TRUE(sources.count(file["from"].get<std::string>())) << file;
      EXPECT_TRUE(file["score_file"].is_null());
      EXPECT_EQ(file["repairs"]["substitution"], nlohmann::json::array());
      moved += !file["repairs"]["bounding_box"].is_null();
    }
    EXPECT_EQ(moved, 2);
    EXPECT_EQ(FolderContents(job), sources);
    // The records of the worker threads (one for every core above) are those of one thread, in order.
    const fs::path one = tmp_.MakeFolder("one-thread");
    ASSERT_EQ(RunCli({"repair", "--report=json", "--no-substitution", "--jobs", "1", "--out", one.string(),
                      job.string()},
                     tmp_.root)
                  .status,
              kExitOk);
    nlohmann::json single = ReadJsonReport(tmp_.root / "stdout.txt")["files"];
    nlohmann::json many = report["files"];
    for (auto* files : {&single, &many})
      for (auto& file : *files) file["file"] = fs::path(file["file"].get<std::string>()).filename().string();
    EXPECT_EQ(many, single);
  }
  {
    SCOPED_TRACE("refused before the run");
    const CliOutcome o = RunCli({"repair", "--report", "json", "/no/such/folder"}, tmp_.root);
    EXPECT_EQ(o.status, kExitFailed);
    const nlohmann::json report = ReadJsonReport(tmp_.root / "stdout.txt");
    EXPECT_EQ(report["status"], kExitFailed);
    EXPECT_EQ(report["error"], "/no/such/folder: No such file or directory");
    EXPECT_EQ(report["files"], nlohmann::json::array());
  }
}

// SCORE files whose names a DOS SCORLAS cannot carry (not 8.3, not ASCII) go through the DOS runner (the
// stand-in knows only DOS names, as a DOS program does) under DOS names of their own, and come back under
// their own names, lowered beyond ASCII, each counted once, with or without --jobs; the report names them
// as on disk and in UTF-8. The stand-in run directly (no DOS program) gives the same names. A title that
// gives no name at all is said, not counted silently.
TEST_F(CliRunTest, NamesADosScorlasCannotCarryComeBackUnderTheirOwnNames) {
  using testing::ScopedEnv;
  const fs::path job = tmp_.MakeFolder("accents");
  const std::vector<std::string> own{"Menuet à trois.pag", "ÉTUDE.PAG", "Sonate für Klavier.mus"};
  for (size_t i = 0; i < own.size(); ++i) testing::WriteScoreFile(job / own[i], std::string(20 + i, 'x'));
  const fs::path dos_dir = tmp_.MakeFolder("dos scorlas");
  testing::WriteDosProgram(dos_dir / "SCORLAS.EXE");
  testing::WriteText(dos_dir / "pref.scr", "prefs");
  testing::WriteStandInDosRunner(tmp_.root / "bin" / "emu2", tmp_.root / "runner.log", "path");
  ScopedEnv path("PATH", ((tmp_.root / "bin").string() + ":" + std::getenv("PATH")).c_str());
  ScopedEnv variable(kDosRunnerVariable, nullptr);
  ScopedEnv trace("SCORLAS_SIM_TRACE", (tmp_.root / "trace.log").c_str());
  const std::set<std::string> expected{"menuet à trois.eps", "sonate für klavier.eps", "étude.eps"};
  const struct {
    const char* name;
    std::string scorlas;
    std::vector<std::string> options;
    const char* listed;  // what SCORLAS was given for "Menuet à trois.pag"
  } cases[] = {
      {"through the DOS runner", (dos_dir / "SCORLAS.EXE").string(), {}, "MENUET~1.PAG"},
      {"through the DOS runner in two groups", (dos_dir / "SCORLAS.EXE").string(), {"--jobs", "2"}, "MENUET~1.PAG"},
      {"the stand-in run directly", scorlas_, {}, "Menuet à trois.pag"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(cli_out_);
    fs::create_directory(cli_out_);
    fs::remove(tmp_.root / "trace.log");
    std::vector<std::string> args{"convert", "--report", "json", "--scorlas", c.scorlas, "--out", cli_out_.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(job.string());
    const CliOutcome o = RunCli(args, tmp_.root);
    EXPECT_EQ(o.status, kExitOk) << o.err;
    EXPECT_EQ(o.err, "");
    std::set<std::string> delivered;
    for (const auto& [name, text] : FolderContents(cli_out_)) delivered.insert(name);
    EXPECT_EQ(delivered, expected);
    EXPECT_NE(ReadText(tmp_.root / "trace.log").find(std::string(" from ") + c.listed + " "), std::string::npos)
        << ReadText(tmp_.root / "trace.log");
    const nlohmann::json report = ReadJsonReport(tmp_.root / "stdout.txt");
    EXPECT_EQ(report["report"], "3 files processed in the folder " + job.string());
    EXPECT_EQ(report["warnings"], nlohmann::json::array());
    ASSERT_EQ(report["files"].size(), 3u);
    std::set<std::string> score_files;
    for (const auto& file : report["files"]) {
      const std::string name = fs::path(file["file"].get<std::string>()).filename().string();
      EXPECT_EQ(file["repairs"]["naming"]["to"], name);
      EXPECT_EQ(file["repairs"]["naming"]["from"], file["from"]);
      EXPECT_EQ(file["from"].get<std::string>().rfind("TEST000", 0), 0u) << file["from"];
      EXPECT_EQ(file["from"].get<std::string>().substr(8), ".EPS");  // as SCORLAS wrote it
      score_files.insert(file["score_file"].get<std::string>());
      EXPECT_EQ(LowerInLocale(fs::path(file["score_file"].get<std::string>()).stem().string()) + ".eps", name);
    }
    EXPECT_EQ(score_files, std::set<std::string>(own.begin(), own.end()));
    ExpectTempEmpty();
  }

  // A SCORE file whose title gives no file name keeps SCORLAS's name and is named in a warning.
  const fs::path odd = tmp_.MakeFolder("odd");
  testing::WriteScoreFile(odd / "ab");
  const CliOutcome o = RunCli({"convert", "--scorlas", (dos_dir / "SCORLAS.EXE").string(), odd.string(), "ab"},
                              tmp_.root);
  EXPECT_EQ(o.status, kExitFailed);
  EXPECT_EQ(o.err, kMessagePrefix + UnnamedFileMessage("TEST0001.EPS", "test0001.eps") + "\n");
  EXPECT_EQ(o.out, "1 file processed in the folder " + odd.string() + "\n");
  EXPECT_TRUE(fs::exists(odd / "test0001.eps"));
}

// --jobs: the SCORE files in groups, one SCORLAS for each at the same time.
class CliJobsTest : public CliRunTest {
 protected:
  void SetUp() override {
    CliRunTest::SetUp();
    if (IsSkipped()) return;
    job_ = tmp_.MakeFolder("edition");
    // Sizes that give every kind of drawing and every font the stand-in draws, the cut names included.
    for (int i = 0; i < 16; ++i)
      testing::WriteScoreFile(job_ / ("PIECE" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".MUS"),
                              std::string(100 + 7 * i, 'x'));
  }
  CliOutcome Convert(const std::vector<std::string>& options, const fs::path& out) {
    std::vector<std::string> args{"convert", "--scorlas", scorlas_, "--out", out.string(), "--substitute",
                                  std::string(kCut) + "=" + kFull};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(job_.string());
    return RunCli(args, tmp_.root);
  }
  int TraceLines(const std::string& start) const {
    int n = 0;
    for (const std::string& line : SplitLines(ReadText(trace_))) n += line.rfind(start, 0) == 0;
    return n;
  }

  fs::path job_;
  fs::path trace_ = tmp_.root / "trace.log";
  testing::ScopedEnv trace_env_{"SCORLAS_SIM_TRACE", trace_.c_str()};
  testing::ScopedEnv scenario_file_{"SCORLAS_SIM_SCENARIO_FILE", nullptr};
  testing::ScopedEnv delay_ms_{"SCORLAS_SIM_DELAY_MS", nullptr};
  testing::ScopedEnv pages_{"SCORLAS_SIM_PAGES", nullptr};
};

// Four groups of four deliver the files of one SCORLAS over all sixteen, byte for byte, under the same
// names (also when every SCORE file gives two EPS files of the same title, so that the order of the
// files decides which one makes way), and the report counts them as one run does.
TEST_F(CliJobsTest, GroupsDeliverWhatOneScorlasDelivers) {
  for (const char* pages : {"1", "2"}) {
    SCOPED_TRACE(std::string(pages) + " EPS files per SCORE file");
    pages_.Set(pages);
    const fs::path one = tmp_.MakeFolder(std::string("one-") + pages);
    const fs::path four = tmp_.MakeFolder(std::string("four-") + pages);
    const CliOutcome single = Convert({}, one);
    ASSERT_EQ(single.status, kExitOk) << single.err;
    fs::remove(trace_);
    const CliOutcome grouped = Convert({"--jobs", "4"}, four);
    EXPECT_EQ(grouped.status, kExitOk) << grouped.err;
    EXPECT_EQ(grouped.err, "");
    const std::string count = (pages == std::string("1") ? "16" : "32") + std::string(" files processed in the folder ") +
                              job_.string() + "\n";
    EXPECT_EQ(single.out, count + "Delivered into the folder " + one.string() + "\n");
    EXPECT_EQ(grouped.out, count + "Delivered into the folder " + four.string() + "\n");
    const auto files = FolderContents(one);
    EXPECT_EQ(files.size(), pages == std::string("1") ? 16u : 32u);
    EXPECT_EQ(FolderContents(four), files);
    EXPECT_EQ(TraceLines("list i entries=4"), 4);  // four SCORLAS, each with a list of its own four files
    ExpectTempEmpty();
  }
}

// The report tells each file's group and the name SCORLAS gave it in that group's folder.
TEST_F(CliJobsTest, TheJsonReportGivesEachFilesGroup) {
  const CliOutcome o = Convert({"--jobs", "4", "--report", "json"}, cli_out_);
  ASSERT_EQ(o.status, kExitOk) << o.err;
  const nlohmann::json report = ReadJsonReport(tmp_.root / "stdout.txt");
  EXPECT_EQ(report["report"], "16 files processed in the folder " + job_.string());
  ExpectReportMatchesFiles(report, cli_out_, {});
  ASSERT_EQ(report["files"].size(), 16u);
  for (int i = 0; i < 16; ++i) {
    const auto& file = report["files"][i];
    const std::string piece = std::string("PIECE") + (i < 10 ? "0" : "") + std::to_string(i);
    SCOPED_TRACE(piece);
    EXPECT_EQ(file["file"], (cli_out_ / (ToLower(piece) + ".eps")).string());
    EXPECT_EQ(file["score_file"], piece + ".MUS");
    EXPECT_EQ(file["group"], 1 + i / 4);
    EXPECT_EQ(file["from"], "TEST000" + std::to_string(1 + i % 4) + ".EPS");
  }
  // One SCORLAS: every file of group 1.
  ASSERT_EQ(Convert({"--report", "json"}, tmp_.MakeFolder("single")).status, kExitOk);
  const nlohmann::json one = ReadJsonReport(tmp_.root / "stdout.txt");
  for (const auto& file : one["files"]) EXPECT_EQ(file["group"], 1);
}

// The first group that fails stops the others (none of them finishes its job), delivers nothing, leaves
// no work folder and no SCORLAS behind, and says which group failed by its first SCORE file. With a
// timeout, each group's SCORLAS has it from its own start: groups that finished in time deliver nothing
// either when another times out.
TEST_F(CliJobsTest, AFailingGroupStopsTheOthersAndLeavesNothingBehind) {
  const std::string group3 = "tarmek32-cli: group 3 (PIECE08.MUS ... PIECE11.MUS): ";
  const struct {
    const char* scenario;
    const char* delay_ms;  // for each file of the other groups
    std::vector<std::string> options;
    std::string first_line;
    int others_finished;
  } cases[] = {
      {"notfound", "2000", {}, group3 + "Fatal SCORLAS error (1). Terminating...", 0},
      {"refuse", "2000", {},
       group3 + "Scorlas reports an error:  Cannot start: this copy of SCORLAS is not set up for this folder", 0},
      {"early-exit", "2000", {}, group3 + "SCORLAS ended before the job was done. Terminating...", 0},
      {"stall", "0", {"--timeout", "6"},
       group3 + "timed out: SCORLAS had not finished within 6 seconds and was ended; nothing was delivered; its "
                "screen showed last: Option number and value, or g to go: g",
       3},
  };
  scenario_file_.Set("piece09.mus");  // the second file of the third group
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    scenario_.Set(c.scenario);
    delay_ms_.Set(c.delay_ms);
    fs::remove(trace_);
    std::vector<std::string> options{"--jobs", "4"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const CliOutcome o = Convert(options, cli_out_);
    EXPECT_EQ(o.status, kExitFailed);
    EXPECT_EQ(o.out, "");
    const std::vector<std::string> lines = SplitLines(o.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(Trim(lines[0]), c.first_line);
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("tarmek32-cli: screen: ", 0), 0u) << lines[i];
    EXPECT_EQ(TraceLines("start "), 4);
    EXPECT_EQ(TraceLines("exit 0"), c.others_finished);
    EXPECT_TRUE(FolderContents(cli_out_).empty());
    ExpectTempEmpty();
    EXPECT_EQ(ProcessesMentioning(tmp_.temp.string()), 0);
  }
}

TEST_F(CliJobsTest, AnInterruptionEndsEveryGroup) {
  scenario_.Set("stall");
  const pid_t pid = StartCli({"convert", "--jobs", "4", "--scorlas", scorlas_, job_.string()}, tmp_.root);
  // Wait until every group's SCORLAS stands still after "g".
  for (int i = 0; i < 400 && TraceLines("stall") < 4; ++i) ::usleep(50 * 1000);
  ASSERT_EQ(TraceLines("stall"), 4);
  InterruptAndExpectNothingLeft(pid);
}

// --quiet writes nothing on a run that goes well; --verbose one line for every file as it is delivered.
TEST_F(CliRunTest, QuietAndVerbose) {
  const fs::path job = Job("eps");
  CliOutcome o = RunCli({"repair", "--quiet", "--no-substitution", "--out", cli_out_.string(), job.string()},
                     tmp_.root);
  EXPECT_EQ(o.status, kExitOk);
  EXPECT_EQ(o.out + o.err, "");
  EXPECT_EQ(FolderContents(cli_out_).size(), 3u);

  for (const auto& e : fs::directory_iterator(cli_out_)) fs::remove(e.path());
  // Into the emptied folder, then again: the second time every file is there already, left as it is.
  for (const char* delivered : {"delivered ", "already up to date: "}) {
    SCOPED_TRACE(delivered);
    o = RunCli({"repair", "--verbose", "--no-substitution", "--out", cli_out_.string(), job.string()}, tmp_.root);
    EXPECT_EQ(o.status, kExitOk);
    const bool again = std::string(delivered) != "delivered ";
    EXPECT_EQ(o.out, "3 files processed in the folder " + job.string() + (again ? ", 3 already up to date" : "") +
                         "\nDelivered into the folder " + cli_out_.string() + "\n");
    // A line for every file delivered, and one for the .eps file passed over (OTHER.EPS), with why.
    const std::vector<std::string> lines = SplitLines(o.err);
    ASSERT_EQ(lines.size(), 4u) << o.err;
    EXPECT_EQ(lines[0], "tarmek32-cli: passed over " + (job / "OTHER.EPS").string() +
                            ": not a SCORE EPS file: line 2 has no Creator: SCORE");
    const std::string start = std::string("tarmek32-cli: ") + delivered;
    EXPECT_EQ(LineStarting(o.err, start + (cli_out_ / "sonata.eps").string()),
              start + (cli_out_ / "sonata.eps").string() +
                  " from TEST0001.EPS: naming TEST0001.EPS -> sonata.eps, ledger line removed, bounding box "
                  "37 610 508 722 -> 17 610 508 722");
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(start + cli_out_.string(), 0), 0u);
  }

  // Every .eps file the repair passes over is named, with why.
  testing::WriteText(job / "chopin2806.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: another tool\n%%Title: chopin\n");
  testing::WriteText(job / "EMPTY.EPS", "%!");
  const fs::path out2 = tmp_.MakeFolder("verbose-out");
  o = RunCli({"repair", "--verbose", "--no-substitution", "--out", out2.string(), job.string()}, tmp_.root);
  EXPECT_EQ(o.status, kExitOk) << o.err;
  EXPECT_EQ(SplitLines(o.err).size(), 6u) << o.err;
  EXPECT_NE(LineStarting(o.err, "tarmek32-cli: passed over " + (job / "chopin2806.eps").string() +
                                    ": not a SCORE EPS file: line 2 has no Creator: SCORE"),
            "");
  EXPECT_NE(LineStarting(o.err, "tarmek32-cli: passed over " + (job / "EMPTY.EPS").string() +
                                    ": not a SCORE EPS file: it is shorter than an EPS header"),
            "");
}

// The lines a run writes: messages one line each on standard error, the count report on standard
// output, and the progress line only on a terminal, cleared before a message.
TEST(CliStreamsTest, MessagesReportAndProgressLine) {
  for (bool terminal : {false, true}) {
    std::ostringstream out, err;
    Streams streams{out, err, terminal};
    ProgressLine progress(streams);
    StreamModal modal(streams, progress, "/music/job", true);
    CliHost host(progress, '.');
    host.SetStatusText(" Output: TEST0001.EPS from SONATA.PAG      ");
    modal.Message(MessageKind::Error, "SCORLAS timeout excedeed.\nTry to fix the problem manually.");
    host.ShowProgress(2);
    host.StepProgress();
    host.HideProgressBar();
    modal.Message(MessageKind::Plain, "2 files processed in the folder /music/job");
    modal.Message(MessageKind::Plain, "2 files processed in the folder /music/other");
    EXPECT_EQ(out.str(), "2 files processed in the folder /music/job\n");
    const std::string messages =
        "tarmek32-cli: SCORLAS timeout excedeed. Try to fix the problem manually.\n"
        "tarmek32-cli: 2 files processed in the folder /music/other\n";
    if (!terminal) {
      EXPECT_EQ(err.str(), messages);
    } else {
      EXPECT_EQ(err.str(),
                "\r\x1b[KOutput: TEST0001.EPS from SONATA.PAG\r\x1b[K"
                "tarmek32-cli: SCORLAS timeout excedeed. Try to fix the problem manually.\n"
                "\r\x1b[KOutput: TEST0001.EPS from SONATA.PAG 0/2\r\x1b[KOutput: TEST0001.EPS from SONATA.PAG 1/2"
                "\r\x1b[Ktarmek32-cli: 2 files processed in the folder /music/other\n");
    }
    EXPECT_EQ(modal.messages_shown, 2);
    EXPECT_TRUE(modal.report_shown);
  }
  EXPECT_TRUE(IsCountReport("1 MUS-file processed in the directory /a", "/a"));
}

// The stall message once for every new screen; SCORLAS's failures followed by the screen's non-blank
// rows; the closing report with the output folder's line, or left out.
TEST(CliStreamsTest, StallOncePerScreenAndTheScreenAfterAFailure) {
  std::ostringstream out, err;
  Streams streams{out, err, false};
  ProgressLine progress(streams);
  StreamModal modal(streams, progress, "/music/job", true);
  std::vector<std::string> screen = {" Working on SONATA.MUS   ", std::string(80, ' '), " Converting"};
  modal.read_screen = [&](std::vector<std::string>& rows) {
    rows = screen;
    return true;
  };
  RunReport report;
  modal.report = &report;
  modal.closing_extra = "Delivered into the folder /music/eps";
  for (int poll = 0; poll < 3; ++poll) modal.Message(MessageKind::Error, kScorlasTimeout);
  screen[2] = " Converting.";
  modal.Message(MessageKind::Error, kScorlasTimeout);
  modal.Message(MessageKind::Error, kScorlasTimeout);
  // The fatal error (3) comes back at every poll while no "UNIT" row answers it.
  for (int poll = 0; poll < 3; ++poll) modal.Message(MessageKind::Error, kFatalErrorPress);
  modal.Message(MessageKind::Error, kFatalCannot);
  modal.Message(MessageKind::Plain, "2 files processed in the folder /music/job");
  const std::string stall = "tarmek32-cli: SCORLAS timeout excedeed. Try to fix the problem manually.\n";
  const std::string rows =
      "tarmek32-cli: screen:  Working on SONATA.MUS\n"
      "tarmek32-cli: screen:  Converting.\n";
  EXPECT_EQ(err.str(), stall + stall + "tarmek32-cli: Fatal SCORLAS error (3). Terminating...\n" + rows +
                           "tarmek32-cli: Fatal SCORLAS error (2). Terminating...\n" + rows);
  EXPECT_EQ(out.str(), "2 files processed in the folder /music/job\nDelivered into the folder /music/eps\n");
  EXPECT_EQ(report.screen, (std::vector<std::string>{" Working on SONATA.MUS", " Converting."}));
  EXPECT_EQ(report.closing, "2 files processed in the folder /music/job");

  // With a timeout the stall message is left to the timeout's line; --quiet and --report json leave
  // the closing text out.
  std::ostringstream quiet_out, quiet_err;
  Streams quiet{quiet_out, quiet_err, false};
  StreamModal quiet_modal(quiet, progress, "/music/job", true);
  quiet_modal.show_stall = false;
  quiet_modal.show_closing = false;
  quiet_modal.Message(MessageKind::Error, kScorlasTimeout);
  quiet_modal.Message(MessageKind::Plain, "2 files processed in the folder /music/job");
  EXPECT_EQ(quiet_out.str() + quiet_err.str(), "");
  EXPECT_TRUE(quiet_modal.report_shown);
  EXPECT_FALSE(IsCountReport(" files processed in the folder /a", "/a"));
  EXPECT_FALSE(IsCountReport("2 files processed in the folder /a/b", "/a"));
}

}  // namespace
}  // namespace tarmek::cli
