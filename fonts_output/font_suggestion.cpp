/*
 * Picks the single installed font name that a shortened name begins, and gathers a catalogue's
 * PostScript names to choose from.
 */
#include "fonts_output/font_suggestion.h"

#include "platform/text.h"

namespace tarmek {

std::string SuggestSubstitute(std::string_view cut, const std::vector<std::string>& installed_names) {
  if (cut.empty()) return {};
  const std::string* found = nullptr;
  for (const std::string& name : installed_names) {
    if (name.size() < cut.size() || !EqualsNoCase(std::string_view(name).substr(0, cut.size()), cut)) continue;
    // The scan runs on after a first match because a whole name or a second candidate further down
    // still cancels the suggestion.
    if (name.size() == cut.size()) return {};  // installed under the name itself: not a cut name
    if (found && !EqualsNoCase(*found, name)) return {};  // more than one: no guess
    if (!found) found = &name;
  }
  return found ? *found : std::string();
}

std::vector<std::string> Type1PostScriptNames(Type1FontCatalogue& fonts) {
  std::vector<std::string> names;
  if (auto list = fonts.ListType1Fonts()) {
    for (const InstalledType1Font& font : *list) names.push_back(font.postscript_name);
  }
  return names;
}

}  // namespace tarmek
