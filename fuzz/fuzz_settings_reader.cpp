// Feeds arbitrary bytes to the settings reader. Whatever it accepts must write back into bytes that read
// into the same values (an option text holding a control character is refused, with its field's message,
// and written back as the value the field kept), and no text may exceed what the file keeps.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_file.h"
#include "options/validation.h"

using namespace tarmek;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StoredSettings s;
  FontSubstitutions fonts;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (DecodeSettings(bytes, s, fonts) != SettingsDecodeResult::Ok) return 0;
  for (const std::string* t : {&s.scorlas_path, &s.ghost_view_path, &s.eps_folder, &s.job_folder})
    if (t->size() > kStoredTextMax) std::abort();
  for (const StoredField& f : s.options)
    if (f.text.size() > kStoredTextMax) std::abort();
  ProgramState state;
  state.scorlas_path = s.scorlas_path;
  state.ghost_view_path = s.ghost_view_path;
  state.eps_folder_set = s.eps_folder_set;
  state.eps_folder = s.eps_folder;
  const OptionValues defaults{};
  const StoredOptions taken = OptionsFromStored(s, defaults);
  OptionValues options = taken.values;
  std::string again = EncodeSettings(state, s.job_folder, s.eps_filter, options, fonts);

  StoredSettings back;
  FontSubstitutions back_fonts;
  if (DecodeSettings(again, back, back_fonts) != SettingsDecodeResult::Ok) std::abort();
  // A text with a control character is refused when read, with its field's message, and the field keeps
  // what it held: what is written back is that value.
  std::vector<std::string> refused;
  for (const OptionInfo& o : OptionTable()) {
    StoredField& f = s[o.id];
    if (o.kind == OptionKind::kText && HoldsControlCharacter(f.text)) {
      refused.push_back(o.bad_value);
      f.text = defaults.*o.text;
    }
  }
  if (taken.refused != refused) std::abort();
  // Paper and mode bytes outside their ranges are written as "none".
  if (s[OptionId::kPaper].number > 4) s[OptionId::kPaper].number = 0;
  if (s[OptionId::kHeaderFooter].number > 3) s[OptionId::kHeaderFooter].number = 0;
  if (!(back == s) || back_fonts.entries().size() != fonts.entries().size()) std::abort();
  for (size_t i = 0; i < fonts.size(); ++i) {
    if (back_fonts.entries()[i].name != fonts.entries()[i].name ||
        back_fonts.entries()[i].value != fonts.entries()[i].value)
      std::abort();
  }
  return 0;
}
