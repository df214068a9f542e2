#pragma once
// The settings file "tarmek32.dat" itself: where it lies, reading it, and the copy of it that one running
// program holds, which also serves as the single-instance lock. Its bytes are settings_codec.h.

#include <filesystem>
#include <string>
#include <string_view>

#include "settings/settings_codec.h"
#include "platform/modal.h"
#include "platform/status.h"

namespace tarmek {

// Message texts of the settings file, each used from here only.
inline constexpr const char* kMsgAlreadyRunning = "Tarmek32 is already running";
inline constexpr const char* kMsgCannotRead = "Cannot read Tarmek32.dat. Terminating...";
inline constexpr const char* kMsgErrorWriting = "Error writing Tarmek32.dat";
// Why a file that ends before its last field is refused.
inline constexpr const char* kSettingsDataEndsEarly =
    "its data ends before the last field, so it is no settings file of Tarmek32";

// $XDG_CONFIG_HOME/tarmek32/tarmek32.dat, or ~/.config/tarmek32/tarmek32.dat when XDG_CONFIG_HOME is
// unset, empty or relative.
std::filesystem::path SettingsPath();

// The most that is read of a settings file. A real one is a few kilobytes (a thousand substitutions of
// names of 255 bytes still fit); a larger file is refused before it is read.
inline constexpr size_t kSettingsReadMax = size_t{1} << 20;

// The warning of a settings file that can be read and locked but not written: `reason` names the file
// and why ("/home/u/.config/tarmek32/tarmek32.dat: Read-only file system").
std::string CannotSaveSettingsMessage(const std::string& reason);

// The file a settings path stands for: the path itself, or, when it is a symbolic link (as dotfile
// managers keep it), the file the link leads to, so that reading, lock and writing all happen there and
// the link stays a link. The reason names the path when it is a link that leads nowhere.
Result<std::filesystem::path> ResolveSettingsPath(const std::filesystem::path& path);

// How reading a settings file went.
enum class SettingsLoad {
  kLoaded,      // the whole file is in the data
  kCannotOpen,  // missing, a link that leads nowhere, no permission
  kNotRegular,  // a folder, a device, a FIFO, a socket: never read
  kTooLarge,    // more than kSettingsReadMax bytes
  kReadFailed,  // a read failed
};

// Reads the open file `fd` whole into `data`: only a regular file, at most kSettingsReadMax bytes.
SettingsLoad LoadSettingsData(int fd, std::string& data);

// Reads the settings file at `path` read only and without taking the lock (tarmek32-cli's --settings):
// a link is followed; anything but a regular file is refused without being opened for reading (a FIFO
// never blocks). `error` says why, naming the path, on any result but kLoaded.
SettingsLoad ReadSettingsFile(const std::filesystem::path& path, std::string& data, std::string& error);

// The settings file of one running program. Open() takes an exclusive lock on it that is held until
// Write() or destruction, so a second copy of the program is refused.
class SettingsFile {
 public:
  enum class OpenResult {
    Loaded,          // settings read into StoredSettings and FontSubstitutions
    NoSettingsYet,   // no file, or an empty one: nothing to read
    AlreadyRunning,  // another program holds the lock
    CannotRead,      // the data ends before the last field
    CannotOpen,      // the folder or the file cannot be made, opened for writing or read; error() says why
  };

  explicit SettingsFile(std::filesystem::path path = SettingsPath());
  ~SettingsFile();
  SettingsFile(const SettingsFile&) = delete;
  SettingsFile& operator=(const SettingsFile&) = delete;

  // Creates the folder when missing, opens (creating it empty when missing) and locks the file, loads
  // it whole and decodes it. A path that is a link works on the file the link leads to; a link that
  // leads nowhere is CannotOpen, with nothing created. Anything but a regular file, and a file larger
  // than kSettingsReadMax, is CannotRead.
  OpenResult Open(StoredSettings& stored, FontSubstitutions& fonts);

  // Shows the message an OpenResult calls for; true when the program goes on. A file that was read but
  // cannot be written (a read-only mount, an immutable file, no write permission, a folder where it
  // cannot be made) lets the program go on, with one warning that its settings will not be saved.
  bool ReportOpen(OpenResult result, Modal& modal) const;

  // Why the file cannot be written at exit (the path and the system's reason), or empty. Found by Open;
  // the lock is then held through a read-only descriptor (or on the folder, when the file could not be
  // made), and Write() writes nothing.
  const std::string& cannot_save() const { return cannot_save_; }

  // Replaces the file with `data`: writes a temporary file in the same folder and renames it over the
  // old one, so a failed write leaves the old file as it was; the new file keeps the old one's permission
  // bits (and group where it can). Then releases the lock. False on failure.
  // Through a link, the file replaced is the one the link led to at Open, and the temporary file lies
  // beside it.
  bool Write(std::string_view data);

  // Write(), showing "Error writing Tarmek32.dat" (plain box) when it fails. Nothing is written, and
  // nothing more said, when the start found the file cannot be written (cannot_save()).
  bool Save(std::string_view data, Modal& modal);

  void Unlock();
  bool locked() const { return fd_ >= 0; }
  const std::filesystem::path& path() const { return path_; }
  // The file read, locked and written: path(), or where its link leads (known after Open).
  const std::filesystem::path& target() const { return target_; }
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path target_;
  int fd_ = -1;
  std::string error_;
  std::string cannot_save_;
};

// Makes `folder` and every missing folder above it with mode 0700 (as the XDG rules ask of the
// configuration folders), leaving folders that exist as they are. The reason names the folder that
// could not be made and why.
Status MakePrivateFolders(const std::filesystem::path& folder);

}  // namespace tarmek
