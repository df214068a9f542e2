// What killed runs leave behind, cleared by later runs without touching a live run's files: work folders
// in the temporary folder (a lock file inside, flocked by the live run) and delivery temporaries in an
// EPS folder.

#include "conversion/stale_files.h"

#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "conversion/job_preparation.h"
#include "testing/test_kit.h"
#include "platform/files.h"
#include "repair/delivery.h"

namespace tarmek {
namespace {

namespace fs = std::filesystem;
using testing::Present;
using testing::PrivateTemp;
using testing::ReadText;
using testing::WriteText;

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// A user id other than ours, for files that belong to someone else (only root can make them).
constexpr uid_t kOtherUser = 65534;

TEST(StaleWorkFolders, OnlyUnheldFoldersOfThisUserGoAndLinksAreNeverFollowed) {
  PrivateTemp tmp;
  const fs::path outside = tmp.MakeFolder("outside");
  WriteText(outside / "keep.txt", "keep");
  const fs::path& t = tmp.temp;

  // ~L1: left by a killed run (its lock is no longer held), with files and links out of it.
  {
    WorkFolder dead = *MakeWorkFolder(t);
    WriteText(dead.path / "TEST0001.EPS", "eps");
    WriteText(dead.path / "RO.MUS", "score");
    ::chmod((dead.path / "RO.MUS").c_str(), 0444);
    fs::create_symlink(outside / "keep.txt", dead.path / "file-link");
    fs::create_directory_symlink(outside, dead.path / "dir-link");
  }
  // ~L2: a live run's.
  WorkFolder live = *MakeWorkFolder(t);
  WriteText(live.path / "SONATA.EP~", "being repaired");
  // ~L3: killed between mkdir and the lock file: empty.
  fs::create_directory(t / "~L3");
  // ~L4: a killed run's, where a folder inside keeps the folder, as the removal routine leaves it.
  fs::create_directories(t / "~L4" / "sub");
  WriteText(t / "~L4" / kWorkFolderLockName, "");
  WriteText(t / "~L4" / "sub" / "x", "x");
  WriteText(t / "~L4" / "B.MUS", "b");
  // ~L7: the user's own folder of that name, with no lock file of ours: never touched, and no lock file
  // is made in it.
  fs::create_directory(t / "~L7");
  WriteText(t / "~L7" / "notes.txt", "the user's notes");
  // Names that are not work folders, or not folders.
  WriteText(t / "~L5", "a file");
  fs::create_directory_symlink(outside, t / "~L6");
  for (const char* name : {"~L", "~Lx", "~L7a", "L8"}) fs::create_directory(t / name);
  // Someone else's work folder: only root can make one.
  const bool root = ::geteuid() == 0;
  if (root) {
    fs::create_directory(t / "~L9");
    ASSERT_EQ(::chown((t / "~L9").c_str(), kOtherUser, kOtherUser), 0);
  }

  RemoveStaleWorkFolders(t);

  EXPECT_FALSE(Present(t / "~L1"));
  EXPECT_FALSE(Present(t / "~L3"));
  EXPECT_EQ(ReadText(live.path / "SONATA.EP~"), "being repaired");
  EXPECT_TRUE(Present(live.path / kWorkFolderLockName));
  EXPECT_TRUE(Present(t / "~L4" / "sub" / "x"));
  EXPECT_FALSE(Present(t / "~L4" / "B.MUS"));
  EXPECT_EQ(ReadText(t / "~L5"), "a file");
  EXPECT_TRUE(fs::is_symlink(t / "~L6"));
  EXPECT_EQ(ReadText(outside / "keep.txt"), "keep");
  EXPECT_FALSE(Present(outside / kWorkFolderLockName));
  EXPECT_EQ(ReadText(t / "~L7" / "notes.txt"), "the user's notes");
  EXPECT_FALSE(Present(t / "~L7" / kWorkFolderLockName));
  for (const char* name : {"~L", "~Lx", "~L7a", "L8"}) EXPECT_TRUE(fs::is_directory(t / name)) << name;
  if (root) EXPECT_TRUE(fs::is_directory(t / "~L9"));

  // The freed number is the next run's; the live run's folder is left to it.
  WorkFolder next = *MakeWorkFolder(t);
  EXPECT_EQ(next.path, t / "~L1");
  live.lock.Release();
  RemoveStaleWorkFolders(t);
  EXPECT_FALSE(Present(t / "~L2"));
  EXPECT_TRUE(Present(next.path));
}

// Several runs making, using and clearing work folders at once, with a killed run's empty folders (no
// lock file yet) appearing among them: no run ever loses a folder it holds.
TEST(StaleWorkFolders, RunsThatStartTogetherNeverRemoveEachOthersFolders) {
  PrivateTemp tmp;
  const fs::path t = tmp.temp;
  constexpr int kRuns = 6;
  constexpr int kRounds = 400;
  std::vector<pid_t> children;
  for (int c = 0; c < kRuns + 1; ++c) {
    pid_t pid = testing::StartChild([&] {
      int failures = 0;
      if (c == kRuns) {
        // Killed runs: bare folders under the next free names, as mkdir left them.
        for (int i = 0; i < kRounds * 2; ++i)
          for (unsigned n = 1; n < 64; ++n)
            if (::mkdir((t / ("~L" + std::to_string(n))).c_str(), 0700) == 0) break;
        return 0;
      }
      for (int i = 0; i < kRounds; ++i) {
        RemoveStaleWorkFolders(t);
        auto work = MakeWorkFolder(t);
        if (!work) {
          ++failures;
          continue;
        }
        const fs::path mine = work->path / ("run" + std::to_string(c));
        WriteText(mine, "mine");
        RemoveStaleWorkFolders(t);
        if (ReadText(mine) != "mine" || !Present(work->path / kWorkFolderLockName)) ++failures;
        RemoveWorkFolder(work->path, tmp.root);
      }
      return failures == 0 ? 0 : 1;
    });
    ASSERT_GE(pid, 0);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  RemoveStaleWorkFolders(t);
  EXPECT_EQ(tmp.TempEntries(), std::vector<std::string>{});
}

// A delivery's temporaries live in a folder its run holds until its end; a later run removes only
// what no live run holds, whatever its age: the folder a killed delivery left (kill -9 after staging),
// and plain temporaries lying in the folder itself, unlocked.
TEST(StaleDeliveryTemporaries, OnlyWhatNoLiveRunHoldsGoes) {
  PrivateTemp tmp;
  const fs::path eps = tmp.MakeFolder("eps");
  const fs::path outside = tmp.MakeFolder("outside");
  WriteText(outside / "keep.eps", "keep");
  // Plain temporaries as mkstemp makes them (mode 0600).
  WriteText(eps / ".tarmek32-abc123", "left by a killed run");
  WriteText(eps / ".tarmek32-Locked", "being written");
  ::chmod((eps / ".tarmek32-abc123").c_str(), 0600);
  ::chmod((eps / ".tarmek32-Locked").c_str(), 0600);
  int holder = ::open((eps / ".tarmek32-Locked").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  fs::create_directory(eps / ".tarmek32-Folder");  // mkdir done, killed before its lock was made
  fs::create_symlink(outside, eps / ".tarmek32-Link01");
  // Names of the user's own, near the pattern.
  const std::vector<std::string> users = {".tarmek32-toolong", ".tarmek32-ab", ".tarmek32-ab.c12",
                                          "x.tarmek32-abc123", ".sonata.eps.Ab12Cd", "SONATA.EPS"};
  for (const auto& name : users) WriteText(eps / name, name);
  // The user's own things of the very form: a file of the user's mode, and a folder with no lock file.
  WriteText(eps / ".tarmek32-notes1", "the user's notes");
  fs::create_directory(eps / ".tarmek32-backup");
  WriteText(eps / ".tarmek32-backup" / "a.txt", "the user's backup");
  const bool root = ::geteuid() == 0;
  if (root) {
    WriteText(eps / ".tarmek32-Other1", "another user's");
    ASSERT_EQ(::chown((eps / ".tarmek32-Other1").c_str(), kOtherUser, kOtherUser), 0);
  }
  // A delivery killed after staging, and a live one, each with a staged file.
  const pid_t killed = testing::StartChild([&] {
    DeliveryStage stage(eps);
    std::string name;
    const int fd = stage.Create(0644, name);
    (void)!::write(fd, "staged", 6);
    ::kill(::getpid(), SIGKILL);
    return 0;
  });
  ASSERT_GE(killed, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(killed, &status, 0), killed);
  ASSERT_TRUE(WIFSIGNALED(status));
  auto stages = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(eps))
      if (e.is_directory() && !e.is_symlink() && e.path().filename() != ".tarmek32-Folder" &&
          e.path().filename() != ".tarmek32-backup")
        names.push_back(e.path().filename().string());
    return names;
  };
  ASSERT_EQ(stages().size(), 1u);
  const std::string killed_stage = stages()[0];
  DeliveryStage live(eps);
  std::string live_name;
  const int live_fd = live.Create(0644, live_name);
  ASSERT_GE(live_fd, 0);
  ::close(live_fd);
  ASSERT_EQ(stages().size(), 2u);

  RemoveStaleDeliveryTemporaries(eps);

  EXPECT_FALSE(Present(eps / ".tarmek32-abc123"));
  EXPECT_FALSE(Present(eps / ".tarmek32-Folder"));
  EXPECT_FALSE(Present(eps / killed_stage));
  EXPECT_EQ(ReadText(eps / ".tarmek32-Locked"), "being written");
  EXPECT_TRUE(fs::is_symlink(eps / ".tarmek32-Link01"));
  EXPECT_EQ(ReadText(outside / "keep.eps"), "keep");
  for (const auto& name : users) EXPECT_EQ(ReadText(eps / name), name);
  EXPECT_EQ(ReadText(eps / ".tarmek32-notes1"), "the user's notes");
  EXPECT_EQ(ReadText(eps / ".tarmek32-backup" / "a.txt"), "the user's backup");
  EXPECT_FALSE(Present(eps / ".tarmek32-backup" / kHeldFolderLockName));
  if (root) EXPECT_TRUE(Present(eps / ".tarmek32-Other1"));
  ASSERT_EQ(stages().size(), 1u);
  EXPECT_TRUE(Present(eps / stages()[0] / live_name)) << "a live delivery's temporary went";

  // Once its writer has let go, a later run clears the plain one; the live stage removes itself.
  ::close(holder);
  RemoveStaleDeliveryTemporaries(eps);
  EXPECT_FALSE(Present(eps / ".tarmek32-Locked"));
  live.Close();
  EXPECT_EQ(stages().size(), 0u);

  EXPECT_TRUE(IsProgramTemporaryName(".tarmek32-aZ09xy"));
  EXPECT_FALSE(IsProgramTemporaryName(".tarmek32-aZ09x"));
  EXPECT_FALSE(IsProgramTemporaryName(".tarmek32-aZ0-xy"));
  EXPECT_FALSE(IsProgramTemporaryName("tarmek32-aZ09xyz"));
}

}  // namespace
}  // namespace tarmek
