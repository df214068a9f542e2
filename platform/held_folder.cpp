#include "platform/held_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <vector>

#include "platform/files.h"

namespace tarmek {

namespace {

bool Same(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Opens the lock file of a held folder; never makes one. Not open (errno ENOENT) when the folder has none.
int OpenLockFile(int dir_fd) {
  return ::openat(dir_fd, kHeldFolderLockName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

}  // namespace

bool SameFileAtName(int fd, int dir_fd, const char* name) {
  struct stat held, named;
  return ::fstat(fd, &held) == 0 && ::fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         Same(held, named);
}

void RemoveFolderEntries(int dir_fd, int depth) {
  DIR* dir = ::fdopendir(::dup(dir_fd));
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  for (const auto& name : names) {
    struct stat st;
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode) && depth > 0) {
      Fd inner(::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (inner.ok()) RemoveFolderEntries(inner.get(), depth - 1);
    }
    // A folder inside is removed only when empty, as a plain file deletion would leave it.
    ::unlinkat(dir_fd, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0);
  }
}

FolderTake TakeNewFolder(int parent_fd, const std::string& name, int& lock_fd, int& folder_fd) {
  Fd dir(::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.ok())
    return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? FolderTake::kLost : FolderTake::kFailed;
  Fd lock(::openat(dir.get(), kHeldFolderLockName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                   0600));
  if (!lock.ok()) return errno == EEXIST || errno == ENOENT ? FolderTake::kLost : FolderTake::kFailed;
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return FolderTake::kLost;
  // A flock the file system does not offer leaves the folder without a hold; cleaners cannot lock it
  // either, so they leave it alone.
  if (!SameFileAtName(dir.get(), parent_fd, name.c_str()) ||
      !SameFileAtName(lock.get(), dir.get(), kHeldFolderLockName))
    return FolderTake::kLost;
  lock_fd = ::dup(lock.get());
  folder_fd = ::dup(dir.get());
  if (lock_fd < 0 || folder_fd < 0) {
    const int error = errno;
    if (lock_fd >= 0) ::close(lock_fd);
    if (folder_fd >= 0) ::close(folder_fd);
    lock_fd = folder_fd = -1;
    // The lock file made above goes again (still held here, so no cleaner has it), and the caller can
    // remove the empty folder.
    ::unlinkat(dir.get(), kHeldFolderLockName, 0);
    errno = error;
    return FolderTake::kFailed;
  }
  return FolderTake::kTaken;
}

void RemoveFolderIfUnheld(int parent_fd, const std::string& name, int depth) {
  Fd dir(::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.ok()) return;  // a file or a link under such a name: not ours to touch
  struct stat st;
  if (::fstat(dir.get(), &st) != 0 || st.st_uid != ::geteuid()) return;
  Fd lock(OpenLockFile(dir.get()));
  if (!lock.ok()) {
    // No lock file: a folder of that name that no run of ours holds. It goes only when it is empty (a
    // run killed between its mkdir and its lock file, or one just now between the two, which then sees
    // its folder gone and takes another name); a folder with anything in it is someone else's.
    if (errno == ENOENT && SameFileAtName(dir.get(), parent_fd, name.c_str()))
      ::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR);
    return;
  }
  // The lock file as a run of ours makes it: a regular file of this user.
  struct stat lock_st;
  if (::fstat(lock.get(), &lock_st) != 0 || !S_ISREG(lock_st.st_mode) || lock_st.st_uid != ::geteuid()) return;
  // Held by a live run, or a file system without flock: the folder stays.
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return;
  if (!SameFileAtName(dir.get(), parent_fd, name.c_str()) ||
      !SameFileAtName(lock.get(), dir.get(), kHeldFolderLockName))
    return;
  RemoveFolderEntries(dir.get(), depth);
  if (SameFileAtName(dir.get(), parent_fd, name.c_str())) ::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR);
}

void RemoveUnheldFolders(const std::filesystem::path& parent, const std::function<bool(std::string_view)>& is_ours,
                         int depth) {
  Fd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) return;
  std::vector<std::string> names;
  DIR* list = ::fdopendir(::dup(dir.get()));
  if (!list) return;
  while (dirent* e = ::readdir(list))
    if (is_ours(e->d_name)) names.emplace_back(e->d_name);
  ::closedir(list);
  for (const std::string& name : names) RemoveFolderIfUnheld(dir.get(), name, depth);
}

namespace {

constexpr char kNameLetters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr size_t kRandomLetters = 6;

}  // namespace

bool IsHeldFolderName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kRandomLetters || !name.starts_with(prefix)) return false;
  const std::string_view letters(kNameLetters, sizeof kNameLetters - 1);
  return name.substr(prefix.size()).find_first_not_of(letters) == std::string_view::npos;
}

HeldFolder::HeldFolder(const std::filesystem::path& parent, std::string_view prefix, int depth) : depth_(depth) {
  parent_fd_ = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd_ < 0) {
    error_ = errno;
    return;
  }
  thread_local std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(prefix);
    for (size_t i = 0; i < kRandomLetters; ++i) name += kNameLetters[random() % (sizeof kNameLetters - 1)];
    if (::mkdirat(parent_fd_, name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      error_ = errno;
      return;
    }
    switch (TakeNewFolder(parent_fd_, name, lock_fd_, folder_fd_)) {
      case FolderTake::kTaken:
        name_ = name;
        path_ = std::filesystem::absolute(parent) / name;
        return;
      case FolderTake::kLost: continue;
      case FolderTake::kFailed:
        error_ = errno;
        ::unlinkat(parent_fd_, name.c_str(), AT_REMOVEDIR);
        return;
    }
  }
  error_ = EEXIST;
}

void HeldFolder::Remove() {
  if (folder_fd_ >= 0) {
    RemoveFolderEntries(folder_fd_, depth_);
    if (SameFileAtName(folder_fd_, parent_fd_, name_.c_str())) ::unlinkat(parent_fd_, name_.c_str(), AT_REMOVEDIR);
    ::close(folder_fd_);
    folder_fd_ = -1;
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
  if (parent_fd_ >= 0) ::close(parent_fd_);
  parent_fd_ = -1;
}

}  // namespace tarmek
