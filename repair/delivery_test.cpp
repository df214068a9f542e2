// Delivery into folders that cannot take every file: each target is checked before the first rename,
// so that nothing is renamed when one cannot be replaced (another user's file in a sticky folder, an
// immutable file), and the failure names the file and the system's reason. A destination folder moved
// away while its temporaries are written loses them where it now is.

#include "repair/delivery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <functional>
#include <sstream>

#include "platform/files.h"
#include "repair/repair_test_support.h"

namespace tarmek {
namespace {
namespace fs = std::filesystem;

using testing::ReadText;
using testing::WriteText;

// A user and group other than root's, for the run that meets another user's file.
constexpr uid_t kNobody = 65534;

class DeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override { ::chmod(root_.c_str(), 0755); }
  testing::TempFolder tmp_{"delivery_test"};
  fs::path root_ = tmp_.root;
};

// Runs `body` as user nobody in a child process, and gives its exit status.
int AsNobody(const std::function<int()>& body) {
  return testing::ExitCode(testing::WaitForChild(testing::StartChild(body, {.user = kNobody})));
}

TEST_F(DeliveryTest, ATargetThatCannotBeReplacedStopsTheDeliveryBeforeAnyRename) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: files of another user, a second user to run as, chattr";
  struct Case {
    const char* name;
    std::function<bool(const fs::path& target)> make;  // makes the second target unreplaceable
    std::function<void(const fs::path& target)> undo;
    bool as_nobody;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"another user's file in a sticky folder", [](const fs::path&) { return true; }, [](const fs::path&) {}, true,
       "Operation not permitted (another user's file in a folder with the sticky bit)"},
      {"an immutable file",
       [](const fs::path& target) {
         const int fd = ::open(target.c_str(), O_RDONLY);
         int flags = 0;
         ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
         flags |= FS_IMMUTABLE_FL;
         const bool set = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
         ::close(fd);
         return set;
       },
       [](const fs::path& target) {
         const int fd = ::open(target.c_str(), O_RDONLY);
         int flags = 0;
         ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
         flags &= ~FS_IMMUTABLE_FL;
         ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
         ::close(fd);
       },
       false, "Operation not permitted (the file is immutable or append-only)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path src = root_ / c.name / "src", out = root_ / c.name / "out";
    fs::create_directories(src);
    fs::create_directories(out);
    ::chmod(out.c_str(), 01777);
    WriteText(src / "a.eps", "new a");
    WriteText(src / "b.eps", "new b");
    WriteText(out / "b.eps", "root's b");
    ::chown(src.c_str(), kNobody, kNobody);
    for (const char* name : {"a.eps", "b.eps"}) ::chown((src / name).c_str(), kNobody, kNobody);
    if (!c.make(out / "b.eps")) {
      std::cerr << c.name << ": skipped, the file system here cannot make the target immutable\n";
      continue;
    }
    const fs::path reason_file = root_ / c.name / "reason";
    auto deliver = [&] {
      DeliveryStage stage(out);
      std::string reason;
      const DeliveryEnd end = DeliverAll({{src / "a.eps", "a.eps"}, {src / "b.eps", "b.eps"}}, stage, {}, {}, &reason);
      WriteText(reason_file, reason);
      return static_cast<int>(end);
    };
    if (c.as_nobody) ::chown(reason_file.parent_path().c_str(), kNobody, kNobody);
    const int end = c.as_nobody ? AsNobody(deliver) : deliver();
    c.undo(out / "b.eps");
    EXPECT_EQ(end, static_cast<int>(DeliveryEnd::kFailed));
    EXPECT_EQ(ReadText(reason_file), "Cannot replace " + (out / "b.eps").string() + ": " + c.reason);
    EXPECT_FALSE(fs::exists(out / "a.eps")) << "renamed before the failure";
    EXPECT_EQ(ReadText(out / "b.eps"), "root's b");
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1) << "temporaries left";
  }
}

// A file the user cannot write is not replaced behind their back: its own read-only file, or another
// user's file in the user's own folder (a rename could replace both), is named before any rename.
TEST_F(DeliveryTest, AFileThisUserCannotWriteIsNamedBeforeAnyRename) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: files of another user, a second user to run as";
  struct Case {
    const char* name;
    uid_t owner;
    mode_t mode;
  };
  for (const Case& c : {Case{"its own read-only file", kNobody, 0444}, Case{"another user's file", 0, 0644}}) {
    SCOPED_TRACE(c.name);
    const fs::path src = root_ / c.name / "src", out = root_ / c.name / "out";
    fs::create_directories(src);
    fs::create_directories(out);
    WriteText(src / "a.eps", "new a");
    WriteText(src / "b.eps", "new b");
    WriteText(out / "b.eps", "kept b");
    for (const fs::path& p : {src, out, src / "a.eps", src / "b.eps", root_ / c.name})
      ::chown(p.c_str(), kNobody, kNobody);
    ::chown((out / "b.eps").c_str(), c.owner, c.owner);
    ::chmod((out / "b.eps").c_str(), c.mode);
    const fs::path reason_file = root_ / c.name / "reason";
    const int end = AsNobody([&] {
      DeliveryStage stage(out);
      std::string reason;
      const DeliveryEnd e = DeliverAll({{src / "a.eps", "a.eps"}, {src / "b.eps", "b.eps"}}, stage, {}, {}, &reason);
      WriteText(reason_file, reason);
      return static_cast<int>(e);
    });
    EXPECT_EQ(end, static_cast<int>(DeliveryEnd::kFailed));
    EXPECT_EQ(ReadText(reason_file), "Cannot replace " + (out / "b.eps").string() +
                                         ": Permission denied (the file is read-only for this user)");
    EXPECT_FALSE(fs::exists(out / "a.eps")) << "renamed before the failure";
    EXPECT_EQ(ReadText(out / "b.eps"), "kept b");
  }
}

// As root, a replaced file keeps its owner and group as well as its bits, so that its owner can still
// read it; a new file is root's.
TEST_F(DeliveryTest, AReplacedFileKeepsItsOwnerAsRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: a file of another user";
  const fs::path src = root_ / "src", out = root_ / "out";
  fs::create_directories(src);
  fs::create_directories(out);
  WriteText(src / "piece0002.eps", "new");
  WriteText(src / "new.eps", "new");
  WriteText(out / "piece0002.eps", "nobody's");
  ::chown((out / "piece0002.eps").c_str(), kNobody, kNobody);
  ::chmod((out / "piece0002.eps").c_str(), 0600);
  DeliveryStage stage(out);
  ASSERT_EQ(DeliverAll({{src / "piece0002.eps", "piece0002.eps"}, {src / "new.eps", "new.eps"}}, stage),
            DeliveryEnd::kDelivered);
  struct stat st {};
  ASSERT_EQ(::stat((out / "piece0002.eps").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNobody);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadText(out / "piece0002.eps"), "new");
  ASSERT_EQ(::stat((out / "new.eps").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
}

TEST_F(DeliveryTest, ADestinationMovedAwayLosesItsTemporariesWhereItNowIs) {
  const fs::path out = root_ / "out", moved = root_ / "moved";
  fs::create_directories(out);
  WriteText(out / "sonata.eps", "the user's");
  DeliveryStage stage(out);
  std::string name;
  const int fd = stage.Create(0644, name);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(WriteAllBytes(fd, "half", 4));
  ::close(fd);
  fs::rename(out, moved);
  fs::create_directories(out);  // another folder under the old name: never touched
  WriteText(out / "other.eps", "another");
  stage.Close();
  EXPECT_EQ(std::distance(fs::directory_iterator(moved), fs::directory_iterator()), 1);
  EXPECT_EQ(ReadText(moved / "sonata.eps"), "the user's");
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace tarmek
