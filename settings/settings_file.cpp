#include "settings/settings_file.h"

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
#include <vector>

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
    base = std::filesystem::path(home && *home ? home : "/") / ".config";
  }
  return base / "tarmek32" / "tarmek32.dat";
}

SettingsFile::SettingsFile(std::filesystem::path path) : path_(std::move(path)) {}

SettingsFile::~SettingsFile() { Unlock(); }

void SettingsFile::Unlock() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<std::filesystem::path> ResolveSettingsPath(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (!fs::is_symlink(st)) return path;
  fs::path target = fs::canonical(path, ec);
  if (!ec) return target;
  const std::error_code why = ec;
  const std::string shown = "Cannot read the settings file " + path.string() + ": ";
  if (why.value() == ELOOP)
    return Fail(shown + "it is a link in a loop of links that leads to no file (" + why.message() + ")");
  fs::path leads_to = fs::read_symlink(path, ec);
  if (why.value() != ENOENT) return Fail(shown + "it is a link to " + leads_to.string() + ": " + why.message());
  return Fail(shown + "it is a link to " + leads_to.string() + ", which does not exist");
}

Status MakePrivateFolders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path p = folder; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) break;
    if (errno != ENOENT) return Fail(ErrnoText("Cannot create", folder));
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return Fail(ErrnoText("Cannot create", *it));
  }
  return Status();
}

std::string CannotSaveSettingsMessage(const std::string& reason) {
  return "Settings cannot be saved: " + reason + "; changes last until you close the program";
}

SettingsLoad LoadSettingsData(int fd, std::string& data) {
  data.clear();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return SettingsLoad::kReadFailed;
  if (!S_ISREG(st.st_mode)) return SettingsLoad::kNotRegular;
  if (static_cast<unsigned long long>(st.st_size) > kSettingsReadMax) return SettingsLoad::kTooLarge;
  char buf[65536];
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return SettingsLoad::kReadFailed;
    if (r == 0) return SettingsLoad::kLoaded;
    if (data.size() + static_cast<size_t>(r) > kSettingsReadMax) return SettingsLoad::kTooLarge;  // it grew
    data.append(buf, static_cast<size_t>(r));
  }
}

SettingsLoad ReadSettingsFile(const std::filesystem::path& path, std::string& data, std::string& error) {
  const Result<std::filesystem::path> target = ResolveSettingsPath(path);
  if (!target) {
    error = target.reason();
    return SettingsLoad::kCannotOpen;
  }
  struct stat st {};
  if (::stat(target->c_str(), &st) != 0) {
    error = ErrnoText("Cannot read the settings file", path);
    return SettingsLoad::kCannotOpen;
  }
  SettingsLoad result = SettingsLoad::kNotRegular;
  if (S_ISREG(st.st_mode)) {
    // O_NONBLOCK: a FIFO put in place meanwhile is not waited on; what is opened is checked again to be a
    // regular file before anything is read.
    int fd = ::open(target->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      error = ErrnoText("Cannot read the settings file", path);
      return SettingsLoad::kCannotOpen;
    }
    result = LoadSettingsData(fd, data);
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
      error = "Cannot read the settings file " + path.string() + ": larger than " +
              std::to_string(kSettingsReadMax >> 20) + " MB, too large for a settings file";
      break;
    case SettingsLoad::kReadFailed:
      error = ErrnoText("Cannot read the settings file", path);
      break;
  }
  return result;
}

SettingsFile::OpenResult SettingsFile::Open(StoredSettings& stored, FontSubstitutions& fonts) {
  Unlock();
  error_.clear();
  const Result<std::filesystem::path> target = ResolveSettingsPath(path_);
  if (!target) {
    error_ = target.reason();
    return OpenResult::CannotOpen;
  }
  target_ = *target;
  struct stat before {};
  if (::lstat(target_.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
    error_ = target_.string() + ": " + FileKindName(before.st_mode) + ", not a regular file";
    return OpenResult::CannotRead;
  }
  std::error_code ec;
  // A folder that cannot be made: nothing to read, lock or save; the program runs on its defaults.
  if (const Status folder = MakePrivateFolders(target_.parent_path()); !folder) {
    cannot_save_ = folder.reason();
    return OpenResult::NoSettingsYet;
  }
  // The lock is taken on the file the name leads to; when a copy that was ending renamed a new file over
  // it between our open and our lock, the lock would sit on the old file, so open the new one again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    cannot_save_.clear();
    bool existed = std::filesystem::exists(std::filesystem::symlink_status(target_, ec));
    bool on_folder = false;  // the lock held on the folder: the file could not be made
    // O_NOFOLLOW and O_NONBLOCK: a link or a FIFO put in place meanwhile is neither followed nor waited
    // on; what is opened is checked to be a regular file below.
    int fd = ::open(target_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
      const int write_error = errno;
      if (errno == ELOOP || errno == EISDIR || errno == ENXIO) {
        error_ = target_.string() + ": not a regular file";
        return OpenResult::CannotRead;
      }
      // Present but not to be written (a read-only mount, an immutable file, no permission): read it and
      // hold the lock through a read-only descriptor. Not to be made: hold the lock on its folder, so
      // that a second copy in the same case is still refused.
      fd = existed ? ::open(target_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)
                   : ::open(target_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) {
        if (existed) error_ = ErrnoText("Cannot open", target_);
        else error_ = ErrnoText("Cannot create", target_);
        return OpenResult::CannotOpen;
      }
      on_folder = !existed;
      cannot_save_ = target_.string() + ": " + std::strerror(write_error);
    }
    struct stat held {};
    if (::fstat(fd, &held) != 0 || (!on_folder && !S_ISREG(held.st_mode))) {
      ::close(fd);
      error_ = target_.string() + ": not a regular file";
      return OpenResult::CannotRead;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) return OpenResult::AlreadyRunning;
      errno = err;
      error_ = ErrnoText("Cannot lock", target_);
      return OpenResult::CannotOpen;
    }
    fd_ = fd;
    if (on_folder) return OpenResult::NoSettingsYet;
    struct stat named {};
    if (::lstat(target_.c_str(), &named) != 0 || held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
      Unlock();
      continue;
    }
    std::string data;
    switch (LoadSettingsData(fd_, data)) {
      case SettingsLoad::kLoaded: break;
      case SettingsLoad::kNotRegular:
      case SettingsLoad::kTooLarge:
        error_ = target_.string() + ": larger than " + std::to_string(kSettingsReadMax >> 20) +
                 " MB, too large for a settings file";
        Unlock();
        return OpenResult::CannotRead;
      case SettingsLoad::kCannotOpen:
      case SettingsLoad::kReadFailed:
        error_ = ErrnoText("Cannot read", target_);
        Unlock();
        return OpenResult::CannotOpen;
    }
    switch (DecodeSettings(data, stored, fonts)) {
      case SettingsDecodeResult::Ok: return OpenResult::Loaded;
      case SettingsDecodeResult::NoSettingsYet: return OpenResult::NoSettingsYet;
      case SettingsDecodeResult::DataEndsEarly:
        error_ = target_.string() + ": " + kSettingsDataEndsEarly;
        return OpenResult::CannotRead;
    }
  }
  error_ = "Cannot lock " + target_.string() + ": the file keeps being replaced";
  return OpenResult::CannotOpen;
}

bool SettingsFile::ReportOpen(OpenResult result, Modal& modal) const {
  switch (result) {
    case OpenResult::Loaded:
    case OpenResult::NoSettingsYet:
      if (!cannot_save_.empty()) modal.Message(MessageKind::Warning, CannotSaveSettingsMessage(cannot_save_));
      return true;
    case OpenResult::AlreadyRunning: modal.Message(MessageKind::Plain, kMsgAlreadyRunning); return false;
    case OpenResult::CannotRead:
      // The file and why on a line of their own, when known.
      modal.Message(MessageKind::Error, error_.empty() ? std::string(kMsgCannotRead)
                                                       : std::string(kMsgCannotRead) + "\n" + error_);
      return false;
    case OpenResult::CannotOpen: modal.Message(MessageKind::Error, error_); return false;
  }
  return false;
}

bool SettingsFile::Write(std::string_view data) {
  if (!cannot_save_.empty()) {
    Unlock();
    return false;
  }
  if (target_.empty()) {
    const Result<std::filesystem::path> target = ResolveSettingsPath(path_);
    if (!target) {
      Unlock();
      return false;
    }
    target_ = *target;
  }
  (void)MakePrivateFolders(target_.parent_path());  // a failure shows in the mkostemp below
  std::string tmpl = (target_.parent_path() / (target_.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  bool ok = fd >= 0 && WriteAllBytes(fd, data.data(), data.size());
  // The new file takes the old one's rights: its group where it can, its permission bits.
  struct stat old {};
  if (ok && ::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    ok = ::fchmod(fd, old.st_mode & 07777) == 0;
  }
  if (fd >= 0) {
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
  }
  if (ok && ::rename(tmpl.c_str(), target_.c_str()) != 0) ok = false;
  if (!ok && fd >= 0) ::unlink(tmpl.c_str());
  Unlock();
  return ok;
}

bool SettingsFile::Save(std::string_view data, Modal& modal) {
  if (!cannot_save_.empty()) {  // said at the start
    Unlock();
    return false;
  }
  if (Write(data)) return true;
  modal.Message(MessageKind::Plain, kMsgErrorWriting);
  return false;
}

}  // namespace tarmek
