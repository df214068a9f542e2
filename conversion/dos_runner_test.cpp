// A DOS program started through the console driver runs through the DOS runner. Debian 12 packages no
// terminal DOS emulator, so the runner here is a stand-in script named emu2 (run_test_support.h) that
// records how it was started and then runs the SCORLAS stand-in; the pseudo-terminal, the screen and the
// SCORLAS stand-in are the real ones.

#include "conversion/dos_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "testing/test_kit.h"
#include "conversion/pty_console.h"
#include "platform/scripted_modal.h"

namespace tarmek {
namespace {

namespace fs = std::filesystem;
using testing::Children;
using testing::OpenDescriptors;
using testing::PrivateTemp;
using testing::ReadText;
using testing::ScopedEnv;
using testing::WriteText;

TEST(IsDosExecutable, TheFirstTwoBytesDecide) {
  PrivateTemp tmp;
  const struct {
    std::string bytes;
    bool dos;
  } cases[] = {
      {"MZ\x90", true}, {"ZM", true}, {"MZ", true}, {"M", false}, {"", false},
      {"mz lower case", false}, {"\x7f" "ELF", false}, {"#!/bin/sh\n", false},
  };
  for (const auto& c : cases) {
    WriteText(tmp.root / "PROGRAM.EXE", c.bytes);
    EXPECT_EQ(IsDosExecutable(tmp.root / "PROGRAM.EXE"), c.dos) << c.bytes;
  }
  EXPECT_FALSE(IsDosExecutable(tmp.root / "missing.exe"));
  EXPECT_FALSE(IsDosExecutable(tmp.root));
}

TEST(DosRunnerArgs, RunnerWordsThenTheProgramsFileName) {
  PrivateTemp tmp;
  const fs::path work = tmp.MakeFolder("work");
  fs::current_path(work);  // PrivateTemp puts the old folder back
  const std::vector<std::string> runner{"/opt/dos emu/emu2", "-x"};
  EXPECT_EQ(DosRunnerArgs(runner, {(work / "scorlas.exe").string()}),
            (std::vector<std::string>{"/opt/dos emu/emu2", "-x", "scorlas.exe"}));
  // A program outside the current folder keeps its path; arguments follow it.
  EXPECT_EQ(DosRunnerArgs(runner, {(tmp.root / "scorlas.exe").string(), "a b"}),
            (std::vector<std::string>{"/opt/dos emu/emu2", "-x", (tmp.root / "scorlas.exe").string(), "a b"}));
  // The folder the runner starts in, when it is not the current folder, decides the same way.
  const fs::path other = tmp.MakeFolder("other");
  EXPECT_EQ(DosRunnerArgs(runner, {(other / "scorlas.exe").string()}, other),
            (std::vector<std::string>{"/opt/dos emu/emu2", "-x", "scorlas.exe"}));
  EXPECT_EQ(DosRunnerArgs(runner, {(work / "scorlas.exe").string()}, other),
            (std::vector<std::string>{"/opt/dos emu/emu2", "-x", (work / "scorlas.exe").string()}));
}

class DosRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(TARMEK_SCORLAS_SIM)) GTEST_SKIP() << "SCORLAS stand-in not built";
    work = tmp.MakeFolder("work");
    testing::WriteStandInDosRunner(tmp.root / "bin" / "emu2", log, "path");
    testing::WriteDosProgram(work / "scorlas.exe");
    fs::current_path(work);  // as the run makes WorkFolder current; PrivateTemp puts the old one back
    descriptors_before = OpenDescriptors();
  }

  // Waits up to 10 s for `text` on the screen.
  bool ScreenShows(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      std::vector<std::string> rows;
      console.ReadScreen(rows);
      for (const auto& r : rows)
        if (r.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  // What the stand-in runner records when it was started with `args`, in the work folder, on the
  // console's 80 x 25 terminal.
  std::string Recorded(const std::string& tag, const std::vector<std::string>& args) const {
    std::string text = "runner=" + tag + "\n";
    for (const auto& a : args) text += "arg=" + a + "\n";
    return text + "cwd=" + fs::canonical(work).string() + "\nenv=xterm 25 80\nsize=25 80\n";
  }

  PrivateTemp tmp;
  ScopedEnv path{"PATH", ((tmp.root / "bin").string() + ":" + std::getenv("PATH")).c_str()};
  ScopedEnv variable{kDosRunnerVariable, nullptr};
  ScriptedModal modal;
  FakeClock clock;
  PtyConsole console{modal, clock};
  fs::path work;
  fs::path log = tmp.root / "runner.log";
  int descriptors_before = 0;
};

TEST_F(DosRunnerTest, RunnerIsTheGivenOneThenTheVariableThenEmu2OnPath) {
  const fs::path other = tmp.root / "my runners" / "emu2";
  const fs::path given = tmp.root / "cli runner" / "dosrun";
  testing::WriteStandInDosRunner(other, log, "variable");
  testing::WriteStandInDosRunner(given, log, "given");
  const std::string variable_line = "\"" + other.string() + "\" --video \"two words\"";
  const struct {
    const char* name;
    std::string given;
    const char* variable;
    std::string tag;
    std::vector<std::string> args;
  } cases[] = {
      {"emu2 found on PATH", "", nullptr, "path", {"scorlas.exe"}},
      {"a blank variable is not set", "", " ", "path", {"scorlas.exe"}},
      {"the variable wins over PATH", "", variable_line.c_str(), "variable", {"--video", "two words", "scorlas.exe"}},
      {"the given runner wins over the variable", "\"" + given.string() + "\" -q", variable_line.c_str(), "given",
       {"-q", "scorlas.exe"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv set(kDosRunnerVariable, c.variable);
    fs::remove(log);
    console.SetDosRunner(c.given);
    ASSERT_TRUE(console.StartConsoleSession((work / "scorlas.exe").string())) << ReadText(log);
    // The SCORLAS stand-in, run by the runner under the DOS program's name, draws its first screen.
    EXPECT_TRUE(ScreenShows("SCORLAS 3.11 for SCORE")) << ReadText(log);
    console.StopConsoleSession();
    EXPECT_EQ(ReadText(log), Recorded(c.tag, c.args));
    EXPECT_TRUE(modal.messages.empty());
  }
  EXPECT_EQ(Children(), 0);
  EXPECT_EQ(OpenDescriptors(), descriptors_before);
}

TEST_F(DosRunnerTest, ProgramThatIsNotDosIsExecutedDirectly) {
  fs::remove(work / "scorlas.exe");
  fs::copy_file(TARMEK_SCORLAS_SIM, work / "scorlas.exe");
  ASSERT_TRUE(console.StartConsoleSession((work / "scorlas.exe").string()));
  EXPECT_TRUE(ScreenShows("SCORLAS 3.11 for SCORE"));
  console.StopConsoleSession();
  EXPECT_FALSE(fs::exists(log));  // emu2 is on PATH, but was not asked
  EXPECT_TRUE(modal.messages.empty());
}

TEST_F(DosRunnerTest, NoRunnerShowsWhatToInstallAndARunnerThatCannotStartGivesErr6) {
  // Neither the variable nor emu2 on PATH: the box says what to do, in place of err 6.
  {
    ScopedEnv empty_path("PATH", tmp.MakeFolder("empty").c_str());
    EXPECT_FALSE(console.StartConsoleSession((work / "scorlas.exe").string()));
  }
  ASSERT_EQ(modal.messages, (std::vector<ScriptedModal::Shown>{{MessageKind::Error, kNoDosRunnerMessage}}));
  for (const char* needed : {"DOS program", "terminal DOS emulator", "emu2", "TARMEK32_DOS_RUNNER"})
    EXPECT_NE(modal.messages[0].text.find(needed), std::string::npos) << needed;
  EXPECT_EQ(console.ChildProcessId(), 0);
  console.StopConsoleSession();

  // A runner named that cannot be started: err 6, with the command line that was tried.
  modal.messages.clear();
  ScopedEnv missing(kDosRunnerVariable, "\"/no/such dir/emu2\" -x");
  EXPECT_FALSE(console.StartConsoleSession((work / "scorlas.exe").string()));
  EXPECT_EQ(modal.messages,
            (std::vector<ScriptedModal::Shown>{
                {MessageKind::Plain, "uConsoleLib - err 6. Scorlas path: \"/no/such dir/emu2\" -x scorlas.exe"}}));
  console.StopConsoleSession();

  EXPECT_FALSE(fs::exists(log));
  EXPECT_EQ(Children(), 0);
  EXPECT_EQ(OpenDescriptors(), descriptors_before);
}

TEST_F(DosRunnerTest, DosemuOnPathComesAfterEmu2InItsOwnHomeWithItsWordsApartFromTheScreen) {
  // A stand-in for dosemu2: records its words and the home it was given, says something on standard
  // error as dosemu2 does, then runs the SCORLAS stand-in as the DOS program.
  const fs::path dosemu = tmp.root / "dosemu bin" / "dosemu";
  fs::create_directories(dosemu.parent_path());
  testing::WriteText(dosemu,
                     "#!/bin/bash\n"
                     "{ for a in \"$@\"; do echo \"arg=$a\"; done; echo \"home=$HOME\"; echo \"run=$XDG_RUNTIME_DIR\"; "
                     "} >> '" + log.string() + "'\n"
                     "echo 'ERROR: KVM: unsupported features' >&2\n"
                     "printf '\\tPlease specify your keyboard map\\r\\n\\n' >&2\n"
                     "export SCORLAS_SIM_DOS_NAMES=1\n"
                     "exec -a scorlas.exe '" TARMEK_SCORLAS_SIM "'\n");
  fs::permissions(dosemu, fs::perms::owner_all);
  const fs::path cache = tmp.MakeFolder("cache");
  ScopedEnv xdg("XDG_CACHE_HOME", cache.c_str());
  // emu2 on PATH first: dosemu is not asked.
  ScopedEnv both("PATH", ((tmp.root / "bin").string() + ":" + dosemu.parent_path().string() + ":/usr/bin:/bin").c_str());
  EXPECT_EQ(FindDosRunner(""), (std::vector<std::string>{(tmp.root / "bin" / "emu2").string()}));
  ScopedEnv only_dosemu("PATH", (dosemu.parent_path().string() + ":/usr/bin:/bin").c_str());
  ASSERT_EQ(FindDosRunner(""), (std::vector<std::string>{dosemu.string(), "-t"}));

  ASSERT_TRUE(console.StartConsoleSession((work / "scorlas.exe").string()));
  EXPECT_TRUE(ScreenShows("SCORLAS 3.11 for SCORE"));
  const fs::path home = cache / "tarmek32" / "dosemu";
  EXPECT_EQ(ReadText(log), "arg=-t\narg=scorlas.exe\nhome=" + home.string() + "\nrun=" + (home / "run").string() + "\n");
  EXPECT_EQ(testing::Mode(home) & 0777, 0700u);
  EXPECT_NE(ReadText(home / ".dosemu" / "dosemurc").find("$_layout"), std::string::npos);
  // Its words on standard error are its own: never on the screen, first lines kept.
  std::vector<std::string> rows;
  console.ReadScreen(rows);
  for (const std::string& row : rows) EXPECT_EQ(row.find("KVM"), std::string::npos) << row;
  EXPECT_EQ(console.DosEmulatorSaid(),
            (std::vector<std::string>{"ERROR: KVM: unsupported features", "Please specify your keyboard map"}));
  console.StopConsoleSession();
  EXPECT_EQ(Children(), 0);
  EXPECT_EQ(OpenDescriptors(), descriptors_before);
}

TEST(DosEmulatorWords, FirstLinesAndDumbMode) {
  const struct {
    std::string output;
    std::vector<std::string> lines;
  } said[] = {
      {"", {}},
      {"\n  \r\n", {}},
      {"one\r\ntwo\tthree\n\x1b[0mfour\nfive\nsix", {"one", "two three", "[0mfour", "five"}},
      {std::string(300, 'x'), {std::string(kDosEmulatorLineChars, 'x')}},
  };
  for (const auto& c : said) EXPECT_EQ(DosEmulatorLines(c.output), c.lines) << c.output;
  EXPECT_EQ(WithDosEmulatorSaid("Failed.", {}), "Failed.");
  EXPECT_EQ(WithDosEmulatorSaid("Failed.", {"a", "b"}), "Failed.\n\nThe DOS emulator said: a\n    b");

  const struct {
    std::vector<std::string> args, dumb;
  } modes[] = {
      {{"dosemu", "-t", "scorlas.exe"}, {"dosemu", "-ks", "-td", "scorlas.exe"}},
      {{"dosemu", "-tde", "-E", "x"}, {"dosemu", "-ks", "-td", "-E", "x"}},
      {{"/opt/dosemu", "scorlas.exe"}, {"/opt/dosemu", "-td", "-ks", "scorlas.exe"}},
  };
  for (const auto& m : modes) EXPECT_EQ(DosemuDumbArgs(m.args), m.dumb);
  EXPECT_TRUE(IsDosemuRunner({"/usr/bin/dosemu", "-t"}));
  EXPECT_FALSE(IsDosemuRunner({"/usr/bin/emu2"}));
}

}  // namespace
}  // namespace tarmek
