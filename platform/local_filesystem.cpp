/*
 * Tells from the kernel's mount table whether a folder lies on a local filesystem, and which local
 * drives are mounted. ReadMountTable passes the text to ParseMountInfo, MountOf picks the entry
 * that holds a path, and IsLocalFsType judges its type. The forms without a table read it afresh
 * on each call. A table that cannot be opened comes out empty: then no folder counts as local, and
 * LocalDriveRoots gives only "/".
 */
#include "platform/local_filesystem.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace tarmek {
namespace {

// The fields are views into `line` and must not outlive its text. A run of blanks gives no empty
// field.
std::vector<std::string_view> SplitBlanks(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // The table writes a blank inside a path as octal: "\040" becomes 0 * 64 + 4 * 8 + 0 = 32, a
    // space. A backslash without three octal digits after it stays as it is.
    if (s[i] == '\\' && i + 3 < s.size() && IsOctal(s[i + 1]) && IsOctal(s[i + 2]) && IsOctal(s[i + 3])) {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool IsUnder(const std::string& path, const std::string& mount_point) {
  if (mount_point == "/") return !path.empty() && path[0] == '/';
  if (path.compare(0, mount_point.size(), mount_point) != 0) return false;
  // The match must end at a whole path component: "/mnt/a" holds "/mnt/a/x" but not "/mnt/ab".
  return path.size() == mount_point.size() || path[mount_point.size()] == '/';
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  std::vector<MountEntry> mounts;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::vector<std::string_view> f = SplitBlanks(text.substr(pos, end - pos));
    pos = end + 1;
    // id parent major:minor root mount-point options [optional...] - type source super-options
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    // The number of optional fields varies, hence the search for the dash. A line without a type
    // after it is skipped, which also ensures that f[4] exists below.
    if (dash + 1 >= f.size()) continue;
    MountEntry e;
    e.mount_point = Unescape(f[4]);
    e.fs_type = std::string(f[dash + 1]);
    e.source = dash + 2 < f.size() ? Unescape(f[dash + 2]) : std::string();
    mounts.push_back(std::move(e));
  }
  return mounts;
}

bool IsLocalFsType(std::string_view t) {
  static constexpr std::string_view kNotLocal[] = {"nfs",   "nfs4", "cifs",    "smb3",    "smbfs",
                                                   "ncpfs", "afs",  "9p",      "ceph",    "glusterfs",
                                                   "sshfs", "fuse", "fuseblk", "iso9660", "udf"};
  for (std::string_view n : kNotLocal)
    if (t == n) return false;
  // Covers types such as "fuse.sshfs". A type that is not listed counts as local, tmpfs among
  // them.
  return t.substr(0, 5) != "fuse.";
}

const MountEntry* MountOf(const std::vector<MountEntry>& mounts, const std::string& path) {
  const MountEntry* best = nullptr;
  for (const MountEntry& m : mounts) {
    if (!IsUnder(path, m.mount_point)) continue;
    // A later mount over the same point hides the earlier one, so ">=" keeps the last.
    if (!best || m.mount_point.size() >= best->mount_point.size()) best = &m;
  }
  return best;
}

bool IsOnLocalFilesystem(const std::filesystem::path& folder, const std::vector<MountEntry>& mounts) {
  std::error_code ec;
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return false;
  // MountOf compares only text, so links are resolved first; a link to a network folder is judged
  // by where it leads.
  std::filesystem::path real = std::filesystem::canonical(folder, ec);
  if (ec) return false;
  const MountEntry* m = MountOf(mounts, real.string());
  return m && IsLocalFsType(m->fs_type);
}

std::vector<MountEntry> ReadMountTable() {
  std::ifstream in("/proc/self/mountinfo");
  if (!in) return {};
  std::stringstream ss;
  ss << in.rdbuf();
  return ParseMountInfo(ss.str());
}

bool IsOnLocalFilesystem(const std::filesystem::path& folder) {
  return IsOnLocalFilesystem(folder, ReadMountTable());
}

std::vector<std::string> LocalDriveRoots(const std::vector<MountEntry>& mounts) {
  std::vector<std::string> roots{"/"};
  for (const MountEntry& m : mounts) {
    // The source must be a device path, which leaves out tmpfs or proc although their types pass
    // as local. "/" is listed whatever its own entry says.
    if (!IsLocalFsType(m.fs_type) || m.source.rfind("/dev/", 0) != 0) continue;
    bool seen = false;
    for (const std::string& r : roots) seen = seen || r == m.mount_point;
    if (!seen) roots.push_back(m.mount_point);
  }
  return roots;
}

std::vector<std::string> LocalDriveRoots() { return LocalDriveRoots(ReadMountTable()); }

}  // namespace tarmek
