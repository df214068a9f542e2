#include "repair/delivery.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"

namespace tarmek {
namespace fs = std::filesystem;

namespace {

// Copies all of `in` to `out`, in the kernel where it can.
bool CopyAll(int in, int out, off_t size) {
  off_t done = 0;
  while (done < size) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(size - done), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && done == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
      return CopyFileContents(in, out);
    if (n < 0) return false;
    if (n == 0) break;
    done += n;
  }
  return CopyFileContents(in, out);  // whatever the file gained since its size was taken
}

// Copies `src` whole into a new temporary file of `dest_folder`, with the permission bits of `src`.
// Its path, or nothing (and no file left) on any failure.
std::optional<fs::path> Stage(const fs::path& src, const fs::path& dest_folder) {
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return std::nullopt;
  }
  fs::path temp;
  const int out = CreateTemporaryFile(dest_folder, 0600, temp);
  if (out < 0) {
    ::close(in);
    return std::nullopt;
  }
  bool ok = CopyAll(in, out, st.st_size) && ::fchmod(out, st.st_mode & 07777) == 0;
  ok = (::close(out) == 0) && ok;
  ::close(in);
  if (!ok) {
    ::unlink(temp.c_str());
    return std::nullopt;
  }
  return temp;
}

// Syncs the file system that holds `folder` (the temporaries written there), or, where that cannot be
// done, each of `files`.
bool SyncFileSystem(const fs::path& folder, const std::vector<fs::path>& files) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  int r = ::syncfs(dir);
  ::close(dir);
  if (r == 0) return true;
  if (errno != ENOSYS) return false;
  for (const fs::path& file : files) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    r = fd < 0 ? -1 : ::fdatasync(fd);
    if (fd >= 0) ::close(fd);
    if (r != 0) return false;
  }
  return true;
}

// Syncs the entries of `folder` (the renames made in it).
void SyncFolder(const fs::path& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  // The files are in place whatever this gives: a failure here is not one of the delivery.
  (void)::fsync(dir);
  ::close(dir);
}

// A name whose place a file cannot take by a rename (a folder stands there).
bool Blocked(const fs::path& target) {
  struct stat st {};
  return ::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int CreateTemporaryFile(const fs::path& folder, mode_t mode, fs::path& path) {
  static constexpr char kLetters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  thread_local std::mt19937_64 random{std::random_device{}()};
  const std::string pattern = kTemporaryNameTemplate;
  const size_t first = pattern.find('X');
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = pattern;
    for (size_t i = first; i < name.size(); ++i) name[i] = kLetters[random() % (sizeof kLetters - 1)];
    path = folder / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0) {
      ::flock(fd, LOCK_EX | LOCK_NB);  // held while written: a later run leaves a locked temporary alone
      return fd;
    }
    if (errno != EEXIST) break;
  }
  path.clear();
  return -1;
}

bool DeliverFile(const fs::path& src, const fs::path& dest_folder, const std::string& dest_name) {
  const std::string name = dest_name.empty() ? src.filename().string() : dest_name;
  if (name.empty()) return false;
  return DeliverAll({{src, name}}, dest_folder) == DeliveryEnd::kDelivered;
}

DeliveryEnd DeliverAll(const std::vector<Delivery>& files, const fs::path& dest_folder,
                       const std::function<void(const fs::path&)>& delivered, const std::function<bool()>& stop) {
  std::vector<fs::path> staged;
  // The temporaries: those made here, and those handed in that have not been reached yet.
  auto drop_from = [&](size_t first) {
    for (size_t i = first; i < staged.size(); ++i) ::unlink(staged[i].c_str());
    for (size_t i = staged.size(); i < files.size(); ++i)
      if (files[i].staged) ::unlink(files[i].source.c_str());
  };
  for (const Delivery& file : files) {
    if (stop && stop()) {
      drop_from(0);
      return DeliveryEnd::kStopped;
    }
    std::optional<fs::path> temp;
    if (!file.name.empty() && !Blocked(dest_folder / file.name))
      temp = file.staged ? std::optional<fs::path>(file.source) : Stage(file.source, dest_folder);
    if (!temp) {
      if (file.staged) ::unlink(file.source.c_str());
      drop_from(0);
      return DeliveryEnd::kFailed;
    }
    staged.push_back(std::move(*temp));
  }
  if (!files.empty() && !SyncFileSystem(dest_folder, staged)) {
    drop_from(0);
    return DeliveryEnd::kFailed;
  }
  for (size_t i = 0; i < files.size(); ++i) {
    const fs::path target = dest_folder / files[i].name;
    if (std::rename(staged[i].c_str(), target.c_str()) != 0) {
      drop_from(i);
      return DeliveryEnd::kFailed;
    }
    if (delivered) delivered(target);
  }
  if (!files.empty()) SyncFolder(dest_folder);
  return DeliveryEnd::kDelivered;
}

}  // namespace tarmek
