#include "conversion/stale_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/job_preparation.h"
#include "platform/files.h"

namespace tarmek {

namespace fs = std::filesystem;

namespace {

bool Same(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// "~L" followed by one or more digits: the names MakeWorkFolder gives.
bool IsWorkFolderName(std::string_view name) {
  if (name.size() < 3 || name.substr(0, 2) != "~L") return false;
  for (char c : name.substr(2))
    if (c < '0' || c > '9') return false;
  return true;
}

std::vector<std::string> NamesIn(int dir_fd, bool (*wanted)(std::string_view)) {
  std::vector<std::string> names;
  DIR* dir = ::fdopendir(::dup(dir_fd));
  if (!dir) return names;
  while (dirent* e = ::readdir(dir))
    if (wanted(e->d_name)) names.emplace_back(e->d_name);
  ::closedir(dir);
  return names;
}

bool NameFits(std::string_view name) { return IsProgramTemporaryName(name); }

// Opens the lock file of a work folder, making it (exclusively) when the folder has none. Not open when
// another run made it first or the file system refuses.
int OpenLockFile(int dir_fd) {
  const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int fd = ::openat(dir_fd, kWorkFolderLockName, flags);
  if (fd < 0 && errno == ENOENT)
    fd = ::openat(dir_fd, kWorkFolderLockName, flags | O_CREAT | O_EXCL, 0600);
  return fd;
}

void RemoveIfStale(int temp_fd, const std::string& name) {
  Fd dir(::openat(temp_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.ok()) return;  // a file or a link under a work folder's name: not ours to touch
  struct stat st;
  if (::fstat(dir.get(), &st) != 0 || st.st_uid != ::geteuid()) return;
  Fd lock(OpenLockFile(dir.get()));
  if (!lock.ok()) return;
  struct stat lock_st;
  if (::fstat(lock.get(), &lock_st) != 0 || !S_ISREG(lock_st.st_mode)) return;
  // Held by a live run, or a file system without flock: the folder stays.
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return;
  if (!SameFileAtName(dir.get(), temp_fd, name.c_str()) ||
      !SameFileAtName(lock.get(), dir.get(), kWorkFolderLockName))
    return;
  RemoveFolderEntries(dir.get());
  if (SameFileAtName(dir.get(), temp_fd, name.c_str())) ::unlinkat(temp_fd, name.c_str(), AT_REMOVEDIR);
}

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

bool SameFileAtName(int fd, const fs::path& path) {
  struct stat held, named;
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && Same(held, named);
}

bool SameFileAtName(int fd, int dir_fd, const char* name) {
  struct stat held, named;
  return ::fstat(fd, &held) == 0 && ::fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         Same(held, named);
}

void RemoveStaleWorkFolders(const fs::path& temp_folder) {
  Fd temp(::open(temp_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!temp.ok()) return;
  for (const std::string& name : NamesIn(temp.get(), IsWorkFolderName))
    RemoveIfStale(temp.get(), name);
}

void RemoveStaleDeliveryTemporaries(const fs::path& folder, const timespec& run_started) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) return;
  for (const std::string& name : NamesIn(dir.get(), NameFits)) {
    struct stat st;
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || !Before(st.st_mtim, run_started)) continue;
    Fd file(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.ok() || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;  // still being delivered
    if (SameFileAtName(file.get(), dir.get(), name.c_str())) ::unlinkat(dir.get(), name.c_str(), 0);
  }
}

}  // namespace tarmek
