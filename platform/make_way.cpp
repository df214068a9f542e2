#include "platform/make_way.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <atomic>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/locale_text.h"

namespace tarmek {
namespace fs = std::filesystem;

namespace {

std::string Reason(int error) { return std::strerror(error); }

// Every name of the folder open on `folder_fd`, in lower case (LowerInLocale).
std::set<std::string> LoweredNames(int folder_fd) {
  std::set<std::string> names;
  const int fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return names;
  }
  while (const dirent* e = ::readdir(dir)) names.insert(LowerInLocale(e->d_name));
  ::closedir(dir);
  return names;
}

// renameat2 with RENAME_NOREPLACE, and on a file system without it a rename after a look that the
// target is free (the look and the rename are then two steps).
int RenameNoReplace(int from_fd, const char* from, int to_fd, const char* to) {
  if (::renameat2(from_fd, from, to_fd, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  struct stat st {};
  if (::fstatat(to_fd, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::renameat(from_fd, from, to_fd, to);
}

}  // namespace

std::string MakeWayName(unsigned n, const std::string& name) {
  constexpr size_t kNameMax = NAME_MAX;
  const std::string prefix = n == 1 ? "~" : "~" + std::to_string(n) + "~";
  if (prefix.size() + name.size() <= kNameMax) return prefix + name;
  const size_t dot = name.rfind('.');
  const size_t ending = dot == std::string::npos ? 0 : name.size() - dot;
  size_t cut = name.size() - ending;
  while (cut > 0 && prefix.size() + cut + ending > kNameMax) {
    --cut;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  }
  return prefix + name.substr(0, cut) + name.substr(name.size() - ending);
}

namespace {

// Whether the bytes [from, to) of the two files are the same; stops early once `differ` is set.
bool SameRange(int a, int b, off_t from, off_t to, const std::atomic<bool>& differ) {
  constexpr size_t kBlock = size_t{1} << 16;
  const auto x = std::make_unique_for_overwrite<char[]>(kBlock), y = std::make_unique_for_overwrite<char[]>(kBlock);
  for (off_t at = from; at < to && !differ;) {
    const size_t want = static_cast<size_t>(std::min<off_t>(to - at, static_cast<off_t>(kBlock)));
    const ssize_t n = ReadBytesAt(a, x.get(), want, at);
    const ssize_t m = ReadBytesAt(b, y.get(), want, at);
    if (n < 0 || m < 0 || n != m) return false;
    if (n == 0) return true;  // both end here
    if (std::memcmp(x.get(), y.get(), static_cast<size_t>(n)) != 0) return false;
    at += n;
  }
  return true;
}

}  // namespace

bool SameFileContents(int a, int b) {
  struct stat sa {}, sb {};
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0 || !S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode)) return false;
  if (sa.st_size != sb.st_size) return false;
  // Large files are compared in parts at once, a thread each.
  constexpr off_t kPart = off_t{1} << 20;
  const off_t size = sa.st_size;
  constexpr off_t kEnd = std::numeric_limits<off_t>::max();
  std::atomic<bool> differ{false};
  // A small file is compared at once, without asking for the cores (each asking reads a system file).
  if (size < 2 * kPart) return SameRange(a, b, 0, kEnd, differ);
  const unsigned parts = static_cast<unsigned>(
      std::min<off_t>(std::max(std::thread::hardware_concurrency(), 1u), size / kPart));
  if (parts <= 1) return SameRange(a, b, 0, kEnd, differ);
  bool same = true;
  {
    std::vector<std::thread> threads;
    std::vector<char> results(parts, 0);
    try {
      for (unsigned k = 1; k < parts; ++k)
        threads.emplace_back([&, k] {
          results[k] = SameRange(a, b, size * k / parts, size * (k + 1) / parts, differ);
          if (!results[k]) differ = true;
        });
    } catch (const std::system_error&) {
      // Without threads the rest is compared here.
      differ = true;
      for (std::thread& t : threads) t.join();
      differ = false;
      return SameRange(a, b, 0, kEnd, differ);
    }
    same = SameRange(a, b, 0, size / parts, differ);
    if (!same) differ = true;
    for (std::thread& t : threads) t.join();
    for (unsigned k = 1; k < parts; ++k) same = same && results[k];
  }
  // Neither file may hold more than its size said.
  return same && SameRange(a, b, size, kEnd, differ);
}

Result<std::string> MoveAside(int folder_fd, const std::string& name, const std::string& shown) {
  const auto cannot = [&](int error) { return Fail("cannot move " + shown + " aside: " + Reason(error)); };
  struct stat st {};
  if (::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::string();
    return cannot(errno);
  }
  if (S_ISDIR(st.st_mode)) return cannot(EISDIR);
  std::set<std::string> taken = LoweredNames(folder_fd);
  for (unsigned n = 1; n != 0; ++n) {
    const std::string aside = MakeWayName(n, name);
    if (taken.count(LowerInLocale(aside)) > 0) continue;
    if (RenameNoReplace(folder_fd, name.c_str(), folder_fd, aside.c_str()) == 0) return aside;
    if (errno == EEXIST) {  // made meanwhile
      taken.insert(LowerInLocale(aside));
      continue;
    }
    if (errno == ENOENT) return std::string();  // gone meanwhile: nothing in the way any more
    return cannot(errno);
  }
  return cannot(EEXIST);
}

Placed PlaceFile(const fs::path& finished, const fs::path& folder, const std::string& name) {
  Placed placed;
  const std::string shown = (folder / name).string();
  Fd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_fd.ok()) {
    placed.status = Fail("cannot write into " + folder.string() + ": " + Reason(errno));
    return placed;
  }
  // Each turn either places the file or clears the name; another program that keeps putting files
  // under the name meanwhile is given up on after a while.
  for (int turn = 0; turn < 100; ++turn) {
    if (RenameNoReplace(AT_FDCWD, finished.c_str(), folder_fd.get(), name.c_str()) == 0) {
      placed.status = Status();
      return placed;
    }
    if (errno != EEXIST && errno != ENOTEMPTY) {
      placed.status = Fail("cannot write " + shown + ": " + Reason(errno));
      return placed;
    }
    struct stat st {};
    if (::fstatat(folder_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      Fd there(::openat(folder_fd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      Fd ours(::open(finished.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      if (there.ok() && ours.ok() && SameFileContents(there.get(), ours.get())) {
        ::unlink(finished.c_str());
        placed.status = Status();
        placed.unchanged = true;
        return placed;
      }
    }
    Result<std::string> aside = MoveAside(folder_fd.get(), name, shown);
    if (!aside) {
      placed.status = aside.status();
      return placed;
    }
    if (placed.moved_aside.empty()) placed.moved_aside = std::move(aside).value();
  }
  placed.status = Fail("cannot write " + shown + ": " + Reason(EEXIST));
  return placed;
}

}  // namespace tarmek
