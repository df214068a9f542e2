// Conversions through real DOS emulators, emu2 and dosemu2 in its terminal mode, with the DOS stand-ins
// for SCORLAS (tools/dos-scorlas): one that writes through DOS calls, one that writes video memory and
// reads its keys from the BIOS. Neither emulator is a Debian package, so a case whose emulator is not
// found on PATH is skipped with a note (../shared/dos-emulators builds both for a developer's machine).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "cli/exit_status.h"
#include "platform/search_path.h"
#include "testing/test_kit.h"

namespace tarmek {
namespace {

namespace fs = std::filesystem;
using testing::FolderContents;
using testing::PrivateTemp;
using testing::ReadText;
using testing::RunCli;
using testing::WriteScoreFile;
using testing::WriteText;
using cli::kExitFailed;
using cli::kExitOk;

const fs::path kConverters = fs::path(TARMEK_BINARY_DIR) / "tools" / "dos-scorlas";

struct Emulator {
  const char* program;  // looked for on PATH
  const char* runner;   // the --dos-runner given
};
constexpr Emulator kEmulators[] = {{"emu2", "emu2"}, {"dosemu", "dosemu -t"}};
constexpr const char* kConverterFiles[] = {"dos-scorlas-text.exe", "dos-scorlas-video.exe"};

class DosEmulatorsTest : public ::testing::Test {
 protected:
  // The emulators found on PATH; a note for each one that is not.
  std::vector<Emulator> Installed() {
    std::vector<Emulator> found;
    for (const Emulator& e : kEmulators) {
      if (!FindOnPath(e.program).empty()) {
        found.push_back(e);
      } else {
        std::printf("note: %s is not installed (not on PATH): its cases are skipped\n", e.program);
      }
    }
    return found;
  }

  void SetUp() override {
    if (!fs::exists(kConverters / kConverterFiles[0]))
      GTEST_SKIP() << "the DOS stand-ins for SCORLAS are not built (nasm is not installed)";
    emulators = Installed();
    if (emulators.empty()) GTEST_SKIP() << "neither emu2 nor dosemu is installed: nothing to run them with";
  }

  // SCORLAS.EXE (the converter) beside a pref.scr whose first byte steers it: a digit gives the EPS files
  // it writes per SCORE file, "F" makes it end at once with its fatal line.
  std::string Scorlas(const std::string& converter, const std::string& prefs) {
    const fs::path dir = tmp.root / "scorlas";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(kConverters / converter, dir / "SCORLAS.EXE");
    WriteText(dir / "pref.scr", prefs);
    return (dir / "SCORLAS.EXE").string();
  }

  fs::path Job(const std::vector<std::string>& names) {
    const fs::path job = tmp.root / "job";
    fs::remove_all(job);
    fs::create_directories(job);
    for (const std::string& name : names) WriteScoreFile(job / name, "piece " + name);
    return job;
  }

  testing::CliOutcome Convert(const Emulator& e, const std::string& scorlas, const fs::path& job,
                              const std::vector<std::string>& more = {}) {
    fs::remove_all(out);
    fs::create_directories(out);
    std::vector<std::string> args{"convert", "--dos-runner", e.runner, "--scorlas", scorlas, "--out", out.string()};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(job.string());
    return RunCli(args, tmp.root, {{}, {{"XDG_CACHE_HOME", (tmp.root / "cache").string()}}});
  }

  PrivateTemp tmp;
  fs::path out = tmp.root / "out";
  std::vector<Emulator> emulators;
};

TEST_F(DosEmulatorsTest, LongAccentedNamesPagesAndGroupsConvertAsWithTheStandIn) {
  const struct {
    const char* name;
    std::vector<std::string> files;
    const char* prefs;
    std::vector<std::string> more;
    std::vector<std::string> delivered;  // empty: only the count is known
    size_t count;
  } cases[] = {
      {"a DOS name and a long accented one", {"A.MUS", "Menuet à trois.pag"}, "1", {},
       {"a.eps", "menuet à trois.eps"}, 2},
      {"two pages of one title", {"SONATA.MUS"}, "2", {}, {}, 2},
      {"four files in two groups", {"P1.MUS", "P2.MUS", "P3.MUS", "P4.MUS"}, "1", {"--jobs", "2"},
       {"p1.eps", "p2.eps", "p3.eps", "p4.eps"}, 4},
  };
  for (const Emulator& e : emulators) {
    for (const char* converter : kConverterFiles) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(e.runner) + ", " + converter + ": " + c.name);
        const testing::CliOutcome o = Convert(e, Scorlas(converter, c.prefs), Job(c.files), c.more);
        EXPECT_EQ(o.status, kExitOk) << o.err;
        const auto files = FolderContents(out);
        EXPECT_EQ(files.size(), c.count) << o.err;
        for (const std::string& name : c.delivered) EXPECT_TRUE(fs::exists(out / name)) << name << "\n" << o.err;
      }
    }
  }
}

TEST_F(DosEmulatorsTest, AFatalLineBeforeTheEndReachesTheMessage) {
  // The converter prints its fatal line and ends at once, before an emulator may have drawn its screen.
  for (const Emulator& e : emulators) {
    SCOPED_TRACE(e.runner);
    const testing::CliOutcome o = Convert(e, Scorlas(kConverterFiles[0], "F"), Job({"A.MUS"}));
    EXPECT_EQ(o.status, kExitFailed);
    EXPECT_NE(o.err.find("Cannot open the preferences file"), std::string::npos) << o.err;
    EXPECT_TRUE(FolderContents(out).empty());
  }
}

}  // namespace
}  // namespace tarmek
