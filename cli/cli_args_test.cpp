// The command line read and turned into a run: usage errors, values refused with their field's message,
// and the run that valid arguments describe.

#include "cli/cli_args.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/settings_file.h"

namespace tarmek::cli {
namespace {

namespace fs = std::filesystem;

class CliArgsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tarmek-cli-args-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    folder_ = (root_ / "job").string();
    fs::create_directory(folder_);
    scorlas_ = (root_ / "SCORLAS.EXE").string();
    std::ofstream(scorlas_) << "program";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Replaces "D" by the job folder and "S" by the SCORLAS path.
  std::vector<std::string> Args(std::vector<std::string> args) const {
    for (auto& a : args) {
      if (a == "D") a = folder_;
      if (a == "S") a = scorlas_;
    }
    return args;
  }
  // Parses and builds; the exit status and the message (usage error or refusal), or the job.
  JobResult Build(const std::vector<std::string>& args, char separator = '.') const {
    ParseResult parsed = ParseArguments(Args(args));
    if (!parsed.args) return {std::nullopt, kExitUsage, parsed.error};
    return BuildJob(*parsed.args, separator);
  }
  Job BuildOk(const std::vector<std::string>& args, char separator = '.') const {
    JobResult r = Build(args, separator);
    EXPECT_TRUE(r.job.has_value()) << r.message;
    return r.job ? std::move(*r.job) : Job{};
  }

  fs::path root_;
  std::string folder_;
  std::string scorlas_;
};

TEST_F(CliArgsTest, RefusalsGiveTheirExitStatusAndMessage) {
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
      {{"repair", "/no/such/folder"}, kExitUsage, "FOLDER is not an existing folder: /no/such/folder"},
      {{"repair", "--out", "/no/such/out", "D"}, kExitUsage, "--out is not an existing folder: /no/such/out"},
      {{"convert", "D"}, kExitUsage, "convert needs --scorlas PATH"},
      {{"convert", "--scorlas", "S", "--paper", "b5", "D"}, kExitUsage, "--paper takes ltr, leg, ldg or a4"},
      {{"convert", "--scorlas", "S", "--offsets", ",5", "D"}, kExitUsage, "--offsets takes X or X,Y"},
      {{"convert", "--scorlas", "S", "--from-top", "1", "D"}, kExitUsage, "--from-top needs --header or --both"},
      {{"convert", "--scorlas", "S", "--header", "--from-bottom", "1", "D"}, kExitUsage,
       "--from-bottom needs --footer or --both"},
      {{"convert", "--scorlas", "S", "--project", "Opus", "D"}, kExitUsage,
       "--project needs --header, --footer or --both"},
      {{"convert", "--scorlas", "/no/such/SCORLAS.EXE", "D"}, kExitFailed, "Cannot locate SCORLAS.EXE"},
      // Values the options dialog refuses, with its field's message.
      {{"convert", "--scorlas", "S", "--size", "100", "D"}, kExitFailed,
       "The value in the field SIZE must be between 0 and 99.999"},
      {{"convert", "--scorlas", "S", "--size", "1.2.3", "D"}, kExitFailed, "Bad value in the field SIZE"},
      {{"convert", "--scorlas", "S", "--size", "1e1", "D"}, kExitFailed, "Bad value in the field SIZE"},
      {{"convert", "--scorlas", "S", "--size", "-1", "D"}, kExitFailed, "Bad value in the field SIZE"},
      {{"convert", "--scorlas", "S", "--size", "1.23456", "D"}, kExitFailed, "Bad value in the field SIZE"},
      {{"convert", "--scorlas", "S", "--offsets", "1000,5", "D"}, kExitFailed,
       "The value in the fields OFFSETS must be between 0 and 999.99"},
      {{"convert", "--scorlas", "S", "--offsets", "1,x", "D"}, kExitFailed, "Bad value for the bottom margin"},
      {{"convert", "--scorlas", "S", "--both", "--from-top", "3.938", "D"}, kExitFailed,
       "The value must be between 0 and 3.936 (SCORLAS restriction)"},
      {{"convert", "--scorlas", "S", "--footer", "--from-bottom", "39.37", "D"}, kExitFailed,
       "The value must be between 0 and 39.369 (SCORLAS restriction)"},
      {{"convert", "--scorlas", "S", "--resolution", "3a0", "D"}, kExitFailed, "Bad value in the field RESOLUTION"},
      {{"convert", "--scorlas", "S", "--line-width", "100", "D"}, kExitFailed, "Bad value in the field LINE WIDTH"},
      {{"convert", "--scorlas", "S", "--header", "--project", "a project name of 19", "D"}, kExitFailed,
       "Bad value in the field PROJECT NAME"},
  };
  for (const Case& c : cases) {
    JobResult r = Build(c.args);
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_FALSE(r.job.has_value()) << shown;
    EXPECT_EQ(r.status, c.status) << shown;
    EXPECT_EQ(r.message, c.message) << shown;
  }
}

TEST_F(CliArgsTest, AnUnrecognisedScorlasIsRefused) {
  const std::string other = (root_ / "scorlas.com").string();
  std::ofstream(other) << "program";
  JobResult r = Build({"convert", "--scorlas", other, "D"});
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_EQ(r.message, "Unrecognized SCORLAS version");
}

TEST_F(CliArgsTest, RepairRunsTheEpsFilterWithTheDialogsFirstValues) {
  Job job = BuildOk({"repair", "D"});
  EXPECT_EQ(job.request.mask, kEpsMask);
  EXPECT_EQ(job.request.job_folder, fs::path(folder_));
  EXPECT_TRUE(job.request.selected.empty());
  EXPECT_EQ(job.request.options, OptionValues{});
  EXPECT_EQ(job.state.eps_folder, folder_);
  EXPECT_TRUE(job.accept_font_dialog);

  job = BuildOk({"repair", "--no-bounding-box", "--no-naming", "--out", root_.string(), "--no-substitution",
                 folder_ + "/"});
  EXPECT_FALSE(job.request.options.bounding_box);
  EXPECT_TRUE(job.request.options.ledger_format);
  EXPECT_FALSE(job.request.options.naming);
  EXPECT_TRUE(job.request.options.fonts);
  EXPECT_EQ(job.request.job_folder, fs::path(folder_));
  EXPECT_EQ(job.state.eps_folder, root_.string());
  EXPECT_FALSE(job.accept_font_dialog);
}

TEST_F(CliArgsTest, JobsGivesTheRepairsWorkerThreads) {
  EXPECT_EQ(BuildOk({"repair", "D"}).jobs, 0u);  // one for each core
  EXPECT_EQ(BuildOk({"repair", "--jobs", "1", "D"}).jobs, 1u);
  EXPECT_EQ(BuildOk({"repair", "--jobs=1024", "D"}).jobs, 1024u);
  for (const char* bad : {"0", "1025", "-1", "+2", "2x", "", " 3", "99999"}) {
    const JobResult r = Build({"repair", std::string("--jobs=") + bad, "D"});
    EXPECT_EQ(r.status, kExitUsage) << bad;
    EXPECT_EQ(r.message, "--jobs takes a number from 1 to 1024") << bad;
  }
  // Another command's --jobs will mean something else: for now it is refused there.
  const JobResult convert = Build({"convert", "--scorlas", "S", "--jobs", "2", "D"});
  EXPECT_EQ(convert.status, kExitUsage);
  EXPECT_EQ(convert.message, "--jobs is an option of repair only");
}

TEST_F(CliArgsTest, ConvertTakesTheOptionsTidiedAsTheDialogDoes) {
  Job job = BuildOk({"convert", "--scorlas", "S", "D", "A.MUS", "b.pag"});
  EXPECT_EQ(job.request.mask, kScoreMask);
  EXPECT_EQ(job.request.selected, (std::vector<std::string>{"A.MUS", "b.pag"}));
  EXPECT_TRUE(job.request.options.defaults);
  EXPECT_EQ(job.state.scorlas_version, 3);
  EXPECT_EQ(job.dos_runner, "");

  job = BuildOk({"convert", "--scorlas", "S", "--dos-runner", "\"/opt/my emu/emu2\" -x", "D"});
  EXPECT_EQ(job.dos_runner, "\"/opt/my emu/emu2\" -x");
  // Help asked for after the command.
  for (const char* help : {"--help", "-h"}) {
    ParseResult parsed = ParseArguments({"convert", "--scorlas", scorlas_, help});
    ASSERT_TRUE(parsed.args) << parsed.error;
    EXPECT_EQ(parsed.args->command, Command::kHelp);
  }

  job = BuildOk({"convert", "--scorlas=" + scorlas_, "--size", "1,5", "--paper", "A4", "--offsets", "0.5,00.25",
                 "--resolution", "0300", "--line-width", "02", "--freeze", "--rotate", "--mirror", "--setstroke",
                 "--footer", "--both", "--from-top", "0,5", "--from-bottom=1.2345", "--project", "Opus 1", "D"});
  const OptionValues& o = job.request.options;
  EXPECT_FALSE(o.defaults);
  EXPECT_EQ(o.size, "1.5");
  EXPECT_EQ(o.paper, 3);
  EXPECT_EQ(o.offsets1, ".5");
  EXPECT_EQ(o.offsets2, ".25");
  EXPECT_EQ(o.resolution, "300");
  EXPECT_EQ(o.line_width, "2");
  EXPECT_TRUE(o.freeze && o.rotate && o.mirror && o.set_stroke);
  EXPECT_EQ(o.header_footer, kHfBoth);
  EXPECT_EQ(o.from_top, ".5");
  EXPECT_EQ(o.from_bottom, "1.234");
  EXPECT_EQ(o.project, "Opus 1");

  // With "," as the regional separator a point is exchanged for it, as in the dialog.
  job = BuildOk({"convert", "--scorlas", "S", "--size", "1.5", "D"}, ',');
  EXPECT_EQ(job.request.options.size, "1,5");
  // The first option ends the SCORLAS defaults even when its field stays empty.
  job = BuildOk({"convert", "--scorlas", "S", "--size", "0", "D"});
  EXPECT_FALSE(job.request.options.defaults);
  EXPECT_EQ(job.request.options.size, "");
}

TEST_F(CliArgsTest, ARelativeScorlasPathIsMadeAbsolute) {
  const fs::path old = fs::current_path();
  fs::current_path(root_);
  Job job = BuildOk({"convert", "--scorlas", "SCORLAS.EXE", "D"});
  fs::current_path(old);
  EXPECT_EQ(job.state.scorlas_path, scorlas_);
}

TEST_F(CliArgsTest, SettingsFileGivesItsValuesReadOnlyAndTheCommandLineWins) {
  ProgramState stored_state;
  stored_state.scorlas_path = scorlas_;
  stored_state.eps_folder = "/somewhere/else";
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
  fonts.Add("MinionPro-SemiboldItalicCapt", "Stored-Substitute");
  const fs::path file = root_ / "tarmek32.dat";
  const std::string bytes = EncodeSettings(stored_state, folder_, false, stored, fonts);
  std::ofstream(file, std::ios::binary) << bytes;
  ::chmod(file.c_str(), 0400);
  const auto mtime = fs::last_write_time(file);

  Job job = BuildOk({"convert", "--settings", file.string(), "--header", "--size", "2", "--substitute",
                     "MinionPro-SemiboldItalicCapt=MinionPro-SemiboldItalicCaption", "D"});
  const OptionValues& o = job.request.options;
  EXPECT_FALSE(o.naming);
  EXPECT_TRUE(o.bounding_box);
  EXPECT_EQ(o.size, "2");
  EXPECT_EQ(o.paper, 1);
  EXPECT_EQ(o.header_footer, kHfHeader);
  EXPECT_EQ(o.from_bottom, "");  // the header choice empties the footer's field, as its radio button does
  EXPECT_EQ(o.project, "Stored");
  EXPECT_EQ(job.state.scorlas_path, scorlas_);
  EXPECT_EQ(job.state.eps_folder, folder_);  // the EPS folder is FOLDER or --out, never the stored one
  ASSERT_EQ(job.substitutions.size(), 2u);
  EXPECT_EQ(*job.substitutions.Find("adobegaramondpro-semiboldita"), "AdobeGaramondPro-SemiboldItalic");
  EXPECT_EQ(*job.substitutions.Find("MinionPro-SemiboldItalicCapt"), "MinionPro-SemiboldItalicCaption");

  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
  EXPECT_EQ(fs::last_write_time(file), mtime);

  // A file that ends early is refused with the program's own message; a missing one is a usage error.
  std::ofstream(root_ / "short.dat", std::ios::binary) << bytes.substr(0, 10);
  JobResult r = Build({"repair", "--settings", (root_ / "short.dat").string(), "D"});
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_EQ(r.message, "Cannot read Tarmek32.dat. Terminating...");
}

// --settings FILE: an empty file is no settings (every switch on, as at the window's first start); what
// cannot be read as a settings file is one line, exit 1, and never a hang.
TEST_F(CliArgsTest, SettingsPathsThatAreNoSettingsFile) {
  const fs::path empty = root_ / "empty.dat";
  std::ofstream(empty).close();
  fs::create_symlink(empty, root_ / "link-to-empty");
  for (const char* path : {"empty.dat", "link-to-empty"}) {
    Job job = BuildOk({"repair", "--settings", (root_ / path).string(), "D"});
    const OptionValues& o = job.request.options;
    EXPECT_TRUE(o.bounding_box && o.ledger_format && o.naming && o.fonts && o.defaults) << path;
    EXPECT_EQ(job.state.scorlas_path, "") << path;
  }

  ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", root_ / "zero");
  fs::create_symlink(root_ / "nowhere.dat", root_ / "dangling");
  std::ofstream(root_ / "unreadable.dat") << "x";
  ::chmod((root_ / "unreadable.dat").c_str(), 0);
  const bool root_reads_anything = ::geteuid() == 0;
  for (const char* name : {"fifo", "zero", "dangling", "missing.dat", "unreadable.dat", "."}) {
    if (std::string(name) == "unreadable.dat" && root_reads_anything) continue;
    const std::string path = (root_ / name).string();
    JobResult r = Build({"repair", "--settings", path, "D"});
    EXPECT_EQ(r.status, kExitFailed) << name;
    EXPECT_EQ(r.message.rfind("tarmek32-cli: cannot read the settings file " + path + ": ", 0), 0u) << r.message;
    EXPECT_EQ(r.message.find('\n'), std::string::npos) << r.message;
  }
}

}  // namespace
}  // namespace tarmek::cli
