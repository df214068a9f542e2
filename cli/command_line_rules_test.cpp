// The conventions every command of tarmek32-cli follows, tried on the built program: one rule for the
// exit statuses (a usage error or a refused value 2, a failure 1, a signal its own end), "-" for
// standard input, nothing made for a run refused before it starts, and --help and --version of both
// programs without a window.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_test_support.h"
#include "testing/test_kit.h"

namespace tarmek::cli {
namespace {

namespace fs = std::filesystem;
using testing::CliLaunch;
using testing::RunCli;

const fs::path kTestdata = TARMEK_TESTDATA_DIR;
const fs::path kPageEps = kTestdata / "page" / "INSIDE.EPS";
const fs::path kFontsEps = kTestdata / "repair" / "fonts.eps";

std::string Joined(const std::vector<std::string>& names) {
  std::string s;
  for (const auto& n : names) s += n + " ";
  return s;
}

std::string Shown(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += a + " ";
  return s;
}

// The folder and file names of a case: "OUT" is a folder that a refused run must not make, "EPS" a SCORE
// EPS file, "DIR" a folder of them.
std::vector<std::string> Expand(std::vector<std::string> args, const fs::path& root) {
  for (std::string& a : args)
    for (const auto& [name, path] : {std::pair<std::string, std::string>{"OUT", (root / "made").string()},
                                     {"EPS", kPageEps.string()},
                                     {"DIR", (kTestdata / "page").string()}})
      for (size_t at = a.find(name); at != std::string::npos; at = a.find(name, at + path.size()))
        a.replace(at, name.size(), path);
  return args;
}

TEST(CommandLineRules, EveryRefusalEndsByTheOneRuleAndMakesNothing) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;  // a part of standard error
  };
  const std::vector<Case> cases = {
      // Usage errors and refused values: 2, with the line that points to the help.
      {{}, 2, "no command given"},
      {{"frobnicate"}, 2, "unknown command frobnicate"},
      {{"--version", "x"}, 2, "--version takes nothing more"},
      {{"repair", "--bogus", "--out", "OUT", "DIR"}, 2, "unknown option --bogus"},
      {{"repair", "--out=", "DIR"}, 2, "--out needs a value"},
      {{"repair", "--jobs", "100", "--out", "OUT", "DIR"}, 2, "--jobs takes a whole number"},
      {{"repair", "--report", "xml", "--out", "OUT", "DIR"}, 2, "--report takes json or text, not xml"},
      {{"convert", "--scorlas", "/bin/true", "--size", "100", "--out", "OUT", "DIR"}, 2, "--size 100: out of range"},
      {{"convert", "--scorlas", "/bin/true", "--paper", "b5", "--out", "OUT", "DIR"}, 2, "--paper takes ltr"},
      {{"convert", "--scorlas", "/bin/true", "--resolution=", "DIR"}, 2, "--resolution needs a value"},
      {{"fonts"}, 2, "fonts takes one FILE"},
      {{"fonts", "EPS", "EPS"}, 2, "fonts takes one FILE"},
      {{"fonts", "--bogus", "EPS"}, 2, "unknown option --bogus"},
      {{"pfa"}, 2, "pfa takes one FILE.pfb"},
      {{"print"}, 2, "print takes at least one FILE"},
      {{"print", "--printer=", "EPS"}, 2, "--printer needs a value"},
      {{"print", "-", "-"}, 2, "- (standard input) can be given once"},
      {{"check", "--tolerance", "-1", "DIR"}, 2, "--tolerance takes a number of points"},
      {{"check", "--report", "xml", "DIR"}, 2, "--report takes json or text, not xml"},
      {{"check", "--jobs", "100", "DIR"}, 2, "--jobs takes a whole number"},
      {{"check", "--jobs=", "DIR"}, 2, "--jobs needs a value"},
      {{"check"}, 2, "check takes at least one FILE or FOLDER"},
      {{"check", "-", "-"}, 2, "- (standard input) can be given once"},
      {{"pdf", "--out=", "DIR"}, 2, "--out needs a value"},
      {{"pdf", "--jobs", "x", "--out", "OUT", "DIR"}, 2, "--jobs takes a whole number"},
      {{"pdf", "-", "EPS"}, 2, "give - alone, without --out"},
      {{"pdf", "--out", "OUT", "-"}, 2, "give - alone, without --out"},
      {{"thumbnail", "EPS", "OUT"}, 2, "thumbnail needs -s SIZE"},
      {{"thumbnail", "-s", "0", "EPS", "OUT"}, 2, "-s takes a whole number of pixels from 1 to 4096, not 0"},
      {{"thumbnail", "--size=", "EPS", "OUT"}, 2, "-s needs a value"},
      {{"thumbnail", "-s", "128", "EPS"}, 2, "thumbnail takes IN and OUT"},
      // Failures: 1, and still nothing made before the run could start.
      {{"repair", "/nonexistent"}, 1, "/nonexistent: No such file or directory"},
      {{"repair", "--no-bounding-box", "--no-ledger", "--no-naming", "--no-fonts", "--out", "OUT", "DIR"}, 1,
       "No actual parameters"},
      {{"convert", "--scorlas", "/nonexistent/SCORLAS.EXE", "--out", "OUT", "DIR"}, 1, "Cannot locate SCORLAS.EXE"},
      {{"fonts", "/nonexistent.eps"}, 1, "/nonexistent.eps"},
      {{"check", "/nonexistent.eps"}, 1, "/nonexistent.eps: no such file or folder"},
      {{"pdf", "--out", "OUT", "/nonexistent.eps"}, 1, "/nonexistent.eps: no such file or folder"},
      {{"thumbnail", "-s", "64", "/nonexistent.eps", "OUT"}, 1, "/nonexistent.eps"},
  };
  testing::TempFolder tmp("tarmek-rules");
  for (const Case& c : cases) {
    const std::vector<std::string> args = Expand(c.args, tmp.root);
    const auto o = RunCli(args, tmp.root);
    EXPECT_EQ(o.status, c.status) << Shown(args) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << Shown(args) << o.err;
    EXPECT_EQ(o.err.find("Try 'tarmek32-cli") != std::string::npos, c.status == 2) << Shown(args) << o.err;
    EXPECT_FALSE(fs::exists(tmp.root / "made")) << Shown(args);
  }
}

TEST(CommandLineRules, DashReadsStandardInputIntoAPrivateCopyThatGoes) {
  testing::PrivateTemp tmp;
  CliLaunch from_page{.env = {{"TMPDIR", tmp.temp.string()}}, .stdin_path = kPageEps};
  auto check = RunCli({"check", "-"}, tmp.root, from_page);
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.out, "1 file checked, 0 with the drawing outside the box\n");

  auto pdf = RunCli({"pdf", "-"}, tmp.root, from_page);  // the PDF itself on standard output
  EXPECT_EQ(pdf.status, 0) << pdf.err;
  EXPECT_EQ(pdf.out.rfind("%PDF-", 0), 0u) << pdf.out.substr(0, 40);

  CliLaunch from_fonts{.env = {{"TMPDIR", tmp.temp.string()}}, .stdin_path = kFontsEps};
  auto fonts = RunCli({"fonts", "-"}, tmp.root, from_fonts);
  EXPECT_EQ(fonts.status, 0) << fonts.err;
  EXPECT_EQ(fonts.out.rfind("Software fonts used in -\n", 0), 0u) << fonts.out;
  EXPECT_NE(fonts.out.find("AdobeGaramondPro SemiboldIta (NOT installed)"), std::string::npos) << fonts.out;

  // Standard input that is no EPS: the file as given in the message.
  CliLaunch empty{.env = {{"TMPDIR", tmp.temp.string()}}};
  auto nothing = RunCli({"check", "-"}, tmp.root, empty);
  EXPECT_EQ(nothing.status, 1);
  EXPECT_EQ(nothing.out.rfind("-: ", 0), 0u) << nothing.out;
  EXPECT_TRUE(tmp.TempEntries().empty()) << Joined(tmp.TempEntries());
}

TEST(CommandLineRules, ASignalWhileStandardInputIsReadRemovesTheCopyAndEndsTheProgramByIt) {
  testing::PrivateTemp tmp;
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  CliLaunch launch{.env = {{"TMPDIR", tmp.temp.string()}}, .stdin_fd = pipe_fds[0]};
  const pid_t pid = testing::StartCli({"fonts", "-"}, tmp.root, launch);
  ::close(pipe_fds[0]);
  ASSERT_EQ(::write(pipe_fds[1], "%!PS-Adobe-2.0 EPSF-2.0\n", 24), 24);
  // The copy's folder appears once the program reads; it never sees the end of its input.
  for (int i = 0; i < 500 && tmp.TempEntries().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(tmp.TempEntries().size(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ::kill(pid, SIGTERM);
  const int status = testing::WaitForCli(pid);
  ::close(pipe_fds[1]);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(tmp.TempEntries().empty()) << Joined(tmp.TempEntries());
}

TEST(CommandLineRules, TheWindowProgramAnswersHelpAndVersionWithoutAWindow) {
  const std::string program = std::string(TARMEK_BINARY_DIR) + "/tarmek32";
  testing::TempFolder tmp("tarmek-rules");
  for (const char* asked : {"--help", "-h", "--version", "-V"}) {
    const fs::path out = tmp.root / "out.txt", err = tmp.root / "err.txt";
    // No display at all: a window could not open.
    const int status = testing::RunProgram({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb",
                                            program, asked},
                                           out.string(), err.string());
    const std::string text = testing::ReadText(out);
    EXPECT_EQ(status, 0) << asked << testing::ReadText(err);
    EXPECT_EQ(testing::ReadText(err), "") << asked;
    if (std::string(asked).find('h') != std::string::npos) {
      EXPECT_EQ(text.rfind("Usage: tarmek32 [FILE|FOLDER]\n", 0), 0u) << text;
      EXPECT_NE(text.find("\nReport bugs to: "), std::string::npos) << text;
      EXPECT_TRUE(text.ends_with(">\n") && text.find("Tarmek32 home page: <") != std::string::npos) << text;
    } else {
      EXPECT_EQ(text.rfind("tarmek32 (Tarmek32) ", 0), 0u) << text;
      EXPECT_NE(text.find("\nCopyright (C) 2026 The Tarmek32 developers\nLicense MIT"), std::string::npos) << text;
    }
  }
  // The command line's help ends the same way.
  const auto help = RunCli({"--help"}, tmp.root);
  EXPECT_NE(help.out.find("\nReport bugs to: "), std::string::npos);
  EXPECT_TRUE(help.out.ends_with(">\n")) << help.out;
}

// Started with no display at all (a shell over ssh, a cron job): a message and status 1, not Qt's abort.
TEST(CommandLineRules, TheWindowProgramWithoutAnyDisplaySaysSo) {
  const std::string program = std::string(TARMEK_BINARY_DIR) + "/tarmek32";
  testing::TempFolder tmp("tarmek-rules");
  const fs::path out = tmp.root / "out.txt", err = tmp.root / "err.txt";
  const int status = testing::RunProgram({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                                          "XDG_CONFIG_HOME=" + tmp.root.string(), program, tmp.root.string()},
                                         out.string(), err.string());
  EXPECT_EQ(status, 1);
  EXPECT_EQ(testing::ReadText(err),
            "tarmek32: cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n"
            "tarmek32: tarmek32-cli does the same work from a shell without one\n");
  EXPECT_EQ(testing::ReadText(out), "");
}

}  // namespace
}  // namespace tarmek::cli
