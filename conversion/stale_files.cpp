/*
 * Clears leftovers of ended runs from a folder in two passes over one open descriptor: the
 * matching names are listed first, then each is examined and removed relative to that descriptor.
 * Folders go through RemoveFolderIfUnheld, while plain delivery files are checked and locked here.
 * A folder that cannot be opened is skipped silently.
 */
#include "conversion/stale_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "repair/delivery.h"

namespace tarmek {

namespace fs = std::filesystem;

namespace {

// "~L" followed by one or more digits: the names MakeWorkFolder gives.
bool IsWorkFolderName(std::string_view name) {
  if (name.size() < 3 || name.substr(0, 2) != "~L") return false;
  // "~L12" passes, "~L7a" fails at the 'a'.
  for (char c : name.substr(2))
    if (c < '0' || c > '9') return false;
  return true;
}

std::vector<std::string> NamesIn(int dir_fd, bool (*wanted)(std::string_view)) {
  std::vector<std::string> names;
  // closedir also closes the descriptor under the stream, so it gets a duplicate and the caller's
  // stays usable for the removals.
  DIR* dir = ::fdopendir(::dup(dir_fd));
  if (!dir) return names;
  while (dirent* e = ::readdir(dir))
    if (wanted(e->d_name)) names.emplace_back(e->d_name);
  ::closedir(dir);
  return names;
}

bool NameFits(std::string_view name) { return IsProgramTemporaryName(name); }

}  // namespace

void RemoveStaleWorkFolders(const fs::path& temp_folder) {
  Fd temp(::open(temp_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!temp.ok()) return;
  for (const std::string& name : NamesIn(temp.get(), IsWorkFolderName)) RemoveFolderIfUnheld(temp.get(), name);
}

void RemoveStaleDeliveryTemporaries(const fs::path& folder) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) return;
  for (const std::string& name : NamesIn(dir.get(), NameFits)) {
    struct stat st;
    // A symbolic link is judged as itself, so it is neither folder nor regular file below and
    // stays.
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != ::geteuid()) continue;
    if (S_ISDIR(st.st_mode)) {
      RemoveFolderIfUnheld(dir.get(), name, kDeliveryStageDepth);
      continue;
    }
    // A temporary file as mkstemp makes it (mode 0600, one name); a user's look-alike of another mode
    // or with other names stays.
    if (!S_ISREG(st.st_mode) || (st.st_mode & 07777) != 0600 || st.st_nlink != 1) continue;
    // O_NONBLOCK keeps the open from waiting should a FIFO have taken the name since fstatat.
    Fd file(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.ok() || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;  // still being written
    // The name may have passed to another file since the open, so it must still lead to the locked
    // one.
    if (SameFileAtName(file.get(), dir.get(), name.c_str())) ::unlinkat(dir.get(), name.c_str(), 0);
  }
}

}  // namespace tarmek
