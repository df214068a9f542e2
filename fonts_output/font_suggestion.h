#pragma once
// A substitute suggested for a cut font name (one that SCORLAS cut at 28 characters) from the fonts
// installed on the system: the one installed font whose PostScript name the cut name begins.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/type1_fonts.h"

namespace tarmek {

// Where the suggestions come from: the PostScript names of the installed fonts, asked for when the
// font dialog is filled. An empty source suggests nothing.
using InstalledFontNames = std::function<std::vector<std::string>()>;

// The installed name to suggest for `cut`: among the names that begin with `cut` (letter case ignored),
// the one that is longer than `cut`, when there is exactly one such name (names differing only in case
// count once). Nothing when none or several are, and nothing when a font is installed under `cut`
// itself: then the name is whole, not cut. The name is given as installed.
std::string SuggestSubstitute(std::string_view cut, const std::vector<std::string>& installed_names);

// The PostScript names of the catalogue's Type 1 fonts; none when the catalogue cannot be read.
std::vector<std::string> Type1PostScriptNames(Type1FontCatalogue& fonts);

}  // namespace tarmek
