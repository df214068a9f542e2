#pragma once
// The settings file "tarmek32.dat": the stored paths, folder, filter, options and font substitutions,
// its binary codec, and the file itself, which also serves as the single-instance lock.
//
// Format: no header; fields follow one another without padding, numbers little-endian.
//   text  = u16 length n, then n bytes (the reader keeps the first 255 bytes, cut at a UTF-8 character
//           boundary; the writer writes at most 255, cut the same way)
//   flag  = one byte, written 0/1, read as on for any non-zero value
//   byte  = one unsigned byte;  count = u16
// Fields 1-25 in the order of StoredSettings, then the count N of font substitutions, then N pairs of
// texts (font name, substitute) in the list's sorted order. Bytes after the last pair are ignored.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "workspace/program_state.h"
#include "fonts_output/font_substitutions.h"
#include "options/option_values.h"
#include "platform/modal.h"

namespace tarmek {

// Longest text the file keeps, in bytes.
inline constexpr size_t kStoredTextMax = 255;

// The values read from the settings file, held until the first activation applies them.
struct StoredSettings {
  std::string scorlas_path;     // 1
  std::string ghost_view_path;  // 2
  bool eps_folder_set = false;  // 3
  std::string eps_folder;       // 4
  std::string job_folder;       // 5  folder of the main window's directory list
  bool eps_filter = false;      // 6  entry 1 ("*.eps") of the filter box is chosen
  bool bounding_box = false;    // 7
  bool ledger_format = false;   // 8
  bool naming = false;          // 9
  bool fonts = false;           // 10
  bool defaults = false;        // 11
  std::string size;             // 12
  std::string offsets1;         // 13
  std::string offsets2;         // 14
  uint8_t paper = 0;            // 15 paper index + 1; 0 none
  bool freeze = false;          // 16
  std::string resolution;       // 17
  std::string line_width;       // 18
  bool rotate = false;          // 19
  bool set_stroke = false;      // 20
  bool mirror = false;          // 21
  uint8_t header_footer = 0;    // 22 0 none, 1 header, 2 footer, 3 both
  std::string from_top;         // 23
  std::string from_bottom;      // 24
  std::string project;          // 25

  bool operator==(const StoredSettings&) const = default;
};

// Cuts `text` to at most `max` bytes without splitting a UTF-8 character.
std::string CutText(std::string_view text, size_t max = kStoredTextMax);

enum class SettingsDecodeResult {
  Ok,
  NoSettingsYet,  // empty data: the lock step created the file and the program never wrote it
  DataEndsEarly,  // a field cannot be read in full
};

// Reads fields 1-25 into `out` and the pairs into `fonts` (first pair of a name wins). On DataEndsEarly
// `out` and `fonts` hold what was read before the end; on NoSettingsYet they are untouched.
SettingsDecodeResult DecodeSettings(std::string_view data, StoredSettings& out, FontSubstitutions& fonts);

// The bytes of the settings file for the values in force at exit: the program-wide values, the folder
// of the directory list, whether the EPS filter is chosen, the options dialog's values and the font
// substitutions. At most 65535 substitutions are stored.
std::string EncodeSettings(const ProgramState& state, const std::string& job_folder, bool eps_filter,
                           const OptionValues& options, const FontSubstitutions& fonts);

// The options dialog's values as the stored fields 7-25 set them. `header_footer` is empty when the
// stored mode is none of 0..3: the radio buttons are then left as they are, and `values.header_footer`
// keeps the mode of `current`. A paper byte other than 1..4 gives no paper (kPaperNone).
struct StoredOptions {
  OptionValues values;
  std::optional<int> header_footer;
  // The "Bad value" messages of the stored texts that were not taken because they hold a control
  // character; such a field keeps its current value.
  std::vector<std::string> refused;
};
StoredOptions OptionsFromStored(const StoredSettings& stored, const OptionValues& current);

// What applying StoredSettings at the first activation does, worked out in advance so that the main
// window only writes the results into its controls in this order.
struct SettingsApplication {
  std::string scorlas_path;               // 1. ScorlasPath
  std::string ghost_view_path;            // 2. GhostViewPath: the stored one if that file exists, else empty
  std::optional<std::string> job_folder;  // 3. new folder of the directory list, when the stored one exists
  bool eps_filter = false;                // 4. on: entry 1 and mask "*.eps"; off: entry 0, mask left as it is
  std::string scorlas_path_caption;       // 5. caption of LbScorlasPath
  bool eps_folder_set = false;            // 6. EpsFolderSet (turned off when the stored folder is gone)
  bool eps_folder_follows_list = false;   // 6. EpsFolder is the file list's folder
  std::string eps_folder;                 // 6. EpsFolder (the file list's folder when it follows the list)
  std::string work_path_caption;          // 7. caption of LbWorkPath
  StoredOptions options;                  // 8-10. options dialog, fields in order
};

// `list_folder` is the file list's folder before step 3; `current_options` the dialog's values before
// step 8. The stored paths are looked up in the file system.
SettingsApplication PlanSettingsApplication(const StoredSettings& stored, const std::string& list_folder,
                                            const OptionValues& current_options);

// Message texts of the settings file, each used from here only.
inline constexpr const char* kMsgAlreadyRunning = "Tarmek32 is already running";
inline constexpr const char* kMsgCannotRead = "Cannot read Tarmek32.dat. Terminating...";
inline constexpr const char* kMsgErrorWriting = "Error writing Tarmek32.dat";

// $XDG_CONFIG_HOME/tarmek32/tarmek32.dat, or ~/.config/tarmek32/tarmek32.dat when XDG_CONFIG_HOME is
// unset, empty or relative.
std::filesystem::path SettingsPath();

// The most that is read of a settings file. A valid one is a few kilobytes (at most about 8 MB with
// 65535 substitutions of the longest names); anything larger is not a settings file.
inline constexpr size_t kSettingsReadMax = size_t{16} << 20;

// The file a settings path stands for: the path itself, or, when it is a symbolic link (as dotfile
// managers keep it), the file the link leads to, so that reading, lock and writing all happen there and
// the link stays a link. `error` names the path when it is a link that leads nowhere.
struct SettingsTarget {
  std::filesystem::path file;
  std::string error;
};
SettingsTarget ResolveSettingsPath(const std::filesystem::path& path);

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

  // Shows the message an OpenResult calls for; true when the program goes on.
  bool ReportOpen(OpenResult result, Modal& modal) const;

  // Replaces the file with `data`: writes a temporary file in the same folder and renames it over the
  // old one, so a failed write leaves the old file as it was; the new file keeps the old one's permission
  // bits (and group where it can). Then releases the lock. False on failure.
  // Through a link, the file replaced is the one the link led to at Open, and the temporary file lies
  // beside it.
  bool Write(std::string_view data);

  // Write(), showing "Error writing Tarmek32.dat" (plain box) when it fails.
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
};

}  // namespace tarmek
