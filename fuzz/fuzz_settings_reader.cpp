// Feeds arbitrary bytes to the settings reader. Whatever it accepts must write back into bytes that read
// into the same values (an option text holding a control character is refused, with its field's message,
// and written back as the value the field kept), and no text may exceed what the file keeps.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings_file.h"
#include "options/validation.h"

using namespace tarmek;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StoredSettings s;
  FontSubstitutions fonts;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (DecodeSettings(bytes, s, fonts) != SettingsDecodeResult::Ok) return 0;
  for (const std::string* t : {&s.scorlas_path, &s.ghost_view_path, &s.eps_folder, &s.job_folder, &s.size,
                               &s.offsets1, &s.offsets2, &s.resolution, &s.line_width, &s.from_top,
                               &s.from_bottom, &s.project}) {
    if (t->size() > kStoredTextMax) std::abort();
  }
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
  const struct {
    std::string* stored;
    const std::string* kept;
    const char* message;
  } texts[] = {{&s.size, &defaults.size, kBadSize},
               {&s.offsets1, &defaults.offsets1, kBadOffsets1},
               {&s.offsets2, &defaults.offsets2, kBadOffsets2},
               {&s.resolution, &defaults.resolution, kBadResolution},
               {&s.line_width, &defaults.line_width, kBadLineWidth},
               {&s.from_top, &defaults.from_top, kBadFromTop},
               {&s.from_bottom, &defaults.from_bottom, kBadFromBottom},
               {&s.project, &defaults.project, kBadProject}};
  for (const auto& t : texts)
    if (HoldsControlCharacter(*t.stored)) {
      refused.push_back(t.message);
      *t.stored = *t.kept;
    }
  if (taken.refused != refused) std::abort();
  // Paper and mode bytes outside their ranges are written as "none".
  if (s.paper > 4) s.paper = 0;
  if (s.header_footer > 3) s.header_footer = 0;
  if (!(back == s) || back_fonts.entries().size() != fonts.entries().size()) std::abort();
  for (size_t i = 0; i < fonts.size(); ++i) {
    if (back_fonts.entries()[i].name != fonts.entries()[i].name ||
        back_fonts.entries()[i].value != fonts.entries()[i].value)
      std::abort();
  }
  return 0;
}
