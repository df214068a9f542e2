/*
 * Finds, locks, reads and replaces the settings file. SettingsFile::Open resolves a link, locks
 * the file behind it and hands the loaded bytes to DecodeSettings; the descriptor in fd_ carries
 * the lock until Unlock closes it. Write puts a new file in place of the old one and then gives up
 * the lock. ReadSettingsFile reads without a lock and shares the link and loading steps with Open.
 * Several messages are built from errno, so the failing call's value has to survive until
 * ErrnoText runs.
 */
#include "app/settings_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include "platform/files.h"

namespace tarmek {
namespace {

std::string ErrnoText(const char* what, const std::filesystem::path& p, const char* after = "") {
  return std::string(what) + " " + p.string() + after + ": " + std::strerror(errno);
}

}  // namespace

std::filesystem::path SettingsPath() {
  std::filesystem::path base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset, which puts the folder under /.config.
    base = std::filesystem::path(home && *home ? home : "/") / ".config";
  }
  return base / "tarmek32" / "tarmek32.dat";
}

SettingsFile::SettingsFile(std::filesystem::path path) : path_(std::move(path)) {}

SettingsFile::~SettingsFile() { Unlock(); }

// Closing the descriptor releases the flock. Setting fd_ to -1 makes a further call do nothing, so
// Open, Write and the destructor can each call it freely.
void SettingsFile::Unlock() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

SettingsTarget ResolveSettingsPath(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // symlink_status looks at the name itself. A missing file is no link and comes back unchanged
  // without an error, which lets Open create it.
  const fs::file_status st = fs::symlink_status(path, ec);
  if (!fs::is_symlink(st)) return {path, ""};
  // Follows a chain of links to its end, and fails when the end is missing or the links form a
  // loop. The read_symlink below just supplies the first step for the message.
  fs::path target = fs::canonical(path, ec);
  if (!ec) return {target, ""};
  fs::path leads_to = fs::read_symlink(path, ec);
  return {path, "Cannot read the settings file " + path.string() + ": it is a link to " + leads_to.string() +
                    ", which does not exist"};
}

SettingsLoad LoadSettingsData(int fd, std::string& data) {
  data.clear();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return SettingsLoad::kReadFailed;
  if (!S_ISREG(st.st_mode)) return SettingsLoad::kNotRegular;
  // Refuses by the reported size before reading; the loop checks again as the bytes arrive.
  // Exactly kSettingsReadMax bytes still pass.
  if (static_cast<unsigned long long>(st.st_size) > kSettingsReadMax) return SettingsLoad::kTooLarge;
  char buf[65536];
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    // A signal that interrupts the read is no failure; the same read is tried again.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return SettingsLoad::kReadFailed;
    if (r == 0) return SettingsLoad::kLoaded;
    if (data.size() + static_cast<size_t>(r) > kSettingsReadMax) return SettingsLoad::kTooLarge;  // it grew
    data.append(buf, static_cast<size_t>(r));
  }
}

SettingsLoad ReadSettingsFile(const std::filesystem::path& path, std::string& data, std::string& error) {
  const SettingsTarget target = ResolveSettingsPath(path);
  if (!target.error.empty()) {
    error = target.error;
    return SettingsLoad::kCannotOpen;
  }
  struct stat st {};
  if (::stat(target.file.c_str(), &st) != 0) {
    error = ErrnoText("Cannot read the settings file", path);
    return SettingsLoad::kCannotOpen;
  }
  SettingsLoad result = SettingsLoad::kNotRegular;
  if (S_ISREG(st.st_mode)) {
    // O_NONBLOCK: a FIFO put in place meanwhile is not waited on; what is opened is checked again to be a
    // regular file before anything is read.
    int fd = ::open(target.file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      error = ErrnoText("Cannot read the settings file", path);
      return SettingsLoad::kCannotOpen;
    }
    result = LoadSettingsData(fd, data);
    // close may change errno, and the kReadFailed message below still needs the value the failed
    // read left.
    const int err = errno;
    ::close(fd);
    errno = err;
  }
  switch (result) {
    case SettingsLoad::kLoaded: break;
    case SettingsLoad::kCannotOpen: break;
    case SettingsLoad::kNotRegular:
      error = "Cannot read the settings file " + path.string() + ": not a regular file";
      break;
    case SettingsLoad::kTooLarge:
      error = "Cannot read the settings file " + path.string() + ": larger than a settings file can be";
      break;
    case SettingsLoad::kReadFailed:
      error = ErrnoText("Cannot read the settings file", path);
      break;
  }
  return result;
}

SettingsFile::OpenResult SettingsFile::Open(StoredSettings& stored, FontSubstitutions& fonts) {
  // Drops a lock held from an earlier Open: flock treats a second open of the same file as a rival
  // even within one process, so a repeated call would otherwise report AlreadyRunning.
  Unlock();
  error_.clear();
  const SettingsTarget target = ResolveSettingsPath(path_);
  if (!target.error.empty()) {
    error_ = target.error;
    return OpenResult::CannotOpen;
  }
  target_ = target.file;
  struct stat before {};
  // Turns away a folder or device before anything is created or opened. A missing file makes lstat
  // fail and goes on.
  if (::lstat(target_.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) return OpenResult::CannotRead;
  std::error_code ec;
  std::filesystem::create_directories(target_.parent_path(), ec);
  if (ec) {
    error_ = "Cannot create " + target_.parent_path().string() + ": " + ec.message();
    return OpenResult::CannotOpen;
  }
  // The lock is taken on the file the name leads to; when a copy that was ending renamed a new file over
  // it between our open and our lock, the lock would sit on the old file, so open the new one again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    // Taken before the open, which may create the file; it just picks the wording of the error.
    bool existed = std::filesystem::exists(std::filesystem::symlink_status(target_, ec));
    // O_NOFOLLOW and O_NONBLOCK: a link or a FIFO put in place meanwhile is neither followed nor waited
    // on; what is opened is checked to be a regular file below.
    int fd = ::open(target_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
      // Signs that the name no longer leads to a regular file: ELOOP for a link under O_NOFOLLOW,
      // EISDIR for a folder, ENXIO for a socket, for example.
      if (errno == ELOOP || errno == EISDIR || errno == ENXIO) return OpenResult::CannotRead;
      // Present but not to be written (a read-only mount, an immutable file, no permission): no other
      // copy holds it, so say what failed.
      if (existed) error_ = ErrnoText("Cannot open", target_, " for writing");
      else error_ = ErrnoText("Cannot create", target_);
      return OpenResult::CannotOpen;
    }
    struct stat held {};
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      ::close(fd);
      return OpenResult::CannotRead;
    }
    // LOCK_NB returns at once instead of waiting for the other copy to end; EWOULDBLOCK then means
    // that the lock is taken.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) return OpenResult::AlreadyRunning;
      errno = err;
      error_ = ErrnoText("Cannot lock", target_);
      return OpenResult::CannotOpen;
    }
    struct stat named {};
    // Device and inode together identify a file. If the descriptor holds inode 11 while the name
    // now leads to inode 12, the lock guards a replaced file, so it is given up and the next
    // attempt opens the new one.
    if (::lstat(target_.c_str(), &named) != 0 || held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
      ::close(fd);
      continue;
    }
    fd_ = fd;
    std::string data;
    switch (LoadSettingsData(fd_, data)) {
      case SettingsLoad::kLoaded: break;
      case SettingsLoad::kNotRegular:
      case SettingsLoad::kTooLarge: Unlock(); return OpenResult::CannotRead;
      case SettingsLoad::kCannotOpen:
      case SettingsLoad::kReadFailed:
        // The text is built before Unlock, whose close could overwrite errno.
        error_ = ErrnoText("Cannot read", target_);
        Unlock();
        return OpenResult::CannotOpen;
    }
    // The lock stays held whatever the decoding says, DataEndsEarly included.
    switch (DecodeSettings(data, stored, fonts)) {
      case SettingsDecodeResult::Ok: return OpenResult::Loaded;
      case SettingsDecodeResult::NoSettingsYet: return OpenResult::NoSettingsYet;
      case SettingsDecodeResult::DataEndsEarly: return OpenResult::CannotRead;
    }
  }
  error_ = "Cannot lock " + target_.string() + ": the file keeps being replaced";
  return OpenResult::CannotOpen;
}

// error_ is filled on each CannotOpen path of Open, so the result passed in should come from the
// latest call.
bool SettingsFile::ReportOpen(OpenResult result, Modal& modal) const {
  switch (result) {
    case OpenResult::Loaded:
    case OpenResult::NoSettingsYet: return true;
    case OpenResult::AlreadyRunning: modal.Message(MessageKind::Plain, kMsgAlreadyRunning); return false;
    case OpenResult::CannotRead: modal.Message(MessageKind::Error, kMsgCannotRead); return false;
    case OpenResult::CannotOpen: modal.Message(MessageKind::Error, error_); return false;
  }
  return false;
}

bool SettingsFile::Write(std::string_view data) {
  // Without an earlier successful resolve in Open, the link is followed now.
  if (target_.empty()) {
    const SettingsTarget target = ResolveSettingsPath(path_);
    if (!target.error.empty()) {
      Unlock();
      return false;
    }
    target_ = target.file;
  }
  std::error_code ec;
  std::filesystem::create_directories(target_.parent_path(), ec);
  // The temporary file must lie in the same folder, because rename works within one file system.
  // mkostemp replaces the X's in place, so tmpl afterwards holds the real name.
  std::string tmpl = (target_.parent_path() / (target_.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  bool ok = fd >= 0 && WriteAllBytes(fd, data.data(), data.size());
  // The new file takes the old one's rights: its group where it can, its permission bits.
  struct stat old {};
  if (ok && ::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    // The mask strips the file type: mode 0100640 gives 0640. This follows fchown because a change
    // of group can clear the set-ID bits. A failed fchown is ignored, a failed fchmod fails the
    // write.
    ok = ::fchmod(fd, old.st_mode & 07777) == 0;
  }
  if (fd >= 0) {
    // The data has to reach the disk before the rename; after a crash the name could otherwise
    // lead to an empty or partial file.
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
  }
  if (ok && ::rename(tmpl.c_str(), target_.c_str()) != 0) ok = false;
  // fd is closed by now, but its value still tells whether a temporary file was made.
  if (!ok && fd >= 0) ::unlink(tmpl.c_str());
  // Released after the rename, so a copy that opened the old file meanwhile either finds it locked
  // or sees the inode differ and opens the new one.
  Unlock();
  return ok;
}

bool SettingsFile::Save(std::string_view data, Modal& modal) {
  if (Write(data)) return true;
  modal.Message(MessageKind::Plain, kMsgErrorWriting);
  return false;
}

}  // namespace tarmek
