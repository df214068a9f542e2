// The command line read and turned into a run: usage errors, values refused with their field's message,
// and the run that valid arguments describe.

#include "cli/cli_args.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "settings/settings_file.h"
#include "testing/test_kit.h"

namespace tarmek::cli {
namespace {

namespace fs = std::filesystem;

// Fixture for the tests below: each one gets its own temporary root with a job folder, a file
// named SCORLAS.EXE and some paths made to be refused. Arguments are written with short marks,
// turned into real paths by Args, read by ParseArguments and turned into a Job by BuildJob. The
// checks on folders and files therefore run against the real file system, while no SCORLAS is
// started and no file is converted.
class CliArgsTest : public ::testing::Test {
 protected:
  // The member initializers have run by now, so root_ is ready here. The job folder has to be made
  // before the entries placed inside it, since an ofstream makes no missing folder.
  void SetUp() override {
    folder_ = (root_ / "job").string();
    fs::create_directory(folder_);
    scorlas_ = (root_ / "SCORLAS.EXE").string();
    // SCORLAS.EXE, converter.exe and the scorlas.com of a later test hold the same word, so the
    // different answers they get come from the name and not from the content.
    std::ofstream(scorlas_) << "program";
    std::ofstream(root_ / "converter.exe") << "program";
    // A path that exists but is a folder, for the refusal that differs from "no such file".
    fs::create_directory(root_ / "scorlas.exe.d");
    // A folder whose name ends like a score file's, so that a check of the name alone would let it
    // through as a FILE.
    fs::create_directory(root_ / "job" / "sub.mus");
    std::ofstream(root_ / "job" / "A.MUS") << "score";
    std::ofstream(root_ / "job" / "b.pag") << "score";
  }

  // Replaces "D" by the job folder, "S" by the SCORLAS path and a leading "R/" or "D/" by the root
  // or the job folder.
  std::vector<std::string> Args(std::vector<std::string> args) const {
    // The list is taken by value, so the caller's own list keeps its marks; the table test prints
    // those short forms when a row does not match.
    for (auto& a : args) a = Expand(a);
    return args;
  }
  // The message with " R/" and " D/" standing for the root and the job folder.
  std::string ExpandPaths(std::string message) const {
    // Each mark begins with a space, so a path is replaced where a word starts. The inner replace
    // skips that space and swaps the one letter, keeping the slash: ": D/GONE.MUS" becomes ": ",
    // the job folder, "/GONE.MUS". The type of the first pair is written out because the element
    // type of the list is deduced from it; the second pair is converted to it.
    for (const auto& [mark, path] : {std::pair{" R/", root_.string()}, {" D/", folder_}})
      for (size_t at = message.find(mark); at != std::string::npos; at = message.find(mark, at + 1))
        message.replace(at + 1, 1, path);
    return message;
  }
  // "D" and "S" count when they are the whole argument, wherever it stands, so a project named "D"
  // would become a path too. A joined "--scorlas=S" is left as it is; a test that uses the "="
  // form has to append scorlas_ itself.
  std::string Expand(std::string a) const {
    if (a == "D") return folder_;
    if (a == "S") return scorlas_;
    // rfind with position 0 can match at the start alone, which makes it a prefix test that does
    // not search the rest of the text.
    if (a.rfind("R/", 0) == 0) return (root_ / a.substr(2)).string();
    if (a.rfind("D/", 0) == 0) return folder_ + "/" + a.substr(2);
    return a;
  }
  // Parses and builds; the exit status and the message (usage error or refusal), or the job.
  JobResult Build(const std::vector<std::string>& args, char separator = '.') const {
    ParseResult parsed = ParseArguments(Args(args));
    // A ParseResult has no exit status of its own, so a usage error gets kExitUsage here. A
    // refusal by BuildJob brings its own status, and tests can compare both stages through one
    // JobResult.
    if (!parsed.args) return {std::nullopt, kExitUsage, parsed.error};
    return BuildJob(*parsed.args, separator);
  }
  // For arguments that must be accepted. A fatal ASSERT cannot stand in a function that returns a
  // value, so a refusal is recorded with its message and a default Job is returned. The caller's
  // next checks then run on plain defaults instead of reading an empty optional.
  Job BuildOk(const std::vector<std::string>& args, char separator = '.') const {
    JobResult r = Build(args, separator);
    EXPECT_TRUE(r.job.has_value()) << r.message;
    return r.job ? std::move(*r.job) : Job{};
  }

  // Members are initialized in the order of their declaration, and root_ is copied from tmp_.root,
  // so tmp_ has to stay above root_.
  testing::TempFolder tmp_{"tarmek-cli-args"};
  fs::path root_ = tmp_.root;
  std::string folder_;
  std::string scorlas_;
};

// One table for the refusals of both stages. The texts are compared whole, so changing the wording
// of a message, or a limit quoted in it, means changing its row here. When adding a row, keep
// everything but the tested argument valid, or another check may answer first.
TEST_F(CliArgsTest, RefusalsGiveTheirExitStatusAndMessage) {
  // The arguments and the expected message are both written with the marks of the fixture; Build
  // expands the first, ExpandPaths the second.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      // The shape of the command line.
      {{}, kExitUsage, "no command given"},
      {{"frobnicate", "D"}, kExitUsage, "unknown command frobnicate"},
      {{"repair"}, kExitUsage, "no FOLDER given"},
      {{"repair", "D", "D"}, kExitUsage, "repair takes one FOLDER"},
      {{"repair", "--size", "1", "D"}, kExitUsage, "--size is an option of convert only"},
      {{"repair", "--bogus", "D"}, kExitUsage, "unknown option --bogus"},
      {{"repair", "--no-ledger=yes", "D"}, kExitUsage, "--no-ledger takes no value"},
      {{"convert", "D", "--scorlas"}, kExitUsage, "--scorlas needs a value"},
      {{"repair", "--substitute", "NoEquals", "D"}, kExitUsage, "--substitute takes CUT=FULL"},
      {{"repair", "--substitute", "=Full", "D"}, kExitUsage, "--substitute takes CUT=FULL"},
      {{"repair", "--substitute", "A=B", "--no-substitution", "D"}, kExitUsage,
       "--substitute and --no-substitution exclude each other"},
      {{"convert", "--scorlas", "S", "D", "../other/A.MUS"}, kExitUsage,
       "FILE must be a file name in FOLDER: ../other/A.MUS"},
      {{"convert", "--scorlas", "S", "D", ".."}, kExitUsage, "FILE must be a file name in FOLDER: .."},
      {{"--help", "repair"}, kExitUsage, "--help takes nothing more"},
      {{"repair", "--dos-runner", "emu2", "D"}, kExitUsage, "--dos-runner is an option of convert only"},
      {{"convert", "--scorlas", "S", "--dos-runner", " ", "D"}, kExitUsage, "--dos-runner needs a command"},
      {{"repair", "--print", "D"}, kExitUsage, "--print is an option of convert only"},
      {{"convert", "--scorlas", "S", "--printer", "capture", "D"}, kExitUsage, "--printer needs --print"},
      {{"convert", "--scorlas", "S", "--print", "--printer=", "D"}, kExitUsage, "--printer needs a value"},
      // What the arguments name.
      {{"repair", "/no/such/folder"}, kExitFailed, "/no/such/folder: No such file or directory"},
      {{"repair", "--out", "/no/such/out", "D"}, kExitFailed,
       "--out /no/such/out: cannot make the folder: its parent /no/such: No such file or directory"},
      {{"convert", "D"}, kExitUsage, "convert needs --scorlas PATH"},
      {{"convert", "--scorlas", "S", "--paper", "b5", "D"}, kExitUsage, "--paper takes ltr, leg, ldg or a4"},
      {{"convert", "--scorlas", "S", "--y-offset", "5", "D"}, kExitUsage, "--y-offset needs --x-offset"},
      {{"convert", "--scorlas", "S", "--x-offset", "0", "--y-offset", "5", "D"}, kExitUsage,
       "--y-offset needs an --x-offset above 0"},
      {{"convert", "--scorlas", "S", "--offsets", "1,5", "D"}, kExitUsage, "unknown option --offsets"},
      {{"repair", "--timeout", "5", "D"}, kExitUsage, "--timeout is an option of convert only"},
      {{"convert", "--scorlas", "S", "--timeout", "0", "D"}, kExitUsage,
       "--timeout takes a whole number of seconds from 1 to 86400, not 0"},
      {{"convert", "--scorlas", "S", "--timeout", "86401", "D"}, kExitUsage,
       "--timeout takes a whole number of seconds from 1 to 86400, not 86401"},
      {{"convert", "--scorlas", "S", "--timeout=1.5", "D"}, kExitUsage,
       "--timeout takes a whole number of seconds from 1 to 86400, not 1.5"},
      {{"repair", "--stall-limit", "5", "D"}, kExitUsage, "--stall-limit is an option of convert only"},
      {{"convert", "--scorlas", "S", "--stall-limit", "86401", "D"}, kExitUsage,
       "--stall-limit takes a whole number of seconds from 0 (wait for ever) to 86400, not 86401"},
      {{"convert", "--scorlas", "S", "--stall-limit=-1", "D"}, kExitUsage,
       "--stall-limit takes a whole number of seconds from 0 (wait for ever) to 86400, not -1"},
      {{"repair", "--report", "xml", "D"}, kExitUsage, "--report takes json or text, not xml"},
      {{"convert", "--scorlas", "S", "--jobs", "x", "D"}, kExitUsage,
       "--jobs takes a whole number from 0 (one for every processor) to 64, not x"},
      {{"convert", "--scorlas", "S", "--jobs=65", "D"}, kExitUsage,
       "--jobs takes a whole number from 0 (one for every processor) to 64, not 65"},
      {{"convert", "--scorlas", "S", "--jobs", "-1", "D"}, kExitUsage,
       "--jobs takes a whole number from 0 (one for every processor) to 64, not -1"},
      {{"convert", "--scorlas", "S", "--jobs", "2", "--no-naming", "D"}, kExitUsage,
       "--jobs 2 needs the naming repair: SCORLAS names the EPS files of each group by its own scheme, so two "
       "groups can make the same name; leave out --no-naming"},
      {{"convert", "--scorlas", "S", "--no-naming", "--jobs", "0", "D"}, kExitUsage,
       "--jobs 0 needs the naming repair: SCORLAS names the EPS files of each group by its own scheme, so two "
       "groups can make the same name; leave out --no-naming"},
      {{"repair", "--quiet", "--verbose", "D"}, kExitUsage, "--quiet and --verbose exclude each other"},
      {{"convert", "--scorlas", "S", "--from-top", "1", "D"}, kExitUsage, "--from-top needs --header or --both"},
      {{"convert", "--scorlas", "S", "--header", "--from-bottom", "1", "D"}, kExitUsage,
       "--from-bottom needs --footer or --both"},
      {{"convert", "--scorlas", "S", "--project", "Opus", "D"}, kExitUsage,
       "--project needs --header, --footer or --both"},
      {{"convert", "--scorlas", "/no/such/SCORLAS.EXE", "D"}, kExitFailed,
       "Cannot locate SCORLAS.EXE: /no/such/SCORLAS.EXE: no such file"},
      {{"convert", "--scorlas", "R/scorlas.exe.d", "D"}, kExitFailed,
       "Cannot locate SCORLAS.EXE: R/scorlas.exe.d: a folder, not a file"},
      {{"convert", "--scorlas", "R/converter.exe", "D"}, kExitFailed,
       "Cannot locate SCORLAS.EXE: R/converter.exe: not a SCORLAS file name (SCORLAS.EXE or SCORLAS4.EXE)"},
      {{"convert", "--scorlas", "S", "D", "GONE.MUS"}, kExitFailed,
       "Cannot perform file operation: D/GONE.MUS: no such file in FOLDER"},
      {{"convert", "--scorlas", "S", "D", "sub.mus"}, kExitFailed,
       "Cannot perform file operation: D/sub.mus: a folder, not a file"},
      // Values the options dialog refuses: the option, the value, why, and what the option takes; a usage
      // error as every refused value is.
      {{"convert", "--scorlas", "S", "--size", "100", "D"}, kExitUsage,
       "--size 100: out of range; --size takes a number from 0 to 99.999 of at most 6 characters"},
      {{"convert", "--scorlas", "S", "--size", "1.2.3", "D"}, kExitUsage,
       "--size 1.2.3: not a number; --size takes a number from 0 to 99.999 of at most 6 characters"},
      {{"convert", "--scorlas", "S", "--size", "1e1", "D"}, kExitUsage,
       "--size 1e1: not a number; --size takes a number from 0 to 99.999 of at most 6 characters"},
      {{"convert", "--scorlas", "S", "--size", "-1", "D"}, kExitUsage,
       "--size -1: not a number; --size takes a number from 0 to 99.999 of at most 6 characters"},
      {{"convert", "--scorlas", "S", "--size", "1.23456", "D"}, kExitUsage,
       "--size 1.23456: too long; --size takes a number from 0 to 99.999 of at most 6 characters"},
      {{"convert", "--scorlas", "S", "--x-offset", "1000,5", "D"}, kExitUsage,
       "--x-offset 1000,5: out of range; --x-offset takes a number from 0 to 999.99 of at most 6 characters"},
      {{"convert", "--scorlas", "S", "--x-offset", "1", "--y-offset", "x", "D"}, kExitUsage,
       "--y-offset x: not a number; --y-offset takes a number from 0 to 999.99 of at most 6 characters"},
      {{"convert", "--scorlas", "S", "--both", "--from-top", "3.938", "D"}, kExitUsage,
       "--from-top 3.938: out of range; --from-top takes a number from 0 to 3.937 of at most 6 characters"},
      {{"convert", "--scorlas", "S", "--footer", "--from-bottom", "39.37", "D"}, kExitUsage,
       "--from-bottom 39.37: out of range; --from-bottom takes a number from 0 to 39.369 of at most 6 characters"},
      {{"convert", "--scorlas", "S", "--resolution", "3a0", "D"}, kExitUsage,
       "--resolution 3a0: not digits only; --resolution takes up to 4 digits (0 to 9999)"},
      {{"convert", "--scorlas", "S", "--line-width", "100", "D"}, kExitUsage,
       "--line-width 100: too long; --line-width takes up to 2 digits (0 to 99)"},
      {{"convert", "--scorlas", "S", "--header", "--project", "a project name of 19", "D"}, kExitUsage,
       "--project a project name of 19: too long; --project takes up to 18 characters"},
      // A control character would reach SCORLAS as a key: a carriage return ends the option row.
      {{"convert", "--scorlas", "S", "--header", "--project", "Op\r1 /x", "D"}, kExitUsage,
       "--project Op\\x0D1 /x: holds a control character; --project takes up to 18 characters, none of them a "
       "control character"},
      {{"convert", "--scorlas", "S", "--resolution", "30\r", "D"}, kExitUsage,
       "--resolution 30\\x0D: not digits only; --resolution takes up to 4 digits (0 to 9999)"},
      {{"convert", "--scorlas", "S", "--size", "1\x1b", "D"}, kExitUsage,
       "--size 1\\x1B: not a number; --size takes a number from 0 to 99.999 of at most 6 characters"},
        // An empty value is refused by the option's name.
      {{"repair", "--out=", "D"}, kExitUsage, "--out needs a value"},
      {{"convert", "--scorlas", "", "D"}, kExitUsage, "--scorlas needs a value"},
      {{"convert", "--scorlas", "S", "--size=", "D"}, kExitUsage, "--size needs a value"},
      {{"convert", "--scorlas", "S", "--paper", "", "D"}, kExitUsage, "--paper needs a value"},
      {{"convert", "--scorlas", "S", "--print-scr=", "D"}, kExitUsage, "--print-scr needs a value"},
      {{"repair", "--jobs=", "D"}, kExitUsage, "--jobs needs a value"},
      {{"repair", "--report=", "D"}, kExitUsage, "--report needs a value"},
      {{"repair", "--substitute=", "D"}, kExitUsage, "--substitute needs a value"},
  };
  // The checks in this loop are EXPECTs, so a row that does not match leaves the rows after it
  // running, and each is reported with its own command line.
  for (const Case& c : cases) {
    JobResult r = Build(c.args);
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_FALSE(r.job.has_value()) << shown;
    EXPECT_EQ(r.status, c.status) << shown;
    // The actual message holds the path of this run's temporary folder, so the expected one is
    // expanded before the two are compared.
    EXPECT_EQ(r.message, ExpandPaths(c.message)) << shown;
  }
}

// A name that has the right stem but another extension gets a message of its own, "Unrecognized
// SCORLAS version", where converter.exe in the table above gets "Cannot locate SCORLAS.EXE".
TEST_F(CliArgsTest, AnUnrecognisedScorlasIsRefused) {
  const std::string other = (root_ / "scorlas.com").string();
  std::ofstream(other) << "program";
  JobResult r = Build({"convert", "--scorlas", other, "D"});
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_EQ(r.message, "Unrecognized SCORLAS version: " + other + ": the name is neither SCORLAS.EXE nor SCORLAS4.EXE");
}

TEST_F(CliArgsTest, RepairRunsTheEpsFilterWithTheDialogsFirstValues) {
  Job job = BuildOk({"repair", "D"});
  EXPECT_EQ(job.request.mask, kEpsMask);
  EXPECT_EQ(job.request.job_folder, fs::path(folder_));
  // No FILE was named; for repair the list of selected files stays empty.
  EXPECT_TRUE(job.request.selected.empty());
  EXPECT_EQ(job.request.options, OptionValues{});
  // Without --out the EPS folder is FOLDER itself; the second run below gives another.
  EXPECT_EQ(job.state.eps_folder, folder_);
  EXPECT_TRUE(job.accept_font_dialog);

  // FOLDER is given with a trailing slash here. Two fs::path values that differ in such a slash
  // compare unequal, so the check of job_folder below also requires that the slash was dropped.
  job = BuildOk({"repair", "--no-bounding-box", "--no-naming", "--out", root_.string(), "--no-substitution",
                 folder_ + "/"});
  // Two of the four repair switches were turned off by name; the other two must keep their first
  // value, which is on.
  EXPECT_FALSE(job.request.options.bounding_box);
  EXPECT_TRUE(job.request.options.ledger_format);
  EXPECT_FALSE(job.request.options.naming);
  EXPECT_TRUE(job.request.options.fonts);
  EXPECT_EQ(job.request.job_folder, fs::path(folder_));
  EXPECT_EQ(job.state.eps_folder, root_.string());
  EXPECT_FALSE(job.accept_font_dialog);
}

TEST_F(CliArgsTest, JobsGivesTheRepairsWorkerThreads) {
  // Both Arguments and Job start with 1 in jobs, so the 0 of a repair without the option has to be
  // set between the two. Reading the field's initial value as repair's default would be wrong.
  EXPECT_EQ(BuildOk({"repair", "D"}).jobs, 0);  // one for each core
  EXPECT_EQ(BuildOk({"repair", "--jobs", "0", "D"}).jobs, 0);
  EXPECT_EQ(BuildOk({"repair", "--jobs", "1", "D"}).jobs, 1);
  EXPECT_EQ(BuildOk({"repair", "--jobs=64", "D"}).jobs, 64);
  // One option for every run command, read alike (its meaning is the command's: convert's groups).
  for (const bool convert : {false, true})
    for (const char* bad : {"65", "1025", "-1", "+2", "2x", " 3", "99999"}) {
      // The "=" form keeps a value such as " 3" or "-1" in one argument with its option. "+2" and
      // " 3" are texts that strtol would accept, and "2x" one that it would read as 2, so these
      // rows hold the reader to digits alone; 65 is the first number above kMaxJobs.
      std::vector<std::string> args{"repair", std::string("--jobs=") + bad, "D"};
      // A SCORLAS is named as well, so that the --jobs value is the one thing wrong with the
      // command line.
      if (convert) args = {"convert", "--scorlas", "S", std::string("--jobs=") + bad, "D"};
      const JobResult r = Build(args);
      EXPECT_EQ(r.status, kExitUsage) << args[0] << " " << bad;
      // The value is shown as it was given, its leading space included.
      EXPECT_EQ(r.message, std::string("--jobs takes a whole number from 0 (one for every processor) to 64, not ") + bad)
          << args[0];
    }
}

TEST_F(CliArgsTest, ConvertTakesTheOptionsTidiedAsTheDialogDoes) {
  Job job = BuildOk({"convert", "--scorlas", "S", "D", "A.MUS", "b.pag"});
  EXPECT_EQ(job.request.mask, kScoreMask);
  // The FILEs keep the spelling and the order of the command line; upper and lower case extensions
  // are both taken.
  EXPECT_EQ(job.request.selected, (std::vector<std::string>{"A.MUS", "b.pag"}));
  // --scorlas and the FILEs are no SCORLAS options, so the run still uses the defaults of SCORLAS.
  EXPECT_TRUE(job.request.options.defaults);
  EXPECT_EQ(job.state.scorlas_version, 3);
  EXPECT_EQ(job.dos_runner, "");

  EXPECT_EQ(job.jobs, 1);  // one SCORLAS, as the window's run

  job = BuildOk({"convert", "--scorlas", "S", "--dos-runner", "\"/opt/my emu/emu2\" -x", "--jobs", "8", "D"});
  // The quotes are still there: the command line is passed on as one text and is not split into
  // words at this stage.
  EXPECT_EQ(job.dos_runner, "\"/opt/my emu/emu2\" -x");
  EXPECT_EQ(job.jobs, 8);
  // One job needs no naming repair; --jobs is one option of every run command, its meaning the command's.
  EXPECT_EQ(BuildOk({"convert", "--scorlas", "S", "--jobs=1", "--no-naming", "D"}).jobs, 1);
  // The 0 is kept in the job as given; the number of processors is not filled in by BuildJob.
  EXPECT_EQ(BuildOk({"convert", "--scorlas", "S", "--jobs", "0", "D"}).jobs, 0);
  EXPECT_EQ(BuildOk({"repair", "--jobs", "3", "D"}).jobs, 3);
  // Help asked for after the command.
  for (const char* help : {"--help", "-h"}) {
    // ParseArguments is called directly, so the real path is passed instead of a mark. FOLDER is
    // left out on purpose: with help asked for, its absence must not be an error.
    ParseResult parsed = ParseArguments({"convert", "--scorlas", scorlas_, help});
    // Fatal, because the next line reads the optional.
    ASSERT_TRUE(parsed.args) << parsed.error;
    EXPECT_TRUE(parsed.args->help);
  }

  // Every field is given in a form that has to be tidied or is at least legal but unusual: a comma
  // in a number, leading zeros, upper case for the paper, more decimals than the field keeps.
  // --footer comes before --both to show that the last of these modes counts.
  job = BuildOk({"convert", "--scorlas=" + scorlas_, "--size", "1,5", "--paper", "A4", "--x-offset", "0.5", "--y-offset=00.25",
                 "--resolution", "0300", "--line-width", "02", "--freeze", "--rotate", "--mirror", "--setstroke",
                 "--footer", "--both", "--from-top", "0,5", "--from-bottom=1.2345", "--project", "Opus 1", "D"});
  // This refers into job, so it shows the values of this run until job is assigned again; the
  // checks after that read job itself.
  const OptionValues& o = job.request.options;
  EXPECT_FALSE(o.defaults);
  EXPECT_EQ(o.size, "1.5");
  // The paper is kept as a number counted from 0 in the order ltr, leg, ldg, a4, so a4 is 3.
  EXPECT_EQ(o.paper, 3);
  EXPECT_EQ(o.offsets1, ".5");
  // Both leading zeros go, the one before the point included: "00.25" becomes ".25", while the
  // whole number "0300" becomes "300".
  EXPECT_EQ(o.offsets2, ".25");
  EXPECT_EQ(o.resolution, "300");
  EXPECT_EQ(o.line_width, "2");
  EXPECT_TRUE(o.freeze && o.rotate && o.mirror && o.set_stroke);
  EXPECT_EQ(o.header_footer, kHfBoth);
  EXPECT_EQ(o.from_top, ".5");
  // "1.2345" has 6 characters, the most allowed, so it is accepted and then cut to three decimals.
  EXPECT_EQ(o.from_bottom, "1.234");
  EXPECT_EQ(o.project, "Opus 1");

  // With "," as the regional separator a point is exchanged for it, as in the dialog.
  job = BuildOk({"convert", "--scorlas", "S", "--size", "1.5", "D"}, ',');
  EXPECT_EQ(job.request.options.size, "1,5");
  // The first option ends the SCORLAS defaults even when its field stays empty.
  job = BuildOk({"convert", "--scorlas", "S", "--size", "0", "D"});
  EXPECT_FALSE(job.request.options.defaults);
  // A size of 0 is tidied to an empty field, the same as no size at all.
  EXPECT_EQ(job.request.options.size, "");
}

// The two offsets: the bottom one is taken only beside a left one (given here or by the PRINT.SCR), and
// an offset of 0 is none.
TEST_F(CliArgsTest, OffsetsFollowTheDialogsFields) {
  const std::string print_scr = (root_ / "PRINT.SCR").string();
  // The first number is the left offset and the second the bottom one; the cases below expect them
  // back as "1,5" and "0,75".
  std::ofstream(print_scr) << "offsets 1.5 0.75\r\n";
  // Each case gives the options and the two fields expected. An --x-offset over the import
  // replaces the left offset alone, so 4 leaves the imported "0,75" in place, but 0 removes the
  // left offset and the bottom one goes with it. An offset pair of 0 and 0 is accepted, while 0
  // and 5 is refused in the table above.
  const struct {
    std::vector<std::string> options;
    const char* x;
    const char* y;
  } cases[] = {
      {{"--x-offset", "12.345"}, "12.34", ""},
      {{"--x-offset", "1,5", "--y-offset", "2"}, "1.5", "2"},
      {{"--x-offset", "0"}, "", ""},
      {{"--x-offset", "0", "--y-offset", "0"}, "", ""},
      {{"--x-offset", "3", "--y-offset", "0"}, "3", ""},
      {{"--print-scr", print_scr, "--y-offset", "2"}, "1,5", "2"},  // the import exchanges separators
      {{"--print-scr", print_scr, "--x-offset", "4"}, "4", "0,75"},
      {{"--print-scr", print_scr, "--x-offset", "0"}, "", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"convert", "--scorlas", "S"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("D");
    const Job job = BuildOk(args);
    // Three words stand before the case's own, so args[3] and args[4] are its first option and
    // value. Every case needs at least those two.
    EXPECT_EQ(job.request.options.offsets1, c.x) << args[3] << " " << args[4];
    EXPECT_EQ(job.request.options.offsets2, c.y) << args[3] << " " << args[4];
  }
}

TEST_F(CliArgsTest, ARelativeScorlasPathIsMadeAbsolute) {
  const fs::path old = fs::current_path();
  // The current folder belongs to the whole process, so it is put back as soon as the job is built
  // and before the result is checked. BuildOk does not leave the test early, so the restoring line
  // is reached after a refusal too.
  fs::current_path(root_);
  Job job = BuildOk({"convert", "--scorlas", "SCORLAS.EXE", "D"});
  fs::current_path(old);
  // The path was given relative to root_ and must come out complete, so that it still names the
  // same file once the current folder has changed.
  EXPECT_EQ(job.state.scorlas_path, scorlas_);
}

TEST_F(CliArgsTest, SettingsFileGivesItsValuesReadOnlyAndTheCommandLineWins) {
  ProgramState stored_state;
  stored_state.scorlas_path = scorlas_;
  // A folder that must not come through: the check of eps_folder below expects FOLDER in its
  // place.
  stored_state.eps_folder = "/somewhere/else";
  // The stored values differ from the first values of the dialog, so a value found in the job can
  // be traced to the file.
  OptionValues stored;
  stored.naming = false;
  stored.defaults = false;
  stored.size = "3";
  stored.paper = 1;
  stored.header_footer = kHfFooter;
  stored.from_bottom = "2";
  stored.project = "Stored";
  FontSubstitutions fonts;
  fonts.Add("AdobeGaramondPro-SemiboldIta", "AdobeGaramondPro-SemiboldItalic");
  // This cut name is given again on the command line with another full name, to show which of the
  // two is kept.
  fonts.Add("MinionPro-SemiboldItalicCapt", "Stored-Substitute");
  const fs::path file = root_ / "tarmek32.dat";
  // The program's own encoder makes the file, so the test follows the format without spelling it
  // out. The bytes are kept to compare the file with after the runs and to cut a short one from.
  const std::string bytes = EncodeSettings(stored_state, folder_, false, stored, fonts);
  std::ofstream(file, std::ios::binary) << bytes;
  ::chmod(file.c_str(), 0400);
  const auto mtime = fs::last_write_time(file);

  // No --scorlas is given: the path has to come from the settings file, or convert would be
  // refused.
  Job job = BuildOk({"convert", "--settings", file.string(), "--header", "--size", "2", "--substitute",
                     "MinionPro-SemiboldItalicCapt=MinionPro-SemiboldItalicCaption", "D"});
  const OptionValues& o = job.request.options;
  EXPECT_FALSE(o.naming);
  EXPECT_TRUE(o.bounding_box);
  EXPECT_EQ(o.size, "2");
  EXPECT_EQ(o.paper, 1);
  EXPECT_EQ(o.header_footer, kHfHeader);
  EXPECT_EQ(o.from_bottom, "");  // the header choice empties the footer's field, as its radio button does
  // The stored project text survives the change from footer to header, unlike the distance from
  // the bottom.
  EXPECT_EQ(o.project, "Stored");
  EXPECT_EQ(job.state.scorlas_path, scorlas_);
  EXPECT_EQ(job.state.eps_folder, folder_);  // the EPS folder is FOLDER or --out, never the stored one
  // Two entries were stored and one was given, and the given one replaced its stored namesake,
  // which leaves 2. The check is fatal because the results of Find are dereferenced next.
  ASSERT_EQ(job.substitutions.size(), 2u);
  // The entry was added in mixed case and is looked up in lower case, so the table must ignore
  // case.
  EXPECT_EQ(*job.substitutions.Find("adobegaramondpro-semiboldita"), "AdobeGaramondPro-SemiboldItalic");
  EXPECT_EQ(*job.substitutions.Find("MinionPro-SemiboldItalicCapt"), "MinionPro-SemiboldItalicCaption");

  // Its naming switch off leaves no run in groups; the refusal says where the switch was turned off.
  const JobResult jobs = Build({"convert", "--settings", file.string(), "--jobs", "2", "D"});
  EXPECT_EQ(jobs.status, kExitUsage);
  // For the same refusal the table above advises leaving out --no-naming; here that option was not
  // given, so the message names the file instead.
  EXPECT_EQ(jobs.message, "--jobs 2 needs the naming repair: SCORLAS names the EPS files of each group by its own "
                          "scheme, so two groups can make the same name; the settings file " + file.string() +
                              " turns it off");

  // The file's mode 0400 does not hold back root, so the content and the time of the last change
  // are compared as well.
  EXPECT_EQ(testing::ReadText(file), bytes);
  EXPECT_EQ(fs::last_write_time(file), mtime);

  // A file that ends early is refused, named with why.
  std::ofstream(root_ / "short.dat", std::ios::binary) << bytes.substr(0, 10);
  JobResult r = Build({"repair", "--settings", (root_ / "short.dat").string(), "D"});
  // A settings file that cannot be read counts as a failure and not as a usage error, so the
  // status is 1.
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_EQ(r.message, "cannot read the settings file " + (root_ / "short.dat").string() +
                           ": its data ends before the last field, so it is no settings file of Tarmek32");
}

// --settings FILE: an empty file is no settings (every switch on, as at the window's first start); what
// cannot be read as a settings file is one line, exit 1, and never a hang.
TEST_F(CliArgsTest, SettingsPathsThatAreNoSettingsFile) {
  const fs::path empty = root_ / "empty.dat";
  // Opening the stream makes the file and closing it at once leaves it with no bytes.
  std::ofstream(empty).close();
  fs::create_symlink(empty, root_ / "link-to-empty");
  for (const char* path : {"empty.dat", "link-to-empty"}) {
    Job job = BuildOk({"repair", "--settings", (root_ / path).string(), "D"});
    const OptionValues& o = job.request.options;
    // An empty file gives the same switches as no --settings at all, also when it is reached
    // through a link.
    EXPECT_TRUE(o.bounding_box && o.ledger_format && o.naming && o.fonts && o.defaults) << path;
    EXPECT_EQ(job.state.scorlas_path, "") << path;
  }

  // Opening a FIFO for reading normally blocks until someone opens it for writing, which nobody
  // does here, so reading the path blindly would hang the test.
  ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);
  // Reading /dev/zero never comes to an end, so a reader that waits for the end of the file would
  // not return.
  fs::create_symlink("/dev/zero", root_ / "zero");
  fs::create_symlink(root_ / "nowhere.dat", root_ / "dangling");
  std::ofstream(root_ / "unreadable.dat") << "x";
  ::chmod((root_ / "unreadable.dat").c_str(), 0);
  // Random bytes, a file of 5 GB (sparse), a loop of links.
  std::string noise(4096, '\0');
  // The seed is fixed and the output of mt19937 is laid down by the standard, so every run tests
  // the same bytes.
  std::mt19937 rng(31);
  for (char& c : noise) c = static_cast<char>(rng());
  std::ofstream(root_ / "random.dat", std::ios::binary) << noise;
  std::ofstream(root_ / "huge.dat").close();
  // 5 << 30 is 5368709120, too large for a 32-bit int, hence the wide type. Growing the file this
  // way writes no data.
  fs::resize_file(root_ / "huge.dat", std::uintmax_t{5} << 30);
  // The first link is made before its target exists, which is allowed. Together the two point at
  // each other, so following either one ends in an error of the system.
  fs::create_symlink(root_ / "loop2", root_ / "loop1");
  fs::create_symlink(root_ / "loop1", root_ / "loop2");
  // Root can read a file of mode 0, so the unreadable case proves nothing under that user and is
  // skipped.
  const bool root_reads_anything = ::geteuid() == 0;
  for (const char* name :
       {"fifo", "zero", "dangling", "missing.dat", "unreadable.dat", ".", "random.dat", "huge.dat", "loop1"}) {
    if (std::string(name) == "unreadable.dat" && root_reads_anything) continue;
    const std::string path = (root_ / name).string();
    // repair needs no SCORLAS, so the settings file is the one thing that can be refused here.
    JobResult r = Build({"repair", "--settings", path, "D"});
    EXPECT_EQ(r.status, kExitFailed) << name;
    // The start of the message alone is compared, because the reason after the colon differs from
    // path to path.
    EXPECT_EQ(r.message.rfind("cannot read the settings file " + path + ": ", 0), 0u) << r.message;
    EXPECT_EQ(r.message.find('\n'), std::string::npos) << r.message;
  }
}

}  // namespace
}  // namespace tarmek::cli
