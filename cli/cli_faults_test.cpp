// tarmek32-cli under faults, as a shell starts it: interrupted (SIGINT, SIGTERM) and killed (SIGKILL) at
// each phase of a 2,000-file repair in place, then a later run that clears what the killed one left; a
// SCORLAS that ignores SIGTERM; a relative TMPDIR; settings paths that are no settings file. The user's
// files are compared byte for byte: each is always either the original or the complete repaired file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_args.h"
#include "cli/cli_test_support.h"
#include "testing/test_kit.h"
#include "platform/files.h"

namespace tarmek::cli {
namespace {

namespace fs = std::filesystem;
using testing::CliLaunch;
using testing::ExitCode;
using testing::PrivateTemp;
using testing::StartCli;
using testing::WaitForCli;
using testing::FolderContents;
using testing::ProcessesMentioning;
using testing::Present;
using testing::ReadText;
using testing::WriteText;

constexpr int kFiles = 2000;

std::string Numbered(const char* prefix, int i) {
  char name[16];
  std::snprintf(name, sizeof name, "%s%04d", prefix, i);
  return name;
}

// One of the user's SCORE EPS files: SCORLAS's output as the fixture has it, titled after its own number
// and a few kilobytes long, so that each phase of the run lasts long enough to be met.
std::string EpsFile(const std::string& stem) {
  static const std::string fixture = ReadText(fs::path(TARMEK_TESTDATA_DIR) / "cli" / "eps" / "TEST0002.EPS");
  std::string text = fixture;
  text.replace(text.find("Trio.mus"), 8, stem + ".MUS");
  std::string padding;
  for (int i = 0; i < 80; ++i) padding += "% engraved with SCORE, converted by SCORLAS, line " + std::to_string(i) + "\r\n";
  const std::string end_comments = "%%EndComments\r\n";
  text.insert(text.find(end_comments) + end_comments.size(), padding);
  return text;
}

class CliFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    extra_ = tmp_.MakeFolder("extra");
    WriteText(extra_ / "X0001.EPS", EpsFile("X0001"));
  }

  // The user's files, and their complete repair: what each of them may become.
  void MakeReference() {
    originals_ = MakeJob(tmp_.root / "reference");
    const int status = WaitForCli(StartCli({"repair", "--no-substitution", (tmp_.root / "reference").string()}, tmp_.root));
    ASSERT_EQ(ExitCode(status), kExitOk) << ReadText(tmp_.root / "stderr.txt");
    repaired_ = FolderContents(tmp_.root / "reference");
    ASSERT_EQ(repaired_.size(), originals_.size());
    ASSERT_NE(repaired_.begin()->second, originals_.begin()->second);
    fs::remove_all(tmp_.root / "reference");
  }

  std::map<std::string, std::string> MakeJob(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::map<std::string, std::string> files;
    for (int i = 1; i <= kFiles; ++i) {
      const std::string stem = Numbered("P", i);
      files[stem + ".EPS"] = EpsFile(stem);
      WriteText(folder / (stem + ".EPS"), files[stem + ".EPS"]);
    }
    return files;
  }

  // Every one of the user's files is there, whole: the original or the complete repaired file. Gives how
  // many are repaired. `also` are other names the folder may hold.
  int ExpectEveryFileWhole(const fs::path& job, const std::vector<std::string>& also = {}) {
    int now_repaired = 0;
    size_t found = 0;
    for (const auto& [name, bytes] : FolderContents(job)) {
      if (std::find(also.begin(), also.end(), name) != also.end()) continue;
      auto original = originals_.find(name);
      if (original == originals_.end()) {
        ADD_FAILURE() << "unexpected " << name;
        continue;
      }
      ++found;
      const bool whole_repair = bytes == repaired_.at(name);
      EXPECT_TRUE(bytes == original->second || whole_repair) << name << " is neither the original nor repaired";
      now_repaired += whole_repair;
    }
    EXPECT_EQ(found, originals_.size());
    return now_repaired;
  }

  PrivateTemp tmp_;
  std::map<std::string, std::string> originals_, repaired_;
  fs::path extra_;
};

// A phase of the repair, told by what the run has made so far: `reached` holds from the phase's start,
// `not_over` until its end.
struct Phase {
  const char* name;
  std::function<bool()> reached;
  std::function<bool()> not_over;
};

// Waits (looking without pause) until the running program reaches `phase`, stops it there (SIGSTOP) and
// checks that it is still in that phase. False when the phase was passed before the stop took hold, or
// the program ended first.
bool StopInPhase(pid_t pid, const Phase& phase) {
  for (;;) {
    if (phase.reached()) break;
    int status;
    if (::waitpid(pid, &status, WNOHANG) == pid) return false;
  }
  ::kill(pid, SIGSTOP);
  int status = 0;
  ::waitpid(pid, &status, WUNTRACED);
  return WIFSTOPPED(status) && phase.not_over();
}

// True when process `pid` has a file of `folder` open.
bool HasFileOpenIn(pid_t pid, const fs::path& folder) {
  std::error_code ec;
  const std::string prefix = folder.string() + "/";
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path target = fs::read_symlink(it->path(), ec);
    if (!ec && target.string().rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// The delivery temporaries in `folder`: the files in the subfolders of a run's folder of temporaries
// (and a plain temporary of that name lying in the folder itself).
size_t Temporaries(const fs::path& folder) {
  size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (!IsProgramTemporaryName(e.path().filename().string())) continue;
    if (!e.is_directory(ec)) {
      ++n;
      continue;
    }
    for (const auto& sub : fs::directory_iterator(e.path(), ec))
      if (sub.is_directory(ec))
        n += static_cast<size_t>(std::distance(fs::directory_iterator(sub.path(), ec), fs::directory_iterator()));
  }
  return n;
}

TEST_F(CliFaultsTest, InterruptedOrKilledAtEachPhaseOfALargeRepair) {
  MakeReference();
  const fs::path job = tmp_.root / "job";
  const fs::path work = tmp_.temp / "~L1";
  const std::string first = Numbered("P", 1) + ".EPS", last = Numbered("P", kFiles) + ".EPS";
  pid_t pid = -1;
  auto replaced = [&](const std::string& name) { return ReadText(job / name) != originals_.at(name); };
  // The files are read where they are (recognised, then scanned for fonts), the repaired ones written
  // into temporaries of the job folder, which are then renamed over the originals.
  const std::vector<Phase> phases = {
      {"reading the files", [&] { return HasFileOpenIn(pid, job); }, [&] { return Temporaries(job) == 0; }},
      {"repairing", [&] { return Temporaries(job) >= 5; }, [&] { return !replaced(first); }},
      {"delivering", [&] { return replaced(first); }, [&] { return !replaced(last); }},
  };

  for (const Phase& phase : phases) {
    for (int sig : {SIGINT, SIGKILL, SIGTERM}) {
      if (sig == SIGTERM && std::string(phase.name) != "repairing") continue;
      // Once the renames have begun, an interruption lets them finish: only a kill stops them.
      if (sig != SIGKILL && std::string(phase.name) == "delivering") continue;
      SCOPED_TRACE(std::string(phase.name) + ", signal " + std::to_string(sig));
      bool caught = false;
      for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
        fs::remove_all(tmp_.temp);
        fs::create_directories(tmp_.temp);
        MakeJob(job);
        pid = StartCli({"repair", "--no-substitution", job.string()}, tmp_.root);
        caught = StopInPhase(pid, phase);
        if (!caught) {
          ::kill(pid, SIGKILL);
          WaitForCli(pid);
        }
      }
      ASSERT_TRUE(caught) << "the run never stopped in this phase";

      ::kill(pid, sig);
      ::kill(pid, SIGCONT);
      const int status = WaitForCli(pid);
      ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << ExitCode(status);
      EXPECT_EQ(WTERMSIG(status), sig);  // a shell reports 128 + the signal: 130, 137, 143
      EXPECT_EQ(ReadText(tmp_.root / "stdout.txt"), "");

      if (sig != SIGKILL) {
        // The run stopped before its next file and cleaned up after itself.
        EXPECT_EQ(tmp_.TempEntries(), std::vector<std::string>{});
        EXPECT_EQ(ExpectEveryFileWhole(job), 0);
        continue;
      }

      // Killed: its work folder stays, and possibly its folder of delivery temporaries; the files are whole.
      EXPECT_TRUE(fs::is_directory(work));
      std::vector<std::string> temporaries;
      for (const auto& e : fs::directory_iterator(job))
        if (IsProgramTemporaryName(e.path().filename().string())) temporaries.push_back(e.path().filename().string());
      const int now_repaired = ExpectEveryFileWhole(job, temporaries);
      // One such temporary as a killed delivery leaves it, whether or not this one left its own.
      WriteText(job / ".tarmek32-Killed", "half a file");
      ::chmod((job / ".tarmek32-Killed").c_str(), 0600);  // as mkstemp makes it
      const timespec earlier[2] = {{::time(nullptr) - 10, 0}, {::time(nullptr) - 10, 0}};
      ::utimensat(AT_FDCWD, (job / ".tarmek32-Killed").c_str(), earlier, 0);

      // The next run, which delivers into the same folder, clears both.
      const int next = WaitForCli(StartCli({"repair", "--no-substitution", "--out", job.string(), extra_.string()},
                                     tmp_.root));
      EXPECT_EQ(ExitCode(next), kExitOk) << ReadText(tmp_.root / "stderr.txt");
      EXPECT_EQ(tmp_.TempEntries(), std::vector<std::string>{});
      EXPECT_EQ(ExpectEveryFileWhole(job, {"x0001.eps"}), now_repaired);
      EXPECT_TRUE(Present(job / "x0001.eps"));
    }
  }
}

// Two runs into one folder: the first stopped once it has written all its temporaries and before its
// first rename, the second run from start to end meanwhile. The second leaves the first's temporaries
// alone (its run still holds them, however old they are), and each delivers all of its own files.
TEST_F(CliFaultsTest, TwoRunsIntoOneFolderEachDeliverAllTheirFiles) {
  const fs::path out = tmp_.MakeFolder("out");
  const fs::path first_job = tmp_.root / "first", second_job = tmp_.MakeFolder("second");
  MakeJob(first_job);
  constexpr int kSecond = 50;
  for (int i = 1; i <= kSecond; ++i) WriteText(second_job / (Numbered("Q", i) + ".EPS"), EpsFile(Numbered("Q", i)));
  const fs::path first_root = tmp_.MakeFolder("first-run"), second_root = tmp_.MakeFolder("second-run");
  const Phase staged = {"staged", [&] { return Temporaries(out) >= static_cast<size_t>(kFiles); },
                        [&] { return !Present(out / "p0001.eps"); }};
  pid_t first = -1;
  bool caught = false;
  for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
    fs::remove_all(out);
    fs::create_directories(out);
    first = StartCli({"repair", "--no-substitution", "--out", out.string(), first_job.string()}, first_root);
    caught = StopInPhase(first, staged);
    if (!caught) {
      ::kill(first, SIGKILL);
      WaitForCli(first);
    }
  }
  ASSERT_TRUE(caught) << "the first run never stopped between its staging and its renames";

  const int second = WaitForCli(StartCli({"repair", "--no-substitution", "--out", out.string(), second_job.string()},
                                         second_root));
  EXPECT_EQ(ExitCode(second), kExitOk) << ReadText(second_root / "stderr.txt");
  EXPECT_EQ(Temporaries(out), static_cast<size_t>(kFiles)) << "the second run took the first's temporaries";
  ::kill(first, SIGCONT);
  EXPECT_EQ(ExitCode(WaitForCli(first)), kExitOk) << ReadText(first_root / "stderr.txt");

  EXPECT_EQ(ReadText(first_root / "stdout.txt"), std::to_string(kFiles) + " files processed in the folder " +
                                                     first_job.string() + "\nDelivered into the folder " +
                                                     out.string() + "\n");
  size_t first_files = 0, second_files = 0, other = 0;
  for (const auto& e : fs::directory_iterator(out)) {
    const std::string name = e.path().filename().string();
    if (name[0] == 'p') ++first_files;
    else if (name[0] == 'q') ++second_files;
    else ++other;
  }
  EXPECT_EQ(first_files, static_cast<size_t>(kFiles));
  EXPECT_EQ(second_files, static_cast<size_t>(kSecond));
  EXPECT_EQ(other, 0u) << "temporaries left";
}

// A conversion interrupted while it waits for SCORLAS, with a SCORLAS that ignores SIGTERM: it is ended
// with SIGKILL after its grace, as the console session's stop ends it. Killed instead, the program leaves
// its work folder, which the next run clears.
TEST_F(CliFaultsTest, ConversionInterruptedOrKilledWhileScorlasWorks) {
  if (!fs::exists(TARMEK_SCORLAS_SIM)) GTEST_SKIP() << "SCORLAS stand-in not built";
  const fs::path scorlas_dir = tmp_.MakeFolder("scorlas");
  fs::copy_file(TARMEK_SCORLAS_SIM, scorlas_dir / "SCORLAS.EXE");
  WriteText(scorlas_dir / "pref.scr", "prefs");
  const fs::path score = tmp_.root / "score";
  fs::copy(fs::path(TARMEK_TESTDATA_DIR) / "cli" / "score", score);
  const auto score_before = FolderContents(score);
  const fs::path keys = tmp_.root / "keys.log";

  for (int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig);
    fs::remove(keys);
    CliLaunch launch{{},
                  {{"SCORLAS_SIM_SCENARIO", "stall"},
                   {"SCORLAS_SIM_IGNORE_TERM", sig == SIGTERM ? "1" : "0"},
                   {"SCORLAS_SIM_LOG", keys.string()}}};
    const pid_t pid =
        StartCli({"convert", "--scorlas", (scorlas_dir / "SCORLAS.EXE").string(), score.string()}, tmp_.root, launch);
    // The phase marker: the dialogue has typed "g", SCORLAS stands still and the watch polls.
    for (int i = 0; i < 400 && ReadText(keys).find("g\r") == std::string::npos; ++i) ::usleep(25 * 1000);
    ASSERT_NE(ReadText(keys).find("g\r"), std::string::npos);
    ::kill(pid, sig);
    const int status = WaitForCli(pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), sig);
    if (sig == SIGTERM) {
      EXPECT_EQ(ProcessesMentioning(tmp_.temp.string()), 0);
      EXPECT_EQ(tmp_.TempEntries(), std::vector<std::string>{});
    } else {
      // SCORLAS loses its terminal and ends; the work folder stays until the next run.
      for (int i = 0; i < 400 && ProcessesMentioning(tmp_.temp.string()) > 0; ++i) ::usleep(25 * 1000);
      EXPECT_EQ(ProcessesMentioning(tmp_.temp.string()), 0);
      EXPECT_EQ(tmp_.TempEntries(), std::vector<std::string>{"~L1"});
      const fs::path out = tmp_.MakeFolder("out");
      const int next = WaitForCli(StartCli({"repair", "--no-substitution", "--out", out.string(), extra_.string()}, tmp_.root));
      EXPECT_EQ(ExitCode(next), kExitOk) << ReadText(tmp_.root / "stderr.txt");
      EXPECT_EQ(tmp_.TempEntries(), std::vector<std::string>{});
    }
    EXPECT_EQ(FolderContents(score), score_before);
  }
}

// A run in groups with few descriptors to spare (`ulimit -n`) or little memory (`ulimit -v`): groups
// fail to stage, to open their terminal, to make their screen, to start SCORLAS or to get a thread at
// different points, and every end, failed or not, is an exit with a message (never an abort or a
// crash), removes every work folder and leaves no SCORLAS running.
TEST_F(CliFaultsTest, RunInGroupsWithFewDescriptorsOrLittleMemoryLeavesNoWorkFolder) {
  if (!fs::exists(TARMEK_SCORLAS_SIM)) GTEST_SKIP() << "SCORLAS stand-in not built";
  const fs::path scorlas_dir = tmp_.MakeFolder("scorlas");
  fs::copy_file(TARMEK_SCORLAS_SIM, scorlas_dir / "SCORLAS.EXE");
  WriteText(scorlas_dir / "pref.scr", "prefs");
  const fs::path score = tmp_.MakeFolder("score");
  for (int i = 1; i <= 10; ++i)
    fs::copy_file(fs::path(TARMEK_TESTDATA_DIR) / "cli" / "score" / "SONATA.MUS", score / Numbered("P", i).append(".MUS"));
  const fs::path out = tmp_.MakeFolder("out");
  std::vector<std::pair<int, rlim_t>> limits;
  for (rlim_t files : {12, 14, 16, 20, 24, 32, 40}) limits.push_back({RLIMIT_NOFILE, files});
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)  // a sanitizer needs far more address space
  for (rlim_t kib : {80000, 90000, 100000, 110000, 130000}) limits.push_back({RLIMIT_AS, kib << 10});
#endif
  for (const auto& [resource, limit] : limits) {
    SCOPED_TRACE((resource == RLIMIT_NOFILE ? "descriptors " : "bytes ") + std::to_string(limit));
    CliLaunch launch{{}, {}, {{resource, limit}}};
    const int status = ExitCode(WaitForCli(StartCli(
        {"convert", "--jobs", "8", "--scorlas", (scorlas_dir / "SCORLAS.EXE").string(), "--out", out.string(), score.string()},
        tmp_.root, launch)));
    EXPECT_TRUE(status == kExitOk || status == kExitFailed) << status << " " << ReadText(tmp_.root / "stderr.txt");
    if (status == kExitFailed) EXPECT_TRUE(fs::is_empty(out)) << ReadText(tmp_.root / "stderr.txt");
    EXPECT_EQ(tmp_.TempEntries(), std::vector<std::string>{}) << ReadText(tmp_.root / "stderr.txt");
    EXPECT_EQ(ProcessesMentioning(tmp_.temp.string()), 0);
    fs::remove_all(out);
    fs::create_directories(out);
  }
}

// A repair under a memory limit (`ulimit -v`) or a file size limit (`ulimit -f`) that a large EPS file
// does not fit into, into another folder and in place: the run ends with exit status 1 and a message
// that names the file or the folder and the reason, not with an abort or SIGXFSZ, and leaves nothing:
// the user's files as they were, no temporaries, no work folder.
TEST_F(CliFaultsTest, RepairBeyondMemoryOrFileSizeLimitsEndsWithAMessage) {
  const fs::path job = tmp_.MakeFolder("large");
  {
    std::string text = EpsFile("LARGE");
    const std::string end_comments = "%%EndComments\r\n";
    std::string padding;
    while (padding.size() < (size_t{96} << 20)) padding += "% a very long engraving, line after line after line\r\n";
    text.insert(text.find(end_comments) + end_comments.size(), padding);
    WriteText(job / "LARGE.EPS", text);
  }
  WriteText(job / "SMALL.EPS", EpsFile("SMALL"));
  const auto before = FolderContents(job);
  const fs::path out = tmp_.MakeFolder("out");
  struct Case {
    const char* name;
    int resource;
    rlim_t limit;
    std::string message;  // what the line says after the program's name
  };
  const Case cases[] = {
      {"memory", RLIMIT_AS, rlim_t{80000} << 10, "Not enough memory to repair " + (job / "LARGE.EPS").string()},
      {"file size", RLIMIT_FSIZE, rlim_t{16} << 20, "File too large"},
  };
  for (const Case& c : cases) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    if (c.resource == RLIMIT_AS) continue;  // a sanitizer reserves far more address space than the limit
#endif
    for (bool in_place : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (in_place ? " in place" : " into another folder"));
      std::vector<std::string> args = {"repair", "--no-substitution"};
      if (!in_place) args.insert(args.end(), {"--out", out.string()});
      args.push_back(job.string());
      CliLaunch launch{{}, {}, {{c.resource, c.limit}}};
      const int status = WaitForCli(StartCli(args, tmp_.root, launch));
      const std::string err = ReadText(tmp_.root / "stderr.txt");
      EXPECT_EQ(ExitCode(status), kExitFailed) << err;
      EXPECT_EQ(err.rfind("tarmek32-cli: ", 0), 0u) << err;
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
      EXPECT_TRUE(FolderContents(job) == before);
      EXPECT_TRUE(fs::is_empty(out));
      EXPECT_EQ(tmp_.TempEntries(), std::vector<std::string>{});
    }
  }
}

// A FIFO and a link to a device under EPS names are no files to repair: they are passed over without
// being opened (a FIFO opened for reading would wait for a writer for ever) and stay as they are.
TEST_F(CliFaultsTest, RepairPassesOverFifosAndDevices) {
  const fs::path job = tmp_.MakeFolder("odd");
  WriteText(job / "SMALL.EPS", EpsFile("SMALL"));
  ASSERT_EQ(::mkfifo((job / "FIFO.EPS").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", job / "ZERO.EPS");
  const fs::path out = tmp_.MakeFolder("out");
  const pid_t pid = StartCli({"repair", "--no-substitution", "--out", out.string(), job.string()}, tmp_.root);
  int status = 0;
  for (int i = 0; i < 600 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) ::usleep(50 * 1000);
  if (::kill(pid, 0) == 0) {
    ::kill(pid, SIGKILL);
    WaitForCli(pid);
    FAIL() << "the repair waits on the FIFO";
  }
  EXPECT_EQ(ExitCode(status), kExitOk) << ReadText(tmp_.root / "stderr.txt");
  EXPECT_EQ(ReadText(tmp_.root / "stdout.txt").rfind("1 file processed", 0), 0u);
  EXPECT_EQ(fs::symlink_status(job / "FIFO.EPS").type(), fs::file_type::fifo);
  EXPECT_EQ(fs::read_symlink(job / "ZERO.EPS"), "/dev/zero");
  EXPECT_EQ(FolderContents(out).size(), 1u);
  EXPECT_EQ(tmp_.TempEntries(), std::vector<std::string>{});
}

// A relative TMPDIR is taken from the folder the program starts in, though the run works elsewhere.
TEST_F(CliFaultsTest, RelativeTemporaryFolderIsTheStartFoldersOne) {
  const fs::path out = tmp_.MakeFolder("out");
  const fs::path start = tmp_.MakeFolder("start");
  fs::create_directory(start / "relative-tmp");
  CliLaunch launch{start, {{"TMPDIR", "relative-tmp"}}};
  const int status =
      WaitForCli(StartCli({"repair", "--no-substitution", "--out", out.string(), extra_.string()}, tmp_.root, launch));
  EXPECT_EQ(ExitCode(status), kExitOk) << ReadText(tmp_.root / "stderr.txt");
  EXPECT_EQ(ReadText(tmp_.root / "stdout.txt"), "1 file processed in the folder " + extra_.string() +
                                                  "\nDelivered into the folder " + out.string() + "\n");
  EXPECT_TRUE(Present(out / "x0001.eps"));
  EXPECT_TRUE(fs::is_empty(start / "relative-tmp"));
  EXPECT_FALSE(Present(extra_ / "relative-tmp"));
  EXPECT_EQ(FolderContents(extra_).size(), 1u);
}

// --settings with a path that is no settings file: one line, exit 1, no usage text, never a hang.
TEST_F(CliFaultsTest, SettingsPathsThatAreNoSettingsFileGiveOneLine) {
  const fs::path fifo = tmp_.root / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", tmp_.root / "zero");
  fs::create_symlink(tmp_.root / "nowhere", tmp_.root / "dangling");
  for (const fs::path& path : {fifo, tmp_.root / "zero", tmp_.root / "dangling", tmp_.root / "missing"}) {
    const int status = WaitForCli(StartCli({"repair", "--settings", path.string(), extra_.string()}, tmp_.root));
    EXPECT_EQ(ExitCode(status), kExitFailed) << path;
    const std::string err = ReadText(tmp_.root / "stderr.txt");
    EXPECT_EQ(err.rfind("tarmek32-cli: cannot read the settings file " + path.string() + ": ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(ReadText(tmp_.root / "stdout.txt"), "");
  }
  // An empty one is no settings: the same run as without --settings, every repair switch on.
  WriteText(tmp_.root / "empty.dat", "");
  const fs::path with = tmp_.MakeFolder("with-empty-settings");
  const fs::path without = tmp_.MakeFolder("without-settings");
  for (const auto& [out, settings] : {std::pair{with, std::string("--settings=") + (tmp_.root / "empty.dat").string()},
                                      std::pair{without, std::string("--no-substitution")}}) {
    const int status =
        WaitForCli(StartCli({"repair", settings, "--no-substitution", "--out", out.string(), extra_.string()}, tmp_.root));
    EXPECT_EQ(ExitCode(status), kExitOk) << ReadText(tmp_.root / "stderr.txt");
  }
  EXPECT_EQ(FolderContents(with), FolderContents(without));
  EXPECT_EQ(FolderContents(with).size(), 1u);
}

}  // namespace
}  // namespace tarmek::cli

namespace tarmek::cli {
namespace {

// Writes a sparse file of `length` bytes that begins with `head`: large on paper, no room on disk.
void WriteSparse(const fs::path& file, const std::string& head, off_t length) {
  WriteText(file, head);
  ASSERT_EQ(::truncate(file.c_str(), length), 0);
}

// Inputs far larger than they can be for their kind end the command with a message that names them and
// exit status 1, never with an abort: a PFB font over 64 MB and a PRINT.SCR over 1 MB are refused before
// they are read; an EPS file larger than the memory the program may take (here 1 GiB of address space)
// is "Not enough memory to read FILE".
TEST(LargeInputs, RefusedByNameOrNotEnoughMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit in a limited address space";
#endif
  PrivateTemp tmp;
  const fs::path eps = tmp.root / "BIG.EPS", pfb = tmp.root / "BIG.PFB", scr = tmp.root / "BIG.SCR";
  WriteSparse(eps, "%!PS-Adobe-2.0 EPSF-2.0\n%%Creator: SCORE\n%%BoundingBox: 0 0 100 100\n", off_t{10} << 30);
  WriteSparse(pfb, std::string("\x80\x01", 2), off_t{100} << 20);
  WriteSparse(scr, "size 2\n", off_t{3} << 30);
  const testing::StandInJob j = testing::MakeStandInJob(tmp);
  struct Case {
    std::vector<std::string> args;
    std::string message;  // a line of its report or of standard error holds it
  };
  const std::vector<Case> cases = {
      {{"check", eps.string()}, "Not enough memory to read " + eps.string()},
      {{"pdf", "--out", tmp.root.string(), eps.string()}, "Not enough memory to read " + eps.string()},
      {{"pfa", pfb.string()}, "Cannot read " + pfb.string() + ": larger than 64 MB, too large for a PFB font"},
      {{"convert", "--scorlas", j.Scorlas().string(), "--print-scr", scr.string(), j.job.string()},
       "Cannot read " + scr.string() + ": larger than 1 MB, too large for a PRINT.SCR file"},
  };
  CliLaunch launch;
  launch.limits = {{RLIMIT_AS, rlim_t{1} << 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const testing::CliOutcome o = testing::RunCli(c.args, tmp.root, launch);
    EXPECT_EQ(o.status, kExitFailed) << o.err;
    EXPECT_NE((o.out + o.err).find(c.message), std::string::npos) << o.out << o.err;
  }
  EXPECT_FALSE(Present(tmp.root / "BIG.pdf"));
}


// check and pdf over a folder, interrupted while Ghostscript works on its first files: no further file is
// begun, the PDFs under way are placed whole, no stage of theirs stays in the user's folder, and the
// program ends by the signal (with no closing summary for check).
TEST_F(CliFaultsTest, CheckOrPdfInterruptedLeavesNoStageAndEndsByTheSignal) {
  struct Case {
    const char* command;
    int sig;
  };
  for (const Case c : {Case{"pdf", SIGTERM}, Case{"pdf", SIGINT}, Case{"check", SIGHUP}}) {
    SCOPED_TRACE(std::string(c.command) + " " + strsignal(c.sig));
    const fs::path job = tmp_.root / "pages";
    fs::remove_all(job);
    fs::create_directories(job);
    constexpr int kPages = 300;
    for (int i = 1; i <= kPages; ++i) WriteText(job / (Numbered("P", i) + ".EPS"), EpsFile(Numbered("P", i)));
    // The fixture's fonts are not installed here: pdf makes its PDFs with substitutes, check tells each file.
    const bool pdf = std::string(c.command) == "pdf";
    std::vector<std::string> args{c.command, "--jobs", "2", job.string()};
    if (pdf) args.insert(args.begin() + 1, "--allow-substitutes");
    const pid_t pid = StartCli(args, tmp_.root);
    // Under way once its first result is out: a PDF placed, or check's line of a file.
    auto begun = [&] {
      if (!pdf) return !ReadText(tmp_.root / "stdout.txt").empty();
      for (const auto& e : fs::directory_iterator(job))
        if (e.path().extension() == ".pdf") return true;
      return false;
    };
    for (int i = 0; i < 3000 && !begun(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(pid, c.sig);
    const int status = WaitForCli(pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status << ReadText(tmp_.root / "stderr.txt");
    int pdfs = 0;
    for (const auto& [name, bytes] : FolderContents(job)) {
      EXPECT_NE(name.rfind(".tarmek32-", 0), 0u) << name << " stayed in the folder";
      if (!name.ends_with(".pdf")) continue;
      ++pdfs;
      EXPECT_EQ(bytes.rfind("%PDF-", 0), 0u) << name;
      EXPECT_NE(bytes.find("%%EOF", bytes.size() - std::min<size_t>(bytes.size(), 32)), std::string::npos) << name;
    }
    EXPECT_LT(pdfs, kPages);
    EXPECT_EQ(ReadText(tmp_.root / "stdout.txt").find("checked"), std::string::npos);
  }
}


// Started with SIGHUP ignored (nohup) or SIGINT ignored (a shell's background job): that signal during the
// run changes nothing, every PDF is made.
TEST_F(CliFaultsTest, ASignalTheProgramWasStartedWithIgnoredStaysIgnored) {
  for (const int sig : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    const fs::path job = tmp_.root / "pages";
    fs::remove_all(job);
    fs::create_directories(job);
    constexpr int kPages = 40;
    for (int i = 1; i <= kPages; ++i) WriteText(job / (Numbered("P", i) + ".EPS"), EpsFile(Numbered("P", i)));
    CliLaunch launch{.ignored_signals = {sig}};
    const pid_t pid = StartCli({"pdf", "--allow-substitutes", "--jobs", "2", job.string()}, tmp_.root, launch);
    auto begun = [&] {
      for (const auto& e : fs::directory_iterator(job))
        if (e.path().extension() == ".pdf") return true;
      return false;
    };
    for (int i = 0; i < 3000 && !begun(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(pid, sig);
    const int status = WaitForCli(pid);
    EXPECT_EQ(ExitCode(status), kExitOk) << status << ReadText(tmp_.root / "stderr.txt");
    int pdfs = 0;
    for (const auto& e : fs::directory_iterator(job)) pdfs += e.path().extension() == ".pdf";
    EXPECT_EQ(pdfs, kPages);
  }
}

}  // namespace
}  // namespace tarmek::cli
