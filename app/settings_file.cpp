#include "app/settings_file.h"

#include "options/validation.h"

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

#include "workspace/file_list.h"
#include "workspace/scorlas_location.h"
#include "platform/files.h"

namespace tarmek {
namespace {

// Reads fields from the loaded data; every read reports whether the data held the whole field.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}

  bool Byte(uint8_t& out) {
    if (pos_ >= data_.size()) return false;
    out = static_cast<uint8_t>(data_[pos_++]);
    return true;
  }
  bool Flag(bool& out) {
    uint8_t b = 0;
    if (!Byte(b)) return false;
    out = b != 0;
    return true;
  }
  bool Count(uint16_t& out) {
    uint8_t lo = 0, hi = 0;
    if (!Byte(lo) || !Byte(hi)) return false;
    out = static_cast<uint16_t>(lo | (hi << 8));
    return true;
  }
  bool Text(std::string& out) {
    uint16_t n = 0;
    if (!Count(n)) return false;
    if (data_.size() - pos_ < n) return false;
    out = CutText(data_.substr(pos_, n));
    pos_ += n;
    return true;
  }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

class Writer {
 public:
  void Byte(uint8_t b) { out_.push_back(static_cast<char>(b)); }
  void Flag(bool on) { Byte(on ? 1 : 0); }
  void Count(uint16_t n) {
    Byte(static_cast<uint8_t>(n & 0xFF));
    Byte(static_cast<uint8_t>(n >> 8));
  }
  void Text(std::string_view text) {
    std::string cut = CutText(text);
    Count(static_cast<uint16_t>(cut.size()));
    out_ += cut;
  }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

uint8_t HeaderFooterByte(int mode) {
  return mode >= kHfHeader && mode <= kHfBoth ? static_cast<uint8_t>(mode) : 0;
}

std::string ErrnoText(const char* what, const std::filesystem::path& p, const char* after = "") {
  return std::string(what) + " " + p.string() + after + ": " + std::strerror(errno);
}

}  // namespace

std::string CutText(std::string_view text, size_t max) {
  if (text.size() <= max) return std::string(text);
  size_t cut = max;
  // Back off while the first byte left out continues a character begun inside the kept part.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut));
}

SettingsDecodeResult DecodeSettings(std::string_view data, StoredSettings& s, FontSubstitutions& fonts) {
  if (data.empty()) return SettingsDecodeResult::NoSettingsYet;
  Reader r(data);
  bool ok = r.Text(s.scorlas_path) && r.Text(s.ghost_view_path) && r.Flag(s.eps_folder_set) &&
            r.Text(s.eps_folder) && r.Text(s.job_folder) && r.Flag(s.eps_filter) && r.Flag(s.bounding_box) &&
            r.Flag(s.ledger_format) && r.Flag(s.naming) && r.Flag(s.fonts) && r.Flag(s.defaults) &&
            r.Text(s.size) && r.Text(s.offsets1) && r.Text(s.offsets2) && r.Byte(s.paper) && r.Flag(s.freeze) &&
            r.Text(s.resolution) && r.Text(s.line_width) && r.Flag(s.rotate) && r.Flag(s.set_stroke) &&
            r.Flag(s.mirror) && r.Byte(s.header_footer) && r.Text(s.from_top) && r.Text(s.from_bottom) &&
            r.Text(s.project);
  if (!ok) return SettingsDecodeResult::DataEndsEarly;
  uint16_t n = 0;
  if (!r.Count(n)) return SettingsDecodeResult::DataEndsEarly;
  for (uint16_t i = 0; i < n; ++i) {
    std::string name, value;
    if (!r.Text(name) || !r.Text(value)) return SettingsDecodeResult::DataEndsEarly;
    fonts.Add(std::move(name), std::move(value));
  }
  return SettingsDecodeResult::Ok;
}

std::string EncodeSettings(const ProgramState& state, const std::string& job_folder, bool eps_filter,
                           const OptionValues& o, const FontSubstitutions& fonts) {
  Writer w;
  w.Text(state.scorlas_path);
  w.Text(state.ghost_view_path);
  w.Flag(state.eps_folder_set);
  w.Text(state.eps_folder);
  w.Text(job_folder);
  w.Flag(eps_filter);
  w.Flag(o.bounding_box);
  w.Flag(o.ledger_format);
  w.Flag(o.naming);
  w.Flag(o.fonts);
  w.Flag(o.defaults);
  w.Text(o.size);
  w.Text(o.offsets1);
  w.Text(o.offsets2);
  w.Byte(o.paper >= 0 && o.paper <= 3 ? static_cast<uint8_t>(o.paper + 1) : 0);
  w.Flag(o.freeze);
  w.Text(o.resolution);
  w.Text(o.line_width);
  w.Flag(o.rotate);
  w.Flag(o.set_stroke);
  w.Flag(o.mirror);
  w.Byte(HeaderFooterByte(o.header_footer));
  w.Text(o.from_top);
  w.Text(o.from_bottom);
  w.Text(o.project);
  // The count is 16 bits: a longer table is stored up to what the count can say.
  size_t n = std::min<size_t>(fonts.size(), std::numeric_limits<uint16_t>::max());
  w.Count(static_cast<uint16_t>(n));
  for (size_t i = 0; i < n; ++i) {
    w.Text(fonts.entries()[i].name);
    w.Text(fonts.entries()[i].value);
  }
  return w.Take();
}

StoredOptions OptionsFromStored(const StoredSettings& s, const OptionValues& current) {
  StoredOptions out;
  OptionValues& v = out.values;
  v = current;
  v.bounding_box = s.bounding_box;
  v.ledger_format = s.ledger_format;
  v.naming = s.naming;
  v.fonts = s.fonts;
  v.defaults = s.defaults;
  // A text with a control character in it is never taken: it could reach SCORLAS as keys.
  auto text = [&out](std::string& field, const std::string& stored, const char* bad_value) {
    if (HoldsControlCharacter(stored))
      out.refused.push_back(bad_value);
    else
      field = stored;
  };
  text(v.size, s.size, kBadSize);
  text(v.offsets1, s.offsets1, kBadOffsets1);
  text(v.offsets2, s.offsets2, kBadOffsets2);
  v.paper = s.paper >= 1 && s.paper <= 4 ? s.paper - 1 : kPaperNone;
  v.freeze = s.freeze;
  text(v.resolution, s.resolution, kBadResolution);
  text(v.line_width, s.line_width, kBadLineWidth);
  v.rotate = s.rotate;
  v.set_stroke = s.set_stroke;
  v.mirror = s.mirror;
  if (s.header_footer <= kHfBoth) {
    out.header_footer = s.header_footer;
    v.header_footer = s.header_footer;
  }
  text(v.from_top, s.from_top, kBadFromTop);
  text(v.from_bottom, s.from_bottom, kBadFromBottom);
  text(v.project, s.project, kBadProject);
  return out;
}

namespace {

bool FolderExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

}  // namespace

SettingsApplication PlanSettingsApplication(const StoredSettings& s, const std::string& list_folder,
                                            const OptionValues& current_options) {
  SettingsApplication a;
  a.scorlas_path = s.scorlas_path;
  if (FileExists(s.ghost_view_path)) a.ghost_view_path = s.ghost_view_path;
  if (FolderExists(s.job_folder)) a.job_folder = s.job_folder;
  a.eps_filter = s.eps_filter;
  a.scorlas_path_caption = ScorlasPathCaption(a.scorlas_path);
  const std::string& folder_now = a.job_folder ? *a.job_folder : list_folder;
  a.eps_folder_set = s.eps_folder_set;
  if (s.eps_folder_set && FolderExists(s.eps_folder)) {
    a.eps_folder = s.eps_folder;
  } else {
    a.eps_folder_set = false;
    a.eps_folder_follows_list = true;
    a.eps_folder = folder_now;
  }
  a.work_path_caption = EpsLocationCaption(a.eps_folder);
  a.options = OptionsFromStored(s, current_options);
  return a;
}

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

SettingsTarget ResolveSettingsPath(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (!fs::is_symlink(st)) return {path, ""};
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
  Unlock();
  error_.clear();
  const SettingsTarget target = ResolveSettingsPath(path_);
  if (!target.error.empty()) {
    error_ = target.error;
    return OpenResult::CannotOpen;
  }
  target_ = target.file;
  struct stat before {};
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
    bool existed = std::filesystem::exists(std::filesystem::symlink_status(target_, ec));
    // O_NOFOLLOW and O_NONBLOCK: a link or a FIFO put in place meanwhile is neither followed nor waited
    // on; what is opened is checked to be a regular file below.
    int fd = ::open(target_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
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
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) return OpenResult::AlreadyRunning;
      errno = err;
      error_ = ErrnoText("Cannot lock", target_);
      return OpenResult::CannotOpen;
    }
    struct stat named {};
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
        error_ = ErrnoText("Cannot read", target_);
        Unlock();
        return OpenResult::CannotOpen;
    }
    switch (DecodeSettings(data, stored, fonts)) {
      case SettingsDecodeResult::Ok: return OpenResult::Loaded;
      case SettingsDecodeResult::NoSettingsYet: return OpenResult::NoSettingsYet;
      case SettingsDecodeResult::DataEndsEarly: return OpenResult::CannotRead;
    }
  }
  error_ = "Cannot lock " + target_.string() + ": the file keeps being replaced";
  return OpenResult::CannotOpen;
}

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
  if (Write(data)) return true;
  modal.Message(MessageKind::Plain, kMsgErrorWriting);
  return false;
}

}  // namespace tarmek
