// Files the user may read but not write, as a Linux user has them: mode 444 in a read-only folder,
// another user's 644 files read as a second user, a read-only mount. Each is recognised, converted,
// measured, reported and repaired into another folder as any other file, and the source folder is left
// as it was. A run that would replace a file the user cannot write says so by name and replaces nothing.

#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "cli/cli_test_support.h"

namespace tarmek::cli {
namespace {

namespace fs = std::filesystem;
using testing::CliLaunch;
using testing::CliOutcome;
using testing::FolderContents;
using testing::PrivateTemp;
using testing::RunCli;

constexpr uid_t kNobody = 65534;
const fs::path kPages = fs::path(TARMEK_TESTDATA_DIR) / "page";

// One way the source folder is made unwritable: `lock` gives empty when it could, else why not.
struct Unwritable {
  const char* name;
  bool second_user;  // the commands run as nobody
  std::function<std::string(const fs::path& src)> lock;
  std::function<void(const fs::path& src)> unlock;
};

void OpenToAll(const fs::path& p) { ::chmod(p.c_str(), 0755); }

TEST(ReadOnlyFiles, AreListedConvertedCheckedReportedAndRepaired) {
  const bool root = ::geteuid() == 0;
  const std::vector<Unwritable> setups = {
      {"mode 444 in a folder of mode 555", false,
       [](const fs::path& src) {
         for (const auto& e : fs::directory_iterator(src)) ::chmod(e.path().c_str(), 0444);
         ::chmod(src.c_str(), 0555);
         return std::string();
       },
       [](const fs::path& src) { ::chmod(src.c_str(), 0755); }},
      {"another user's 644 files, read as that user", true,
       [root](const fs::path&) { return root ? std::string() : std::string("needs root to run as a second user"); },
       [](const fs::path&) {}},
      {"a read-only mount", false,
       [root](const fs::path& src) {
         if (!root) return std::string("mounting needs root");
         const fs::path keep = src.parent_path() / "keep";
         fs::create_directory(keep);
         for (const auto& e : fs::directory_iterator(src)) fs::copy_file(e.path(), keep / e.path().filename());
         if (::mount("tmpfs", src.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0755") != 0)
           return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
         for (const auto& e : fs::directory_iterator(keep)) fs::copy_file(e.path(), src / e.path().filename());
         if (::mount(nullptr, src.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0) {
           const std::string why = std::string("cannot make the mount read-only: ") + std::strerror(errno);
           ::umount2(src.c_str(), MNT_DETACH);
           return why;
         }
         return std::string();
       },
       [](const fs::path& src) { ::umount2(src.c_str(), MNT_DETACH); }},
  };
  for (const Unwritable& s : setups) {
    SCOPED_TRACE(s.name);
    PrivateTemp tmp;
    OpenToAll(tmp.root);
    OpenToAll(tmp.temp);
    const fs::path src = tmp.MakeFolder("src");
    fs::copy_file(kPages / "INSIDE.EPS", src / "INSIDE.EPS");
    fs::copy_file(kPages / "CUT.EPS", src / "CUT.EPS");
    testing::WriteScoreFile(src / "A.MUS", "first piece");
    const fs::path score = tmp.MakeFolder("score");
    fs::copy_file(TARMEK_SCORLAS_SIM, score / "SCORLAS.EXE");
    testing::WriteText(score / "pref.scr", "prefs");
    const fs::path eps_out = tmp.MakeFolder("eps-out"), mus_out = tmp.MakeFolder("mus-out");
    if (s.second_user) {
      ::chmod(tmp.temp.c_str(), 01777);
      for (const fs::path& p : {eps_out, mus_out}) ::chown(p.c_str(), kNobody, kNobody);
    }
    const std::string skipped = s.lock(src);
    if (!skipped.empty()) {
      std::cerr << s.name << ": skipped, " << skipped << "\n";
      continue;
    }
    const auto before = FolderContents(src);
    CliLaunch launch{tmp.root, {}};
    if (s.second_user) launch.user = kNobody;

    const CliOutcome fonts = RunCli({"fonts", "src/INSIDE.EPS"}, tmp.root, launch);
    EXPECT_EQ(fonts.status, 0) << fonts.err;
    EXPECT_EQ(fonts.err, "");

    const CliOutcome check = RunCli({"check", "src"}, tmp.root, launch);
    EXPECT_EQ(check.out, "src/CUT.EPS: the drawing reaches 4.0 pt left of the box\n"
                         "2 files checked, 1 with the drawing outside the box\n");

    const CliOutcome repair = RunCli({"repair", "--out", "eps-out", "src"}, tmp.root, launch);
    EXPECT_EQ(repair.status, 0) << repair.err;
    EXPECT_EQ(testing::FolderNames(eps_out), (std::vector<std::string>{"cut.eps", "inside.eps"}));

    const CliOutcome convert =
        RunCli({"convert", "--scorlas", (score / "SCORLAS.EXE").string(), "--out", "mus-out", "src"}, tmp.root, launch);
    EXPECT_EQ(convert.status, 0) << convert.err;
    EXPECT_EQ(convert.out.rfind("1 file processed in the folder", 0), 0u) << convert.out << convert.err;
    EXPECT_EQ(testing::FolderNames(mus_out).size(), 1u);

    EXPECT_EQ(FolderContents(src), before);
    EXPECT_TRUE(tmp.TempEntries().empty());
    s.unlock(src);
  }
}

// Repaired in place, a folder whose files the user may not write: the first such file is named before
// anything is renamed, and the folder stays as it was.
TEST(ReadOnlyFiles, ARunThatWouldReplaceOneSaysSoByName) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as a second user";
  PrivateTemp tmp;
  OpenToAll(tmp.root);
  ::chmod(tmp.temp.c_str(), 01777);
  const fs::path src = tmp.MakeFolder("src");
  fs::copy_file(kPages / "INSIDE.EPS", src / "INSIDE.EPS");
  fs::copy_file(kPages / "CUT.EPS", src / "CUT.EPS");
  const fs::path out = tmp.MakeFolder("out");
  testing::WriteText(out / "cut.eps", "the user's own, read-only");
  ::chmod((out / "cut.eps").c_str(), 0444);
  for (const fs::path& p : {out, out / "cut.eps"}) ::chown(p.c_str(), kNobody, kNobody);
  const auto before = FolderContents(out);
  CliLaunch launch{tmp.root, {}};
  launch.user = kNobody;
  const CliOutcome o = RunCli({"repair", "--out", "out", "src"}, tmp.root, launch);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("Cannot replace " + (out / "cut.eps").string() +
                       ": Permission denied (the file is read-only for this user)"),
            std::string::npos)
      << o.err;
  EXPECT_EQ(FolderContents(out), before);
}

}  // namespace
}  // namespace tarmek::cli
