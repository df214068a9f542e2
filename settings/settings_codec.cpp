/*
 * Turns the settings bytes into stored values and back, then works out what those values would set
 * in the program. Decoding runs a bounds-checked cursor over the data, and encoding appends to a
 * string in the same field order. Both walk the option table for the option fields, so its order
 * is part of the format. Decoded numbers stay raw; range checks and fallbacks come later, when
 * OptionsFromStored and PlanSettingsApplication combine them with current values and look paths up
 * on disk.
 */
#include "settings/settings_codec.h"

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>

#include "options/validation.h"
#include "platform/files.h"
#include "workspace/file_list.h"
#include "workspace/scorlas_location.h"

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
  // Low byte first: the bytes 2C 01 give 0x2C | (0x01 << 8) = 300.
  bool Count(uint16_t& out) {
    uint8_t lo = 0, hi = 0;
    if (!Byte(lo) || !Byte(hi)) return false;
    out = static_cast<uint16_t>(lo | (hi << 8));
    return true;
  }
  bool Text(std::string& out) {
    uint16_t n = 0;
    if (!Count(n)) return false;
    // Compares with what is left instead of adding `n` to the position; the subtraction cannot
    // wrap because pos_ never passes the end of the data.
    if (data_.size() - pos_ < n) return false;
    out = CutText(data_.substr(pos_, n));
    // Moves on by the stored length, not by that of the cut text, so that the next field is read
    // from its own start even when a text of 300 bytes was shortened.
    pos_ += n;
    return true;
  }
  // One option field, read as the table says the option is stored.
  bool Option(OptionKind kind, StoredField& out) {
    switch (kind) {
      case OptionKind::kFlag: {
        bool on = false;
        if (!Flag(on)) return false;
        out.number = on ? 1 : 0;
        return true;
      }
      case OptionKind::kText: return Text(out.text);
      case OptionKind::kPaper:
      case OptionKind::kMode: {
        uint8_t b = 0;
        if (!Byte(b)) return false;
        // Kept as read, without a range check: OptionsFromStored decides which values count.
        out.number = b;
        return true;
      }
    }
    return false;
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
    // The narrowing loses nothing, since CutText leaves at most 255 bytes. The length must be that
    // of the cut text, or the reader would take the following fields for text.
    Count(static_cast<uint16_t>(cut.size()));
    out_ += cut;
  }
  // One option field: a paper outside 0..3 and a mode outside 1..3 are stored as none.
  void Option(const OptionInfo& o, const OptionValues& v) {
    switch (o.kind) {
      case OptionKind::kFlag: Flag(v.*o.flag); break;
      case OptionKind::kText: Text(v.*o.text); break;
      case OptionKind::kPaper: {
        const int paper = v.*o.number;
        // Shifted by one to keep 0 free for none: paper 2 is stored as 3, and OptionsFromStored
        // takes the one off again.
        Byte(paper >= 0 && paper <= 3 ? static_cast<uint8_t>(paper + 1) : 0);
        break;
      }
      case OptionKind::kMode: {
        const int mode = v.*o.number;
        Byte(mode >= kHfHeader && mode <= kHfBoth ? static_cast<uint8_t>(mode) : 0);
        break;
      }
    }
  }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

bool FolderExists(const std::string& path) {
  std::error_code ec;
  // With the error code, a lookup that fails counts as no folder instead of throwing.
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

}  // namespace

// The byte at `max` exists when the loop starts, as shorter texts have returned already. With 254
// ASCII bytes followed by C3 A9, the byte at 255 is the continuation A9, so the cut drops to 254,
// where C3 ends the loop and the whole character is left out.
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
            r.Text(s.eps_folder) && r.Text(s.job_folder) && r.Flag(s.eps_filter);
  // Testing `ok` first stops all reading after a failed field; otherwise later options would be
  // filled from the wrong position.
  for (const OptionInfo& o : OptionTable()) ok = ok && r.Option(o.kind, s[o.id]);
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

std::string TooLongToKeepMessage(const char* kind, const std::string& path) {
  return std::string("The ") + kind + " " + path + " is too long to be kept in the settings";
}

std::string EncodeSettings(const ProgramState& state, const std::string& job_folder, bool eps_filter,
                           const OptionValues& options, const FontSubstitutions& fonts,
                           std::vector<std::string>* dropped) {
  // A path longer than a text field holds is kept empty, never cut: a cut path names another file or
  // folder, or none. Each one dropped is said.
  auto path = [&](const std::string& p, const char* kind) {
    if (p.size() <= kStoredTextMax) return p;
    if (dropped) dropped->push_back(TooLongToKeepMessage(kind, p));
    return std::string();
  };
  Writer w;
  w.Text(path(state.scorlas_path, "file"));
  w.Text(path(state.ghost_view_path, "file"));
  w.Flag(state.eps_folder_set);
  w.Text(path(state.eps_folder, "folder"));
  w.Text(path(job_folder, "folder"));
  w.Flag(eps_filter);
  for (const OptionInfo& o : OptionTable()) w.Option(o, options);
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
  // Starting from the current values is what lets a refused text or an unknown mode leave its
  // option unchanged.
  v = current;
  for (const OptionInfo& o : OptionTable()) {
    const StoredField& f = s[o.id];
    switch (o.kind) {
      case OptionKind::kFlag: v.*o.flag = f.number != 0; break;
      case OptionKind::kText:
        // A text with a control character in it is never taken: it could reach SCORLAS as keys.
        if (HoldsControlCharacter(f.text))
          out.refused.push_back(o.bad_value);
        else
          v.*o.text = f.text;
        break;
      case OptionKind::kPaper: v.*o.number = f.number >= 1 && f.number <= 4 ? f.number - 1 : kPaperNone; break;
      case OptionKind::kMode:
        if (f.number >= kHfNone && f.number <= kHfBoth) {
          out.header_footer = f.number;
          v.*o.number = f.number;
        }
        break;
    }
  }
  return out;
}

SettingsApplication PlanSettingsApplication(const StoredSettings& s, const std::string& list_folder,
                                            const OptionValues& current_options) {
  SettingsApplication a;
  a.scorlas_path = s.scorlas_path;
  if (FileExists(s.ghost_view_path)) a.ghost_view_path = s.ghost_view_path;
  if (FolderExists(s.job_folder)) a.job_folder = s.job_folder;
  a.eps_filter = s.eps_filter;
  a.scorlas_path_caption = ScorlasPathCaption(a.scorlas_path);
  // Needs the job folder decided above: the EPS folder falls back to the folder the list will
  // show, not the one it is leaving.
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

}  // namespace tarmek
