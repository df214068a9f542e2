#include "platform/local_filesystem.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tarmek {
namespace {

// A mount table as /proc/self/mountinfo gives it: a local root, a local disk with a blank in its
// mount point, network and FUSE mounts, an optical disc, and a tmpfs.
constexpr const char* kMountInfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "23 22 8:17 / /mnt/my\\040disk rw shared:2 - xfs /dev/sdb1 rw\n"
    "24 22 0:40 / /mnt/nfs rw master:3 - nfs4 server:/export rw,vers=4.2\n"
    "25 22 0:41 / /mnt/share rw - cifs //server/share rw\n"
    "26 22 0:42 / /mnt/ssh rw - fuse.sshfs user@host:/ rw\n"
    "27 22 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n"
    "28 22 11:1 / /media/dvd ro - udf /dev/sr1 ro\n"
    "29 22 0:43 / /tmp rw - tmpfs tmpfs rw\n"
    "garbage line\n"
    "30 24 8:33 / /mnt/nfs/local rw - ext4 /dev/sdc1 rw\n";

TEST(LocalFilesystem, ParsesMountInfo) {
  std::vector<MountEntry> m = ParseMountInfo(kMountInfo);
  ASSERT_EQ(m.size(), 9u);
  EXPECT_EQ(m[0].mount_point, "/");
  EXPECT_EQ(m[0].fs_type, "ext4");
  EXPECT_EQ(m[0].source, "/dev/sda1");
  EXPECT_EQ(m[1].mount_point, "/mnt/my disk");
  EXPECT_EQ(m[2].fs_type, "nfs4");
  EXPECT_EQ(m[2].source, "server:/export");
}

TEST(LocalFilesystem, ClassifiesByMountHoldingThePath) {
  std::vector<MountEntry> m = ParseMountInfo(kMountInfo);
  struct Case {
    const char* path;
    const char* mount;
    bool local;
  } cases[] = {
      {"/home/user", "/", true},
      {"/mnt/my disk/scores", "/mnt/my disk", true},
      {"/mnt/nfs/scores", "/mnt/nfs", false},
      {"/mnt/nfsother", "/", true},  // a prefix only by characters, not by component
      {"/mnt/nfs/local/x", "/mnt/nfs/local", true},
      {"/mnt/share", "/mnt/share", false},
      {"/mnt/ssh/a", "/mnt/ssh", false},
      {"/media/cdrom/a", "/media/cdrom", false},
      {"/media/dvd", "/media/dvd", false},
      {"/tmp/x", "/tmp", true},
  };
  for (const Case& c : cases) {
    const MountEntry* e = MountOf(m, c.path);
    ASSERT_NE(e, nullptr) << c.path;
    EXPECT_EQ(e->mount_point, c.mount) << c.path;
    EXPECT_EQ(IsLocalFsType(e->fs_type), c.local) << c.path;
  }
  EXPECT_FALSE(IsLocalFsType("smb3"));
  EXPECT_FALSE(IsLocalFsType("fuse"));
  EXPECT_TRUE(IsLocalFsType("btrfs"));
}

TEST(LocalFilesystem, LaterMountOverSamePointWins) {
  std::vector<MountEntry> m = ParseMountInfo(
      "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "2 1 8:2 / /data rw - ext4 /dev/sda2 rw\n"
      "3 2 0:50 / /data rw - nfs srv:/d rw\n");
  EXPECT_EQ(MountOf(m, "/data/x")->fs_type, "nfs");
}

TEST(LocalFilesystem, DriveRootsStartWithRootAndListDisks) {
  std::vector<std::string> roots = LocalDriveRoots(ParseMountInfo(kMountInfo));
  EXPECT_EQ(roots, (std::vector<std::string>{"/", "/mnt/my disk", "/mnt/nfs/local"}));
}

TEST(LocalFilesystem, RealFoldersOfThisMachine) {
  std::filesystem::path tmp = std::filesystem::temp_directory_path();
  // The temporary folder of a build machine is on a local disk or a tmpfs.
  EXPECT_TRUE(IsOnLocalFilesystem(tmp));
  EXPECT_FALSE(IsOnLocalFilesystem(tmp / "no such folder here"));
  EXPECT_FALSE(IsOnLocalFilesystem(""));
  // A folder counts by the mount it resolves to: an nfs-only table makes it non-local.
  std::vector<MountEntry> nfs_root = ParseMountInfo("1 0 0:1 / / rw - nfs srv:/ rw\n");
  EXPECT_FALSE(IsOnLocalFilesystem(tmp, nfs_root));
  EXPECT_EQ(LocalDriveRoots().front(), "/");
}

}  // namespace
}  // namespace tarmek
