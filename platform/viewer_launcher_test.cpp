// The viewer start through the real launcher, with a stand-in viewer script that records its argv.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/test_kit.h"
#include "testing/viewer_test_support.h"
#include "platform/viewer_launcher.h"

namespace tarmek {
namespace {

namespace fs = std::filesystem;

// The error_code form gives an empty string instead of throwing when the link cannot be read, as
// for a descriptor that has just closed.
std::string Link(const fs::path& p) {
  std::error_code ec;
  return fs::read_symlink(p, ec).string();
}


// The names hold what a shell would split, expand or run, what a program could take for an option,
// an empty argument and UTF-8; each must arrive unchanged.
TEST(ViewerLauncher, EachFileReachesTheViewerAsOneArgument) {
  testing::PrivateTemp tmp;
  // "touch pwned" names a relative path, so a shell that ran it would leave the file in this
  // folder, where the check after the loop looks.
  fs::current_path(tmp.root);
  const std::vector<std::string> files = {
      (tmp.root / "my scores" / "sonata op 12.eps").string(),
      (tmp.root / "it's \"quoted\" $(touch pwned) `touch pwned` ;|&*?<>.eps").string(),
      "-n",
      "--version",
      "",
      (tmp.root / "étude für Klavier ♪.eps").string(),
  };
  PosixViewerLauncher launcher;
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    // Each file gets a viewer in a folder of its own, which keeps the runs apart; the blank in the
    // folder's name puts the program's path to the same test.
    const testing::StandInViewer viewer = testing::WriteStandInViewer(tmp.root / ("viewer " + std::to_string(i)));
    ASSERT_TRUE(launcher.StartViewer(viewer.program.string(), files[i]));
    const auto args = viewer.WaitForArgs();
    ASSERT_TRUE(args);
    EXPECT_EQ(*args, (std::vector<std::string>{viewer.program.string(), files[i]}));
  }
  EXPECT_FALSE(fs::exists(tmp.root / "pwned"));
  EXPECT_EQ(testing::Children(), 0);
}

// The viewer runs in a session of its own, not as our child, with its standard streams on /dev/null and
// none of our descriptors; nothing of it is left as our child, not even a zombie.
TEST(ViewerLauncher, TheViewerRunsDetached) {
  testing::PrivateTemp tmp;
  const testing::StandInViewer viewer = testing::WriteStandInViewer(tmp.root / "bin");
  // Written before the start, so that the viewer is held and its /proc entries can be examined
  // until Release.
  testing::WriteText(viewer.hold, "");
  testing::WriteText(tmp.root / "marker", "");
  // Left inheritable on purpose: exec alone would not close it, so its absence in the viewer shows
  // that the start closes it.
  const int inherited = ::open((tmp.root / "marker").c_str(), O_RDONLY);  // not close-on-exec
  ASSERT_GE(inherited, 0);

  PosixViewerLauncher launcher;
  const bool started = launcher.StartViewer(viewer.program.string(), (tmp.root / "a.eps").string());
  ::close(inherited);
  ASSERT_TRUE(started);
  ASSERT_TRUE(viewer.WaitForArgs());
  const pid_t pid = viewer.Pid();
  ASSERT_GT(pid, 0);

  const std::optional<testing::ProcessStat> stat = testing::ProcessStatOf(pid);  // held: still running
  ASSERT_TRUE(stat);
  EXPECT_NE(stat->ppid, std::to_string(::getpid()));     // parent
  EXPECT_NE(stat->session, std::to_string(::getsid(0)));  // session
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (int fd = 0; fd < 3; ++fd) EXPECT_EQ(Link(fds / std::to_string(fd)), "/dev/null") << fd;
  // Looks for the marker by its path, not its number, so that a copy under another descriptor
  // number would be found too.
  for (const auto& e : fs::directory_iterator(fds))
    EXPECT_NE(Link(e.path()), (tmp.root / "marker").string()) << e.path();
  EXPECT_EQ(testing::Children(), 0);

  EXPECT_TRUE(viewer.Release());
  EXPECT_EQ(testing::Children(), 0);
}

// Covers failures that only the attempt to execute reveals, and checks that none of them leaves a
// child behind.
TEST(ViewerLauncher, AViewerThatCannotBeStartedGivesFalse) {
  testing::PrivateTemp tmp;
  testing::WriteText(tmp.root / "not-executable", "#!/bin/sh\n");
  fs::permissions(tmp.root / "not-executable", fs::perms(0644));
  // This file exists and has its execute bits, yet exec fails because its interpreter is missing;
  // testing the file's mode beforehand would not catch that.
  testing::WriteText(tmp.root / "no-interpreter", "#!/nonexistent/sh\n");
  fs::permissions(tmp.root / "no-interpreter", fs::perms(0755));
  PosixViewerLauncher launcher;
  // The folder itself is in the list because its execute bits mean search, not execution; the
  // empty path is refused before any child is made.
  for (const fs::path& program : {tmp.root / "missing", tmp.root / "not-executable", tmp.root / "no-interpreter",
                                  tmp.root, fs::path()}) {
    SCOPED_TRACE(program);
    EXPECT_FALSE(launcher.StartViewer(program.string(), "a.eps"));
  }
  EXPECT_EQ(testing::Children(), 0);
}

}  // namespace
}  // namespace tarmek
