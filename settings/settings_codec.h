#pragma once
// The codec of the settings file "tarmek32.dat": its bytes to the stored values and back, and what the
// stored values set in the program. The file itself (lock, reading, writing) is settings_file.h.
//
// Format: no header; fields follow one another without padding, numbers little-endian.
//   text  = u16 length n, then n bytes (the reader keeps the first 255 bytes, cut at a UTF-8 character
//           boundary; the writer writes at most 255, cut the same way)
//   flag  = one byte, written 0/1, read as on for any non-zero value
//   byte  = one unsigned byte;  count = u16
// Fields 1-6 in the order of StoredSettings, fields 7-25 the options in the option table's order (a
// box a flag, a field a text, the paper and the header/footer choice a byte each), then the count N of
// font substitutions, then N pairs of texts (font name, substitute) in the list's sorted order. Bytes
// after the last pair are ignored.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fonts_output/font_substitutions.h"
#include "options/option_model.h"
#include "workspace/program_state.h"

namespace tarmek {

// Longest text the file keeps, in bytes.
inline constexpr size_t kStoredTextMax = 255;

// One stored option as the file holds it: a flag (0 or 1) or a byte in `number`, a text in `text`.
struct StoredField {
  int number = 0;
  std::string text;

  bool operator==(const StoredField&) const = default;
};

// The values read from the settings file, held until the first activation applies them.
struct StoredSettings {
  std::string scorlas_path;     // 1
  std::string ghost_view_path;  // 2
  bool eps_folder_set = false;  // 3
  std::string eps_folder;       // 4
  std::string job_folder;       // 5  folder of the main window's directory list
  bool eps_filter = false;      // 6  entry 1 ("*.eps") of the filter box is chosen
  // 7-25, in OptionId order. The paper is stored as its index + 1 (0 none), the header/footer choice as
  // its mode.
  std::array<StoredField, kOptionCount> options{};

  StoredField& operator[](OptionId id) { return options[Index(id)]; }
  const StoredField& operator[](OptionId id) const { return options[Index(id)]; }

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
// substitutions. At most 65535 substitutions are stored. A path (SCORLAS, GhostView, the EPS folder,
// the folder of the list) longer than kStoredTextMax bytes is stored empty, and `dropped`, when given,
// gets TooLongToKeepMessage for it; the other fields are stored as ever.
std::string EncodeSettings(const ProgramState& state, const std::string& job_folder, bool eps_filter,
                           const OptionValues& options, const FontSubstitutions& fonts,
                           std::vector<std::string>* dropped = nullptr);
// "The folder PATH is too long to be kept in the settings" (`kind` "folder" or "file").
std::string TooLongToKeepMessage(const char* kind, const std::string& path);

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

}  // namespace tarmek
