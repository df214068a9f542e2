#include "repair/delivery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/held_folder.h"
#include "platform/make_way.h"
#include "platform/status.h"

namespace tarmek {
namespace fs = std::filesystem;

namespace {

std::string Reason(int error) { return std::generic_category().message(error); }

// A name of the form of kTemporaryNameTemplate, its X chosen at random.
std::string RandomTemporaryName() {
  static constexpr char kLetters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // One generator per thread, seeded on the thread's first call, so threads drawing names at once
  // share no state and need no lock.
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name = kTemporaryNameTemplate;
  // Everything from the first X to the end of the template is replaced, so the template must end
  // in its run of X. The -1 leaves out the terminating NUL, giving 62 characters to choose from.
  for (size_t i = name.find('X'); i < name.size(); ++i) name[i] = kLetters[random() % (sizeof kLetters - 1)];
  return name;
}

// Copies all of `in` to `out`, in the kernel where it can.
bool CopyAll(int in, int out, off_t size) {
  off_t done = 0;
  while (done < size) {
    // The null offsets make the kernel advance the file positions of both descriptors, so each
    // further call, and the closing CopyFileContents, goes on where the last one ended. With a
    // size of 10 and 4 bytes copied, the next call asks for 6.
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(size - done), 0);
    if (n < 0 && errno == EINTR) continue;
    // Falls back only while nothing has been copied; after a partial copy the same errors count as
    // a failure.
    if (n < 0 && done == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
      return CopyFileContents(in, out);
    if (n < 0) return false;
    // The source became shorter than its recorded size; without this the loop would never end.
    if (n == 0) break;
    done += n;
  }
  return CopyFileContents(in, out);  // whatever the file gained since its size was taken
}

// Copies `src` whole into a new temporary of `stage`, with the permission bits of `src`. Its name in
// the stage; the reason (and no file left) on any failure.
Result<std::string> Stage(const fs::path& src, DeliveryStage& stage) {
  Fd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st {};
  if (!in.ok() || ::fstat(in.get(), &st) != 0) return Fail("Cannot read " + src.string() + ": " + Reason(errno));
  if (!S_ISREG(st.st_mode)) return Fail("Cannot read " + src.string() + ": not a regular file");
  std::string name;
  const int out = stage.Create(0600, name);
  if (out < 0) return Fail(stage.error());
  bool ok = CopyAll(in.get(), out, st.st_size) && ::fchmod(out, st.st_mode & 07777) == 0;
  int error = errno;
  if (::close(out) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    stage.Remove(name);
    return Fail("Cannot write into " + stage.destination().string() + ": " + Reason(error));
  }
  return name;
}

// What stands under a name of the destination folder, as far as replacing it matters.
struct Target {
  bool exists = false;
  bool regular = false;
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

// Whether the file that stands under `name` in the destination can be replaced by a rename, checked
// before the first rename so that a delivery stays all or none. Failed, with why not, when it cannot.
// `folder` is the destination's own status.
Status CheckReplaceable(const DeliveryStage& stage, const struct stat& folder, const std::string& name,
                        Target& target) {
  const std::string path = (stage.destination() / name).string();
  const auto refused = [&](const std::string& why) { return Fail("Cannot replace " + path + ": " + why); };
  struct statx st {};
  if (::statx(stage.destination_fd(), name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID,
              &st) != 0) {
    if (errno == ENOENT) return Status();
    return refused(Reason(errno));
  }
  target = {true, S_ISREG(st.stx_mode), static_cast<mode_t>(st.stx_mode & 07777), st.stx_uid, st.stx_gid};
  if (S_ISDIR(st.stx_mode)) return refused(Reason(EISDIR));
  if ((folder.st_mode & S_ISVTX) && ::geteuid() != 0 && st.stx_uid != ::geteuid() && folder.st_uid != ::geteuid())
    return refused(Reason(EPERM) + " (another user's file in a folder with the sticky bit)");
  if (st.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND))
    return refused(Reason(EPERM) + " (the file is immutable or append-only)");
  // A file the user cannot write is one they mean to keep as it is (a read-only file, another user's
  // file, a read-only mount): a rename would replace it all the same, so it is refused here by name.
  if (S_ISREG(st.stx_mode) && ::faccessat(stage.destination_fd(), name.c_str(), W_OK, AT_EACCESS) != 0) {
    const int error = errno;
    if (error == EROFS) return refused(Reason(error));
    return refused(Reason(error) + " (the file is read-only for this user)");
  }
  return Status();
}

// True when the regular file under `name` in the destination holds exactly the bytes of the staged
// temporary `staged`.
bool HoldsTheSameBytes(const DeliveryStage& stage, const std::string& name, const std::string& staged) {
  struct stat there_st {};
  if (::fstatat(stage.destination_fd(), name.c_str(), &there_st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(there_st.st_mode))
    return false;
  Fd ours(::openat(stage.stage_fd(), staged.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  Fd there(::openat(stage.destination_fd(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  return ours.ok() && there.ok() && SameFileContents(ours.get(), there.get());
}

}  // namespace

// Does not throw when the open fails: the descriptor stays -1 and callers find the reason in
// error().
DeliveryStage::DeliveryStage(fs::path destination) : destination_(std::move(destination)) {
  destination_fd_ = ::open(destination_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (destination_fd_ < 0) error_ = "Cannot write into " + destination_.string() + ": " + Reason(errno);
}

DeliveryStage::~DeliveryStage() {
  // Must come before the destination descriptor is closed, as Close removes the stage folder
  // through it.
  Close();
  if (destination_fd_ >= 0) ::close(destination_fd_);
}

std::string DeliveryStage::error() const {
  std::lock_guard guard(mutex_);
  return error_;
}

void DeliveryStage::Fail(const std::string& message) {
  std::lock_guard guard(mutex_);
  if (error_.empty()) error_ = message;
}

// Gives the calling thread's subfolder number, making the stage folder and the subfolder when
// needed, or -1. The lock is held throughout, so two threads cannot both make the stage folder.
int DeliveryStage::FolderOfThisThread() {
  std::lock_guard guard(mutex_);
  auto known = thread_folders_.find(std::this_thread::get_id());
  if (known != thread_folders_.end()) return known->second;
  // Sets error_ directly: Fail would lock mutex_ a second time and deadlock.
  auto fail = [this](int error) {
    if (error_.empty()) error_ = "Cannot write into " + destination_.string() + ": " + Reason(error);
    return -1;
  };
  if (destination_fd_ < 0) return -1;
  while (stage_fd_ < 0) {
    std::string name = RandomTemporaryName();
    if (::mkdirat(destination_fd_, name.c_str(), 0700) != 0) {
      // Another entry has this name already; the loop draws a new one.
      if (errno == EEXIST) continue;
      return fail(errno);
    }
    switch (TakeNewFolder(destination_fd_, name, lock_fd_, stage_fd_)) {
      case FolderTake::kTaken: stage_name_ = name; break;
      case FolderTake::kLost: continue;
      case FolderTake::kFailed: {
        const int error = errno;
        ::unlinkat(destination_fd_, name.c_str(), AT_REMOVEDIR);
        return fail(error);
      }
    }
  }
  // The number is also the index into folder_fds_, so the descriptor is pushed only once the
  // subfolder is both made and open.
  const int number = static_cast<int>(folder_fds_.size());
  const std::string sub = std::to_string(number);
  if (::mkdirat(stage_fd_, sub.c_str(), 0700) != 0) return fail(errno);
  const int fd = ::openat(stage_fd_, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  folder_fds_.push_back(fd);
  thread_folders_[std::this_thread::get_id()] = number;
  return number;
}

int DeliveryStage::Create(mode_t mode, std::string& name) {
  const int folder = FolderOfThisThread();
  if (folder < 0) return -1;
  int folder_fd;
  {
    // Another thread's push_back may move the vector's storage, so the descriptor is copied out
    // under the lock; the file is then opened without holding it.
    std::lock_guard guard(mutex_);
    folder_fd = folder_fds_[static_cast<size_t>(folder)];
  }
  // The counter is shared by all threads, so a number is not reused in another subfolder: file 7
  // made in subfolder 1 is named "1/7".
  const std::string file = std::to_string(next_name_++);
  const int fd = ::openat(folder_fd, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) {
    Fail("Cannot write into " + destination_.string() + ": " + Reason(errno));
    return -1;
  }
  name = std::to_string(folder) + "/" + file;
  return fd;
}

void DeliveryStage::Remove(const std::string& name) {
  if (stage_fd_ >= 0 && !name.empty()) ::unlinkat(stage_fd_, name.c_str(), 0);
}

// Can be called repeatedly: DeliverAll closes the stage and the destructor does so again, finding
// no descriptors left. The destination stays open, and the lock descriptor is released last, after
// the folder is removed.
void DeliveryStage::Close() {
  for (int fd : folder_fds_) ::close(fd);
  folder_fds_.clear();
  thread_folders_.clear();
  if (stage_fd_ < 0) return;
  RemoveFolderEntries(stage_fd_, kDeliveryStageDepth);
  // The name is removed only if it still leads to the folder held open, so a different folder now
  // standing there is left alone.
  if (SameFileAtName(stage_fd_, destination_fd_, stage_name_.c_str()))
    ::unlinkat(destination_fd_, stage_name_.c_str(), AT_REMOVEDIR);
  ::close(stage_fd_);
  stage_fd_ = -1;
  ::close(lock_fd_);
  lock_fd_ = -1;
}

int CreateTemporaryFile(const fs::path& folder, mode_t mode, fs::path& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = folder / RandomTemporaryName();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0) return fd;
    // Only a name collision is worth another try; any other error would meet the next name too.
    if (errno != EEXIST) break;
  }
  path.clear();
  return -1;
}

bool DeliverFile(const fs::path& src, const fs::path& dest_folder, const std::string& dest_name) {
  // A source path ending in a slash has an empty file name, which the next line refuses.
  const std::string name = dest_name.empty() ? src.filename().string() : dest_name;
  if (name.empty()) return false;
  DeliveryStage stage(dest_folder);
  return DeliverAll({{src, name}}, stage) == DeliveryEnd::kDelivered;
}

DeliveryEnd DeliverAll(const std::vector<Delivery>& files, DeliveryStage& stage,
                       const std::function<void(const fs::path&)>& delivered, const std::function<bool()>& stop,
                       std::string* reason, size_t* up_to_date) {
  std::string why;
  auto end = [&](DeliveryEnd e) {
    stage.Close();
    if (reason) *reason = e == DeliveryEnd::kFailed ? why : std::string();
    return e;
  };
  if (stage.destination_fd() < 0) {
    why = stage.error();
    return end(DeliveryEnd::kFailed);
  }
  std::vector<std::string> staged;
  for (const Delivery& file : files) {
    if (stop && stop()) return end(DeliveryEnd::kStopped);
    if (file.name.empty() || file.name.find('/') != std::string::npos) {
      why = "Cannot write " + file.name + " into " + stage.destination().string() + ": " + Reason(EINVAL);
      return end(DeliveryEnd::kFailed);
    }
    if (file.unchanged) {
      staged.emplace_back();
      continue;
    }
    Result<std::string> name = file.staged ? Result<std::string>(file.source) : Stage(file.source, stage);
    if (!name) why = name.reason();
    if (!name || name->empty()) return end(DeliveryEnd::kFailed);
    staged.push_back(std::move(name).value());
  }
  // The files whose target holds their bytes already stay as they are: no rename, no check.
  std::vector<bool> as_it_is(files.size(), false);
  size_t renames = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    as_it_is[i] = files[i].unchanged || HoldsTheSameBytes(stage, files[i].name, staged[i]);
    if (as_it_is[i] && !files[i].unchanged) stage.Remove(staged[i]);
    if (!as_it_is[i]) ++renames;
  }
  if (up_to_date)
    for (size_t i = 0; i < files.size(); ++i) *up_to_date += as_it_is[i] && !files[i].unchanged;
  struct stat folder {};
  if (::fstat(stage.destination_fd(), &folder) != 0) {
    why = "Cannot write into " + stage.destination().string() + ": " + Reason(errno);
    return end(DeliveryEnd::kFailed);
  }
  // The group a new file of the folder gets.
  const gid_t new_group = (folder.st_mode & S_ISGID) ? folder.st_gid : ::getegid();
  for (size_t i = 0; i < files.size(); ++i) {
    if (as_it_is[i]) continue;
    Target target;
    if (const Status replaceable = CheckReplaceable(stage, folder, files[i].name, target); !replaceable) {
      why = replaceable.reason();
      return end(DeliveryEnd::kFailed);
    }
    if (!target.regular) continue;
    // The new file takes the place of the old one with its rights: its owner and group where the
    // process may set them (the owner only as root), else its group where it can; then its bits, which
    // a change of owner may have cut.
    if (target.uid != ::geteuid() || target.gid != new_group) {
      if (target.uid == ::geteuid() ||
          ::fchownat(stage.stage_fd(), staged[i].c_str(), target.uid, target.gid, AT_SYMLINK_NOFOLLOW) != 0)
        (void)::fchownat(stage.stage_fd(), staged[i].c_str(), static_cast<uid_t>(-1), target.gid, AT_SYMLINK_NOFOLLOW);
    }
    if (::fchmodat(stage.stage_fd(), staged[i].c_str(), target.mode, 0) != 0) {
      why = "Cannot write into " + stage.destination().string() + ": " + Reason(errno);
      return end(DeliveryEnd::kFailed);
    }
  }
  if (renames > 0 && ::syncfs(stage.stage_fd()) != 0) {
    why = "Cannot write into " + stage.destination().string() + ": " + Reason(errno);
    return end(DeliveryEnd::kFailed);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (as_it_is[i]) {
      if (delivered) delivered(stage.destination() / files[i].name);
      continue;
    }
    if (::renameat(stage.stage_fd(), staged[i].c_str(), stage.destination_fd(), files[i].name.c_str()) != 0) {
      why = "Cannot replace " + (stage.destination() / files[i].name).string() + ": " + Reason(errno);
      return end(DeliveryEnd::kFailed);
    }
    if (delivered) delivered(stage.destination() / files[i].name);
  }
  // The files are in place whatever this gives: a failure here is not one of the delivery.
  if (renames > 0) (void)::fsync(stage.destination_fd());
  return end(DeliveryEnd::kDelivered);
}

}  // namespace tarmek
