// tarmek32-cli convert --print-scr: the options imported from a PRINT.SCR as the options dialog imports
// them, over a settings file's options, under the options of the command line. The keys the SCORLAS
// stand-in receives from the program must be those it receives after the window's import.

#include <algorithm>
#include <cstdlib>

#include <QCheckBox>
#include <QPushButton>
#include <memory>

#include "app/Main.h"
#include "widgets/QtClock.h"
#include "testing/QtTestApp.h"
#include "settings/settings_file.h"
#include "cli/cli_args.h"
#include "cli/cli_test_support.h"
#include "conversion/ConsoleWindow.h"
#include "conversion/run_test_support.h"
#include "testing/test_kit.h"
#include "conversion/pty_console.h"
#include "options/Options.h"
#include "platform/scripted_modal.h"
#include "platform/text.h"

namespace tarmek::cli {
namespace {

namespace fs = std::filesystem;
using testing::PrivateTemp;
using testing::ReadText;
using testing::WriteText;

// Options of a settings file that the import and the command line then partly override.
OptionValues StoredOptions() {
  OptionValues v = testing::WithoutRepairs();  // no repair: SCORLAS's keys only
  v.defaults = false;
  v.size = "1.5";
  v.paper = 1;
  v.resolution = "600";
  v.line_width = "3";
  v.header_footer = kHfFooter;
  v.from_bottom = "2";
  v.project = "Stored";
  return v;
}

const char* const kPrintScr =
    "size 2,25\r\noffsets 1.5 0.75\r\nresolution 300\r\nrotate yes\r\nsetstroke yes\r\n"
    "header/footer header\r\nSonata in C\r\n-0.5\r\nfreeze yes\r\n";

JobResult Build(const std::vector<std::string>& args) {
  ParseResult parsed = ParseArguments(args);
  if (!parsed.args) return {std::nullopt, kExitUsage, parsed.error};
  return BuildJob(*parsed.args, '.');
}

class PrintScrImport : public ::testing::Test {
 protected:
  void SetUp() override {
    job = tmp.root / "job";
    fs::copy(fs::path(TARMEK_TESTDATA_DIR) / "cli" / "score", job);
    scorlas = tmp.MakeFolder("scorlas") / "SCORLAS.EXE";
    fs::copy_file(TARMEK_SCORLAS_SIM, scorlas);
    WriteText(scorlas.parent_path() / "pref.scr", "prefs");
    eps = tmp.MakeFolder("eps");
    WriteText(eps / "PRINT.SCR", kPrintScr);
    settings = tmp.root / "tarmek32.dat";
    ProgramState stored;
    WriteText(settings, EncodeSettings(stored, job.string(), false, StoredOptions(), {}));
  }
  PrivateTemp tmp;
  fs::path job, scorlas, eps, settings;
};

TEST_F(PrintScrImport, LayersOverTheSettingsFileUnderTheCommandLine) {
  JobResult r = Build({"convert", "--scorlas", scorlas.string(), "--settings", settings.string(), "--print-scr",
                       (eps / "PRINT.SCR").string(), "--paper", "a4", "--from-top", "0,25", job.string()});
  ASSERT_TRUE(r.job) << r.message;
  OptionValues expected = StoredOptions();
  expected.size = "2.25";
  expected.paper = 3;  // the import's "Ltr" (no paper line), then --paper
  expected.offsets1 = "1,5";
  expected.offsets2 = "0,75";
  expected.freeze = expected.rotate = expected.set_stroke = true;
  expected.resolution = "300";
  expected.header_footer = kHfHeader;
  expected.from_bottom = "";  // the header choice empties the footer's distance
  expected.from_top = ".25";  // the command line's value, checked and tidied by its field's leave check
  expected.project = "Sonata in C";  // in the letter case of the file
  EXPECT_EQ(r.job->request.options, expected);

  // Without --settings: over the first-start options, CBDefaults off.
  r = Build({"convert", "--scorlas", scorlas.string(), "--print-scr", (eps / "PRINT.SCR").string(), job.string()});
  ASSERT_TRUE(r.job) << r.message;
  EXPECT_FALSE(r.job->request.options.defaults);
  EXPECT_TRUE(r.job->request.options.bounding_box);
  EXPECT_EQ(r.job->request.options.line_width, "");

  r = Build({"repair", "--print-scr", (eps / "PRINT.SCR").string(), job.string()});
  EXPECT_EQ(r.status, kExitUsage);
  r = Build({"convert", "--scorlas", scorlas.string(), "--print-scr", (eps / "NONE.SCR").string(), job.string()});
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_EQ(r.message, (eps / "NONE.SCR").string() + " not found");
  fs::create_symlink("/proc/self/mem", eps / "BAD.SCR");
  r = Build({"convert", "--scorlas", scorlas.string(), "--print-scr", (eps / "BAD.SCR").string(), job.string()});
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_EQ(r.message, "Cannot read " + (eps / "BAD.SCR").string() + ": Input/output error");
  r = Build({"convert", "--scorlas", scorlas.string(), "--print-scr", "/dev/zero", job.string()});
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_EQ(r.message, "Cannot read /dev/zero: a character device, not a regular file");

  // A project name far longer than its field holds is left out with its field's message, never typed.
  WriteText(eps / "LONG.SCR", "header/footer header\n" + std::string(size_t{1} << 19, 'x') + "\n0.5\n");
  r = Build({"convert", "--scorlas", scorlas.string(), "--print-scr", (eps / "LONG.SCR").string(), job.string()});
  ASSERT_TRUE(r.job) << r.message;
  EXPECT_EQ(r.job->request.options.project, "");
  EXPECT_EQ(r.job->request.options.header_footer, kHfHeader);
  ASSERT_EQ(r.job->notices.size(), 1u);
  EXPECT_EQ(r.job->notices[0].rfind("Bad value in the field PROJECT: \"xxx", 0), 0u);
  EXPECT_NE(r.job->notices[0].find("longer than the field's 18 characters"), std::string::npos);
}

TEST_F(PrintScrImport, ProgramTypesWhatTheWindowTypesAfterItsImport) {
  if (!fs::exists(TARMEK_SCORLAS_SIM)) GTEST_SKIP() << "SCORLAS stand-in not built";
  const testing::ScopedEnv scenario("SCORLAS_SIM_SCENARIO", "normal");
  const fs::path window_keys = tmp.root / "window-keys.log";
  const fs::path cli_keys = tmp.root / "cli-keys.log";
  testing::ScopedEnv key_log("SCORLAS_SIM_LOG", window_keys.c_str());
  {
    // The window: the stored options in force, "Load options from PRINT.SCR" with EpsFolder holding the
    // file, OK, then "&Go!" over every SCORE file of the folder.
    ScriptedModal modal;
    QtClock clock;
    QtConsoleWindowHost console_host;
    TMainForm form(modal);
    ASSERT_TRUE(form.Constructed());
    auto* options = new TOptionsForm(form.State(), &form);
    options->SetModal(&modal);
    form.SetDialogs(options, nullptr);
    ProgramState& state = form.State();
    state.startup_done = true;
    state.scorlas_path = scorlas.string();
    state.scorlas_version = 3;
    state.eps_folder = eps.string();
    state.eps_folder_set = true;
    PtyConsole console(modal, clock, &console_host);
    form.SetRunSeams(&console, &clock);
    form.SetJobFolder(job);
    options->SetStoredValues(StoredOptions());
    options->show();
    options->bLoadOptions->click();
    options->OKBtn->click();
    form.GoBtn->click();
    form.SetRunSeams(nullptr, nullptr);
    EXPECT_EQ(modal.Texts(), std::vector<std::string>{"3 MUS-files processed in the directory " + job.string() +
                                                      "\nDelivered into the folder " + eps.string()});
  }
  key_log.Set(cli_keys.c_str());
  const fs::path out = tmp.MakeFolder("cli-out");
  const testing::CliOutcome cli =
      testing::RunCli({"convert", "--scorlas", scorlas.string(), "--settings", settings.string(), "--print-scr",
                       (eps / "PRINT.SCR").string(), "--out", out.string(), job.string()},
                      tmp.root);
  EXPECT_EQ(cli.status, kExitOk) << cli.err;
  const std::string typed = ReadText(window_keys);
  EXPECT_NE(typed.find("Sonata in C"), std::string::npos) << typed;
  EXPECT_EQ(ReadText(cli_keys), typed);
}

// Values with control characters in PRINT.SCR: a carriage return in the middle of the resolution line
// (which would end SCORLAS's option row and start an option 1 row that sends the files elsewhere), an
// escape in the line width and in the project, a line feed after the size. Each value that holds one is
// skipped with its field's message, in the window and on the command line, and SCORLAS receives no
// control byte but the Enters the dialogue types itself.
TEST_F(PrintScrImport, ValuesWithControlCharactersAreSkippedAndNeverTyped) {
  if (!fs::exists(TARMEK_SCORLAS_SIM)) GTEST_SKIP() << "SCORLAS stand-in not built";
  const fs::path away = tmp.MakeFolder("away");
  WriteText(eps / "PRINT.SCR", "resolution 300\r1 " + away.string() + "\r\nline_width 2\x1b[2J\r\nsize 1\n1 " +
                                   away.string() + "\r\nheader/footer header\r\nSon\x1b" + "ata\r\n0.5\r\n");
  const std::vector<std::string> fields = {"Bad value in the field LINE WIDTH", "Bad value in the field RESOLUTION",
                                           "Bad value in the field PROJECT"};
  auto expect_skipped = [&](const std::vector<std::string>& lines, const std::string& prefix) {
    ASSERT_EQ(lines.size(), fields.size());
    for (const std::string& field : fields) {
      const bool shown = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.rfind(prefix + field + ": ", 0) == 0 && line.find("holds a control character and was skipped") != std::string::npos;
      });
      EXPECT_TRUE(shown) << field;
    }
  };
  {
    ScriptedModal modal;
    TMainForm form(modal);
    ASSERT_TRUE(form.Constructed());
    auto* options = new TOptionsForm(form.State(), &form);
    options->SetModal(&modal);
    form.State().eps_folder = eps.string();
    options->show();
    options->bLoadOptions->click();
    expect_skipped(modal.Texts(), "");
  }
  const fs::path keys = tmp.root / "keys.log";
  const fs::path out = tmp.MakeFolder("cli-out");
  const testing::CliOutcome cli = [&] {
    const testing::ScopedEnv scenario("SCORLAS_SIM_SCENARIO", "normal");
    const testing::ScopedEnv key_log("SCORLAS_SIM_LOG", keys.c_str());
    return testing::RunCli({"convert", "--scorlas", scorlas.string(), "--print-scr", (eps / "PRINT.SCR").string(),
                            "--out", out.string(), job.string()},
                           tmp.root);
  }();
  EXPECT_EQ(cli.status, kExitOk) << cli.err;
  std::vector<std::string> lines;
  for (const std::string& line : SplitLines(cli.err)) lines.push_back(line);
  expect_skipped(lines, "tarmek32-cli: ");
  const std::string typed = ReadText(keys);
  ASSERT_NE(typed.find("g\r"), std::string::npos);
  for (unsigned char c : typed) EXPECT_TRUE(c == '\r' || (c >= 32 && c != 127)) << static_cast<int>(c) << " in " << typed;
  EXPECT_TRUE(fs::is_empty(away));
  EXPECT_FALSE(fs::is_empty(out));
}

}  // namespace
}  // namespace tarmek::cli
