// A folder that fills up during a run, on a real tmpfs of 1 MB: as the output folder (the delivery) and
// as the job folder repaired in place. For every repair-switch combination, whether the pass rewrites
// the files or only renames them: the run ends with "External error (13)." (and the folder with the
// system's reason) and exit status 1, reports
// no count, leaves the user's files byte for byte as they were and leaves nothing of its own behind.
// The files of a repair go from the job folder straight into the output folder: a temporary folder
// without room for them does not stop the run. Mounting needs root (as CI runs); elsewhere the tests
// are skipped.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "cli/cli_args.h"
#include "cli/cli_run.h"
#include "testing/test_kit.h"

namespace tarmek::cli {
namespace {

namespace fs = std::filesystem;
using testing::FolderContents;
using testing::PrivateTemp;
using testing::ReadText;
using testing::WriteText;

// A tmpfs of 1 MB mounted on `dir` for the life of the object.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(const fs::path& dir) : dir_(dir) {
    fs::create_directories(dir);
    if (::geteuid() != 0) {
      reason_ = "mounting a tmpfs needs root";
    } else if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") != 0) {
      reason_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    }
  }
  ~SmallTmpfs() {
    if (reason_.empty()) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return reason_.empty(); }
  const std::string& reason() const { return reason_; }
  const fs::path& dir() const { return dir_; }

  // Fills the file system up to `left` free bytes with one file of the user's.
  void FillLeaving(size_t left, const std::string& name = "filler.bin") const {
    struct statvfs st {};
    ASSERT_EQ(::statvfs(dir_.c_str(), &st), 0);
    const size_t free_bytes = static_cast<size_t>(st.f_bavail) * st.f_frsize;
    ASSERT_GT(free_bytes, left);
    WriteText(dir_ / name, std::string(free_bytes - left, 'f'));
  }

 private:
  fs::path dir_;
  std::string reason_;
};

// A SCORE EPS file of about `bytes`, titled `title`, with a cut font name (so that the font dialog has
// a row) and a drawing that reaches left of the margin.
std::string EpsFile(const std::string& title, size_t bytes) {
  std::string s = "%!PS-Adobe-2.0 EPSF-2.0\r\n%%Creator: SCORE 3.11 SCORLAS\r\n%%Title: " + title + " \r\n"
                  "%%BoundingBox: 37 36 558 756\r\n%%DocumentFonts: (atend)\r\n%%EndComments\r\n"
                  " statusdict /setpage known {statusdict begin  792 1224 1 setpage end} if\r\n"
                  "/size .0180 def\r\n/lmar 2100 def\r\n/bmar 2000 def\r\n/m {moveto} def /l {lineto} def\r\n"
                  "size dup scale lmar bmar translate\r\n-150 36000 m\r\n";
  while (s.size() < bytes) s += "3000 20000 l\r\n";
  return s + "stroke\r\nshowpage\r\n%%Trailer\r\n%%DocumentFonts: Times-Roman\r\n"
             "%%+ AdobeGaramondPro-SemiboldIta\r\n%%EOF\r\n";
}

// The switch combinations as command-line options: all fifteen with at least one switch on, the font
// dialog answered OK (the files are then rewritten whenever the fonts switch is on); and those in which
// the pass only renames: the fonts switch with the dialog cancelled, with or without naming.
std::vector<std::vector<std::string>> SwitchCombinations() {
  const char* off[] = {"--no-bounding-box", "--no-ledger", "--no-naming", "--no-fonts"};
  std::vector<std::vector<std::string>> all;
  for (int on = 1; on < 16; ++on) {
    std::vector<std::string> options;
    for (int bit = 0; bit < 4; ++bit)
      if (!(on & (1 << bit))) options.push_back(off[bit]);
    all.push_back(options);
  }
  all.push_back({"--no-bounding-box", "--no-ledger", "--no-naming", "--no-substitution"});
  all.push_back({"--no-bounding-box", "--no-ledger", "--no-substitution"});
  return all;
}

bool Has(const std::vector<std::string>& args, const char* arg) {
  return std::find(args.begin(), args.end(), arg) != args.end();
}
// True for the switches that leave these files as they are: no naming, no box, no ledger line (the
// font dialog's OK has no substitute to put in).
bool ChangesNothing(const std::vector<std::string>& args) {
  return Has(args, "--no-naming") && Has(args, "--no-bounding-box") && Has(args, "--no-ledger");
}
// The same, and without the font dialog's OK, which has the files written anew (then found to be
// the same) rather than left unread.
bool WritesNothing(const std::vector<std::string>& args) {
  return ChangesNothing(args) && Has(args, "--no-substitution");
}

std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += x + " ";
  return s;
}

struct Outcome {
  int status = -1;
  std::string out, err;
};

Outcome RunCli(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  Streams streams{out, err, false};
  Outcome o;
  o.status = RunCommandLine(args, streams);
  o.out = out.str();
  o.err = err.str();
  return o;
}

class FullFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    small_ = std::make_unique<SmallTmpfs>(tmp_.root / "small");
    if (!small_->mounted()) GTEST_SKIP() << small_->reason();
  }
  void TearDown() override {
    std::error_code ec;
    fs::current_path(tmp_.root, ec);  // never inside the tmpfs when it is unmounted
    small_.reset();
  }

  // Runs `args` and checks the failed run: message, status, nothing reported, the folders as before.
  void ExpectFailedRunLeavesAllAsItWas(const std::vector<std::string>& args,
                                       const std::vector<fs::path>& folders) {
    SCOPED_TRACE(Joined(args));
    std::vector<std::map<std::string, std::string>> before;
    for (const auto& f : folders) before.push_back(FolderContents(f));
    const Outcome o = RunCli(args);
    EXPECT_EQ(o.status, kExitFailed);
    // The message of the window, with the folder and the system's reason after a colon.
    EXPECT_EQ(o.err, "tarmek32-cli: External error (13).: Cannot write into " + small_->dir().string() +
                         ": No space left on device\n");
    EXPECT_EQ(o.out, "");
    for (size_t i = 0; i < folders.size(); ++i) EXPECT_TRUE(FolderContents(folders[i]) == before[i]) << folders[i];
    const char* temp = std::getenv("TMPDIR");
    ASSERT_NE(temp, nullptr);
    EXPECT_TRUE(fs::is_empty(temp)) << "left in the temporary folder";
  }

  PrivateTemp tmp_;
  std::unique_ptr<SmallTmpfs> small_;
};

TEST_F(FullFolderTest, TemporaryFolderWithoutRoomForTheFilesDoesNotMatter) {
  // Into another folder and in place: nothing of the files goes into the temporary folder.
  for (bool in_place : {false, true}) {
    for (auto args : SwitchCombinations()) {
      SCOPED_TRACE(Joined(args) + (in_place ? "in place" : ""));
      fs::remove_all(tmp_.root / "job");
      fs::remove_all(tmp_.root / "out");
      const fs::path job = tmp_.MakeFolder("job"), out = tmp_.MakeFolder("out");
      for (int i = 1; i <= 3; ++i)
        WriteText(job / ("TEST000" + std::to_string(i) + ".EPS"), EpsFile("PIECE" + std::to_string(i) + ".PAG", 400'000));
      WriteText(out / "piece1.eps", "the user's earlier piece1");
      if (!in_place) args.insert(args.begin(), {"--out", out.string()});
      args.insert(args.begin(), "repair");
      args.push_back(job.string());
      const Outcome o = [&] {
        const testing::ScopedEnv small_temp("TMPDIR", small_->dir().c_str());
        return RunCli(args);
      }();
      EXPECT_EQ(o.status, kExitOk) << o.err;
      EXPECT_EQ(o.err, "");
      EXPECT_EQ(o.out, "3 files processed in the folder " + job.string() +
                           (in_place && ChangesNothing(args) ? ", 3 already up to date" : "") + "\n" +
                           (in_place ? "" : "Delivered into the folder " + out.string() + "\n"));
      EXPECT_TRUE(fs::is_empty(small_->dir())) << "left in the temporary folder";
      // The user's earlier piece1 was replaced by the repaired one, or (in place) the originals.
      if (!in_place && args[2] != "--no-naming" && std::find(args.begin(), args.end(), "--no-naming") == args.end())
        EXPECT_NE(ReadText(out / "piece1.eps"), "the user's earlier piece1");
    }
  }
}

// A SCORE file that does not fit into the work folder is named with the system's reason, and the run
// ends with nothing left in the temporary folder.
TEST_F(FullFolderTest, ScoreFileThatCannotBeStagedIsNamed) {
  if (!fs::exists(TARMEK_SCORLAS_SIM)) GTEST_SKIP() << "SCORLAS stand-in not built";
  const testing::StandInJob j = testing::MakeStandInJob(tmp_);
  WriteText(j.job / "HUGE.MUS", std::string(2 << 20, 's'));  // real data, twice the room there is
  const Outcome o = [&] {
    const testing::ScopedEnv small_temp("TMPDIR", small_->dir().c_str());
    return RunCli({"convert", "--scorlas", j.Scorlas().string(), j.job.string(), "A.MUS", "HUGE.MUS"});
  }();
  EXPECT_EQ(o.status, kExitFailed);
  EXPECT_EQ(o.err, "tarmek32-cli: Cannot perform file operation: Cannot copy HUGE.MUS into ~L1: No space left on "
                   "device\n");
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(fs::is_empty(small_->dir())) << "left in the temporary folder";
}

TEST_F(FullFolderTest, OutputFolderFillsUpWhileTheFilesAreDelivered) {
  const fs::path job = tmp_.MakeFolder("job");
  for (int i = 1; i <= 3; ++i)
    WriteText(job / ("TEST000" + std::to_string(i) + ".EPS"), EpsFile("PIECE" + std::to_string(i) + ".PAG", 200'000));
  const fs::path out = small_->dir();
  WriteText(out / "piece1.eps", "the user's earlier piece1");
  WriteText(out / "TEST0002.EPS", "the user's earlier TEST0002");
  small_->FillLeaving(300'000);  // room for one file, not for three
  for (auto args : SwitchCombinations()) {
    args.insert(args.begin(), {"repair", "--out", out.string()});
    args.push_back(job.string());
    ExpectFailedRunLeavesAllAsItWas(args, {job, out});
  }
}

TEST_F(FullFolderTest, JobFolderRepairedInPlaceFillsUp) {
  // The originals are replaced only by whole repaired files, and here by none.
  const fs::path job = small_->dir();
  for (int i = 1; i <= 3; ++i)
    WriteText(job / ("TEST000" + std::to_string(i) + ".EPS"), EpsFile("PIECE" + std::to_string(i) + ".PAG", 200'000));
  for (auto args : SwitchCombinations()) {
    args.insert(args.begin(), "repair");
    args.push_back(job.string());
    if (!ChangesNothing(args)) {
      ExpectFailedRunLeavesAllAsItWas(args, {job});
      continue;
    }
    // Written anew and found the same: whether the folder has room for the files being compared at
    // the moment depends on the workers' pace, so only the run that writes nothing is certain.
    if (!WritesNothing(args)) continue;
    // Nothing to write: the files are left as they are, however full the folder.
    const auto before = FolderContents(job);
    const Outcome o = RunCli(args);
    EXPECT_EQ(o.status, kExitOk) << o.err;
    EXPECT_EQ(o.out, "3 files processed in the folder " + job.string() + ", 3 already up to date\n");
    EXPECT_TRUE(FolderContents(job) == before);
  }
}

TEST_F(FullFolderTest, OutputFolderFillsUpAfterAConversion) {
  if (!fs::exists(TARMEK_SCORLAS_SIM)) GTEST_SKIP() << "SCORLAS stand-in not built";
  const fs::path scorlas = tmp_.MakeFolder("scorlas") / "SCORLAS.EXE";
  fs::copy_file(TARMEK_SCORLAS_SIM, scorlas);
  WriteText(scorlas.parent_path() / "pref.scr", "prefs");
  const fs::path job = tmp_.MakeFolder("job");
  for (const char* name : {"A.MUS", "B.PAG"}) testing::WriteScoreFile(job / name);
  const fs::path out = small_->dir();
  WriteText(out / "a.eps", "the user's earlier a");
  WriteText(out / "TEST0002.EPS", "the user's earlier TEST0002");
  small_->FillLeaving(4096);  // room for one small file
  const testing::ScopedEnv scenario("SCORLAS_SIM_SCENARIO", "normal");
  const testing::ScopedEnv key_log("SCORLAS_SIM_LOG", (tmp_.root / "keys.log").c_str());
  // Renamed in the work folder (naming only), rewritten (all switches), delivered without repair.
  for (std::vector<std::string> args : {std::vector<std::string>{"--no-bounding-box", "--no-ledger", "--no-fonts"},
                                        std::vector<std::string>{},
                                        std::vector<std::string>{"--no-bounding-box", "--no-ledger", "--no-naming", "--no-fonts"}}) {
    args.insert(args.begin(), {"convert", "--scorlas", scorlas.string(), "--out", out.string()});
    args.push_back(job.string());
    ExpectFailedRunLeavesAllAsItWas(args, {job, out});
  }
}

TEST_F(FullFolderTest, PdfIntoAFullFolderLeavesNoPartialPdf) {
  // A PDF of some 150 KB (a long drawing of scattered points) into 16 KB of room.
  const fs::path eps = tmp_.MakeFolder("eps");
  std::string drawing;
  unsigned seed = 1;
  auto next = [&seed](unsigned range) { return (seed = seed * 1103515245u + 12345u) / 65536u % range; };
  while (drawing.size() < 300000) drawing += std::to_string(next(29000)) + " " + std::to_string(next(40000)) + " l\r\n";
  std::string big = EpsFile("BIG.PAG", 0);
  big.insert(big.find("stroke\r\n"), drawing);
  WriteText(eps / "BIG.EPS", big);
  fs::copy_file(fs::path(TARMEK_TESTDATA_DIR) / "page" / "INSIDE.EPS", eps / "INSIDE.EPS");
  const fs::path out = small_->dir();
  WriteText(out / "INSIDE.pdf", "the user's earlier INSIDE.pdf");
  small_->FillLeaving(16384);
  const auto before = FolderContents(out);
  const Outcome o = RunCli({"pdf", "--allow-substitutes", "--out", out.string(), (eps / "BIG.EPS").string()});
  EXPECT_EQ(o.status, kExitFailed);
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find("tarmek32-cli: " + (eps / "BIG.EPS").string() + ": no PDF made: "), std::string::npos) << o.err;
  EXPECT_TRUE(FolderContents(out) == before) << "a partial PDF or a temporary left";
}

}  // namespace
}  // namespace tarmek::cli
