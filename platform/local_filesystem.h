#pragma once
// Which folders lie on a local filesystem. A folder counts as local unless the filesystem it is mounted
// from is a network one (NFS, CIFS/SMB, sshfs and other FUSE mounts) or an optical one (ISO 9660, UDF).
// The mount table is read from /proc/self/mountinfo.
//
// Threads: every function may be called from any thread, several at once.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarmek {

struct MountEntry {
  std::string mount_point;  // with the kernel's octal escapes ("\040" for a blank) undone
  std::string fs_type;      // "ext4", "nfs4", "fuse.sshfs", ...
  std::string source;       // "/dev/sda1", "server:/export", ...
};

// Parses mountinfo text, one mount per line; malformed lines are skipped. Order is kept.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// True unless the type names a network, FUSE or optical filesystem.
bool IsLocalFsType(std::string_view fs_type);

// The mount that holds `path` (an absolute, normalised path): the last-mounted entry whose mount point
// is the longest prefix of it by whole components. Null when none matches.
const MountEntry* MountOf(const std::vector<MountEntry>& mounts, const std::string& path);

// True when `folder` exists as a folder and the mount holding it (links resolved) is local.
bool IsOnLocalFilesystem(const std::filesystem::path& folder, const std::vector<MountEntry>& mounts);
// The same against the current mount table. When the table cannot be read, no folder is local.
bool IsOnLocalFilesystem(const std::filesystem::path& folder);

// Mount points of the local disk filesystems (sources under /dev, or the root), "/" first, then in
// mount order, each once.
std::vector<std::string> LocalDriveRoots(const std::vector<MountEntry>& mounts);
std::vector<std::string> LocalDriveRoots();

// The current mount table; empty when it cannot be read.
std::vector<MountEntry> ReadMountTable();

}  // namespace tarmek
